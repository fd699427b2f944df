#include "render/TriangleRaster.h"

#include "app/AppState.h"
#include "render/FramePipeline.h"

#include <algorithm>
#include <cmath>
#include <utility>

TriangleSetup gTriangleSetup;

namespace {
// Interpolated attributes: depth, u, v and the four colour bytes.
enum { ATTR_DEPTH, ATTR_U, ATTR_V, ATTR_COLOR, ATTRIBUTES = ATTR_COLOR + CHANNEL_COUNT };
// Fixed-point scale of each attribute: 16.16 for depth and (v, u), 8.7 for colour.
constexpr double kScale[ATTRIBUTES] = {65536.0, 65536.0, 65536.0, 128.0, 128.0, 128.0, 128.0};

void CornerAttributes(const ScreenVertex& v, int32_t q[ATTRIBUTES]) {
  q[ATTR_DEPTH] = static_cast<int32_t>(v.depthFlags & 0xFFFFu);
  q[ATTR_U] = static_cast<int32_t>(v.texCoord >> 16);
  q[ATTR_V] = static_cast<int32_t>(v.texCoord & 0xFFFFu);
  for (int c = 0; c < CHANNEL_COUNT; ++c) q[ATTR_COLOR + c] = static_cast<int32_t>((v.litColor >> (8 * c)) & 0xFFu);
}

// Nearest 16.16 value, wrapping to 32 bits like the fixed-point sums that use it.
uint32_t ToFixed32(double v) {
  v = std::clamp(v, -4.0e18, 4.0e18);
  return static_cast<uint32_t>(static_cast<int64_t>(std::llrint(v)));
}

int16_t ToFixed16(double v) { return static_cast<int16_t>(std::lrint(std::clamp(v, -32768.0, 32767.0))); }

int16_t AddSaturate16(int16_t a, int16_t b) { return static_cast<int16_t>(std::clamp(a + b, -32768, 32767)); }
int16_t AddWrap16(int16_t a, int16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a + b)); }

int64_t EdgeSlope(int32_t dx, int32_t dy) {
  if (dy == 0) dy = -1;
  return std::llrint(static_cast<double>(dx) * 65536.0 / dy);
}

int64_t EdgeStart(const TriangleCorner& c) { return static_cast<int64_t>(c.x) * 65536 + 0xFF00; }

// Per-pixel gradients and the per-scanline steps of both left edges.
void SetupGradients(TriangleSetup* t, const TriangleCorner c[3], int64_t area) {
  int32_t q[3][ATTRIBUTES];
  for (int k = 0; k < 3; ++k) CornerAttributes(*c[k].vertex, q[k]);
  const int64_t my = c[1].y - c[0].y, by = c[2].y - c[0].y;
  const double inverseArea = 1.0 / static_cast<double>(area);
  double perPixel[ATTRIBUTES];
  for (int i = 0; i < ATTRIBUTES; ++i) {
    const int64_t mq = q[1][i] - q[0][i], bq = q[2][i] - q[0][i];
    perPixel[i] = static_cast<double>(bq * my - mq * by) * kScale[i] * inverseArea;
  }
  t->zStepX = ToFixed32(perPixel[ATTR_DEPTH]);
  t->uvStepX[0] = ToFixed32(perPixel[ATTR_V]);
  t->uvStepX[1] = ToFixed32(perPixel[ATTR_U]);
  for (int ch = 0; ch < CHANNEL_COUNT; ++ch) t->colorStepX[ch] = ToFixed16(perPixel[ATTR_COLOR + ch]);

  const int lower = area < 0 ? 2 : 1;  // the left lower corner
  const struct {
    int from, to;
    int64_t slope;
  } edges[2] = {{0, lower, t->leftSlope}, {lower, 2, t->leftSlope2}};
  for (int e = 0; e < 2; ++e) {
    const int32_t dy = c[edges[e].to].y - c[edges[e].from].y;
    const double fraction = static_cast<double>(edges[e].slope & 0xFFFF) / 65536.0;
    double noCarry[ATTRIBUTES];
    for (int i = 0; i < ATTRIBUTES; ++i) {
      const double along = dy > 0 ? (q[edges[e].to][i] - q[edges[e].from][i]) * kScale[i] / dy : 0.0;
      noCarry[i] = along - perPixel[i] * fraction;
    }
    const int set = 2 * e;
    t->zStepY[set] = ToFixed32(noCarry[ATTR_DEPTH]);
    t->zStepY[set + 1] = t->zStepY[set] + t->zStepX;
    t->uvStepY[set][0] = ToFixed32(noCarry[ATTR_V]);
    t->uvStepY[set][1] = ToFixed32(noCarry[ATTR_U]);
    for (int uv = 0; uv < 2; ++uv) t->uvStepY[set + 1][uv] = t->uvStepY[set][uv] + t->uvStepX[uv];
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
      t->colorStepY[set][ch] = ToFixed16(noCarry[ATTR_COLOR + ch]);
      t->colorStepY[set + 1][ch] = AddSaturate16(t->colorStepY[set][ch], t->colorStepX[ch]);
    }
  }
  t->leftZ = static_cast<uint32_t>(q[0][ATTR_DEPTH]) << 16;
  t->leftZ2 = static_cast<uint32_t>(q[lower][ATTR_DEPTH]) << 16;
  t->uvLeft[0] = static_cast<uint32_t>(q[0][ATTR_V]) << 16;
  t->uvLeft[1] = static_cast<uint32_t>(q[0][ATTR_U]) << 16;
  for (int ch = 0; ch < CHANNEL_COUNT; ++ch) t->colorLeft[ch] = static_cast<int16_t>(q[0][ATTR_COLOR + ch] * 128);
}

// The left edge's depth, colour and (v, u) at the first pixel of the row.
struct LeftEdge {
  uint32_t z;
  int16_t colour[CHANNEL_COUNT];
  uint32_t uv[2];

  explicit LeftEdge(const TriangleSetup& t) : z(t.leftZ), uv{t.uvLeft[0], t.uvLeft[1]} {
    std::copy(t.colorLeft, t.colorLeft + CHANNEL_COUNT, colour);
  }
  void Advance(const TriangleSetup& t, int set) {
    z += t.zStepY[set];
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch) colour[ch] = AddWrap16(colour[ch], t.colorStepY[set][ch]);
    uv[0] += t.uvStepY[set][0];
    uv[1] += t.uvStepY[set][1];
  }
};

// Colour inside a span: unbiased 8.8 per channel (0..65535), saturating.
struct SpanColour {
  int32_t value[CHANNEL_COUNT];
  int32_t step[CHANNEL_COUNT];

  SpanColour(const LeftEdge& left, const TriangleSetup& t) {
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
      value[ch] = std::clamp(left.colour[ch] * 2, 0, 65535);
      step[ch] = t.colorStepX[ch] * 2;
    }
  }
  void Advance() {
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch) value[ch] = std::clamp(value[ch] + step[ch], 0, 65535);
  }
};

// The dithering noise of one triangle: changes after every written pixel.
struct Dither {
  uint16_t n = 0;
  int32_t noise[3] = {0, 0, 0};
  int32_t amplitude[3];

  explicit Dither(int rough) : amplitude{0x800 + rough, 0x400 + rough, 0x800 + rough} {}
  void Next() {
    n = static_cast<uint16_t>(n + 101);
    const int16_t square = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(n) * n));
    for (int ch = 0; ch < 3; ++ch) noise[ch] = (square * amplitude[ch]) >> 16;
  }
  int32_t Apply(const SpanColour& c, int ch) const { return std::clamp(c.value[ch] + noise[ch], 0, 65535); }
};

uint32_t Pack565(uint32_t blue, uint32_t green, uint32_t red) {
  return ((red >> 11) << 11) | ((green >> 10) << 5) | (blue >> 11);
}

// Runs `pixels(row, x0, x1, left)` over the spans of gTriangleSetup.
template <class Pixels>
struct SpanRows {
  TriangleSetup* t;
  LeftEdge left;
  Pixels& pixels;

  void SwitchLeft() { left.z = t->leftZ2; }
  bool Span(int32_t y, int32_t x0, int32_t x1) {
    if (x1 > x0) {
      uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(t->rowStart) +
                                                  static_cast<ptrdiff_t>(y - t->startY) * t->rowPitch);
      pixels(row, x0, x1, left);
    }
    return true;
  }
  void Advance(int set) { left.Advance(*t, set); }
};

template <class Pixels>
void FillRows(int32_t lastRow, Pixels& pixels) {
  SpanRows<Pixels> rows{&gTriangleSetup, LeftEdge(gTriangleSetup), pixels};
  WalkEdges(&gTriangleSetup, lastRow, rows);
}
}  // namespace

int64_t OrderCorners(TriangleCorner c[3]) {
  if (c[0].y > c[1].y) std::swap(c[0], c[1]);
  if (c[0].y > c[2].y) std::swap(c[0], c[2]);
  if (c[1].y > c[2].y) std::swap(c[1], c[2]);
  if (c[0].y == c[1].y && c[1].x < c[0].x) std::swap(c[0], c[1]);
  const int64_t mx = c[1].x - c[0].x, my = c[1].y - c[0].y;
  const int64_t bx = c[2].x - c[0].x, by = c[2].y - c[0].y;
  return bx * my - mx * by;
}

void SetupEdges(TriangleSetup* t, const TriangleCorner c[3], int64_t area) {
  const TriangleCorner& top = c[0];
  const TriangleCorner& bottom = c[2];
  const TriangleCorner& leftLower = LowerCorner(c, area, true);
  const TriangleCorner& rightLower = LowerCorner(c, area, false);
  t->startY = top.y;
  t->endY = bottom.y;
  t->leftSwitchY = leftLower.y;
  t->rightSwitchY = rightLower.y;
  t->leftX = t->rightX = EdgeStart(top);
  t->leftX2 = EdgeStart(leftLower);
  t->rightX2 = EdgeStart(rightLower);
  t->leftSlope = EdgeSlope(leftLower.x - top.x, leftLower.y - top.y);
  t->rightSlope = EdgeSlope(rightLower.x - top.x, rightLower.y - top.y);
  t->leftSlope2 = EdgeSlope(bottom.x - leftLower.x, bottom.y - leftLower.y);
  t->rightSlope2 = EdgeSlope(bottom.x - rightLower.x, bottom.y - rightLower.y);
}

int SetupTriangle(const ScreenVertex* a, const ScreenVertex* b, const ScreenVertex* c) {
  TriangleCorner corners[3] = {{ScreenX(*a), ScreenY(*a), a}, {ScreenX(*b), ScreenY(*b), b}, {ScreenX(*c), ScreenY(*c), c}};
  const int64_t area = OrderCorners(corners);
  if (area == 0) return 0;
  SetupEdges(&gTriangleSetup, corners, area);
  SetupGradients(&gTriangleSetup, corners, area);
  return 1;
}

void FillOpaque(int rough) {
  const TriangleSetup& t = gTriangleSetup;
  Dither dither(rough);
  auto pixels = [&](uint32_t* row, int32_t x0, int32_t x1, const LeftEdge& left) {
    uint32_t z = left.z;
    SpanColour colour(left, t);
    for (int32_t x = x0; x < x1; ++x) {
      const uint32_t depth = z >> 16;
      if (depth > row[x] >> 16) {
        row[x] = (depth << 16) | Pack565(dither.Apply(colour, CHANNEL_BLUE), dither.Apply(colour, CHANNEL_GREEN),
                                         dither.Apply(colour, CHANNEL_RED));
        dither.Next();
      }
      z += t.zStepX;
      colour.Advance();
    }
  };
  FillRows(t.endY - 1, pixels);
}

void FillTranslucent(uint32_t alphaPacked, int rough) {
  const TriangleSetup& t = gTriangleSetup;
  const uint32_t t8 = alphaPacked & 0xFFu;
  Dither dither(rough);
  auto pixels = [&](uint32_t* row, int32_t x0, int32_t x1, const LeftEdge& left) {
    uint32_t z = left.z;
    SpanColour colour(left, t);
    for (int32_t x = x0; x < x1; ++x) {
      const uint32_t depth = z >> 16;
      const uint32_t stored = row[x];
      if (depth > stored >> 16) {
        const uint32_t weight = (static_cast<uint32_t>(colour.value[CHANNEL_ALPHA]) * (t8 << 8)) >> 16;
        const uint32_t behind[3] = {(stored << 11) & 0xF800u, (stored << 5) & 0xFC00u, stored & 0xF800u};
        uint32_t out[3];
        for (int ch = 0; ch < 3; ++ch)
          out[ch] = std::min<uint32_t>(((behind[ch] * weight) >> 16) + dither.Apply(colour, ch), 65535u);
        row[x] = (depth << 16) | Pack565(out[CHANNEL_BLUE], out[CHANNEL_GREEN], out[CHANNEL_RED]);
        dither.Next();
      }
      z += t.zStepX;
      colour.Advance();
    }
  };
  FillRows(t.endY - 1, pixels);
}

void FillTextured(uint32_t alphaPacked) {
  const TriangleSetup& t = gTriangleSetup;
  const int32_t t8 = static_cast<int32_t>(alphaPacked & 0xFFu);
  const uint64_t width = static_cast<uint64_t>(t.textureWidth), height = static_cast<uint64_t>(t.textureHeight);
  auto pixels = [&](uint32_t* row, int32_t x0, int32_t x1, const LeftEdge& left) {
    uint32_t z = left.z, v = left.uv[0], u = left.uv[1];
    SpanColour colour(left, t);
    for (int32_t x = x0; x < x1; ++x) {
      const uint32_t depth = z >> 16;
      const uint32_t stored = row[x];
      if (depth > stored >> 16) {
        // 16-bit fractions of 1.0: the texture repeats with period 1.
        const uint64_t vFraction = (v >> 15) & 0xFFFFu, uFraction = (u >> 15) & 0xFFFFu;
        const uint32_t texel = t.texturePixels[((vFraction * height) >> 16) * width + ((uFraction * width) >> 16)];
        const int32_t behind[3] = {static_cast<int32_t>(stored & 0x1Fu) << 3,
                                   static_cast<int32_t>((stored >> 5) & 0x3Fu) << 2,
                                   static_cast<int32_t>((stored >> 11) & 0x1Fu) << 3};
        uint32_t out[3];
        for (int ch = 0; ch < 3; ++ch) {
          const int32_t src = static_cast<int32_t>((((texel >> (8 * ch)) & 0xFFu) * colour.value[ch]) >> 16);
          out[ch] = static_cast<uint32_t>(src * 256 + (behind[ch] - src) * t8);
        }
        row[x] = (depth << 16) | Pack565(out[CHANNEL_BLUE], out[CHANNEL_GREEN], out[CHANNEL_RED]);
      }
      z += t.zStepX;
      v += t.uvStepX[0];
      u += t.uvStepX[1];
      colour.Advance();
    }
  };
  FillRows(t.endY, pixels);
}

void DrawTriangle(FrameBuffer* frameBuffer, const ScreenVertex* a, const ScreenVertex* b, const ScreenVertex* c,
                  uint32_t alphaPacked) {
  if (!SetupTriangle(a, b, c)) return;
  TriangleSetup& t = gTriangleSetup;
  t.rowPitch = frameBuffer->stride * 4;
  t.rowStart = frameBuffer->pixels + static_cast<ptrdiff_t>(t.startY) * frameBuffer->stride;
  const int rough = (gApp.renderFlags & RF_ROUGH) ? 4096 : 0;
  const Texture* texture = gApp.currentTexture;
  if ((gApp.renderFlags & (RF_TEXTURED | RF_METALLIC)) && texture && texture->pixels && texture->width > 0 &&
      texture->height > 0) {
    t.texturePixels = texture->pixels;
    t.textureWidth = texture->width;
    t.textureHeight = texture->height;
    FillTextured(alphaPacked);
  } else if (alphaPacked > 0) {
    FillTranslucent(alphaPacked, rough);
  } else {
    FillOpaque(rough);
  }
}
