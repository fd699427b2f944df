// The JPEG marker parser: start of image, frame and scan headers,
// quantisation and Huffman tables, restart interval and the JFIF and
// Adobe application markers, up to the first start of scan.
#pragma once

#include "texture/JpegDecoder.h"

// Reads the markers up to the first start of scan and checks the frame.
// 1 when the scan was reached and every check passed, else 0.
int ReadJpegHeader(JpegDecoder* decoder);
