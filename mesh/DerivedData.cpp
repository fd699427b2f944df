#include "mesh/DerivedData.h"

#include "base/Feedback.h"
#include "base/ThreadPool.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {
// Corner count for the normal computation: 2 when the third corner is
// absent, else 3 or 4.
int NewellCorners(const FaceCorners& c) {
  if (c[2] == NO_CORNER) return 2;
  return c[3] != NO_CORNER ? 4 : 3;
}

void SetBox(MeshObject* object, const Vec3& min, const Vec3& max) {
  object->boundsMin = min;
  object->boundsMax = max;
  object->centre = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
  const float hx = (max.x - min.x) * 0.5f;
  const float hy = (max.y - min.y) * 0.5f;
  const float hz = (max.z - min.z) * 0.5f;
  const float s = ((hx * hx + 0.0f) + hy * hy) + hz * hz;
  object->radius = s > 0.0f ? std::sqrt(s) : 0.0f;
}

// Strict comparisons: of equal values the first met stays, and a
// not-a-number is never taken in.
void Lower(Vec3& to, const Vec3& p) {
  if (to.x > p.x) to.x = p.x;
  if (to.y > p.y) to.y = p.y;
  if (to.z > p.z) to.z = p.z;
}

void Raise(Vec3& to, const Vec3& p) {
  if (to.x < p.x) to.x = p.x;
  if (to.y < p.y) to.y = p.y;
  if (to.z < p.z) to.z = p.z;
}

void Widen(Vec3& min, Vec3& max, const Vec3& p) {
  Lower(min, p);
  Raise(max, p);
}

void ShowAllFaces(MeshObject* object) {
  for (int f = 0; f < object->faceCount; ++f) object->faceAttr[f] &= ~FACE_HIDDEN;
}
}  // namespace

namespace {
// Newell's normal of a face with a fixed corner count, so that the edge
// loop unrolls, and its plane.
template <int N_CORNERS>
Vec3 FaceNormal(const Vertex* v, const FaceCorners& c, FacePlane& plane) {
  Vec3 N = {0.0f, 0.0f, 0.0f};
  for (int k = 0; k < N_CORNERS; ++k) {
    const Vec3& a = v[c[k]].position;
    const Vec3& b = v[c[(k + 1) % N_CORNERS]].position;
    N.x += (a.y - b.y) * (a.z + b.z);
    N.y += (a.z - b.z) * (a.x + b.x);
    N.z += (a.x - b.x) * (a.y + b.y);
  }
  NormalizeFast(&N);
  const Vec3& p = v[c[0]].position;
  plane = {N.x, N.y, N.z, N.x * p.x + N.y * p.y + N.z * p.z};
  return N;
}

void AddTo(Vec3& normal, const Vec3& N) {
  normal.x += N.x;
  normal.y += N.y;
  normal.z += N.z;
}

// One face's share of ComputeNormals on one thread: its normal added to
// its corners' normals, and its plane.
template <int N_CORNERS>
void AddFaceNormal(Vertex* v, const FaceCorners& c, FacePlane& plane) {
  const Vec3 N = FaceNormal<N_CORNERS>(v, c, plane);
  for (int k = 0; k < N_CORNERS; ++k) AddTo(v[c[k]].normal, N);
}

void FacePlanes(MeshObject* object, int64_t begin, int64_t end) {
  const Vertex* v = object->vertices;
  for (int64_t f = begin; f < end; ++f) {
    const FaceCorners& c = object->faceVerts[f];
    switch (NewellCorners(c)) {
      case 2: FaceNormal<2>(v, c, object->facePlane[f]); break;
      case 3: FaceNormal<3>(v, c, object->facePlane[f]); break;
      default: FaceNormal<4>(v, c, object->facePlane[f]); break;
    }
  }
}

// The vertices begin..end-1 each gather the normals of their faces, in
// face order as one thread adds them, so the sums come out the same.
void GatherVertexNormals(MeshObject* object, int64_t begin, int64_t end) {
  Vertex* v = object->vertices;
  const uint32_t first = static_cast<uint32_t>(begin), span = static_cast<uint32_t>(end - begin);
  for (int32_t f = 0; f < object->faceCount; ++f) {
    const FaceCorners& c = object->faceVerts[f];
    const FacePlane& plane = object->facePlane[f];
    const int n = NewellCorners(c);
    for (int k = 0; k < n; ++k)
      if (c[k] - first < span) AddTo(v[c[k]].normal, {plane.nx, plane.ny, plane.nz});
  }
}

constexpr int64_t kFaceGrain = 65536;
}  // namespace

void ComputeNormals(MeshObject* object) {
  Vertex* v = object->vertices;
  const int threads = ThreadCount();
  // A mesh of one face piece is done on the calling thread: starting the
  // pool's threads for it costs more than its normals.
  if (threads <= 1 || object->faceCount <= kFaceGrain) {
    for (int i = 0; i < object->vertexCount; ++i) v[i].normal = {0.0f, 0.0f, 0.0f};
    for (int f = 0; f < object->faceCount; ++f) {
      const FaceCorners& c = object->faceVerts[f];
      switch (NewellCorners(c)) {
        case 2: AddFaceNormal<2>(v, c, object->facePlane[f]); break;
        case 3: AddFaceNormal<3>(v, c, object->facePlane[f]); break;
        default: AddFaceNormal<4>(v, c, object->facePlane[f]); break;
      }
    }
    for (int i = 0; i < object->vertexCount; ++i) NormalizeFast(&v[i].normal);
    return;
  }
  ParallelFor(object->faceCount, kFaceGrain,
              [object](int64_t, int64_t begin, int64_t end) { FacePlanes(object, begin, end); });
  // One range of vertices per thread: each reads every face once.
  const int64_t vertices = object->vertexCount;
  ParallelFor(vertices, (vertices + threads - 1) / threads, [object, v](int64_t, int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) v[i].normal = {0.0f, 0.0f, 0.0f};
    GatherVertexNormals(object, begin, end);
    for (int64_t i = begin; i < end; ++i) NormalizeFast(&v[i].normal);
  });
}

namespace {
constexpr int64_t kVertexGrain = 65536;

struct Box {
  Vec3 min, max;
};

// The box of vertices [begin, end) widened from `box` in vertex order.
Box WidenOver(Box box, const Vertex* v, int64_t begin, int64_t end) {
  for (int64_t i = begin; i < end; ++i) Widen(box.min, box.max, v[i].position);
  return box;
}

// Piece 0 starts from vertex 0 as one thread does; every other piece from
// an empty box, so that it only keeps what it meets. Joined in piece order
// with the same strict comparisons, the first-met extreme wins as on one
// thread (-0 against 0 included), and a not-a-number at vertex 0 stays.
Box BoundsInPieces(const MeshObject* object) {
  const Vertex* v = object->vertices;
  const int64_t count = object->vertexCount;
  constexpr float INF = INFINITY;
  std::vector<Box> boxes(static_cast<size_t>(PieceCount(count, kVertexGrain)));
  ParallelFor(count, kVertexGrain, [&boxes, v](int64_t piece, int64_t begin, int64_t end) {
    const Box start = piece == 0 ? Box{v[0].position, v[0].position} : Box{{INF, INF, INF}, {-INF, -INF, -INF}};
    boxes[piece] = WidenOver(start, v, piece == 0 ? 1 : begin, end);
  });
  Box box = boxes[0];
  for (size_t k = 1; k < boxes.size(); ++k) {
    Lower(box.min, boxes[k].min);
    Raise(box.max, boxes[k].max);
  }
  return box;
}
}  // namespace

int ComputeBounds(MeshObject* object) {
  if (object->vertexCount <= 0) return 0;
  const Vertex* v = object->vertices;
  const Box box = ThreadCount() > 1 && object->vertexCount > 2 * kVertexGrain
                      ? BoundsInPieces(object)
                      : WidenOver({v[0].position, v[0].position}, v, 1, object->vertexCount);
  SetBox(object, box.min, box.max);
  return 1;
}

void ComputeVisibleBounds(MeshObject* object) {
  Vec3 min = {-0.1f, -0.1f, -0.1f}, max = {0.1f, 0.1f, 0.1f};
  bool met = false;
  for (int f = 0; f < object->faceCount; ++f) {
    if (object->faceAttr[f] & (FACE_HIDDEN | FACE_DELETED)) continue;
    const FaceCorners& c = object->faceVerts[f];
    for (int k = 0; k < 4 && c[k] != NO_CORNER; ++k) {
      const Vec3& p = object->vertices[c[k]].position;
      if (!met) {
        min = max = p;
        met = true;
      } else {
        Widen(min, max, p);
      }
    }
  }
  SetBox(object, min, max);
}

void InvertFace(FaceCorners& verts, FaceCorners& uvs) {
  if (verts[3] != NO_CORNER) {
    std::swap(verts[0], verts[3]);
    std::swap(verts[1], verts[2]);
    std::swap(uvs[0], uvs[3]);
    std::swap(uvs[1], uvs[2]);
  } else {
    std::swap(verts[0], verts[1]);
    std::swap(uvs[0], uvs[1]);
  }
}

void InvertMesh(MeshObject* object) {
  if (!object) return;
  for (int f = 0; f < object->faceCount; ++f)
    if (!(object->faceAttr[f] & (FACE_HIDDEN | FACE_DELETED))) InvertFace(object->faceVerts[f], object->faceUv[f]);
  ComputeNormals(object);
}

void ApplyGroupFilter(MeshObject* object, int selection) {
  if (!object) return;
  if (selection == 0) {
    ShowAllFaces(object);
    ComputeBounds(object);
    return;
  }
  const bool byMaterial = selection > object->groupCount + 1;
  int matched = 0;
  for (int f = 0; f < object->faceCount; ++f) {
    uint32_t& attr = object->faceAttr[f];
    if (attr & FACE_DELETED) continue;
    const int key = byMaterial ? static_cast<int>(FaceMaterial(attr)) + object->groupCount + 2
                               : static_cast<int>(FaceGroup(attr)) + 1;
    if (key == selection) {
      attr &= ~FACE_HIDDEN;
      ++matched;
    } else {
      attr |= FACE_HIDDEN;
    }
  }
  if (matched == 0) {
    ShowAllFaces(object);
    ShellBeep();
  }
  ComputeVisibleBounds(object);
}
