// The frame: clearing, view set-up, classification, projection, the passes
// and the rectangle to present. Also the conversion from the working image
// to the 24-bit image.
#pragma once

#include "mesh/MeshObject.h"
#include "render/FrameBuffer.h"
#include "render/Lanes.h"
#include "render/RenderSettings.h"
#include "base/Math.h"

#include <cstdint>

// Flags in the upper half of ScreenVertex::depthFlags. Bits 29, 30 and the
// material index in bits 16-24 form the lighting cache key of the passes.
constexpr uint32_t SCREEN_OFFSCREEN = 1u << 31;
constexpr uint32_t SCREEN_LIGHTING_VALID = 1u << 30;
constexpr uint32_t SCREEN_LIT_FRONT = 1u << 29;
constexpr uint32_t SCREEN_IN_SHADOW = 1u << 28;
// The face passes decide when a vertex needs lighting but light it only
// once a face using it draws pixels; meanwhile these two bits (never part
// of the key) say so, and whether it was in shadow then.
constexpr uint32_t SCREEN_LIGHT_PENDING = 1u << 25;
constexpr uint32_t SCREEN_PENDING_SHADOW = 1u << 26;
constexpr uint32_t SCREEN_FLAGS_MASK = 0xFFFF0000u;
constexpr uint32_t SCREEN_KEY_MASK = SCREEN_FLAGS_MASK & ~(SCREEN_LIGHT_PENDING | SCREEN_PENDING_SHADOW);

// Depths on screen run 1..16383; 0 is the cleared background.
constexpr int32_t DEPTH_RANGE = 16384;
// Vertices up to this many pixels beyond each side of the view keep their
// place; the triangle and line drawers clip what lies outside the view.
// Positions are stored as signed 16-bit numbers, so view size plus band
// stays below 32768.
constexpr int32_t GUARD_BAND = 16384;

inline int32_t ScreenX(const ScreenVertex& v) { return static_cast<int16_t>(v.position >> 16); }
inline int32_t ScreenY(const ScreenVertex& v) { return static_cast<int16_t>(v.position & 0xFFFFu); }
inline int32_t ScreenDepth(const ScreenVertex& v) { return static_cast<int32_t>(v.depthFlags & 0xFFFFu); }
inline uint32_t PackPosition(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) & 0xFFFFu);
}

// The renderer's module state, one instance.
struct RendererState {
  Matrix4 ScreenMatrix;        // object space to screen pixels and depth
  Matrix4 NormalMatrix;        // object-space normals to view space
  Matrix4 ViewToObjectMatrix;  // transpose of NormalMatrix
  Matrix4 ShadowMatrix;        // object space to shadow-map column, row and light depth
  int32_t framePolygons;       // polygons drawn in this frame
};

extern RendererState gRenderer;

// What a frame leaves for its caller to present: columns left..right-1 and
// rows top..bottom of the image (the union of what the last frame and this
// one drew, converted to the 24-bit image), empty (right == left) when
// nothing was drawn; and the polygons drawn.
struct FrameResult {
  int32_t left, top, right, bottom;
  int32_t polygons;
};

// Clears what the last frame drew (the whole view with fullRedraw) and
// draws `mesh`, when there is one, into fb: its faces, or its points when it
// has vertices and no faces. Nothing without a frame buffer.
FrameResult RenderFrame(const RenderSettings& settings, MeshObject* mesh, FrameBuffer* fb);

// The four matrices from the mesh's centre and radius, the view rotation,
// light 1, the zoom (of x and y only: depths stay in range at any zoom) and
// the pan.
void SetupView(const RenderSettings& settings, const Vec3& centre, float radius, int width, int height);
// The light frame of `direction` scaled to shadow-map columns, rows and
// depths (0..1024, 0..1024, 0..16384 over the unit sphere).
void BuildLightMatrix(Matrix4* out, const Vec3* direction);
// The cofactor matrix of m's 3x3 part scaled so that its first column has
// unit length: the rotation part of a rotation-and-uniform-scale matrix.
void BuildNormalMatrix(Matrix4* out, const Matrix4* m);

// Vertices per piece of the loops over vertices and faces that run on the
// worker pool.
constexpr int64_t VERTEX_GRAIN = 65536;
constexpr int64_t FACE_GRAIN = 65536;

// Calls store(record, p) for the vertices begin..end-1 with their
// ScreenVertex record and ProjectPoint(M, position) in p[0..2].
template <class Store>
void ProjectVertexRange(MeshObject* object, const Matrix4& M, int64_t begin, int64_t end, Store&& store) {
  const PointProjector projector(M);
  ScreenVertex* const sv = object->vertexAux;
  const Vertex* const vertices = object->vertices;
  for (int64_t i = begin; i < end; ++i) {
    int32_t p[4];
    projector.Project(vertices[i].position, p);
    store(sv[i], p);
  }
}

// Pixels from the view's centre to where a point one radius from the
// mesh's centre lands at zoom 1: half the shorter side less a 10-pixel margin.
float ViewScale(int width, int height);
// The largest zoom at which a mesh whose centre is panned no further than
// the view's edge keeps every vertex inside the guard band.
float MaxViewZoom(int width, int height);

// Screen positions and depths of all vertices, the off-screen marks (depth
// out of range, or beyond the guard band) and the object's screenRect,
// held inside the view. The in-shadow mark survives; the rest of the flags
// are cleared.
void ProjectVertices(MeshObject* object, int width, int height);
// FACE_LIGHT1 (towards light 1) and FACE_FRONT of every face neither
// hidden nor deleted.
void ClassifyFaces(const RenderSettings& settings, MeshObject* object);
// The classes of one face from its plane, for the view SetupView made.
struct FaceClassifier {
  Vec3 light, viewZ;

  explicit FaceClassifier(const RenderSettings& settings);
  // attr with FACE_LIGHT1 and FACE_FRONT set for the plane.
  uint32_t Classify(uint32_t attr, const FacePlane& plane) const {
    const Vec3 n = {plane.nx, plane.ny, plane.nz};
    attr &= ~(FACE_LIGHT1 | FACE_FRONT);
    if (DotProduct(&n, &light) >= -0.05f) attr |= FACE_LIGHT1;
    if ((attr & FACE_LINE) || DotProduct(&n, &viewZ) >= -0.05f) attr |= FACE_FRONT;
    return attr;
  }
};

// Fills rows top..bottom from left to right (both rounded down to even,
// right then widened by one pixel) with `value`.
void ClearRect(uint32_t* pixels, int left, int top, int right, int bottom, int pitchBytes, uint32_t value);
// RGB565 of the working image to blue, green, red bytes (low bits zero),
// four pixels at a time: a partial last group converts all four.
void ConvertToDib(int width, int height, uint8_t* dibStart, const uint32_t* pixelStart, int pixelPitchBytes,
                  int dibPitchBytes);
