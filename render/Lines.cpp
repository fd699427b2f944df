#include "render/Lines.h"

#include <cstddef>
#include <cstdlib>

void DrawLine(FrameBuffer* frameBuffer, uint32_t start, uint32_t end, uint32_t color) {
  const uint32_t c565 = LineColor565(color);
  int x = static_cast<int>(start >> 16), y = static_cast<int>(start & 0xFFFFu);
  const int x1 = static_cast<int>(end >> 16), y1 = static_cast<int>(end & 0xFFFFu);
  const int dx = std::abs(x1 - x), dy = std::abs(y1 - y);
  const int sx = x1 >= x ? 1 : -1, sy = y1 >= y ? 1 : -1;
  uint32_t* const pixels = frameBuffer->pixels;
  const ptrdiff_t stride = frameBuffer->stride;
  auto plot = [&](int px, int py) {
    uint32_t& p = pixels[py * stride + px];
    p = (p & 0xFFFF0000u) | c565;
  };
  if (dx >= dy) {
    // x-major: a tie (err 0) steps y.
    int err = 2 * dy - dx;
    while (x != x1) {
      plot(x, y);
      if (err >= 0) {
        y += sy;
        err -= 2 * dx;
      }
      x += sx;
      err += 2 * dy;
    }
  } else {
    // y-major: only a strictly positive error steps x.
    int err = 2 * dx - dy;
    while (y != y1) {
      plot(x, y);
      if (err > 0) {
        x += sx;
        err -= 2 * dy;
      }
      y += sy;
      err += 2 * dx;
    }
  }
  plot(x1, y1);
}
