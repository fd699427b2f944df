// The writers' text output: numbers exactly as printf prints them, and
// failed writes noticed.
#include "formats/export/TextOutput.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {
std::string Library(double value, int decimals) {
  char text[FIXED_TEXT_SIZE];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Ours(double value, int decimals) {
  char text[FIXED_TEXT_SIZE];
  return std::string(text, static_cast<size_t>(FormatFixed(text, value, decimals)));
}

TEST(TextOutputTest, FixedPointAgreesWithPrintfOnHardCases) {
  const double values[] = {
      0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5,
      0.001953125,       // 195312.5 units of 1e-8: a tie, kept even
      0.0000005,         // just below half a unit of 1e-6 as a double
      0.0000015, 0.0000025, 0.125, -0.125, 1e-9, -1e-9, -1e-30, 1e-300, 4.9406564584124654e-324,
      0.1f, 0.3333333f, 123.456789f, -7.123456785f, 999999.9999999, 0.999999995, -0.9999995,
      1152921504606846975.0,  // just below 2^60
      1152921504606846976.0,  // 2^60 and above: the library's own text
      1e300, -1e300, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN()};
  for (double v : values)
    for (int decimals : {0, 6, 8}) EXPECT_EQ(Ours(v, decimals), Library(v, decimals)) << v << " " << decimals;
}

TEST(TextOutputTest, FixedPointAgreesWithPrintfOnManyFloatsAndProducts) {
  // Random bit patterns cover every exponent; most mesh numbers lie within
  // a few thousand of 0, where the rounding of the last digit is decided.
  std::mt19937 random(12345);
  std::uniform_int_distribution<uint32_t> bits;
  std::uniform_real_distribution<float> near(-2000.0f, 2000.0f);
  for (int i = 0; i < 60000; ++i) {
    const uint32_t b = bits(random);
    float f = near(random);
    if (i % 2) std::memcpy(&f, &b, sizeof f);
    if (!std::isfinite(f)) continue;
    // The writers print floats and products of two floats.
    const double product = static_cast<double>(f) * (static_cast<double>(b % 1000) / 997.0f);
    for (double v : {static_cast<double>(f), product, static_cast<double>(f) / 4096.0})
      for (int decimals : {6, 8}) ASSERT_EQ(Ours(v, decimals), Library(v, decimals)) << v;
  }
}

TEST(TextOutputTest, WritesLinesNumbersAndLongTextInOrder) {
  const std::string path = TempPath("text_output.txt");
  TextOutput out;
  ASSERT_TRUE(OpenTextOutput(out, path));
  const std::string longText(100000, 'x');  // more than the buffer holds
  PutText(out, "a ");
  PutInteger(out, -42);
  PutText(out, " ");
  PutFixed(out, 0.1f, 8);
  PutLineEnd(out);
  PutText(out, longText);
  PutLine(out, "%s|%d|%f", "b", 7, 2.2f);
  PutLine(out, "%s", std::string(1000, 'y').c_str());  // longer than one formatting buffer
  ASSERT_TRUE(CloseTextOutput(out));
  EXPECT_EQ(ReadFileText(path),
            "a -42 0.10000000\r\n" + longText + "b|7|2.200000\r\n" + std::string(1000, 'y') + "\r\n");
}

TEST(TextOutputTest, ReportsFilesThatCannotBeCreatedOrWritten) {
  TextOutput missing;
  EXPECT_FALSE(OpenTextOutput(missing, TempPath("no_such_folder/x.txt")));
  if (!HaveFullDevice()) GTEST_SKIP() << "no /dev/full";
  TextOutput full;
  ASSERT_TRUE(OpenTextOutput(full, "/dev/full"));
  PutLine(full, "%s", "lost");
  EXPECT_FALSE(CloseTextOutput(full));
}
}  // namespace
