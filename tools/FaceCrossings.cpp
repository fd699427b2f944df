#include "tools/FaceCrossings.h"

#include "base/ThreadPool.h"
#include "tools/UnsetArray.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
struct P3 {
  double x, y, z;
};

P3 ToP3(const Vec3& v) { return {v.x, v.y, v.z}; }

// The sign of a determinant whose terms are given: 0 when it lies within
// the rounding of the terms' magnitudes, so that touching and nearly
// touching count alike.
int FilteredSign(double value, double magnitude) {
  const double bound = 1e-14 * magnitude;
  return value > bound ? 1 : (value < -bound ? -1 : 0);
}

// The side of plane (a, b, c) that d lies on.
int Orient3(const P3& a, const P3& b, const P3& c, const P3& d) {
  const double ax = a.x - d.x, ay = a.y - d.y, az = a.z - d.z;
  const double bx = b.x - d.x, by = b.y - d.y, bz = b.z - d.z;
  const double cx = c.x - d.x, cy = c.y - d.y, cz = c.z - d.z;
  const double det = ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
  const double magnitude = std::fabs(ax) * (std::fabs(by * cz) + std::fabs(bz * cy)) +
                           std::fabs(ay) * (std::fabs(bz * cx) + std::fabs(bx * cz)) +
                           std::fabs(az) * (std::fabs(bx * cy) + std::fabs(by * cx));
  return FilteredSign(det, magnitude);
}

struct P2 {
  double u, v;
};

int Orient2(const P2& a, const P2& b, const P2& c) {
  const double x1 = b.u - a.u, y1 = b.v - a.v, x2 = c.u - a.u, y2 = c.v - a.v;
  return FilteredSign(x1 * y2 - y1 * x2, std::fabs(x1 * y2) + std::fabs(y1 * x2));
}

// The triangle in the plane of the two axes other than `drop`.
void Project(const P3 t[3], int drop, P2 out[3]) {
  for (int i = 0; i < 3; ++i) {
    const double c[3] = {t[i].x, t[i].y, t[i].z};
    out[i] = {c[(drop + 1) % 3], c[(drop + 2) % 3]};
  }
}

// The axis along which the triangle's normal is longest, or -1 when the
// triangle encloses no area on any axis.
int DominantAxis(const P3 t[3]) {
  int best = -1;
  double largest = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    P2 flat[3];
    Project(t, axis, flat);
    if (Orient2(flat[0], flat[1], flat[2]) == 0) continue;
    const double area = std::fabs((flat[1].u - flat[0].u) * (flat[2].v - flat[0].v) -
                                  (flat[1].v - flat[0].v) * (flat[2].u - flat[0].u));
    if (area > largest) largest = area, best = axis;
  }
  return best;
}

bool StrictlyInside(const P2 t[3], const P2& x) {
  const int a = Orient2(t[0], t[1], x), b = Orient2(t[1], t[2], x), c = Orient2(t[2], t[0], x);
  return a != 0 && a == b && b == c;
}

bool SegmentsCross(const P2& a, const P2& b, const P2& c, const P2& d) {
  return Orient2(a, b, c) * Orient2(a, b, d) < 0 && Orient2(c, d, a) * Orient2(c, d, b) < 0;
}

P2 Centroid(const P2 t[3]) { return {(t[0].u + t[1].u + t[2].u) / 3.0, (t[0].v + t[1].v + t[2].v) / 3.0}; }

// Two triangles of one plane overlap when edges cross properly, or one
// holds a corner or the centroid of the other (the last catches
// coincident triangles).
bool CoplanarOverlap(const P3 p[3], const P3 q[3], int axis) {
  P2 a[3], b[3];
  Project(p, axis, a);
  Project(q, axis, b);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (SegmentsCross(a[i], a[(i + 1) % 3], b[j], b[(j + 1) % 3])) return true;
  for (int i = 0; i < 3; ++i)
    if (StrictlyInside(b, a[i]) || StrictlyInside(a, b[i])) return true;
  return StrictlyInside(b, Centroid(a)) || StrictlyInside(a, Centroid(b));
}

bool OneStrictSide(const int s[3]) { return s[0] != 0 && s[0] == s[1] && s[1] == s[2]; }

// Edge (a, b), whose ends lie on sides sa and sb of t's plane, passes
// through t's interior.
bool Pierces(const P3& a, const P3& b, int sa, int sb, const P3 t[3]) {
  if (sa * sb >= 0) return false;
  const int s0 = Orient3(a, b, t[0], t[1]), s1 = Orient3(a, b, t[1], t[2]), s2 = Orient3(a, b, t[2], t[0]);
  return s0 != 0 && s0 == s1 && s1 == s2;
}

bool AnyEdgePierces(const P3 p[3], const int sides[3], const P3 q[3]) {
  for (int i = 0; i < 3; ++i)
    if (Pierces(p[i], p[(i + 1) % 3], sides[i], sides[(i + 1) % 3], q)) return true;
  return false;
}
}  // namespace

// Two triangles not in one plane meet in a segment whose ends lie on edges
// of either, so they cross when an edge of one pierces the other.
bool TrianglesCross(const Vec3 p3[3], const Vec3 q3[3]) {
  const P3 p[3] = {ToP3(p3[0]), ToP3(p3[1]), ToP3(p3[2])}, q[3] = {ToP3(q3[0]), ToP3(q3[1]), ToP3(q3[2])};
  int sp[3], sq[3];
  for (int i = 0; i < 3; ++i) sp[i] = Orient3(q[0], q[1], q[2], p[i]);
  if (OneStrictSide(sp)) return false;
  for (int i = 0; i < 3; ++i) sq[i] = Orient3(p[0], p[1], p[2], q[i]);
  if (OneStrictSide(sq)) return false;
  const int axisP = DominantAxis(p);
  if (axisP < 0 || DominantAxis(q) < 0) return false;
  const bool coplanar = (sp[0] | sp[1] | sp[2]) == 0 || (sq[0] | sq[1] | sq[2]) == 0;
  if (coplanar) return CoplanarOverlap(p, q, axisP);
  return AnyEdgePierces(p, sp, q) || AnyEdgePierces(q, sq, p);
}

namespace {
struct Box {
  float lo[3], hi[3];
};

// Whether the boxes share inner points. Boxes that only touch hold
// triangles that can only touch, unless both are flat on that axis (and
// may overlap in the one plane).
bool Overlap(const Box& a, const Box& b) {
  for (int k = 0; k < 3; ++k) {
    if (a.lo[k] > b.hi[k] || b.lo[k] > a.hi[k]) return false;
    const bool touching = a.lo[k] == b.hi[k] || b.lo[k] == a.hi[k];
    if (touching && (a.lo[k] != a.hi[k] || b.lo[k] != b.hi[k])) return false;
  }
  return true;
}

Box Join(const Box& a, const Box& b) {
  Box out;
  for (int k = 0; k < 3; ++k) {
    out.lo[k] = std::min(a.lo[k], b.lo[k]);
    out.hi[k] = std::max(a.hi[k], b.hi[k]);
  }
  return out;
}

struct Triangle {
  int32_t face;
  uint32_t corner[3];
  Box box;
};

using Triangles = UnsetArray<Triangle>;

Box BoxOf(const MeshObject& object, const uint32_t corner[3]) {
  Box box;
  const Vec3& first = object.vertices[corner[0]].position;
  box.lo[0] = box.hi[0] = first.x, box.lo[1] = box.hi[1] = first.y, box.lo[2] = box.hi[2] = first.z;
  for (int i = 1; i < 3; ++i) {
    const Vec3& p = object.vertices[corner[i]].position;
    const float c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) box.lo[k] = std::min(box.lo[k], c[k]), box.hi[k] = std::max(box.hi[k], c[k]);
  }
  return box;
}

bool Finite(const Box& b) {
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(b.lo[k]) || !std::isfinite(b.hi[k])) return false;
  return true;
}

// The triangles of the faces, a quad's as (0, 1, 2) and (0, 2, 3). Those
// with a corner off the number line cannot be placed and are left out.
void AddTriangles(const MeshObject& object, const int32_t* faces, size_t count, Triangles& out) {
  for (size_t i = 0; i < count; ++i) {
    const int32_t f = faces[i];
    const FaceCorners& c = object.faceVerts[f];
    const int n = c[3] == NO_CORNER ? 3 : 4;
    for (int t = 0; t + 2 < n; ++t) {
      Triangle tri = {f, {c[0], c[t + 1], c[t + 2]}, {}};
      tri.box = BoxOf(object, tri.corner);
      if (Finite(tri.box)) out.push_back(tri);
    }
  }
}

// With more threads each piece of faces makes its own list; the lists are
// then put one after the other.
constexpr int64_t kFaceGrain = 1 << 15;

Triangles TrianglesOf(const MeshObject& object, const std::vector<int32_t>& faces) {
  Triangles out;
  if (ThreadCount() <= 1) {
    out.reserve(faces.size() * 2);
    AddTriangles(object, faces.data(), faces.size(), out);
    return out;
  }
  const int64_t count = static_cast<int64_t>(faces.size());
  std::vector<Triangles> pieces(static_cast<size_t>(PieceCount(count, kFaceGrain)));
  ParallelFor(count, kFaceGrain, [&](int64_t piece, int64_t begin, int64_t end) {
    pieces[piece].reserve(static_cast<size_t>(end - begin) * 2);
    AddTriangles(object, faces.data() + begin, static_cast<size_t>(end - begin), pieces[piece]);
  });
  std::vector<size_t> start(pieces.size() + 1, 0);
  for (size_t i = 0; i < pieces.size(); ++i) start[i + 1] = start[i] + pieces[i].size();
  out.resize(start.back());
  ParallelFor(static_cast<int64_t>(pieces.size()), 1, [&](int64_t piece, int64_t, int64_t) {
    std::copy(pieces[piece].begin(), pieces[piece].end(), out.begin() + static_cast<ptrdiff_t>(start[piece]));
    pieces[piece] = {};
  });
  return out;
}

// 10 bits of x spread to every third bit.
uint32_t Spread(uint32_t x) {
  x = (x | x << 16) & 0x030000FFu;
  x = (x | x << 8) & 0x0300F00Fu;
  x = (x | x << 4) & 0x030C30C3u;
  x = (x | x << 2) & 0x09249249u;
  return x;
}

// Orders the triangles along a Morton curve through their box centres, so
// that runs of neighbours in the order are near each other in space.
uint64_t CurveKey(const Box& all, const Triangle& tri, size_t i) {
  uint32_t code = 0;
  for (int k = 0; k < 3; ++k) {
    const double extent = static_cast<double>(all.hi[k]) - all.lo[k];
    const double centre = 0.5 * (static_cast<double>(tri.box.lo[k]) + tri.box.hi[k]);
    const double t = extent > 0.0 ? (centre - all.lo[k]) / extent : 0.0;
    code |= Spread(static_cast<uint32_t>(std::min(1023.0, std::max(0.0, t * 1024.0)))) << (2 - k);
  }
  return static_cast<uint64_t>(code) << 32 | i;
}

void SortAlongCurve(Triangles& tris) {
  Box all = tris[0].box;
  for (const Triangle& t : tris) all = Join(all, t.box);
  UnsetArray<uint64_t> keys(tris.size());
  for (size_t i = 0; i < tris.size(); ++i) keys[i] = CurveKey(all, tris[i], i);
  std::sort(keys.begin(), keys.end());
  Triangles sorted(tris.size());
  for (size_t i = 0; i < keys.size(); ++i) sorted[i] = tris[static_cast<uint32_t>(keys[i])];
  tris.swap(sorted);
}

// The same order in pieces: the keys differ, so any sort gives it. They
// are spread over buckets by their top code bits, keeping their order,
// and each bucket is sorted on its own.
constexpr int64_t kTriangleGrain = 1 << 16;
// Up to this many triangles the crossing search runs on the calling thread.
constexpr size_t kOneThreadTriangles = 1 << 14;
constexpr int kBucketBits = 10;

void SortAlongCurveInPieces(Triangles& tris) {
  const int64_t count = static_cast<int64_t>(tris.size()), pieces = PieceCount(count, kTriangleGrain);
  std::vector<Box> boxes(static_cast<size_t>(pieces));
  ParallelFor(count, kTriangleGrain, [&](int64_t piece, int64_t begin, int64_t end) {
    Box box = tris[begin].box;
    for (int64_t i = begin + 1; i < end; ++i) box = Join(box, tris[i].box);
    boxes[piece] = box;
  });
  Box all = boxes[0];
  for (const Box& b : boxes) all = Join(all, b);
  constexpr size_t buckets = size_t{1} << kBucketBits;
  const auto bucketOf = [](uint64_t key) { return static_cast<size_t>(key >> (62 - kBucketBits)); };
  UnsetArray<uint64_t> keys(tris.size()), spread(tris.size());
  std::vector<size_t> counts(static_cast<size_t>(pieces) * buckets, 0);
  ParallelFor(count, kTriangleGrain, [&](int64_t piece, int64_t begin, int64_t end) {
    std::vector<size_t> own(buckets, 0);  // counted apart: the pieces' counts share cache lines
    for (int64_t i = begin; i < end; ++i) {
      keys[i] = CurveKey(all, tris[i], static_cast<size_t>(i));
      ++own[bucketOf(keys[i])];
    }
    for (size_t b = 0; b < buckets; ++b) counts[b * pieces + piece] = own[b];
  });
  std::vector<size_t> start(counts.size() + 1, 0);
  std::partial_sum(counts.begin(), counts.end(), start.begin() + 1);
  ParallelFor(count, kTriangleGrain, [&](int64_t piece, int64_t begin, int64_t end) {
    std::vector<size_t> fill(buckets);
    for (size_t b = 0; b < buckets; ++b) fill[b] = start[b * pieces + piece];
    for (int64_t i = begin; i < end; ++i) spread[fill[bucketOf(keys[i])]++] = keys[i];
  });
  ParallelFor(static_cast<int64_t>(buckets), 1, [&](int64_t b, int64_t, int64_t) {
    std::sort(spread.begin() + static_cast<ptrdiff_t>(start[b * pieces]),
              spread.begin() + static_cast<ptrdiff_t>(start[(b + 1) * pieces]));
  });
  Triangles sorted(tris.size());
  ParallelFor(count, kTriangleGrain, [&](int64_t, int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) sorted[i] = tris[static_cast<uint32_t>(spread[i])];
  });
  tris.swap(sorted);
}

constexpr size_t LEAF = 4;  // triangles per leaf, consecutive in the curve order

// The hierarchy over the sorted triangles: levels[0] holds the leaves'
// boxes, each further level the boxes of pairs of the level below, up to
// one box. Node i of level k covers triangles [i, i + 1) * LEAF * 2^k.
// The search walks it against itself, so each pair of nodes whose boxes
// meet is looked at once.
std::vector<std::vector<Box>> BuildLevels(const Triangles& tris) {
  // Each box is its own, so pieces of a level can be made at once.
  const auto make = [](size_t count, const auto& boxOf) {
    std::vector<Box> level(count);
    const auto range = [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; ++i) level[i] = boxOf(static_cast<size_t>(i));
    };
    if (ThreadCount() <= 1) range(0, static_cast<int64_t>(count));
    else ParallelFor(static_cast<int64_t>(count), kTriangleGrain, [&](int64_t, int64_t b, int64_t e) { range(b, e); });
    return level;
  };
  std::vector<std::vector<Box>> levels;
  levels.push_back(make((tris.size() + LEAF - 1) / LEAF, [&](size_t i) {
    Box box = tris[i * LEAF].box;
    for (size_t j = i * LEAF + 1; j < std::min(tris.size(), (i + 1) * LEAF); ++j) box = Join(box, tris[j].box);
    return box;
  }));
  while (levels.back().size() > 1) {
    const std::vector<Box>& below = levels.back();
    std::vector<Box> above = make((below.size() + 1) / 2, [&](size_t i) {
      return 2 * i + 1 < below.size() ? Join(below[2 * i], below[2 * i + 1]) : below[2 * i];
    });
    levels.push_back(std::move(above));
  }
  return levels;
}

bool ShareVertex(const FaceCorners& a, const FaceCorners& b) {
  for (int i = 0; i < 4 && a[i] != NO_CORNER; ++i)
    for (int j = 0; j < 4 && b[j] != NO_CORNER; ++j)
      if (a[i] == b[j]) return true;
  return false;
}

// A call of the search left for later: Within(level, i) when j == i, else
// Between(level, i, j).
struct SearchTask {
  size_t level, i, j;
};

struct CrossingSearch {
  const MeshObject& object;
  const Triangles& tris;
  const std::vector<std::vector<Box>>& levels;
  std::vector<CheckFacePair> found;
  // With `tasks`, calls that reach `taskLevel` are listed there instead.
  std::vector<SearchTask>* tasks = nullptr;
  size_t taskLevel = 0;

  bool Postponed(size_t level, size_t i, size_t j) {
    if (!tasks || level != taskLevel) return false;
    tasks->push_back({level, i, j});
    return true;
  }

  void TestPair(const Triangle& a, const Triangle& b) {
    if (a.face == b.face || !Overlap(a.box, b.box)) return;
    if (ShareVertex(object.faceVerts[a.face], object.faceVerts[b.face])) return;
    const Vertex* v = object.vertices;
    const Vec3 p[3] = {v[a.corner[0]].position, v[a.corner[1]].position, v[a.corner[2]].position};
    const Vec3 q[3] = {v[b.corner[0]].position, v[b.corner[1]].position, v[b.corner[2]].position};
    if (TrianglesCross(p, q)) found.push_back({std::min(a.face, b.face), std::max(a.face, b.face)});
  }

  size_t LeafEnd(size_t leaf) const { return std::min(tris.size(), (leaf + 1) * LEAF); }

  // Every pair of triangles under node i of `level`, each pair once.
  void Within(size_t level, size_t i) {
    if (Postponed(level, i, i)) return;
    if (level == 0) {
      for (size_t a = i * LEAF; a < LeafEnd(i); ++a)
        for (size_t b = a + 1; b < LeafEnd(i); ++b) TestPair(tris[a], tris[b]);
      return;
    }
    const size_t children = levels[level - 1].size();
    Within(level - 1, 2 * i);
    if (2 * i + 1 < children) {
      Within(level - 1, 2 * i + 1);
      Between(level - 1, 2 * i, 2 * i + 1);
    }
  }

  // Every pair with one triangle under node i and one under node j of `level`.
  void Between(size_t level, size_t i, size_t j) {
    if (!Overlap(levels[level][i], levels[level][j]) || Postponed(level, i, j)) return;
    if (level == 0) {
      for (size_t a = i * LEAF; a < LeafEnd(i); ++a)
        for (size_t b = j * LEAF; b < LeafEnd(j); ++b) TestPair(tris[a], tris[b]);
      return;
    }
    const size_t children = levels[level - 1].size();
    for (size_t ci = 2 * i; ci < std::min(children, 2 * i + 2); ++ci)
      for (size_t cj = 2 * j; cj < std::min(children, 2 * j + 2); ++cj) Between(level - 1, ci, cj);
  }
};

// More threads: the search is cut where a level has at most this many
// nodes, and the calls that reach it run as pieces, each finding its own
// pairs. The pairs are sorted in the end, so their order does not matter.
constexpr size_t kTaskNodes = 2048;

std::vector<CheckFacePair> SearchInPieces(CrossingSearch& search) {
  const std::vector<std::vector<Box>>& levels = search.levels;
  size_t level = 0;
  while (levels[level].size() > kTaskNodes) ++level;
  std::vector<SearchTask> tasks;
  search.tasks = &tasks;
  search.taskLevel = level;
  search.Within(levels.size() - 1, 0);
  search.tasks = nullptr;
  std::vector<std::vector<CheckFacePair>> found(tasks.size());
  ParallelFor(static_cast<int64_t>(tasks.size()), 1, [&](int64_t piece, int64_t, int64_t) {
    CrossingSearch part{search.object, search.tris, levels, {}};
    const SearchTask& t = tasks[piece];
    if (t.i == t.j) part.Within(t.level, t.i);
    else part.Between(t.level, t.i, t.j);
    found[piece] = std::move(part.found);
  });
  std::vector<CheckFacePair> all = std::move(search.found);
  for (const std::vector<CheckFacePair>& f : found) all.insert(all.end(), f.begin(), f.end());
  return all;
}
}  // namespace

std::vector<CheckFacePair> FindCrossingFaces(const MeshObject& object, const std::vector<int32_t>& faces) {
  Triangles tris = TrianglesOf(object, faces);
  if (tris.size() < 2) return {};
  // A few triangles are sorted and searched on the calling thread: waking
  // the pool's threads would cost more.
  const bool pieces = ThreadCount() > 1 && tris.size() > kOneThreadTriangles;
  if (pieces) SortAlongCurveInPieces(tris);
  else SortAlongCurve(tris);
  const std::vector<std::vector<Box>> levels = BuildLevels(tris);
  CrossingSearch search{object, tris, levels, {}};
  if (pieces) {
    search.found = SearchInPieces(search);
  } else {
    search.Within(levels.size() - 1, 0);
  }
  std::vector<CheckFacePair>& found = search.found;
  const auto order = [](const CheckFacePair& a, const CheckFacePair& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  };
  const auto same = [](const CheckFacePair& a, const CheckFacePair& b) {
    return a.first == b.first && a.second == b.second;
  };
  std::sort(found.begin(), found.end(), order);
  found.erase(std::unique(found.begin(), found.end(), same), found.end());
  return found;
}
