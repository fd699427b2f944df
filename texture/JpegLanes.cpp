#include "texture/JpegLanes.h"

#if defined(JPEG_HAVE_LANES)
#include <immintrin.h>

namespace {
// The same arithmetic on eight lanes: the transform runs down the eight
// rows of words `in` for every lane at once, pairs of products summed by
// the multiply-and-add instruction.
__m128i Pairs(int16_t a, int16_t b) { return _mm_setr_epi16(a, b, a, b, a, b, a, b); }

template <int SHIFT>
void TransformLanes(const __m128i* in, int32_t bias, __m128i* out) {
  const __m128i rounding = _mm_set1_epi32(bias);
  const __m128i z3 = _mm_add_epi16(in[7], in[3]);
  const __m128i z4 = _mm_add_epi16(in[1], in[5]);
  __m128i half[2][8];
  for (int h = 0; h < 2; ++h) {
    const auto interleave = [h](__m128i a, __m128i b) { return h ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b); };
    const __m128i even0 = interleave(in[0], in[4]);
    const __m128i e0 = _mm_add_epi32(_mm_madd_epi16(even0, Pairs(8192, 8192)), rounding);
    const __m128i e1 = _mm_add_epi32(_mm_madd_epi16(even0, Pairs(8192, -8192)), rounding);
    const __m128i even2 = interleave(in[2], in[6]);
    const __m128i e3 = _mm_madd_epi16(even2, Pairs(10703, 4433));
    const __m128i e2 = _mm_madd_epi16(even2, Pairs(4433, -10703));
    const __m128i t10 = _mm_add_epi32(e0, e3), t13 = _mm_sub_epi32(e0, e3);
    const __m128i t11 = _mm_add_epi32(e1, e2), t12 = _mm_sub_epi32(e1, e2);

    const __m128i z = interleave(z3, z4);
    const __m128i z3m = _mm_madd_epi16(z, Pairs(-6436, 9633));
    const __m128i z4m = _mm_madd_epi16(z, Pairs(9633, 6436));
    const __m128i odd17 = interleave(in[1], in[7]);
    const __m128i o0 = _mm_add_epi32(_mm_madd_epi16(odd17, Pairs(-7373, -4926)), z3m);
    const __m128i o3 = _mm_add_epi32(_mm_madd_epi16(odd17, Pairs(4926, -7373)), z4m);
    const __m128i odd53 = interleave(in[5], in[3]);
    const __m128i o1 = _mm_add_epi32(_mm_madd_epi16(odd53, Pairs(-4176, -20995)), z4m);
    const __m128i o2 = _mm_add_epi32(_mm_madd_epi16(odd53, Pairs(-20995, 4176)), z3m);

    __m128i* r = half[h];
    r[0] = _mm_srai_epi32(_mm_add_epi32(t10, o3), SHIFT);
    r[7] = _mm_srai_epi32(_mm_sub_epi32(t10, o3), SHIFT);
    r[1] = _mm_srai_epi32(_mm_add_epi32(t11, o2), SHIFT);
    r[6] = _mm_srai_epi32(_mm_sub_epi32(t11, o2), SHIFT);
    r[2] = _mm_srai_epi32(_mm_add_epi32(t12, o1), SHIFT);
    r[5] = _mm_srai_epi32(_mm_sub_epi32(t12, o1), SHIFT);
    r[3] = _mm_srai_epi32(_mm_add_epi32(t13, o0), SHIFT);
    r[4] = _mm_srai_epi32(_mm_sub_epi32(t13, o0), SHIFT);
  }
  // Saturating to words: what the row pass takes, and a no-op after it.
  for (int k = 0; k < 8; ++k) out[k] = _mm_packs_epi32(half[0][k], half[1][k]);
}

inline void TransposeWords(__m128i* m) {
  const __m128i a0 = _mm_unpacklo_epi16(m[0], m[1]), a1 = _mm_unpackhi_epi16(m[0], m[1]);
  const __m128i a2 = _mm_unpacklo_epi16(m[2], m[3]), a3 = _mm_unpackhi_epi16(m[2], m[3]);
  const __m128i a4 = _mm_unpacklo_epi16(m[4], m[5]), a5 = _mm_unpackhi_epi16(m[4], m[5]);
  const __m128i a6 = _mm_unpacklo_epi16(m[6], m[7]), a7 = _mm_unpackhi_epi16(m[6], m[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  m[0] = _mm_unpacklo_epi64(b0, b4);
  m[1] = _mm_unpackhi_epi64(b0, b4);
  m[2] = _mm_unpacklo_epi64(b1, b5);
  m[3] = _mm_unpackhi_epi64(b1, b5);
  m[4] = _mm_unpacklo_epi64(b2, b6);
  m[5] = _mm_unpackhi_epi64(b2, b6);
  m[6] = _mm_unpacklo_epi64(b3, b7);
  m[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace

bool FitsLanes(const JpegQuantCopy* quant, const int16_t* coef, int32_t dc) {
  if (!quant->narrow) return false;
  const int64_t top = static_cast<int64_t>(dc) * quant->entries[0];
  if (top < -32768 || top > 32767) return false;
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef));
  const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant->words));
  const __m128i low = _mm_mullo_epi16(c, q), high = _mm_mulhi_epi16(c, q);
  return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_srai_epi16(low, 15))) == 0xFFFF;
}

void InverseDctLanes(const JpegQuantCopy* quant, const int16_t* coef, uint8_t* const* rows, int column) {
  __m128i m[8];
  for (int r = 0; r < 8; ++r)
    m[r] = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * r)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant->words + 8 * r)));
  TransformLanes<11>(m, 1024, m);  // columns: lanes are columns, results are workspace rows
  TransposeWords(m);
  TransformLanes<18>(m, 131072, m);  // rows: lanes are rows, results are sample columns
  TransposeWords(m);
  const __m128i offset = _mm_set1_epi8(static_cast<char>(0x80));
  for (int r = 0; r < 8; r += 2) {
    const __m128i samples = _mm_xor_si128(_mm_packs_epi16(m[r], m[r + 1]), offset);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[r] + column), samples);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[r + 1] + column), _mm_srli_si128(samples, 8));
  }
}


// Blocks whose only terms are the DC and the two lowest AC terms, (0, 1)
// and (1, 0), words a, b and c after dequantisation, are common in smooth
// pictures. The transform of inputs (x0, x1, 0, ..., 0) is 8192 x0 + K_k x1
// with K = 11362, 9633, 6436, 2260, -2260, -6436, -9633, -11362 (the
// multipliers folded for these inputs). So the column pass gives column 0
// as (8192 a + K_k c + 1024) >> 11 down the rows and column 1 as 4b, and
// the row pass gives sample k of row r from (8192 X0_r + K_k X1 + 131072)
// >> 18, X being those columns saturated to words.
void InverseDctThreeTerms(const JpegQuantCopy* quant, const int16_t* coef, uint8_t* const* rows, int column) {
  const int16_t a = static_cast<int16_t>(coef[0] * quant->words[0]);
  const int16_t b = static_cast<int16_t>(coef[1] * quant->words[1]);
  const int16_t c = static_cast<int16_t>(coef[8] * quant->words[8]);
  const __m128i kLow = _mm_setr_epi16(11362, 0, 9633, 0, 6436, 0, 2260, 0);
  const __m128i kHigh = _mm_setr_epi16(-2260, 0, -6436, 0, -9633, 0, -11362, 0);
  const auto times = [](__m128i k, int16_t v) { return _mm_madd_epi16(k, _mm_set1_epi32(static_cast<uint16_t>(v))); };

  const __m128i top = _mm_set1_epi32(8192 * a + 1024);
  alignas(16) int16_t firstColumn[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(firstColumn),
                  _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(top, times(kLow, c)), 11),
                                  _mm_srai_epi32(_mm_add_epi32(top, times(kHigh, c)), 11)));
  const int32_t four = 4 * b;
  const int16_t x1 = static_cast<int16_t>(four < -32768 ? -32768 : (four > 32767 ? 32767 : four));
  const __m128i rounding = _mm_set1_epi32(131072);
  const __m128i low = _mm_add_epi32(times(kLow, x1), rounding), high = _mm_add_epi32(times(kHigh, x1), rounding);
  const __m128i offset = _mm_set1_epi8(static_cast<char>(0x80));
  for (int r = 0; r < 8; ++r) {
    const __m128i x0 = _mm_set1_epi32(8192 * firstColumn[r]);
    const __m128i words = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(x0, low), 18), _mm_srai_epi32(_mm_add_epi32(x0, high), 18));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[r] + column), _mm_xor_si128(_mm_packs_epi16(words, words), offset));
  }
}

// ---- 32-byte lanes (AVX2), where the processor has them ---------------

namespace {
#define JPEG_AVX2 __attribute__((target("avx2")))

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

// Sixteen samples from p, widened to words.
JPEG_AVX2 __m256i Widen(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// s(j) = 3 near[j] + far[j] for the sixteen columns from j.
JPEG_AVX2 __m256i ColumnSums(const uint8_t* near, const uint8_t* far, int j) {
  const __m256i n = Widen(near + j);
  return _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(n, 1), n), Widen(far + j));
}

JPEG_AVX2 int Smooth2x2Avx2(const uint8_t* near, const uint8_t* far, int w, uint8_t* out) {
  int j = 1;
  for (; j + 17 <= w; j += 16) {
    const __m256i previous = ColumnSums(near, far, j - 1);
    const __m256i current = ColumnSums(near, far, j);
    const __m256i next = ColumnSums(near, far, j + 1);
    const __m256i triple = _mm256_add_epi16(_mm256_slli_epi16(current, 1), current);
    const __m256i even =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(triple, previous), _mm256_set1_epi16(8)), 4);
    const __m256i odd = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(triple, next), _mm256_set1_epi16(7)), 4);
    // The unpacks and the pack work within each 16-byte half, which keeps
    // the columns in order: columns j..j+7 in the first half, j+8.. in the second.
    const __m256i samples = _mm256_packus_epi16(_mm256_unpacklo_epi16(even, odd), _mm256_unpackhi_epi16(even, odd));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * j), samples);
  }
  return j;
}

// (k * v + 32768) >> 16 for words v with |2v| < 32768: the high half of
// 2v * k, rounded by its lowest bit.
JPEG_AVX2 __m256i RoundedProduct(__m256i v, int16_t k) {
  const __m256i high = _mm256_mulhi_epi16(_mm256_add_epi16(v, v), _mm256_set1_epi16(k));
  return _mm256_srai_epi16(_mm256_add_epi16(high, _mm256_set1_epi16(1)), 1);
}

// (-22554 b + 18734 r + 32768) >> 16 as words.
JPEG_AVX2 __m256i GreenTerm(__m256i b, __m256i r) {
  const __m256i k = _mm256_set1_epi32(static_cast<int32_t>((uint32_t{18734} << 16) | uint16_t(-22554)));
  const __m256i half = _mm256_set1_epi32(32768);
  const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(b, r), k), half), 16);
  const __m256i high = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(b, r), k), half), 16);
  return _mm256_packs_epi32(low, high);
}

// With x = Cr - 128 and y = Cb - 128: red = Y + x + (26345 x + 32768) >> 16
// (91881 = 65536 + 26345), blue = Y + 2y + (-14942 y + 32768) >> 16
// (116130 = 131072 - 14942), green = Y - x + (-22554 y + 18734 x + 32768)
// >> 16 (46802 = 65536 - 18734): the conversion tables' values, split so
// that the products fit words.
JPEG_AVX2 int YccLineAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, uint32_t* texels) {
  const __m256i centre = _mm256_set1_epi16(128), zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i red[2], green[2], blue[2];
    for (int h = 0; h < 2; ++h) {
      const __m256i l = Widen(y + x + 16 * h);
      const __m256i b = _mm256_sub_epi16(Widen(cb + x + 16 * h), centre);
      const __m256i r = _mm256_sub_epi16(Widen(cr + x + 16 * h), centre);
      red[h] = _mm256_add_epi16(_mm256_add_epi16(l, r), RoundedProduct(r, 26345));
      green[h] = _mm256_add_epi16(_mm256_sub_epi16(l, r), GreenTerm(b, r));
      blue[h] = _mm256_add_epi16(_mm256_add_epi16(l, _mm256_add_epi16(b, b)), RoundedProduct(b, -14942));
    }
    // Saturating packs clamp to 0..255. Packing within 16-byte halves
    // leaves texels 0..7 and 16..23 in the first half of each register,
    // 8..15 and 24..31 in the second; the interleaving keeps that, and the
    // last step puts the halves back in order.
    const __m256i r8 = _mm256_packus_epi16(red[0], red[1]);
    const __m256i g8 = _mm256_packus_epi16(green[0], green[1]);
    const __m256i b8 = _mm256_packus_epi16(blue[0], blue[1]);
    const __m256i bgLow = _mm256_unpacklo_epi8(b8, g8), bgHigh = _mm256_unpackhi_epi8(b8, g8);
    const __m256i r0Low = _mm256_unpacklo_epi8(r8, zero), r0High = _mm256_unpackhi_epi8(r8, zero);
    const __m256i t0 = _mm256_unpacklo_epi16(bgLow, r0Low), t1 = _mm256_unpackhi_epi16(bgLow, r0Low);
    const __m256i t2 = _mm256_unpacklo_epi16(bgHigh, r0High), t3 = _mm256_unpackhi_epi16(bgHigh, r0High);
    __m256i* out = reinterpret_cast<__m256i*>(texels + x);
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(t0, t1, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(t0, t1, 0x31));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(t2, t3, 0x20));
    _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(t2, t3, 0x31));
  }
  return x;
}
}  // namespace

int Smooth2x2Lanes(const uint8_t* near, const uint8_t* far, int w, uint8_t* out) {
  return HaveAvx2() ? Smooth2x2Avx2(near, far, w, out) : 1;
}

int YccLineLanes(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, uint32_t* texels) {
  return HaveAvx2() ? YccLineAvx2(y, cb, cr, width, texels) : 0;
}
#endif
