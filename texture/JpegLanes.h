// The hot loops of JPEG reconstruction on vector lanes: the inverse DCT on
// 16-byte lanes (SSE2, part of every x86-64 processor), 2 x 2 smooth
// upsampling and YCbCr conversion on 32-byte lanes where the processor has
// them (AVX2). Each computes exactly what the one-value-at-a-time code of
// texture/JpegReconstruction computes, which serves where these do not
// apply and on other processors.
#pragma once

#include "texture/JpegDecoder.h"

#include <cstdint>

#if defined(__SSE2__)
#define JPEG_HAVE_LANES 1

// Whether InverseDctLanes gives the exact result for this block: not when
// a column without AC terms takes its value from a product (the DC term or
// a row-0 coefficient times its quantisation entry) too wide for a word,
// which the full-width shortcut keeps and the transform would cut, nor
// when the table has entries of 32768 or more.
bool FitsLanes(const JpegQuantCopy* quant, const int16_t* coefficients, int32_t dc);
// The inverse DCT of one block, both passes on eight lanes.
void InverseDctLanes(const JpegQuantCopy* quant, const int16_t* coefficients, uint8_t* const* rows, int column);
// The same for a block whose only terms are at natural positions 0, 1 and
// 8 (the first three zigzag positions); FitsLanes must hold.
void InverseDctThreeTerms(const JpegQuantCopy* quant, const int16_t* coefficients, uint8_t* const* rows, int column);

// The inner columns j = 1, 2, ... of one 2 x 2 smooth output row (see
// Smooth2x2 in texture/JpegReconstruction.cpp), sixteen at a time while
// the samples from j - 1 to j + 16 lie inside the w samples of the rows.
// Returns the first column left to do (1 without AVX2).
int Smooth2x2Lanes(const uint8_t* near, const uint8_t* far, int w, uint8_t* out);

// YCbCr texels for the first multiple of 32 of `width` samples; returns
// how many were done (0 without AVX2).
int YccLineLanes(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, uint32_t* texels);
#endif
