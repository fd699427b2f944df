#include "tools/MeshCheck.h"

#include "base/ThreadPool.h"
#include "tools/UnsetArray.h"
#include "tools/WeldAndDuplicates.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace {
struct D3 {
  double x, y, z;
};
D3 operator-(const D3& a, const D3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Cross(const D3& a, const D3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Sets over indices; a set's root is its smallest member.
struct DisjointSets {
  UnsetArray<uint32_t> parent;
  explicit DisjointSets(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
  uint32_t Find(uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  bool Join(uint32_t a, uint32_t b) {
    a = Find(a), b = Find(b);
    if (a == b) return false;
    if (a < b) parent[b] = a;
    else parent[a] = b;
    return true;
  }
  // Join for threads that join at the same time: a root only ever moves
  // under a smaller one, so every set ends with its smallest member as
  // root whatever the order of the joins.
  uint32_t FindShared(uint32_t x) {
    for (;;) {
      const uint32_t p = std::atomic_ref<uint32_t>(parent[x]).load(std::memory_order_relaxed);
      if (p == x) return x;
      const uint32_t grand = std::atomic_ref<uint32_t>(parent[p]).load(std::memory_order_relaxed);
      uint32_t expected = p;
      if (grand != p)
        std::atomic_ref<uint32_t>(parent[x]).compare_exchange_weak(expected, grand, std::memory_order_relaxed);
      x = grand;
    }
  }
  void JoinShared(uint32_t a, uint32_t b) {
    for (;;) {
      a = FindShared(a), b = FindShared(b);
      if (a == b) return;
      if (a > b) std::swap(a, b);
      uint32_t expected = b;
      if (std::atomic_ref<uint32_t>(parent[b]).compare_exchange_strong(expected, a, std::memory_order_relaxed)) return;
    }
  }
};

// A polygon corner at a vertex: the vertices before and after it.
struct CornerLink {
  uint32_t prev, next;
};

// What the records say before any edge is looked at.
struct RecordScan {
  std::vector<int32_t> polygons;      // the records that are live polygons with valid corners
  std::vector<uint8_t> used;          // per vertex: a live record uses it
  std::vector<uint32_t> cornerStart;  // per vertex: its first entry in `links`; one more at the end
  UnsetArray<CornerLink> links;       // the polygon corners, by vertex
};

// Corners up to the first NO_CORNER; valid when a polygon has 3 or 4 and
// a line 2 or more, all naming existing vertices.
bool ValidCorners(const FaceCorners& c, bool line, uint32_t vertexCount) {
  const int n = CornerCount(c);
  if (n < (line ? 2 : 3)) return false;
  for (int k = 0; k < n; ++k)
    if (c[k] >= vertexCount) return false;
  return true;
}

struct RecordCounts {
  int64_t deleted = 0, invalid = 0, lines = 0, triangles = 0, quads = 0, hidden = 0;
};

// Counts the records [begin, end), marks the vertices that live records
// use, lists the polygons in `polygons` and counts their corners per vertex
// in `scan.cornerStart` (one on). With SHARED the marks and corner counts go
// through atomics, for pieces side by side.
template <bool SHARED>
void ScanRecordRange(const MeshObject& object, int64_t begin, int64_t end, RecordScan& scan, RecordCounts& k,
                     std::vector<int32_t>& polygons) {
  const uint32_t V = static_cast<uint32_t>(scan.used.size());
  for (int64_t f = begin; f < end; ++f) {
    const uint32_t attr = object.faceAttr[f];
    const FaceCorners& c = object.faceVerts[f];
    const bool line = attr & FACE_LINE;
    if (attr & FACE_DELETED) {
      ++k.deleted;
      continue;
    }
    if (!ValidCorners(c, line, V)) {
      ++k.invalid;
      continue;
    }
    const int n = CornerCount(c);
    for (int i = 0; i < n; ++i) {
      if constexpr (SHARED) std::atomic_ref<uint8_t>(scan.used[c[i]]).store(1, std::memory_order_relaxed);
      else scan.used[c[i]] = 1;
    }
    if (line) {
      ++k.lines;
      continue;
    }
    polygons.push_back(static_cast<int32_t>(f));
    ++(n == 3 ? k.triangles : k.quads);
    k.hidden += (attr & FACE_HIDDEN) != 0;
    for (int i = 0; i < n; ++i) {
      if constexpr (SHARED)
        std::atomic_ref<uint32_t>(scan.cornerStart[c[i] + 1]).fetch_add(1, std::memory_order_relaxed);
      else ++scan.cornerStart[c[i] + 1];
    }
  }
}

void AddRecordCounts(MeshCheckReport& r, const RecordCounts& k) {
  r.deletedRecords += k.deleted, r.invalidRecords += k.invalid, r.lines += k.lines;
  r.triangles += k.triangles, r.quads += k.quads, r.hiddenFaces += k.hidden;
}

RecordScan EmptyScan(const MeshObject& object) {
  const uint32_t V = static_cast<uint32_t>(std::max(object.vertexCount, 0));
  RecordScan scan;
  scan.used.assign(V, 0);
  scan.cornerStart.assign(static_cast<size_t>(V) + 1, 0);
  return scan;
}

RecordScan ScanRecords(const MeshObject& object, MeshCheckReport& r) {
  RecordScan scan = EmptyScan(object);
  RecordCounts k;
  ScanRecordRange<false>(object, 0, object.faceCount, scan, k, scan.polygons);
  AddRecordCounts(r, k);
  std::partial_sum(scan.cornerStart.begin(), scan.cornerStart.end(), scan.cornerStart.begin());
  scan.links.resize(scan.cornerStart.back());
  std::vector<uint32_t> fill(scan.cornerStart.begin(), scan.cornerStart.end() - 1);
  for (int32_t f : scan.polygons) {
    const FaceCorners& c = object.faceVerts[f];
    const int n = c[3] == NO_CORNER ? 3 : 4;
    for (int k = 0; k < n; ++k) scan.links[fill[c[k]]++] = {c[(k + n - 1) % n], c[(k + 1) % n]};
  }
  return scan;
}

// The steps that count and place through atomic additions cost more than
// they save on fewer threads than this, and run as on one thread there.
constexpr int kAtomicThreads = 5;

// With more threads: the counts per piece of records, added in the end;
// the polygon lists of the pieces one after the other; vertex marks and
// corner counts set and added from any piece. A vertex's corners land in
// any order, which changes no count: each vertex sorts its sides.
constexpr int64_t kRecordGrain = 1 << 15;

RecordScan ScanRecordsInPieces(const MeshObject& object, MeshCheckReport& r) {
  RecordScan scan = EmptyScan(object);
  const int64_t pieces = PieceCount(object.faceCount, kRecordGrain);
  std::vector<RecordCounts> counts(static_cast<size_t>(pieces));
  std::vector<std::vector<int32_t>> polygons(static_cast<size_t>(pieces));
  ParallelFor(object.faceCount, kRecordGrain, [&](int64_t piece, int64_t begin, int64_t end) {
    // Kept here until the piece is done: the pieces' records share cache lines.
    RecordCounts k;
    std::vector<int32_t> own;
    ScanRecordRange<true>(object, begin, end, scan, k, own);
    counts[piece] = k;
    polygons[piece] = std::move(own);
  });
  for (const RecordCounts& k : counts) AddRecordCounts(r, k);
  std::vector<size_t> start(polygons.size() + 1, 0);
  for (size_t i = 0; i < polygons.size(); ++i) start[i + 1] = start[i] + polygons[i].size();
  scan.polygons.resize(start.back());
  ParallelFor(pieces, 1, [&](int64_t piece, int64_t, int64_t) {
    std::copy(polygons[piece].begin(), polygons[piece].end(),
              scan.polygons.begin() + static_cast<ptrdiff_t>(start[piece]));
  });
  std::partial_sum(scan.cornerStart.begin(), scan.cornerStart.end(), scan.cornerStart.begin());
  scan.links.resize(scan.cornerStart.back());
  std::vector<uint32_t> fill(scan.cornerStart.begin(), scan.cornerStart.end() - 1);
  ParallelFor(static_cast<int64_t>(scan.polygons.size()), kRecordGrain, [&](int64_t, int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      const FaceCorners& c = object.faceVerts[scan.polygons[i]];
      const int n = c[3] == NO_CORNER ? 3 : 4;
      for (int k = 0; k < n; ++k) {
        const uint32_t at = std::atomic_ref<uint32_t>(fill[c[k]]).fetch_add(1, std::memory_order_relaxed);
        scan.links[at] = {c[(k + n - 1) % n], c[(k + 1) % n]};
      }
    }
  });
  return scan;
}

// Per vertex, of the edges to higher vertices, and the fans of its corners.
struct VertexTally {
  int32_t edges, boundary, nonManifold, inconsistent;
  int32_t fans;
};

struct EdgeLists {
  std::vector<CheckEdge> boundary, nonManifold, inconsistent;
};

// Looks at one vertex's corners. Each corner names the neighbour after it
// (the polygon walks out along that edge) and the one before it (walks in).
// Sorted by neighbour, a run of equal neighbours is one edge, its length the
// number of polygon sides on it. Corners on one edge belong to one fan.
class VertexExaminer {
 public:
  // Without `pieces` the caller joins the pieces.
  VertexExaminer(const RecordScan& scan, bool listAll, DisjointSets* pieces, EdgeLists& lists)
      : scan_(scan), listAll_(listAll), pieces_(pieces), lists_(lists) {}

  VertexTally Examine(uint32_t v) {
    VertexTally tally = {0, 0, 0, 0, 0};
    const uint32_t first = scan_.cornerStart[v], n = scan_.cornerStart[v + 1] - first;
    if (n == 0) return tally;
    CollectSides(v, &scan_.links[first], n);
    fanParent_.resize(n);
    std::iota(fanParent_.begin(), fanParent_.end(), 0u);
    tally.fans = static_cast<int32_t>(n);
    for (size_t s = 0, e; s < sides_.size(); s = e) {
      const uint32_t w = static_cast<uint32_t>(sides_[s] >> 32);
      for (e = s + 1; e < sides_.size() && static_cast<uint32_t>(sides_[e] >> 32) == w; ++e)
        tally.fans -= JoinFans(CornerOf(sides_[s]), CornerOf(sides_[e]));
      if (w > v) CountEdge(v, w, s, e, tally);
    }
    return tally;
  }

 private:
  static uint32_t CornerOf(uint64_t side) { return static_cast<uint32_t>(side) >> 1; }
  static bool Outgoing(uint64_t side) { return (side & 1) == 0; }

  void CollectSides(uint32_t v, const CornerLink* links, uint32_t n) {
    sides_.clear();
    for (uint32_t i = 0; i < n; ++i) {
      if (links[i].next != v) sides_.push_back(static_cast<uint64_t>(links[i].next) << 32 | i << 1);
      if (links[i].prev != v) sides_.push_back(static_cast<uint64_t>(links[i].prev) << 32 | i << 1 | 1);
    }
    // Most vertices have a handful of sides: insertion sort beats the library there.
    if (sides_.size() > 32) {
      std::sort(sides_.begin(), sides_.end());
      return;
    }
    for (size_t i = 1; i < sides_.size(); ++i) {
      const uint64_t key = sides_[i];
      size_t j = i;
      for (; j > 0 && sides_[j - 1] > key; --j) sides_[j] = sides_[j - 1];
      sides_[j] = key;
    }
  }

  uint32_t FindFan(uint32_t x) {
    while (fanParent_[x] != x) x = fanParent_[x] = fanParent_[fanParent_[x]];
    return x;
  }
  int JoinFans(uint32_t a, uint32_t b) {
    a = FindFan(a), b = FindFan(b);
    if (a == b) return 0;
    fanParent_[std::max(a, b)] = std::min(a, b);
    return 1;
  }

  void CountEdge(uint32_t v, uint32_t w, size_t s, size_t e, VertexTally& tally) {
    ++tally.edges;
    if (pieces_) pieces_->Join(v, w);
    const size_t sidesOnEdge = e - s;
    if (sidesOnEdge == 1) {
      ++tally.boundary;
      lists_.boundary.push_back({v, w});
    } else if (sidesOnEdge >= 3) {
      ++tally.nonManifold;
      if (listAll_) lists_.nonManifold.push_back({v, w});
    } else if (Outgoing(sides_[s]) == Outgoing(sides_[s + 1])) {
      ++tally.inconsistent;
      if (listAll_) lists_.inconsistent.push_back({v, w});
    }
  }

  const RecordScan& scan_;
  bool listAll_;
  DisjointSets* pieces_;
  EdgeLists& lists_;
  std::vector<uint64_t> sides_;  // neighbour << 32 | corner << 1 | walks in
  std::vector<uint32_t> fanParent_;
};

// With more threads: ranges of vertices, each with its own lists, put one
// after the other in the end.
constexpr int64_t kVertexGrain = 1 << 15;

void ExamineInPieces(const RecordScan& scan, bool listAll, UnsetArray<VertexTally>& tallies, EdgeLists& lists) {
  const int64_t V = static_cast<int64_t>(tallies.size());
  std::vector<EdgeLists> pieceLists(static_cast<size_t>(PieceCount(V, kVertexGrain)));
  ParallelFor(V, kVertexGrain, [&](int64_t piece, int64_t begin, int64_t end) {
    EdgeLists own;
    VertexExaminer examiner(scan, listAll, nullptr, own);
    for (int64_t v = begin; v < end; ++v) tallies[v] = examiner.Examine(static_cast<uint32_t>(v));
    pieceLists[piece] = std::move(own);
  });
  const auto append = [](std::vector<CheckEdge>& to, const std::vector<CheckEdge>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  for (const EdgeLists& p : pieceLists) {
    append(lists.boundary, p.boundary);
    append(lists.nonManifold, p.nonManifold);
    append(lists.inconsistent, p.inconsistent);
  }
}

// The pieces the edges join: a polygon's corners are joined by its sides.
void JoinPieces(const MeshObject& object, const std::vector<int32_t>& polygons, DisjointSets& sets) {
  ParallelFor(static_cast<int64_t>(polygons.size()), kRecordGrain, [&](int64_t, int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      const FaceCorners& c = object.faceVerts[polygons[i]];
      const int n = c[3] == NO_CORNER ? 3 : 4;
      for (int k = 1; k < n; ++k) sets.JoinShared(c[0], c[k]);
    }
  });
}

// The point the volumes are taken about: the middle of the finite
// positions, which keeps the sums small.
D3 ReferencePoint(const MeshObject& object, const std::vector<uint8_t>& used) {
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (int32_t i = 0; i < object.vertexCount; ++i) {
    const Vec3& p = object.vertices[i].position;
    if (!used[i] || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
    const double c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
  }
  if (lo[0] > hi[0]) return {0, 0, 0};
  return {0.5 * (lo[0] + hi[0]), 0.5 * (lo[1] + hi[1]), 0.5 * (lo[2] + hi[2])};
}

// Sums over a piece's polygons, each split into triangles (0, k, k + 1):
// twice the area, six times the signed volume of the cone from the
// reference point, and that volume times four times the cone's centroid.
struct PieceSums {
  double area2 = 0.0, volume6 = 0.0;
  D3 moment = {0, 0, 0};
  int64_t faces = 0;
};

bool RepeatsCorner(const FaceCorners& c, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (c[i] == c[j]) return true;
  return false;
}

// A polygon encloses no area when twice its area is below this part of its
// longest side squared: the rounding of the products, not a shape.
constexpr double ZERO_AREA_RATIO = 1e-12;

void MeasureFace(const MeshObject& object, const FaceCorners& c, const D3& ref, PieceSums& sums, MeshCheckReport& r) {
  const int n = c[3] == NO_CORNER ? 3 : 4;
  D3 p[4];
  for (int k = 0; k < n; ++k) {
    const Vec3& q = object.vertices[c[k]].position;
    p[k] = D3{q.x, q.y, q.z} - ref;
  }
  double area2 = 0.0, longest2 = 0.0;
  for (int k = 1; k + 1 < n; ++k) {
    const D3 normal = Cross(p[k] - p[0], p[k + 1] - p[0]);
    area2 += std::sqrt(Dot(normal, normal));
    const double v6 = Dot(p[0], Cross(p[k], p[k + 1]));
    sums.volume6 += v6;
    sums.moment.x += v6 * (p[0].x + p[k].x + p[k + 1].x);
    sums.moment.y += v6 * (p[0].y + p[k].y + p[k + 1].y);
    sums.moment.z += v6 * (p[0].z + p[k].z + p[k + 1].z);
  }
  for (int k = 0; k < n; ++k) {
    const D3 side = p[(k + 1) % n] - p[k];
    longest2 = std::max(longest2, Dot(side, side));
  }
  sums.area2 += area2;
  ++sums.faces;
  if (RepeatsCorner(c, n)) ++r.repeatedCornerFaces;
  else if (area2 <= ZERO_AREA_RATIO * longest2) ++r.zeroAreaFaces;
}

// The sums are taken over runs of polygons of a fixed length, whatever the
// thread count: each run sums each of its pieces from zero in polygon
// order, and a piece's sums are those of its runs added in run order. A
// mesh of one run gets the sums of a plain pass over its polygons.
constexpr int64_t kMeasureRun = 1 << 16;

struct RunSums {
  std::vector<std::pair<int32_t, PieceSums>> pieces;  // in the order the run meets them
  int64_t repeatedCorners = 0, zeroArea = 0;
};

void MeasureRun(const MeshObject& object, const std::vector<int32_t>& polygons, const std::vector<int32_t>& pieceOf,
                const D3& ref, int64_t begin, int64_t end, RunSums& run) {
  std::unordered_map<int32_t, size_t> slotOf;
  int32_t lastPiece = -1;
  size_t slot = 0;
  MeshCheckReport counts;
  PieceSums current;  // of lastPiece, kept here while its polygons follow each other
  const auto keep = [&] {
    if (lastPiece >= 0) run.pieces[slot].second = current;
  };
  for (int64_t i = begin; i < end; ++i) {
    const FaceCorners& c = object.faceVerts[polygons[i]];
    const int32_t piece = pieceOf[c[0]];
    if (piece != lastPiece) {
      keep();
      const auto [at, added] = slotOf.try_emplace(piece, run.pieces.size());
      if (added) run.pieces.push_back({piece, PieceSums{}});
      slot = at->second;
      current = run.pieces[slot].second;
      lastPiece = piece;
    }
    MeasureFace(object, c, ref, current, counts);
  }
  keep();
  run.repeatedCorners = counts.repeatedCornerFaces;
  run.zeroArea = counts.zeroAreaFaces;
}

std::vector<PieceSums> MeasurePieces(const MeshObject& object, const std::vector<int32_t>& polygons,
                                     const std::vector<int32_t>& pieceOf, size_t pieceCount, const D3& ref,
                                     MeshCheckReport& r) {
  const int64_t count = static_cast<int64_t>(polygons.size());
  std::vector<RunSums> runs(static_cast<size_t>(PieceCount(count, kMeasureRun)));
  const auto measure = [&](int64_t run, int64_t begin, int64_t end) {
    MeasureRun(object, polygons, pieceOf, ref, begin, end, runs[run]);
  };
  if (ThreadCount() <= 1) {
    for (int64_t run = 0; run < static_cast<int64_t>(runs.size()); ++run)
      measure(run, run * kMeasureRun, std::min(count, (run + 1) * kMeasureRun));
  } else {
    ParallelFor(count, kMeasureRun, measure);
  }
  std::vector<PieceSums> sums(pieceCount);
  for (const RunSums& run : runs) {
    for (const auto& [piece, part] : run.pieces) {
      PieceSums& s = sums[piece];
      s.area2 += part.area2;
      s.volume6 += part.volume6;
      s.moment.x += part.moment.x, s.moment.y += part.moment.y, s.moment.z += part.moment.z;
      s.faces += part.faces;
    }
    r.repeatedCornerFaces += run.repeatedCorners;
    r.zeroAreaFaces += run.zeroArea;
  }
  return sums;
}

// A record repeats an earlier one when their chain keys (1 + the sum of
// the corner words, wrapping) agree and SameCornerSet holds, as Dup Faces
// decides. The records are spread over buckets in the order of their keys,
// which keeps neighbours in the mesh near each other in memory (the keys
// of most meshes grow with the record number); a bucket is then sorted by
// key and record.
struct KeyedFace {
  uint32_t key;
  uint32_t polygon;  // index into the polygon list
  bool operator<(const KeyedFace& o) const { return key != o.key ? key < o.key : polygon < o.polygon; }
};

// Sorts a bucket: usually a few entries, where insertion sort is fastest.
void SortBucket(KeyedFace* begin, KeyedFace* end) {
  if (end - begin > 32) {
    std::sort(begin, end);
    return;
  }
  for (KeyedFace* i = begin + 1; i < end; ++i) {
    const KeyedFace entry = *i;
    KeyedFace* j = i;
    for (; j > begin && entry < *(j - 1); --j) *j = *(j - 1);
    *j = entry;
  }
}

// Buckets are looked at in pieces of this many; the counts are added.
constexpr int64_t kBucketGrain = 1 << 16;

// Spreads items 0 to count - 1 over buckets: start[b] is the first place of
// bucket b (start[buckets] the end), place(i, at) puts item i there. With
// more threads a bucket's items land in any order; the callers sort each
// bucket or count what does not depend on it.
template <typename BucketOf, typename Place>
void SpreadOverBuckets(size_t count, size_t buckets, const BucketOf& bucketOf, const Place& place,
                       std::vector<uint32_t>& start) {
  start.assign(buckets + 1, 0);
  if (ThreadCount() < kAtomicThreads) {
    for (size_t i = 0; i < count; ++i) ++start[bucketOf(i) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < count; ++i) place(i, fill[bucketOf(i)]++);
    return;
  }
  const auto add = [](uint32_t& counter) {
    return std::atomic_ref<uint32_t>(counter).fetch_add(1, std::memory_order_relaxed);
  };
  ParallelFor(static_cast<int64_t>(count), kBucketGrain, [&](int64_t, int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) add(start[bucketOf(static_cast<size_t>(i)) + 1]);
  });
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  ParallelFor(static_cast<int64_t>(count), kBucketGrain, [&](int64_t, int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) place(static_cast<size_t>(i), add(fill[bucketOf(static_cast<size_t>(i))]));
  });
}

int64_t CountDuplicateFaces(const MeshObject& object, const std::vector<int32_t>& polygons) {
  if (polygons.empty()) return 0;
  UnsetArray<KeyedFace> keyed(polygons.size());
  std::atomic<uint32_t> largestKey{0};
  ParallelFor(static_cast<int64_t>(polygons.size()), kBucketGrain, [&](int64_t, int64_t begin, int64_t end) {
    uint32_t most = 0;
    for (int64_t i = begin; i < end; ++i) {
      const FaceCorners& c = object.faceVerts[polygons[i]];
      keyed[i] = {1u + c[0] + c[1] + c[2] + c[3], static_cast<uint32_t>(i)};
      most = std::max(most, keyed[i].key);
    }
    for (uint32_t seen = largestKey.load(); seen < most && !largestKey.compare_exchange_weak(seen, most);) {
    }
  });
  const uint32_t largest = largestKey.load();
  const uint64_t buckets = polygons.size();
  const auto bucketOf = [&](size_t i) { return static_cast<size_t>(keyed[i].key * buckets / (uint64_t{largest} + 1)); };
  std::vector<uint32_t> start;
  UnsetArray<KeyedFace> sorted(keyed.size());
  SpreadOverBuckets(keyed.size(), buckets, bucketOf, [&](size_t i, uint32_t at) { sorted[at] = keyed[i]; }, start);
  std::atomic<int64_t> duplicates{0};
  ParallelFor(static_cast<int64_t>(buckets), kBucketGrain, [&](int64_t, int64_t fromBucket, int64_t toBucket) {
    int64_t found = 0;
    for (int64_t b = fromBucket; b < toBucket; ++b) {
      KeyedFace* first = sorted.data() + start[b];
      KeyedFace* last = sorted.data() + start[b + 1];
      SortBucket(first, last);
      for (KeyedFace* run = first; run < last;) {
        KeyedFace* end = run + 1;
        while (end < last && end->key == run->key) ++end;
        for (KeyedFace* i = run + 1; i < end; ++i)
          for (KeyedFace* j = run; j < i; ++j)
            if (SameCornerSet(object.faceVerts[polygons[i->polygon]], object.faceVerts[polygons[j->polygon]])) {
              ++found;
              break;
            }
        run = end;
      }
    }
    duplicates.fetch_add(found, std::memory_order_relaxed);
  });
  return duplicates.load();
}

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

uint64_t PositionHash(const Vec3& p) {
  uint64_t h = Bits(p.x + 0.0f) * 0x9E3779B97F4A7C15ull;
  h ^= Bits(p.y + 0.0f) * 0xC2B2AE3D27D4EB4Full;
  h ^= Bits(p.z + 0.0f) * 0x165667B19E3779F9ull;
  return h ^ h >> 29;
}

// A used vertex with the upper half of its position's hash, which spares
// reading the positions of vertices that cannot match.
struct HashedVertex {
  uint32_t hash, vertex;
};

// Used vertices at the exact position of an earlier used vertex: the exact
// weld's rule (-0 and +0 are one position; one off the number line matches
// nothing). Vertices are bucketed by the lower half of the hash.
int64_t CountDuplicateVertices(const MeshObject& object, const std::vector<uint8_t>& used) {
  std::vector<uint64_t> hashes;
  std::vector<uint32_t> candidates;
  const auto collect = [&](int64_t begin, int64_t end, std::vector<uint32_t>& to, std::vector<uint64_t>& toHashes) {
    for (int64_t i = begin; i < end; ++i) {
      const Vec3& p = object.vertices[i].position;
      if (!used[i] || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
      to.push_back(static_cast<uint32_t>(i));
      toHashes.push_back(PositionHash(p));
    }
  };
  if (ThreadCount() <= 1) {
    collect(0, object.vertexCount, candidates, hashes);
  } else {
    const int64_t pieces = PieceCount(object.vertexCount, kBucketGrain);
    std::vector<std::vector<uint32_t>> pieceCandidates(static_cast<size_t>(pieces));
    std::vector<std::vector<uint64_t>> pieceHashes(static_cast<size_t>(pieces));
    ParallelFor(object.vertexCount, kBucketGrain, [&](int64_t piece, int64_t begin, int64_t end) {
      std::vector<uint32_t> to;  // filled here: the pieces' vectors share cache lines
      std::vector<uint64_t> toHashes;
      collect(begin, end, to, toHashes);
      pieceCandidates[piece] = std::move(to);
      pieceHashes[piece] = std::move(toHashes);
    });
    for (int64_t p = 0; p < pieces; ++p) {
      candidates.insert(candidates.end(), pieceCandidates[p].begin(), pieceCandidates[p].end());
      hashes.insert(hashes.end(), pieceHashes[p].begin(), pieceHashes[p].end());
    }
  }
  size_t buckets = 1;
  while (buckets < candidates.size()) buckets *= 2;
  std::vector<uint32_t> start;
  UnsetArray<HashedVertex> order(candidates.size());
  SpreadOverBuckets(
      candidates.size(), buckets, [&](size_t i) { return static_cast<size_t>(hashes[i] & (buckets - 1)); },
      [&](size_t i, uint32_t at) { order[at] = {static_cast<uint32_t>(hashes[i] >> 32), candidates[i]}; }, start);
  std::atomic<int64_t> duplicates{0};
  ParallelFor(static_cast<int64_t>(buckets), kBucketGrain, [&](int64_t, int64_t fromBucket, int64_t toBucket) {
    int64_t found = 0;
    for (int64_t b = fromBucket; b < toBucket; ++b)
      for (uint32_t i = start[b]; i < start[b + 1]; ++i)
        for (uint32_t j = start[b]; j < i; ++j) {
          if (order[j].hash != order[i].hash) continue;
          const Vec3 &p = object.vertices[order[i].vertex].position, &q = object.vertices[order[j].vertex].position;
          if (p.x == q.x && p.y == q.y && p.z == q.z) {
            ++found;
            break;
          }
        }
    duplicates.fetch_add(found, std::memory_order_relaxed);
  });
  return duplicates.load();
}

// Boundary edges form loops; counted as the cycles of their graph (edges -
// vertices + connected runs), which is the number of loops even where two
// loops touch at a vertex.
int64_t CountBoundaryLoops(const std::vector<CheckEdge>& boundary, size_t vertexCount) {
  if (boundary.empty()) return 0;
  DisjointSets runs(vertexCount);
  std::vector<uint8_t> onBoundary(vertexCount, 0);
  int64_t vertices = 0, joins = 0;
  for (const CheckEdge& e : boundary) {
    for (uint32_t v : {e.a, e.b})
      if (!onBoundary[v]) onBoundary[v] = 1, ++vertices;
    joins += runs.Join(e.a, e.b);
  }
  const int64_t components = vertices - joins;
  return static_cast<int64_t>(boundary.size()) - vertices + components;
}

void FinishPiece(CheckPiece& piece, const PieceSums& sums, const D3& ref) {
  piece.faces = sums.faces;
  piece.area = 0.5 * sums.area2;
  piece.closed = piece.boundaryEdges == 0;
  piece.oriented = piece.nonManifoldEdges == 0 && piece.inconsistentEdges == 0;
  piece.watertight = piece.closed && piece.oriented && piece.nonManifoldVertices == 0;
  piece.euler = piece.vertices - piece.edges + piece.faces;
  piece.hasGenus = piece.closed && piece.euler % 2 == 0;
  piece.genus = piece.hasGenus ? (2 - piece.euler) / 2 : 0;
  piece.hasVolume = piece.closed && piece.oriented;
  if (!piece.hasVolume) return;
  piece.volume = sums.volume6 / 6.0;
  if (sums.volume6 != 0.0) {
    const double w = 4.0 * sums.volume6;
    piece.centreOfMass = {ref.x + sums.moment.x / w, ref.y + sums.moment.y / w, ref.z + sums.moment.z / w};
  }
}

void Summarise(MeshCheckReport& r) {
  const bool some = !r.pieces.empty();
  r.closed = r.oriented = r.manifold = r.watertight = r.hasVolume = some;
  double weighted[3] = {0, 0, 0};
  for (const CheckPiece& p : r.pieces) {
    r.closedPieces += p.closed;
    r.area += p.area;
    r.closed = r.closed && p.closed;
    r.oriented = r.oriented && p.oriented;
    r.manifold = r.manifold && p.nonManifoldEdges == 0 && p.nonManifoldVertices == 0;
    r.watertight = r.watertight && p.watertight;
    r.hasVolume = r.hasVolume && p.hasVolume;
    r.volume += p.volume;
    for (int k = 0; k < 3; ++k) weighted[k] += p.volume * p.centreOfMass[k];
  }
  if (!r.hasVolume) r.volume = 0.0;
  else if (r.volume != 0.0)
    r.centreOfMass = {weighted[0] / r.volume, weighted[1] / r.volume, weighted[2] / r.volume};
}
}  // namespace

MeshCheckReport CheckMesh(const MeshObject& object, const MeshCheckOptions& options) {
  MeshCheckReport r;
  const size_t V = static_cast<size_t>(std::max(object.vertexCount, 0));
  r.vertices = static_cast<int64_t>(V);
  r.records = std::max(object.faceCount, 0);
  RecordScan scan = ThreadCount() < kAtomicThreads ? ScanRecords(object, r) : ScanRecordsInPieces(object, r);
  r.faces = r.triangles + r.quads;
  r.usedVertices = std::count(scan.used.begin(), scan.used.end(), 1);
  r.unusedVertices = r.vertices - r.usedVertices;

  DisjointSets pieceSets(V);
  EdgeLists lists;
  UnsetArray<VertexTally> tallies(V);
  if (ThreadCount() <= 1) {
    VertexExaminer examiner(scan, options.listIndices, &pieceSets, lists);
    for (uint32_t v = 0; v < V; ++v) tallies[v] = examiner.Examine(v);
  } else {
    ExamineInPieces(scan, options.listIndices, tallies, lists);
    JoinPieces(object, scan.polygons, pieceSets);
  }

  // Pieces numbered in the order of their lowest vertex; -1: no polygon corner.
  std::vector<int32_t> pieceOf(V, -1);
  for (uint32_t v = 0; v < V; ++v) {
    if (scan.cornerStart[v + 1] == scan.cornerStart[v]) continue;
    const uint32_t root = pieceSets.Find(v);
    if (root == v) {
      pieceOf[v] = static_cast<int32_t>(r.pieces.size());
      r.pieces.emplace_back();
    } else {
      pieceOf[v] = pieceOf[root];
    }
    CheckPiece& piece = r.pieces[pieceOf[v]];
    const VertexTally& t = tallies[v];
    ++piece.vertices;
    piece.edges += t.edges;
    piece.boundaryEdges += t.boundary;
    piece.nonManifoldEdges += t.nonManifold;
    piece.inconsistentEdges += t.inconsistent;
    piece.nonManifoldVertices += t.fans > 1;
    r.edges += t.edges;
    r.boundaryEdges += t.boundary;
    r.nonManifoldEdges += t.nonManifold;
    r.inconsistentEdges += t.inconsistent;
    r.nonManifoldVertices += t.fans > 1;
  }
  tallies = {};

  const D3 ref = ReferencePoint(object, scan.used);
  const std::vector<PieceSums> sums = MeasurePieces(object, scan.polygons, pieceOf, r.pieces.size(), ref, r);
  r.degenerateFaces = r.repeatedCornerFaces + r.zeroAreaFaces;
  for (size_t i = 0; i < r.pieces.size(); ++i) FinishPiece(r.pieces[i], sums[i], ref);
  Summarise(r);

  r.duplicateFaces = CountDuplicateFaces(object, scan.polygons);
  r.duplicateVertices = CountDuplicateVertices(object, scan.used);
  r.boundaryLoops = CountBoundaryLoops(lists.boundary, V);
  if (options.intersections) {
    r.intersectionsChecked = true;
    std::vector<CheckFacePair> crossing = FindCrossingFaces(object, scan.polygons);
    r.crossingFacePairs = static_cast<int64_t>(crossing.size());
    if (options.listIndices) r.crossingFaceList = std::move(crossing);
  }
  if (options.listIndices) {
    r.boundaryEdgeList = std::move(lists.boundary);
    r.nonManifoldEdgeList = std::move(lists.nonManifold);
    r.inconsistentEdgeList = std::move(lists.inconsistent);
  }
  return r;
}
