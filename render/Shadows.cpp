#include "render/Shadows.h"

#include "base/ThreadPool.h"
#include "render/FixedPoint.h"
#include "render/FramePipeline.h"
#include "render/TriangleRaster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {
// Light-space positions are stored like screen positions; read back as
// signed 16-bit numbers so that a point just outside the map stays outside.
int32_t LightColumn(const ScreenVertex& v) { return static_cast<int16_t>(v.position >> 16); }
int32_t LightRow(const ScreenVertex& v) { return static_cast<int16_t>(v.position & 0xFFFFu); }

// How a shadow triangle keeps the nearest depth: by plain stores on one
// thread, or by atomic ones when threads fill the map together. The map
// holds the greatest depth written to each entry whatever the order, so
// both give the same map.
enum class MapWrites { ONE_THREAD, SHARED };

// Rows of a shadow triangle: depth only, the left edge's depth following the
// edge's exact x (no carry correction).
template <MapWrites writes>
struct ShadowRows {
  uint16_t* map;
  int32_t size;
  uint32_t zStepX;
  uint32_t z;
  uint32_t leftZ2;
  uint32_t zStepY[2];  // first and second left edge

  void SwitchLeft() { z = leftZ2; }
  bool Span(int32_t y, int32_t x0, int32_t x1) {
    if (y < 0 || y >= size) return true;
    uint32_t depth = z;
    if (x0 < 0) {
      depth += static_cast<uint32_t>(-x0) * zStepX;
      x0 = 0;
    }
    x1 = std::min(x1, size);
    uint16_t* row = map + static_cast<ptrdiff_t>(y) * size;
    for (int32_t x = x0; x < x1; ++x, depth += zStepX) {
      const uint16_t d = static_cast<uint16_t>(depth >> 16);
      if constexpr (writes == MapWrites::SHARED) {
        std::atomic_ref<uint16_t> entry(row[x]);
        uint16_t held = entry.load(std::memory_order_relaxed);
        while (d > held && !entry.compare_exchange_weak(held, d, std::memory_order_relaxed)) {
        }
      } else if (d > row[x]) {
        row[x] = d;
      }
    }
    return true;
  }
  void Advance(int set) { z += zStepY[set >> 1]; }
};

template <MapWrites writes>
void FillShadowTriangle(FrameBuffer* frameBuffer, const ScreenVertex* a, const ScreenVertex* b, const ScreenVertex* c) {
  TriangleCorner corners[3] = {
      {LightColumn(*a), LightRow(*a), a}, {LightColumn(*b), LightRow(*b), b}, {LightColumn(*c), LightRow(*c), c}};
  if (ZeroArea(corners)) return;
  const int64_t area = OrderCorners(corners);
  TriangleSetup t;
  SetupEdges(&t, corners, area);
  if (!CoversAnyPixel(&t, t.endY - 1)) return;
  int32_t z[3];
  for (int k = 0; k < 3; ++k) z[k] = ScreenDepth(*corners[k].vertex);
  const int64_t my = corners[1].y - corners[0].y, by = corners[2].y - corners[0].y;
  const int64_t mz = z[1] - z[0], bz = z[2] - z[0];
  const int lower = area < 0 ? 2 : 1;
  auto edgeStep = [&](int from, int to) {
    const int32_t dy = std::max(corners[to].y - corners[from].y, 1);
    return ToFixed32(static_cast<double>(z[to] - z[from]) * 65536.0 / dy);
  };
  ShadowRows<writes> rows{frameBuffer->shadowMap,
                  frameBuffer->shadowMapSize,
                  ToFixed32(static_cast<double>(bz * my - mz * by) * 65536.0 / static_cast<double>(area)),
                  static_cast<uint32_t>(z[0]) << 16,
                  static_cast<uint32_t>(z[lower]) << 16,
                  {edgeStep(0, lower), edgeStep(lower, 2)}};
  WalkEdges(&t, t.endY - 1, rows);
}

// The faces begin..end-1 of ShadowPass.
template <MapWrites writes>
void ShadowFaces(FrameBuffer* frameBuffer, const MeshObject* object, int64_t begin, int64_t end) {
  const ScreenVertex* sv = object->vertexAux;
  for (int64_t f = begin; f < end; ++f) {
    const uint32_t attr = object->faceAttr[f];
    if ((attr & (FACE_HIDDEN | FACE_DELETED)) || !(attr & FACE_LIGHT1)) continue;
    const FaceCorners& c = object->faceVerts[f];
    const int n = CornerCount(c);
    if (n == 4) {
      FillShadowTriangle<writes>(frameBuffer, &sv[c[0]], &sv[c[2]], &sv[c[3]]);
      FillShadowTriangle<writes>(frameBuffer, &sv[c[0]], &sv[c[1]], &sv[c[2]]);
    } else if (n == 3) {
      FillShadowTriangle<writes>(frameBuffer, &sv[c[0]], &sv[c[1]], &sv[c[2]]);
    }
  }
}
}  // namespace

void ClearShadowMap(uint16_t* map, int size) {
  std::memset(map, 0, sizeof(uint16_t) * static_cast<size_t>(size) * static_cast<size_t>(size));
}

void ProjectToLight(MeshObject* object) {
  ParallelFor(object->vertexCount, VERTEX_GRAIN, [object](int64_t, int64_t begin, int64_t end) {
    ProjectVertexRange(object, gRenderer.ShadowMatrix, begin, end, [](ScreenVertex& v, const int32_t p[4]) {
      v.position = PackPosition(p[0], p[1]);
      v.depthFlags = (v.depthFlags & SCREEN_FLAGS_MASK & ~SCREEN_IN_SHADOW) | (static_cast<uint32_t>(p[2]) & 0xFFFFu);
    });
  });
}

void ShadowTriangle(FrameBuffer* frameBuffer, const ScreenVertex* a, const ScreenVertex* b, const ScreenVertex* c) {
  FillShadowTriangle<MapWrites::ONE_THREAD>(frameBuffer, a, b, c);
}

void ShadowPass(FrameBuffer* frameBuffer, MeshObject* object) {
  // One piece runs on the calling thread: no other writes to share the map with.
  if (ThreadCount() <= 1 || PieceCount(object->faceCount, FACE_GRAIN) <= 1) {
    ShadowFaces<MapWrites::ONE_THREAD>(frameBuffer, object, 0, object->faceCount);
    return;
  }
  ParallelFor(object->faceCount, FACE_GRAIN, [=](int64_t, int64_t begin, int64_t end) {
    ShadowFaces<MapWrites::SHARED>(frameBuffer, object, begin, end);
  });
}

void ShadowTest(FrameBuffer* frameBuffer, MeshObject* object) {
  const int32_t last = frameBuffer->shadowMapSize - 1;
  const uint16_t* map = frameBuffer->shadowMap;
  ScreenVertex* sv = object->vertexAux;
  const int32_t size = frameBuffer->shadowMapSize;
  ParallelFor(object->vertexCount, VERTEX_GRAIN, [=](int64_t, int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      const int32_t x = std::clamp(LightColumn(sv[i]), 0, last), y = std::clamp(LightRow(sv[i]), 0, last);
      const uint32_t z = sv[i].depthFlags & 0xFFFFu;
      if (map[static_cast<ptrdiff_t>(y) * size + x] > z) sv[i].depthFlags |= SCREEN_IN_SHADOW;
      else sv[i].depthFlags &= ~SCREEN_IN_SHADOW;
    }
  });
}
