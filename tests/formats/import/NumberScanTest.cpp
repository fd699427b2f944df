#include "formats/import/NumberScan.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();

struct FloatCase {
  const char* text;
  std::vector<float> values;  // what "%f %f %f" reads, in order
};

// Where the C libraries differ from each other, the scan follows strtod.
const FloatCase kFloatCases[] = {
    {"1 2 3", {1, 2, 3}},
    {"1-2-3", {1, -2, -3}},  // a sign starts the next number
    {"1.5.5.5", {1.5f, 0.5f, 0.5f}},
    {"+.5 -.25 7.", {0.5f, -0.25f, 7}},
    {"1E2 2e-1 3e+1", {100, 0.2f, 30}},
    {"1e 2 3", {1}},   // the 'e' without digits is not part of the number
    {"1e+x", {1}},
    {"\v1\f2\r3", {1, 2, 3}},
    {"1,5 2", {1}},  // the decimal point is always '.'
    {"0x1.8p1 0X10", {3, 16}},
    {"0x 2", {0}},
    {"inf -Infinity", {kInf, -kInf}},
    {"1e40 -1e40 1e-50", {kInf, -kInf, 0}},
    {"3.4028235e38 3.5e38", {std::numeric_limits<float>::max(), kInf}},
    {"00000000000000000000000000001.5", {1.5f}},
    {"0.1000000000000000055511151231257827 -0.3", {0.1f, -0.3f}},
    {"1e99999999999999999999 2", {kInf, 2}},
    {". 1", {}},
    {"- 1", {}},
    {"+-1", {}},
    {"", {}},
};

TEST(NumberScanTest, FloatsAsPercentF) {
  for (const FloatCase& c : kFloatCases) {
    float values[3] = {-7, -7, -7};
    const int n = ScanFloats(c.text, values, 3);
    ASSERT_EQ(n, static_cast<int>(c.values.size())) << c.text;
    for (int i = 0; i < n; ++i) EXPECT_EQ(values[i], c.values[i]) << c.text << " value " << i;
  }
}

TEST(NumberScanTest, NotANumberIsOneNumber) {
  float values[2];
  ASSERT_EQ(ScanFloats("nan(abc) 2", values, 2), 2);
  EXPECT_TRUE(std::isnan(values[0]));
  EXPECT_EQ(values[1], 2.0f);
}

// Decimal numbers as files write them, with and without exponents.
std::vector<std::string> OrdinaryNumbers() {
  std::mt19937 random(12345);
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + random() % 10);
    return s;
  };
  std::vector<std::string> numbers;
  while (numbers.size() < 20000) {
    std::string s = std::vector<const char*>{"", "-", "+"}[random() % 3];
    const std::string whole = digits(random() % 13), fraction = digits(random() % 13);
    if (whole.empty() && fraction.empty()) continue;
    s += whole;
    if (!fraction.empty() || random() % 2) s += "." + fraction;
    if (random() % 4 == 0) s += (random() % 2 ? "e-" : "E") + std::to_string(random() % 46);
    numbers.push_back(s);
  }
  return numbers;
}

TEST(NumberScanTest, OrdinaryNumbersMatchTheCLibrary) {
  std::setlocale(LC_NUMERIC, "C");
  for (const std::string& text : OrdinaryNumbers()) {
    float expected = 0, got = 0;
    int used = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "%f%n", &expected, &used), 1) << text;
    const char* p = text.c_str();
    ASSERT_TRUE(ScanFloat(p, &got)) << text;
    EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << text;
    EXPECT_EQ(p - text.c_str(), used) << text;
    EXPECT_EQ(std::bit_cast<uint64_t>(WordToDouble(text.c_str())), std::bit_cast<uint64_t>(std::atof(text.c_str())))
        << text;
  }
}

// Decimals whose double lies exactly halfway between two floats, so that
// rounding the double once more may not give the float nearest the decimal.
struct HalfwayCase {
  const char* text;
  bool doubleRoundingFails;  // whether float(strtod(text)) differs from strtof(text)
};
const HalfwayCase kHalfwayCases[] = {
    {"1374772473354824e-19", true},    // above the halfway point, by less than half a double step
    {"0.0001374772473354824", true},
    {"2442923672694828e16", true},
    {"-2442923672694828e16", true},
    {"760140266418457e-13", false},    // below it
    {"6768494803281046e20", false},
    {"16777217", false},               // exactly halfway: to the even float
    {"8388609.5", false},
    {"9007199254740993", false},       // just beyond 2^53: not exact in a double
    {"1.000000059604644775390625", false},  // exactly halfway, with more than 19 digits
};

TEST(NumberScanTest, FloatsNearHalfwayPointsAreRoundedOnce) {
  std::setlocale(LC_NUMERIC, "C");
  for (const HalfwayCase& c : kHalfwayCases) {
    const float expected = std::strtof(c.text, nullptr);
    EXPECT_EQ(static_cast<float>(std::strtod(c.text, nullptr)) != expected, c.doubleRoundingFails) << c.text;
    float got = 0;
    const char* p = c.text;
    ASSERT_TRUE(ScanFloat(p, &got)) << c.text;
    EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << c.text;
  }
  // Points halfway between random floats and the doubles next to them, with
  // up to 17 digits: the two sides of every halfway point.
  std::mt19937 random(777);
  std::uniform_real_distribution<double> exponent(-22.0, 37.0);
  char text[64];
  for (int i = 0; i < 20000; ++i) {
    const float f = static_cast<float>(std::pow(10.0, exponent(random)));
    const double halfway = (double(f) + double(std::nextafter(f, kInf))) / 2;
    const double near[] = {halfway, std::nextafter(halfway, 0.0), std::nextafter(halfway, 1e300)};
    for (const double x : near)
      for (const int digits : {15, 16, 17}) {
        std::snprintf(text, sizeof text, "%.*g", digits, x);
        float got = 0;
        const char* p = text;
        ASSERT_TRUE(ScanFloat(p, &got)) << text;
        ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(std::strtof(text, nullptr))) << text;
      }
  }
}

TEST(NumberScanTest, DecimalPointDoesNotFollowTheLocale) {
  const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
  const char* chosen = nullptr;
  for (const char* locale : locales)
    if (std::setlocale(LC_NUMERIC, locale)) {
      chosen = locale;
      break;
    }
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";
  float value = 0;
  const int n = ScanFloats("1.5", &value, 1);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(n, 1);
  EXPECT_EQ(value, 1.5f);
}

struct IntCase {
  const char* text;
  std::vector<int32_t> values;
};

const IntCase kIntCases[] = {
    {"12 -3 +4", {12, -3, 4}},
    {"2147483647 -2147483648", {INT32_MAX, INT32_MIN}},
    {"99999999999 -2147483649", {INT32_MAX, INT32_MIN}},  // beyond 32 bits: saturated
    {"4294967297", {INT32_MAX}},
    {"000000000000000000007", {7}},
    {"1.5 2", {1}},  // stops at the point
    {"0x10", {0}},
    {"\t5\n6", {5, 6}},
    {"- 5", {}},
    {"x1", {}},
};

TEST(NumberScanTest, IntegersAsPercentD) {
  for (const IntCase& c : kIntCases) {
    int32_t values[3] = {-7, -7, -7};
    const int n = ScanInts(c.text, values, 3);
    ASSERT_EQ(n, static_cast<int>(c.values.size())) << c.text;
    for (int i = 0; i < n; ++i) EXPECT_EQ(values[i], c.values[i]) << c.text;
  }
}

TEST(NumberScanTest, IntegersInRangeMatchTheCLibrary) {
  std::mt19937 random(777);
  for (int i = 0; i < 20000; ++i) {
    const int64_t v = static_cast<int64_t>(random()) - (int64_t(1) << 31);
    const std::string text = (v >= 0 && random() % 3 == 0 ? "+" : "") + std::to_string(v);
    int expected = 0;
    int32_t got = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "%d", &expected), 1);
    ASSERT_EQ(ScanInts(text.c_str(), &got, 1), 1);
    EXPECT_EQ(got, expected) << text;
  }
}

TEST(NumberScanTest, WordsAsAtol) {
  const std::pair<const char*, int32_t> cases[] = {
      {"abc", 0}, {"  -12xyz", -12}, {"3e5", 3}, {"", 0}, {"4000000000", INT32_MAX},
  };
  for (const auto& [word, expected] : cases) EXPECT_EQ(WordToLong(word), expected) << word;
  EXPECT_EQ(WordToDouble("nothing"), 0.0);
  EXPECT_EQ(WordToDouble("2.5e1x"), 25.0);
}

TEST(NumberScanTest, PointsAreZeroedWholeWhenAnyComponentIsRejected) {
  struct Case {
    const char* text;
    std::vector<float> point;
  };
  const Case cases[] = {
      {"1 2 3", {1, 2, 3}},
      {"2097152 1 2", {0, 0, 0}},  // 2^21
      {"1 inf 2", {0, 0, 0}},
      {"1 2", {0, 0, 0}},           // too few numbers
      {"1e-40 1 2", {0, 1, 2}},     // a subnormal alone only becomes 0
      {"1 2 3 4", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    float p[3];
    ScanPoint(c.text, p, 3);
    EXPECT_EQ(std::vector<float>(p, p + 3), c.point) << c.text;
  }
}
}  // namespace
