// Straight lines into the working image: wireframe edges and line elements.
#pragma once

#include "render/FrameBuffer.h"

#include <cstdint>

// RGB565 of a lit colour word 0xAARRGGBB (top bits of each byte).
inline uint32_t LineColor565(uint32_t c) { return ((c >> 8) & 0xF800u) | ((c >> 5) & 0x07E0u) | ((c >> 3) & 0x001Fu); }

// Draws from start to end (position words: x high, y low, both inside the
// view) in one colour, replacing the colour half of each pixel and keeping
// its depth: no depth test. Both end points are drawn.
void DrawLine(FrameBuffer* frameBuffer, uint32_t start, uint32_t end, uint32_t color);
