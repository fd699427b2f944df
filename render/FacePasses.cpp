#include "render/FacePasses.h"

#include "render/FramePipeline.h"
#include "render/Lines.h"
#include "render/Shading.h"
#include "render/TriangleRaster.h"

#include "base/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
uint32_t TexCoordWord(TexCoord uv) {
  const float u = uv.u < 0.0f ? 0.0f : uv.u, v = uv.v < 0.0f ? 0.0f : uv.v;
  return (static_cast<uint32_t>(TruncToInt(u * 32767.0f)) << 16) |
         (static_cast<uint32_t>(TruncToInt(v * 32767.0f)) & 0xFFFFu);
}

// One pass's view of the mesh and the flags. The arrays are held here so
// that the stores into the vertex records cannot be taken to change them.
struct Pass {
  FrameBuffer* frameBuffer;
  const Vertex* vertices;
  ScreenVertex* screen;
  const FaceCorners* faceVerts;
  const FaceCorners* faceUv;
  const TexCoord* uvs;
  uint32_t uvCount;
  Matrix4 normalMatrix;
  float sign;  // -1 turns normals to the back side
  bool metallic, meshUvs;
  LinePixels linePixels;
  const RenderSettings* settings;
  Lighting lighting;  // prepared for the material last lit with

  TriangleSetup setup;

  // The vertex's normal in view space, turned to the pass's side.
  Vec3 ViewNormal(uint32_t vertex) const {
    Vec3 normal;
    TransformPoint(&normal, &normalMatrix, &vertices[vertex].normal);
    return {normal.x * sign, normal.y * sign, normal.z * sign};
  }
  uint32_t LitColor(uint32_t vertex, const Vec3& normal, const Material* material, bool inShadow) {
    if (lighting.material != material) lighting = PrepareLighting(*settings, material);
    return LightVertexWith(lighting, &vertices[vertex], &normal, inShadow);
  }
  // Lights a vertex whose lighting is pending (for the key it carries, so
  // with `material`, and with the shadow state it had when it was marked).
  // Kept out of line so that the check around it stays small.
  [[gnu::noinline]] void Light(ScreenVertex& s, uint32_t vertex, const Material* material) {
    const Vec3 normal = ViewNormal(vertex);
    s.litColor = LitColor(vertex, normal, material, (s.depthFlags & SCREEN_PENDING_SHADOW) != 0);
    if (metallic) s.texCoord = ReflectionUV(&normal);
    s.depthFlags &= ~(SCREEN_LIGHT_PENDING | SCREEN_PENDING_SHADOW);
  }
  // The texture word of corner k of face f from the mesh's coordinates.
  void MeshUv(int32_t f, int k, ScreenVertex& s) const {
    const uint32_t uv = faceUv[f][k];
    s.texCoord = uv < uvCount ? TexCoordWord(uvs[uv]) : 0;
  }
  // Everything a drawn corner k of face f needs: its colour and, with the
  // mesh's coordinates, its texture word.
  void Prepare(int32_t f, int k, ScreenVertex& s, const Material* material) {
    if (s.depthFlags & SCREEN_LIGHT_PENDING) Light(s, faceVerts[f][k], material);
    if (meshUvs) MeshUv(f, k, s);
  }
  void Outline(int32_t f, ScreenVertex* const corner[4], int n, bool closed, const Material* material) {
    uint32_t position[4], color[4];
    for (int k = 0; k < n; ++k) {
      Prepare(f, k, *corner[k], material);
      position[k] = corner[k]->position;
      color[k] = corner[k]->litColor;
    }
    DrawPolyline(frameBuffer, position, color, n, closed, linePixels);
  }
  void Triangle(int32_t f, ScreenVertex* const corner[4], int k0, int k1, int k2, uint32_t alphaPacked,
                const Material* material, const Texture* texture) {
    DrawTriangleWith(&setup, *settings, texture, frameBuffer, corner[k0], corner[k1], corner[k2], alphaPacked, [&] {
      Prepare(f, k0, *corner[k0], material);
      Prepare(f, k1, *corner[k1], material);
      Prepare(f, k2, *corner[k2], material);
    });
  }
};


Pass MakePass(const RenderSettings& settings, FrameBuffer* frameBuffer, MeshObject* object, uint32_t side) {
  const uint32_t flags = settings.flags;
  const bool metallic = (flags & RF_METALLIC) != 0;
  return Pass{frameBuffer,
              object->vertices,
              object->vertexAux,
              object->faceVerts,
              object->faceUv,
              object->uvs,
              object->uvCount > 0 ? static_cast<uint32_t>(object->uvCount) : 0u,
              gRenderer.NormalMatrix,
              side == SIDE_FRONT ? 1.0f : -1.0f,
              metallic,
              (flags & RF_TEXTURED) && !metallic,
              // A wireframe frame fills no face: every pixel keeps
              // the depth 0 that clearing gave it.
              (flags & RF_WIREFRAME) ? LinePixels::DEPTH_IS_ZERO : LinePixels::KEEP_DEPTH,
              &settings,
              Lighting{},
              TriangleSetup{}};
}

// A face a pass draws: its corners (on screen), material and picture.
struct PassFace {
  int32_t f;
  int n;
  uint32_t attr;
  uint32_t index;  // the material's, 0 unless propMaterials
  const Material* material;
  const Texture* texture;
  ScreenVertex* corner[4];
};

// A face of a material with its own picture is drawn with it, whatever
// material the faces are lit with; material pictures go with the mesh's
// texture coordinates only.
const Texture* FaceTexture(const RenderSettings& settings, uint32_t attr) {
  const bool meshUvs = (settings.flags & RF_TEXTURED) && !(settings.flags & RF_METALLIC);
  const Texture* picture = meshUvs && settings.materialTextures ? settings.materialTextures[FaceMaterial(attr)] : nullptr;
  return picture ? picture : settings.texture;
}

// Whether a face lets what is behind it show: its material's transparency,
// or transparent texels in the picture it is filled with.
bool SeeThrough(const RenderSettings& settings, const Material* material, const Texture* texture) {
  return material->transparency > 0.0f ||
         (texture && texture->hasAlpha && ChooseTriangleFill(settings, texture, 0) == TriangleFill::FILL_TEXTURED);
}

// Which faces a pass draws: those of its side, neither hidden nor deleted,
// opaque or transparent as the pass is, with every corner on screen.
struct PassFilter {
  const RenderSettings& settings;
  MeshObject* object;
  uint32_t side;
  int opaquePass;

  // Whether the pass draws face f, filled into *face. *anyTransparent is
  // set when the face is of the side and is transparent (SeeThrough).
  bool Accept(int32_t f, PassFace* face, int* anyTransparent) const {
    const uint32_t attr = object->faceAttr[f];
    if ((attr & (FACE_HIDDEN | FACE_DELETED)) || (attr & FACE_FRONT) != side) return false;
    face->index = settings.propMaterials ? FaceMaterial(attr) : 0;
    face->material = settings.propMaterials ? &object->materials[face->index] : &settings.material;
    face->texture = FaceTexture(settings, attr);
    const int transparent = SeeThrough(settings, face->material, face->texture);
    *anyTransparent |= transparent;
    if (transparent == opaquePass) return false;
    const FaceCorners& verts = object->faceVerts[f];
    face->f = f;
    face->attr = attr;
    face->n = CornerCount(verts);
    uint32_t offscreen = 0;
    for (int k = 0; k < face->n; ++k) {
      face->corner[k] = &object->vertexAux[verts[k]];
      offscreen |= face->corner[k]->depthFlags;
    }
    return !(offscreen & SCREEN_OFFSCREEN);
  }
};

// How many polygons a face of n corners with attributes attr counts for
// (a quad is two); 0 for a lone corner, or two corners that are no line
// element: those draw nothing.
int FacePolygons(uint32_t attr, int n, bool wireframe) {
  if ((attr & FACE_LINE) && n >= 2) return 1;
  if (n >= 3 && wireframe) return 1;
  return n == 4 ? 2 : n == 3 ? 1 : 0;
}

// Draws an accepted face through the drawer's Outline and Triangle.
template <class Drawer>
void DrawPassFace(Drawer& drawer, const RenderSettings& settings, const PassFace& face) {
  const int32_t f = face.f;
  const int n = face.n;
  const Material* material = face.material;
  ScreenVertex* const* corner = face.corner;
  const Texture* texture = face.texture;
  const int32_t t8 = std::clamp(TruncToInt(material->transparency * 255.0f), 0, 255);
  const uint32_t alphaPacked = static_cast<uint32_t>(t8) * 0x010101u;
  if ((face.attr & FACE_LINE) && n >= 2) {
    drawer.Outline(f, corner, n, false, face);
  } else if (n >= 3 && (settings.flags & RF_WIREFRAME)) {
    drawer.Outline(f, corner, n, true, face);
  } else if (n == 4) {
    drawer.Triangle(f, corner, 0, 2, 3, alphaPacked, face, texture);
    drawer.Triangle(f, corner, 0, 1, 2, alphaPacked, face, texture);
  } else if (n == 3) {
    drawer.Triangle(f, corner, 0, 1, 2, alphaPacked, face, texture);
  }
}

// The one-thread drawer: the corners are the vertex records, lit on first
// use through the lighting cache their flags keep.
struct SharedCorners {
  Pass& pass;
  void Outline(int32_t f, ScreenVertex* const corner[4], int n, bool closed, const PassFace& face) {
    pass.Outline(f, corner, n, closed, face.material);
  }
  void Triangle(int32_t f, ScreenVertex* const corner[4], int k0, int k1, int k2, uint32_t alphaPacked,
                const PassFace& face, const Texture* texture) {
    pass.Triangle(f, corner, k0, k1, k2, alphaPacked, face.material, texture);
  }
};

// ---- The frame in bands of rows, one thread each at a time. Every band
// draws every face that reaches its rows, in the same order as one thread
// does, clipped to its rows: the depth test then leaves the same pixels.

// The dithering counters of the triangles that reach over the line between
// two bands, handed from the band above to the band below in drawing order.
struct DitherLink {
  std::vector<uint16_t> values;
  std::atomic<size_t> published{0};
  size_t taken = 0;

  void Reset(size_t capacity) {
    if (values.size() < capacity) values.resize(capacity);
    published.store(0, std::memory_order_relaxed);
    taken = 0;
  }
  void Send(uint16_t n) {
    const size_t i = published.load(std::memory_order_relaxed);
    values[i] = n;
    published.store(i + 1, std::memory_order_release);
    published.notify_one();
  }
  uint16_t Receive() {
    const size_t i = taken++;
    // The band above is usually close behind: spin a while before sleeping.
    for (int spin = 0;; ++spin) {
      const size_t p = published.load(std::memory_order_acquire);
      if (p > i) break;
      if (spin < 20000) std::this_thread::yield();
      else published.wait(p, std::memory_order_acquire);
    }
    return values[i];
  }
};

// The faces of one slice that reach one band, in a cache line of its own:
// the slices fill their bins at once.
struct alignas(64) Bin {
  std::vector<uint32_t> faces;
};

// Lit colours shared by the bands: per vertex the key it was lit for
// (material, side, shadow and the frame's stamp) in the low word, the
// colour in the high word. Lighting depends on nothing but the key, so
// whichever band lights a vertex first stores what any other would.
//
// With shadows one thread lights a vertex in shadow as such only until a
// face of another material or side than the first face to meet it comes
// along. Per vertex in shadow the bands get, as meetings (see Meeting), the
// first face to meet it and the first face of another key.
struct BandWork {
  std::vector<Bin> bins;                    // [slice * bands + band]
  std::vector<int32_t> slicePolygons;       // [slice * 4 + class]
  std::vector<uint8_t> sliceTransparent;    // [slice]
  std::vector<uint32_t> sliceKey;           // [slice]: the key of its faces, or MIXED_KEYS
  std::vector<int32_t> bandTop;             // bands + 1 rows
  std::vector<uint16_t> bandOfRow;
  std::unique_ptr<DitherLink[]> links;
  size_t linkCount = 0;
  std::unique_ptr<std::atomic<uint64_t>[]> lit, firstMeeting, otherKeyMeeting;
  size_t litCount = 0;
  uint16_t stamp = 0;
};
BandWork gBands;

constexpr int64_t kBinGrain = 32768;  // faces per slice
constexpr uint32_t KEY_FRONT = 1u << 25, KEY_VALID = 1u << 26, KEY_SHADOW = 1u << 27;
constexpr uint32_t NO_KEY = 0xFFFFFFFFu, MIXED_KEYS = 0xFFFFFFFEu;

// The lighting key of a face of side `front` and material index `index`
// (0 unless propMaterials), as the one-thread passes compare it.
uint32_t MeetKey(uint32_t index, bool front) { return (index << 1) | (front ? 1u : 0u); }

// A face's place in the drawing order of the frame of `stamp`: greater is
// earlier, and a meeting of an earlier frame is less than any of this one.
// Rank is the face's pass in drawing order (PassRank).
uint64_t Meeting(uint16_t stamp, int rank, int32_t f) {
  return (static_cast<uint64_t>(stamp) << 33) | (static_cast<uint64_t>(3 - rank) << 31) |
         (0x7FFFFFFFu - static_cast<uint32_t>(f));
}
int32_t MeetingFace(uint64_t meeting) { return static_cast<int32_t>(0x7FFFFFFFu - (meeting & 0x7FFFFFFFu)); }
// slot = max(slot, value), whichever threads raise it at once.
void RaiseTo(std::atomic<uint64_t>& slot, uint64_t value) {
  uint64_t held = slot.load(std::memory_order_relaxed);
  while (value > held && !slot.compare_exchange_weak(held, value, std::memory_order_relaxed)) {
  }
}

// The pass of a face among the frame's passes in drawing order: front
// opaque, back opaque, back transparent, front transparent.
int PassRank(bool front, bool transparent) { return transparent ? (front ? 3 : 2) : (front ? 0 : 1); }

// The class of a face for the polygon count: front opaque, back opaque,
// front transparent, back transparent.
int FaceClass(bool front, bool transparent) { return (front ? 0 : 1) + (transparent ? 2 : 0); }

// The band drawer: corners are copies of the vertex records with the
// colours of the shared cache.
struct BandCorners {
  Pass& pass;
  std::atomic<uint64_t>* lit;
  const std::atomic<uint64_t>* otherKeyMeeting;  // null without shadows
  uint32_t key;  // side, valid and stamp; the material index goes in bits 16-24
  uint16_t stamp;
  int rank;  // of the pass
  int32_t viewHeight;
  DitherLink* above;  // null for the first band
  DitherLink* below;  // null for the last band
  ScreenVertex local[4];

  // Whether one thread would light the vertex of s in shadow for face f:
  // it is in shadow and no face of another key met it before.
  bool Shadowed(uint32_t vertex, const ScreenVertex& s, int32_t f) const {
    return otherKeyMeeting && (s.depthFlags & SCREEN_IN_SHADOW) &&
           Meeting(stamp, rank, f) > otherKeyMeeting[vertex].load(std::memory_order_relaxed);
  }
  void Prepare(int32_t f, int k, ScreenVertex& s, const PassFace& face) {
    const uint32_t vertex = pass.faceVerts[f][k];
    const bool shadowed = Shadowed(vertex, s, f);
    const uint32_t want = key | (face.index << 16) | (shadowed ? KEY_SHADOW : 0);
    const uint64_t slot = lit[vertex].load(std::memory_order_relaxed);
    if (static_cast<uint32_t>(slot) == want) {
      s.litColor = static_cast<uint32_t>(slot >> 32);
      if (pass.metallic) {
        const Vec3 normal = pass.ViewNormal(vertex);
        s.texCoord = ReflectionUV(&normal);
      }
    } else {
      const Vec3 normal = pass.ViewNormal(vertex);
      s.litColor = pass.LitColor(vertex, normal, face.material, shadowed);
      if (pass.metallic) s.texCoord = ReflectionUV(&normal);
      lit[vertex].store((static_cast<uint64_t>(s.litColor) << 32) | want, std::memory_order_relaxed);
    }
    if (pass.meshUvs) pass.MeshUv(f, k, s);
  }
  // Copies of the corners, so that the per-face texture words stay local.
  void Localise(PassFace& face) {
    for (int k = 0; k < face.n; ++k) {
      local[k] = *face.corner[k];
      face.corner[k] = &local[k];
    }
  }
  void Outline(int32_t f, ScreenVertex* const corner[4], int n, bool closed, const PassFace& face) {
    uint32_t position[4], color[4];
    for (int k = 0; k < n; ++k) {
      Prepare(f, k, *corner[k], face);
      position[k] = corner[k]->position;
      color[k] = corner[k]->litColor;
    }
    DrawPolyline(pass.frameBuffer, position, color, n, closed, pass.linePixels);
  }
  void Triangle(int32_t f, ScreenVertex* const corner[4], int k0, int k1, int k2, uint32_t alphaPacked,
                const PassFace& face, const Texture* texture) {
    const ScreenVertex *a = corner[k0], *b = corner[k1], *c = corner[k2];
    const TriangleCorner p[3] = {{ScreenX(*a), ScreenY(*a), a}, {ScreenX(*b), ScreenY(*b), b}, {ScreenX(*c), ScreenY(*c), c}};
    const int32_t width = pass.frameBuffer->viewWidth;
    if (ZeroArea(p) || std::max({p[0].x, p[1].x, p[2].x}) <= 0 || std::min({p[0].x, p[1].x, p[2].x}) >= width) return;
    const int32_t top = std::min({p[0].y, p[1].y, p[2].y}), bottom = std::max({p[0].y, p[1].y, p[2].y});
    if (bottom < 0 || top >= viewHeight) return;
    const TriangleFill fill = ChooseTriangleFill(*pass.settings, texture, alphaPacked);
    const int32_t lastRow = bottom + LastRow(fill);
    // The triangle's dithering goes on where the band above left it.
    const int32_t bandTop = pass.frameBuffer->firstRow, bandEnd = pass.frameBuffer->viewHeight;
    uint16_t dither = above && top < bandTop && lastRow >= bandTop ? above->Receive() : 0;
    TriangleSetup& t = pass.setup;
    if (SetupTriangle(&t, pass.frameBuffer, a, b, c, fill)) {
      Prepare(f, k0, *corner[k0], face);
      Prepare(f, k1, *corner[k1], face);
      Prepare(f, k2, *corner[k2], face);
      t.dither = dither;
      FillTriangle(&t, *pass.settings, texture, pass.frameBuffer, fill, alphaPacked);
      dither = t.dither;
    }
    if (below && top < bandEnd && lastRow >= bandEnd) below->Send(dither);
  }
};

// The passes of a frame in drawing order, as (side, opaquePass).
struct PassOrder {
  uint32_t side;
  int opaquePass;
};
int FramePasses(bool cull, bool anyTransparent, PassOrder out[4]) {
  int n = 0;
  out[n++] = {SIDE_FRONT, 1};
  if (!cull) out[n++] = {SIDE_BACK, 1};
  if (!anyTransparent) return n;
  if (!cull) out[n++] = {SIDE_BACK, 0};
  out[n++] = {SIDE_FRONT, 0};
  return n;
}

// Bands for the rows the mesh covers: a few per thread, so that the
// threads share uneven rows out, each at least 8 rows high.
void PlanBands(BandWork& w, const MeshObject* object, int32_t height) {
  const int32_t first = std::clamp(object->screenRect[1], 0, height - 1);
  const int32_t last = std::clamp(object->screenRect[3], first, height - 1);
  const int32_t rows = last - first + 1;
  const int32_t bands = std::clamp(std::min(4 * ThreadCount(), rows / 8), 1, 1024);
  w.bandTop.assign(static_cast<size_t>(bands) + 1, 0);
  for (int32_t b = 1; b < bands; ++b) w.bandTop[b] = first + static_cast<int32_t>(static_cast<int64_t>(rows) * b / bands);
  w.bandTop[bands] = height;
  w.bandOfRow.resize(static_cast<size_t>(height));
  for (int32_t b = 0; b < bands; ++b)
    for (int32_t y = w.bandTop[b]; y < w.bandTop[b + 1]; ++y) w.bandOfRow[y] = static_cast<uint16_t>(b);
}

// Calls fn(face, transparent) for the faces begin..end-1 that a pass
// accepts (of the pass for their side and material), in face order, and
// notes in *anyTransparent whether a front face is transparent. With a
// classifier the faces get their classes first.
template <class Fn>
void ForAcceptedFaces(const RenderSettings& settings, MeshObject* object, const FaceClassifier* classifier,
                      int64_t begin, int64_t end, int* anyTransparent, Fn&& fn) {
  const bool cull = (settings.flags & RF_BACKFACE_CULL) != 0;
  for (int64_t i = begin; i < end; ++i) {
    const int32_t f = static_cast<int32_t>(i);
    uint32_t attr = object->faceAttr[f];
    if (attr & (FACE_HIDDEN | FACE_DELETED)) continue;  // no pass draws it
    if (classifier) object->faceAttr[f] = attr = classifier->Classify(attr, object->facePlane[f]);
    const uint32_t side = attr & FACE_FRONT;
    if (cull && side == SIDE_BACK) continue;
    PassFace face;
    int transparent = 0;
    const PassFilter filter{settings, object, side, -1};  // either kind of material
    const bool accepted = filter.Accept(f, &face, &transparent);
    if (side == SIDE_FRONT) *anyTransparent |= transparent;
    if (accepted) fn(face, transparent != 0);
  }
}

// The faces of every pass that reach each band, slice by slice in face
// order, with the polygons they count and whether a front face is
// transparent; with `classify` the classes of each face first. With
// shadows also the first meeting of every vertex in shadow and the keys
// of each slice.
void BinFaces(BandWork& w, const RenderSettings& settings, MeshObject* object, int32_t height, bool classify) {
  const int64_t slices = PieceCount(object->faceCount, kBinGrain);
  const size_t bands = w.bandTop.size() - 1;
  w.bins.resize(static_cast<size_t>(slices) * bands);
  w.slicePolygons.assign(static_cast<size_t>(slices) * 4, 0);
  w.sliceTransparent.assign(static_cast<size_t>(slices), 0);
  w.sliceKey.assign(static_cast<size_t>(slices), NO_KEY);
  const bool wireframe = (settings.flags & RF_WIREFRAME) != 0, shadows = (settings.flags & RF_SHADOWS) != 0;
  const FaceClassifier classifier(settings);
  ParallelFor(object->faceCount, kBinGrain, [&](int64_t slice, int64_t begin, int64_t end) {
    Bin* bins = &w.bins[static_cast<size_t>(slice) * bands];
    for (size_t b = 0; b < bands; ++b) bins[b].faces.clear();
    // Counts and keys stay local until the slice is done: the neighbouring
    // slices' entries share cache lines with this one's.
    int32_t polygons[4] = {};
    uint32_t sliceKey = NO_KEY;
    int anyTransparent = 0;
    ForAcceptedFaces(settings, object, classify ? &classifier : nullptr, begin, end, &anyTransparent,
                     [&](const PassFace& face, bool transparent) {
      const int32_t f = face.f;
      const uint32_t attr = face.attr, side = attr & FACE_FRONT;
      if (shadows) {
        const uint32_t key = MeetKey(face.index, side == SIDE_FRONT);
        sliceKey = sliceKey == NO_KEY || sliceKey == key ? key : MIXED_KEYS;
        const uint64_t meeting = Meeting(w.stamp, PassRank(side == SIDE_FRONT, transparent), f);
        for (int k = 0; k < face.n; ++k)
          if (face.corner[k]->depthFlags & SCREEN_IN_SHADOW) RaiseTo(w.firstMeeting[object->faceVerts[f][k]], meeting);
      }
      const int count = FacePolygons(attr, face.n, wireframe);
      if (count == 0) return;
      polygons[FaceClass(side == SIDE_FRONT, transparent)] += count;
      int32_t top = ScreenY(*face.corner[0]), bottom = top;
      for (int k = 1; k < face.n; ++k) {
        top = std::min(top, ScreenY(*face.corner[k]));
        bottom = std::max(bottom, ScreenY(*face.corner[k]));
      }
      if (bottom < 0 || top >= height) return;
      const int firstBand = w.bandOfRow[std::max(top, 0)], lastBand = w.bandOfRow[std::min(bottom, height - 1)];
      for (int b = firstBand; b <= lastBand; ++b) bins[b].faces.push_back(static_cast<uint32_t>(f));
    });
    w.sliceTransparent[static_cast<size_t>(slice)] = static_cast<uint8_t>(anyTransparent);
    w.sliceKey[static_cast<size_t>(slice)] = sliceKey;
    std::copy(polygons, polygons + 4, &w.slicePolygons[static_cast<size_t>(slice) * 4]);
  });
}

// Whether the faces the passes accept have more than one key.
bool MixedKeys(const BandWork& w) {
  uint32_t key = NO_KEY;
  for (const uint32_t k : w.sliceKey) {
    if (k == NO_KEY) continue;
    if (k == MIXED_KEYS || (key != NO_KEY && k != key)) return true;
    key = k;
  }
  return false;
}

// Per vertex in shadow the first meeting with a face whose key is not that
// of the first face to meet it. Runs after BinFaces, which found the first.
void FindOtherKeyMeetings(BandWork& w, const RenderSettings& settings, MeshObject* object) {
  ParallelFor(object->faceCount, kBinGrain, [&](int64_t, int64_t begin, int64_t end) {
    int anyTransparent = 0;
    ForAcceptedFaces(settings, object, nullptr, begin, end, &anyTransparent, [&](const PassFace& face, bool transparent) {
      const bool front = (face.attr & FACE_FRONT) != 0;
      const uint32_t key = MeetKey(face.index, front);
      const uint64_t meeting = Meeting(w.stamp, PassRank(front, transparent), face.f);
      for (int k = 0; k < face.n; ++k) {
        if (!(face.corner[k]->depthFlags & SCREEN_IN_SHADOW)) continue;
        const uint32_t vertex = object->faceVerts[face.f][k];
        const uint32_t first = object->faceAttr[MeetingFace(w.firstMeeting[vertex].load(std::memory_order_relaxed))];
        const uint32_t firstIndex = settings.propMaterials ? FaceMaterial(first) : 0;
        if (MeetKey(firstIndex, (first & FACE_FRONT) != 0) != key) RaiseTo(w.otherKeyMeeting[vertex], meeting);
      }
    });
  });
}

// The shared colour cache, sized for the mesh and stamped for this frame.
void PrepareLitCache(BandWork& w, size_t vertices) {
  if (w.litCount < vertices) {
    w.lit = std::make_unique<std::atomic<uint64_t>[]>(vertices);
    w.firstMeeting = std::make_unique<std::atomic<uint64_t>[]>(vertices);
    w.otherKeyMeeting = std::make_unique<std::atomic<uint64_t>[]>(vertices);
    w.litCount = vertices;
    w.stamp = 0;
  }
  if (++w.stamp == 0) {
    // A stamp met again after it wrapped could find an old colour or meeting.
    for (size_t i = 0; i < w.litCount; ++i) {
      w.lit[i].store(0, std::memory_order_relaxed);
      w.firstMeeting[i].store(0, std::memory_order_relaxed);
      w.otherKeyMeeting[i].store(0, std::memory_order_relaxed);
    }
    w.stamp = 1;
  }
}
}  // namespace

void DrawFaces(const RenderSettings& settings, FrameBuffer* frameBuffer, MeshObject* object) {
  const bool cull = (settings.flags & RF_BACKFACE_CULL) != 0;
  const int anyTransparent = DrawFacePass(settings, frameBuffer, object, SIDE_FRONT, 1);
  if (!cull) DrawFacePass(settings, frameBuffer, object, SIDE_BACK, 1);
  if (!anyTransparent) return;
  if (!cull) DrawFacePass(settings, frameBuffer, object, SIDE_BACK, 0);
  DrawFacePass(settings, frameBuffer, object, SIDE_FRONT, 0);
}

int DrawFacePass(const RenderSettings& settings, FrameBuffer* frameBuffer, MeshObject* object, uint32_t side,
                 int opaquePass) {
  Pass pass = MakePass(settings, frameBuffer, object, side);
  SharedCorners drawer{pass};
  const PassFilter filter{settings, object, side, opaquePass};
  const bool shadows = (settings.flags & RF_SHADOWS) != 0, wireframe = (settings.flags & RF_WIREFRAME) != 0;
  const uint32_t sideKey = SCREEN_LIGHTING_VALID | (side == SIDE_FRONT ? SCREEN_LIT_FRONT : 0);
  int anyTransparent = 0;
  int32_t polygons = 0;
  PassFace face;
  for (int32_t f = 0; f < object->faceCount; ++f) {
    if (!filter.Accept(f, &face, &anyTransparent)) continue;
    // The lighting cache: a vertex met with another material or side is lit
    // again (without the shadow factor when it is met again in this frame).
    const uint32_t key = (face.index << 16) | sideKey;
    for (int k = 0; k < face.n; ++k) {
      uint32_t& word = face.corner[k]->depthFlags;
      if ((word & SCREEN_KEY_MASK) == key) continue;
      const bool inShadow = shadows && (word & SCREEN_IN_SHADOW);
      word = (word & 0xFFFFu) | key | SCREEN_LIGHT_PENDING | (inShadow ? SCREEN_PENDING_SHADOW : 0);
    }
    DrawPassFace(drawer, settings, face);
    polygons += FacePolygons(face.attr, face.n, wireframe);
  }
  gRenderer.framePolygons += polygons;
  return anyTransparent;
}

bool FacesInBands(const MeshObject* object) { return ThreadCount() > 1 && object->faceCount >= BAND_MIN_FACES; }

void DrawFacesInBands(const RenderSettings& settings, FrameBuffer* frameBuffer, MeshObject* object, bool classify,
                      const std::function<void(FrameBuffer*)>& after) {
  BandWork& w = gBands;
  const int32_t height = frameBuffer->viewHeight;
  PlanBands(w, object, height);
  PrepareLitCache(w, static_cast<size_t>(std::max(object->vertexCount, 0)));
  BinFaces(w, settings, object, height, classify);
  const bool shadows = (settings.flags & RF_SHADOWS) != 0;
  if (shadows && MixedKeys(w)) FindOtherKeyMeetings(w, settings, object);
  const size_t bands = w.bandTop.size() - 1, slices = w.sliceTransparent.size();
  const bool cull = (settings.flags & RF_BACKFACE_CULL) != 0;
  int anyTransparent = 0;
  int32_t classPolygons[4] = {};
  for (size_t s = 0; s < slices; ++s) {
    anyTransparent |= w.sliceTransparent[s];
    for (int c = 0; c < 4; ++c) classPolygons[c] += w.slicePolygons[s * 4 + c];
  }
  PassOrder passes[4];
  const int passCount = FramePasses(cull, anyTransparent != 0, passes);
  for (int p = 0; p < passCount; ++p)
    gRenderer.framePolygons += classPolygons[FaceClass(passes[p].side == SIDE_FRONT, passes[p].opaquePass == 0)];

  // Links between bands, each as long as two triangles per face of the
  // band below could need.
  if (w.linkCount < bands + 1) {
    w.links = std::make_unique<DitherLink[]>(bands + 1);
    w.linkCount = bands + 1;
  }
  for (size_t b = 1; b < bands; ++b) {
    size_t faces = 0;
    for (size_t s = 0; s < slices; ++s) faces += w.bins[s * bands + b].faces.size();
    w.links[b].Reset(2 * faces);
  }
  const uint32_t stamp = KEY_VALID | w.stamp;

  ParallelFor(static_cast<int64_t>(bands), 1, [&](int64_t band, int64_t, int64_t) {
    FrameBuffer bandBuffer = *frameBuffer;
    bandBuffer.firstRow = w.bandTop[band];
    bandBuffer.viewHeight = w.bandTop[band + 1];
    for (int p = 0; p < passCount; ++p) {
      Pass pass = MakePass(settings, &bandBuffer, object, passes[p].side);
      const bool front = passes[p].side == SIDE_FRONT;
      BandCorners drawer{pass,
                         w.lit.get(),
                         shadows ? w.otherKeyMeeting.get() : nullptr,
                         stamp | (front ? KEY_FRONT : 0),
                         w.stamp,
                         PassRank(front, passes[p].opaquePass == 0),
                         height,
                         band > 0 ? &w.links[band] : nullptr,
                         static_cast<size_t>(band) + 1 < bands ? &w.links[band + 1] : nullptr,
                         {}};
      const PassFilter filter{settings, object, passes[p].side, passes[p].opaquePass};
      int transparent = 0;
      PassFace face;
      for (size_t s = 0; s < slices; ++s)
        for (const uint32_t f : w.bins[s * bands + static_cast<size_t>(band)].faces) {
          if (!filter.Accept(static_cast<int32_t>(f), &face, &transparent)) continue;
          drawer.Localise(face);
          DrawPassFace(drawer, settings, face);
        }
    }
    after(&bandBuffer);
  });
}
