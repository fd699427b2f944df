// Number conversions of the text readers, independent of the C locale.
//
// The readers take numbers the way the standard conversions do ("%f", "%d",
// atof, atol): white space first, then the longest prefix that forms a
// number. These functions give the same values for every ordinary decimal
// number, but never depend on the process's locale (a desktop toolkit may
// switch the decimal separator to ','), and they behave soundly where the C
// libraries disagree:
//   - an exponent without digits ("1e", "1e+") is not part of the number,
//     as with strtod: "1e" reads as 1 and the scan stops at the 'e';
//   - integers beyond 32 bits saturate at INT32_MIN / INT32_MAX instead of
//     keeping their low 32 bits;
//   - "nan(...)" is one number, after which scanning continues.
// Hexadecimal floats ("0x1.8p1"), "inf", "infinity" and "nan" are accepted
// as by strtod. All inputs are NUL-terminated strings.
#pragma once

#include <cstdint>

// "%f": skips white space, reads a float rounded once to single precision.
// On success advances `p` past the number and returns true; otherwise
// leaves `p` alone and returns false. Values too large for a float give an
// infinity of the right sign, values too small 0.
bool ScanFloat(const char*& p, float* value);
// "%d": skips white space, reads an optionally signed decimal integer.
bool ScanInt(const char*& p, int32_t* value);

// Reads up to `count` numbers one after the other, as sscanf with
// "%f %f ..." or "%d %d ..." does: the number of values read.
int ScanFloats(const char* text, float* values, int count);
int ScanInts(const char* text, int32_t* values, int count);

// atof: the word's leading number as a double, 0 when there is none.
double WordToDouble(const char* word);
// atol with a 32-bit long: the word's leading integer, 0 when there is none.
int32_t WordToLong(const char* word);

// An optionally signed decimal integer at `p` exactly (no white space
// first), saturated to 32 bits. Advances `p` on success.
inline bool ParseInteger(const char*& p, int32_t* value) {
  const char* s = p;
  const bool negative = *s == '-';
  s += *s == '+' || *s == '-';
  const char* first = s;
  uint64_t v = 0;  // wraps past 19 digits, but such a number saturates below
  for (unsigned d; (d = static_cast<unsigned char>(*s) - unsigned('0')) <= 9; ++s) v = v * 10 + d;
  if (s == first) return false;
  while (*first == '0' && first + 1 < s) ++first;  // leading zeros do not count
  const uint64_t limit = negative ? 2147483648u : 2147483647u;
  if (s - first > 10 || v > limit) v = limit;
  *value = static_cast<int32_t>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
  p = s;
  return true;
}

// A position or texture coordinate of `count` components read as
// "%f %f ...": all 0 when fewer numbers are there, and all 0 when
// SanitizeFloat rejects any component (subnormals alone become 0).
void ScanPoint(const char* text, float* values, int count);
// The sanitising of such a point: every component through SanitizeFloat,
// and all of them 0 when any is rejected.
void SanitizePoint(float* values, int count);
