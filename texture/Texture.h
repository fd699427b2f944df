// A texture picture: 0x00RRGGBB texels, row 0 holding the bottom line.
#pragma once

#include <cstdint>

struct Texture {
  uint32_t* pixels;  // width * height texels; null when there is no picture
  int32_t width;
  int32_t height;
};
