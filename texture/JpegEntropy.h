// Entropy decoding of the first scan: derived Huffman tables, the bit
// reader, restarts, and the MCUs of each band handed to the inverse DCT.
#pragma once

#include "texture/JpegDecoder.h"

// Checks the coding process, sets up the upsampling, allocates the block
// buffer and the sample bands, copies the quantisation tables and builds
// the Huffman tables of the scan. 1 or 0 (error code set for a progressive
// frame).
int StartJpegDecode(JpegDecoder* decoder);

// Decodes the next band of MCUs into `bands` (per frame component, its
// 8 x Vi sample rows of the band). 0 on failure, JPEG_BAND_MORE when more
// bands follow, JPEG_BAND_LAST after the last one.
int DecodeBand(JpegDecoder* decoder, uint8_t** const* bands);

// Builds the decoding tables of `definition` for DC or AC use into `table`;
// false when the code lengths are invalid or a DC symbol exceeds 15.
bool BuildDerivedTable(const JpegHuffmanDefinition* definition, bool dc, JpegDerivedTable* table);
