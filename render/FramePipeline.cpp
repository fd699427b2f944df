#include "render/FramePipeline.h"

#include "base/ThreadPool.h"
#include "render/FacePasses.h"
#include "render/Overlay.h"
#include "render/Points.h"
#include "render/Shadows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

RendererState gRenderer;

namespace {
// M <- T * M: later steps act after earlier ones.
void PreMultiply(Matrix4* M, const Matrix4& T) { MatMultiply(M, &T, M); }

// The union of what the last frame and this one drew, whole groups of four
// columns; this frame's box becomes the frame buffer's record.
FrameResult PresentedRect(FrameBuffer* fb, const MeshObject* object) {
  int32_t* dirty = fb->dirtyRect;
  const int32_t* box = object->screenRect;
  FrameResult r{};
  r.left = std::min(dirty[0], box[0]) & ~3;
  r.right = (std::max(dirty[2], box[2]) & ~3) + 4;
  r.top = std::min(dirty[1], box[1]);
  r.bottom = std::max(dirty[3], box[3]);
  std::copy(box, box + 4, dirty);
  return r;
}
}  // namespace

FrameResult RenderFrame(const RenderSettings& settings, MeshObject* object, FrameBuffer* fb) {
  if (!fb->pixels) return FrameResult{};
  gRenderer.framePolygons = 0;
  // The view never outgrows the frame buffer made for it.
  const int w = std::min(settings.viewWidth, fb->stride - FRAME_SLACK);
  const int h = std::min(settings.viewHeight, fb->rows - FRAME_SLACK);
  fb->viewWidth = w;
  fb->viewHeight = h;
  const bool shadows = (settings.flags & RF_SHADOWS) != 0;
  int32_t* dirty = fb->dirtyRect;
  if (settings.fullRedraw) {
    dirty[0] = dirty[1] = 0;
    dirty[2] = w - 1;
    dirty[3] = h - 1;
  }
  ClearRect(fb->pixels, dirty[0], dirty[1], dirty[2], dirty[3], fb->stride * 4, settings.backgroundColor);
  if (!object) return FrameResult{};

  SetupView(settings, object->centre, object->radius, w, h);
  if (shadows) {
    ClearShadowMap(fb->shadowMap, fb->shadowMapSize);
    ProjectToLight(object);
  }
  // Faces drawn in bands are classified where they are filed into bands,
  // unless the shadow pass needs their classes first.
  const bool bands = FacesInBands(object);
  const bool classifyInBands = bands && !shadows;
  if (!classifyInBands) ClassifyFaces(settings, object);
  if (shadows) {
    ShadowPass(fb, object);
    ShadowTest(fb, object);
  }
  ProjectVertices(object, w, h);
  const auto overlay = [&](FrameBuffer* rows) {
    if (settings.overlay) DrawOverlay(*settings.overlay, rows, object);
  };
  if (object->faceCount == 0 && object->vertexCount > 0) {
    DrawPoints(settings, fb, object);
    overlay(fb);
  } else if (bands) {
    DrawFacesInBands(settings, fb, object, classifyInBands, overlay);
  } else {
    DrawFaces(settings, fb, object);
    overlay(fb);
  }
  FrameResult result = PresentedRect(fb, object);
  result.polygons = gRenderer.framePolygons;
  ConvertFrameRect(fb, result.left, result.top, result.right, result.bottom);
  return result;
}

void SetupView(const RenderSettings& settings, const Vec3& centre, float radius, int width, int height) {
  // Centre and radius frame the mesh.
  Matrix4 V, T;
  MatIdentity(&V);
  MatTranslation(&T, -centre.x, -centre.y, -centre.z);
  PreMultiply(&V, T);
  const float s = radius > 0.0f ? 1.0f / radius : 1.0f;
  MatScale(&T, s, s, s);
  PreMultiply(&V, T);
  PreMultiply(&V, settings.rotation);

  BuildLightMatrix(&T, &settings.lights[0].direction);
  MatMultiply(&gRenderer.ShadowMatrix, &T, &V);
  BuildNormalMatrix(&gRenderer.NormalMatrix, &V);
  MatCopy(&gRenderer.ViewToObjectMatrix, &gRenderer.NormalMatrix);
  MatTranspose(&gRenderer.ViewToObjectMatrix);

  const float cx = static_cast<float>(width / 2) + settings.panX;
  const float cy = static_cast<float>(height / 2) + settings.panY;
  const float f = ViewScale(width, height);
  const float zoom = settings.zoom;
  MatScale(&T, zoom, zoom, 1.0f);
  PreMultiply(&V, T);
  const Matrix4 P = {{f, 0, 0, cx, 0, -f, 0, cy, 0, 0, 8192.0f, 8192.0f, 0, 0, 0, 1}};
  MatMultiply(&gRenderer.ScreenMatrix, &P, &V);
}

float ViewScale(int width, int height) { return static_cast<float>(std::min(width, height) / 2 - 10); }

float MaxViewZoom(int width, int height) {
  const int f = std::max(std::abs(std::min(width, height) / 2 - 10), 1);
  return static_cast<float>(GUARD_BAND - 1) / static_cast<float>(f);
}

void BuildLightMatrix(Matrix4* out, const Vec3* direction) {
  Vec3 d = *direction;
  Normalize(&d);
  const Vec3 yAxis = {0.0f, 1.0f, 0.0f};
  Vec3 right, up;
  CrossProduct(&yAxis, &d, &right);
  if (Normalize(&right) == 0.0f) right = {1.0f, 0.0f, 0.0f};
  CrossProduct(&d, &right, &up);
  Normalize(&up);
  *out = {{right.x, right.y, right.z, 0, up.x, up.y, up.z, 0, d.x, d.y, d.z, 0, 0, 0, 0, 1}};
  Matrix4 T;
  MatScale(&T, 0.5f, 0.5f, 0.5f);
  T.m[3] = T.m[7] = T.m[11] = 0.5f;
  PreMultiply(out, T);
  MatScale(&T, 1024.0f, 1024.0f, 16384.0f);
  PreMultiply(out, T);
}

void BuildNormalMatrix(Matrix4* out, const Matrix4* m) {
  const float* a = m->m;
  float* o = out->m;
  // Element (r, c) is the signed minor of a(r, c).
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r0 = r == 0 ? 1 : 0, r1 = r == 2 ? 1 : 2;
      const int c0 = c == 0 ? 1 : 0, c1 = c == 2 ? 1 : 2;
      const float minor = Det2(a[4 * r0 + c0], a[4 * r0 + c1], a[4 * r1 + c0], a[4 * r1 + c1]);
      o[4 * r + c] = (r + c) % 2 ? -minor : minor;
    }
  o[3] = o[7] = o[11] = o[12] = o[13] = o[14] = 0.0f;
  o[15] = 1.0f;
  const float sum = o[0] * o[0] + o[4] * o[4] + o[8] * o[8];
  const float k = sum > 0.0f ? 1.0f / std::sqrt(sum) : 1.0f;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) o[4 * r + c] *= k;
}

void ProjectVertices(MeshObject* object, int width, int height) {
  // Each piece's box, joined in piece order.
  std::vector<std::array<int32_t, 4>> boxes(static_cast<size_t>(PieceCount(object->vertexCount, VERTEX_GRAIN)));
  ParallelFor(object->vertexCount, VERTEX_GRAIN, [&](int64_t piece, int64_t begin, int64_t end) {
  int32_t minX = width - 1, minY = height - 1, maxX = 0, maxY = 0;
  ProjectVertexRange(object, gRenderer.ScreenMatrix, begin, end, [&](ScreenVertex& v, int32_t p[4]) {
    uint32_t flags = v.depthFlags & SCREEN_IN_SHADOW;
    if (p[0] < -GUARD_BAND || p[0] >= width + GUARD_BAND || p[1] < -GUARD_BAND || p[1] >= height + GUARD_BAND ||
        p[2] < 1 || p[2] >= DEPTH_RANGE) {
      flags |= SCREEN_OFFSCREEN;
      p[0] = width / 2;
      p[1] = height / 2;
    }
    const int32_t x = std::clamp(p[0], 0, width - 1), y = std::clamp(p[1], 0, height - 1);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
    v.position = PackPosition(p[0], p[1]);
    v.depthFlags = flags | (static_cast<uint32_t>(p[2]) & 0xFFFFu);
  });
  boxes[static_cast<size_t>(piece)] = {minX, minY, maxX, maxY};
  });
  int32_t minX = width - 1, minY = height - 1, maxX = 0, maxY = 0;
  for (const auto& box : boxes) {
    minX = std::min(minX, box[0]);
    minY = std::min(minY, box[1]);
    maxX = std::max(maxX, box[2]);
    maxY = std::max(maxY, box[3]);
  }
  object->screenRect[0] = minX;
  object->screenRect[1] = minY;
  object->screenRect[2] = maxX;
  object->screenRect[3] = maxY;
}

FaceClassifier::FaceClassifier(const RenderSettings& settings) {
  TransformPoint(&light, &gRenderer.ViewToObjectMatrix, &settings.lights[0].direction);
  const float* nm = gRenderer.NormalMatrix.m;
  viewZ = {nm[8], nm[9], nm[10]};
}

void ClassifyFaces(const RenderSettings& settings, MeshObject* object) {
  const FaceClassifier classifier(settings);
  ParallelFor(object->faceCount, FACE_GRAIN, [&](int64_t, int64_t begin, int64_t end) {
    for (int64_t f = begin; f < end; ++f) {
      const uint32_t attr = object->faceAttr[f];
      if (attr & (FACE_HIDDEN | FACE_DELETED)) continue;
      object->faceAttr[f] = classifier.Classify(attr, object->facePlane[f]);
    }
  });
}

void ClearRect(uint32_t* pixels, int left, int top, int right, int bottom, int pitchBytes, uint32_t value) {
  const int first = left & ~1, last = (right & ~1) + 1;
  if (first > (right & ~1) || bottom < top) return;
  const size_t pitch = static_cast<size_t>(pitchBytes / 4);
  for (int y = top; y <= bottom; ++y) {
    uint32_t* row = pixels + static_cast<size_t>(y) * pitch;
    std::fill(row + first, row + last + 1, value);
  }
}

void ConvertToDib(int width, int height, uint8_t* dibStart, const uint32_t* pixelStart, int pixelPitchBytes,
                  int dibPitchBytes) {
  for (int y = 0; y < height; ++y) {
    const uint32_t* src = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixelStart) +
                                                             static_cast<ptrdiff_t>(y) * pixelPitchBytes);
    uint8_t* dst = dibStart + static_cast<ptrdiff_t>(y) * dibPitchBytes;
    const int columns = (width + 3) & ~3;
    for (int x = 0; x < columns; ++x) {
      const uint32_t p = src[x];
      dst[3 * x + 0] = static_cast<uint8_t>((p & 0x1Fu) << 3);
      dst[3 * x + 1] = static_cast<uint8_t>(((p >> 5) & 0x3Fu) << 2);
      dst[3 * x + 2] = static_cast<uint8_t>(((p >> 11) & 0x1Fu) << 3);
    }
  }
}
