#include "tools/EdgeTable.h"

#include "base/Feedback.h"
#include "base/ThreadPool.h"
#include "mesh/AllocTable.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <vector>

namespace {
uint32_t StoredVertex(const EdgeEntry& e) { return e.vertexAndFlags & EDGE_VERTEX_MASK; }

// Every edge of a chain has the same index sum, so the stored first vertex
// tells the edges of one chain apart.
int32_t HomeEntry(uint32_t a, uint32_t b) { return static_cast<int32_t>(a + b + 1u); }

// Records `face` running from a to b in the chain that starts at `index`;
// at(i) is entry i. New chain entries are numbered from *nextFree up to
// `limit`. Returns the edge's entry, or 0 when none was left.
template <typename At>
int32_t ChainInsert(At&& at, int32_t index, uint32_t a, uint32_t b, int32_t face, int32_t* nextFree, int32_t limit) {
  for (;;) {
    EdgeEntry& e = at(index);
    if (e.firstFace == -1) {
      e.vertexAndFlags = (a & EDGE_VERTEX_MASK) | EDGE_ONE_FACE;
      e.firstFace = face;
      return index;
    }
    const uint32_t first = StoredVertex(e);
    if (first == a || first == b) {
      e.vertexAndFlags &= ~EDGE_ONE_FACE;
      if (e.secondFace != -1) {
        e.vertexAndFlags |= EDGE_MANY_FACES;
      } else {
        e.secondFace = face;
        if (first == a) e.vertexAndFlags |= EDGE_SAME_WAY;
      }
      return index;
    }
    if (e.next == 0) {
      if (*nextFree >= limit) return 0;
      e.next = (*nextFree)++;
    }
    index = e.next;
  }
}

int CornersOf(const FaceCorners& c) { return c[3] == NO_CORNER ? 3 : 4; }

bool Entered(const MeshObject* object, int32_t f) { return !(object->faceAttr[f] & (FACE_DELETED | FACE_LINE)); }

bool InsertFaceEdges(const EdgeTable& table, const FaceCorners& c, int32_t face, int32_t* nextFree) {
  const int n = CornersOf(c);
  for (int k = 0; k < n; ++k)
    if (EdgeInsert(table, c[k], c[(k + 1) % n], face, nextFree) == 0) return false;
  return true;
}

// One thread: the faces in order, each edge straight into its chain.
bool InsertInTurn(const EdgeTable& table, const MeshObject* object) {
  int32_t nextFree = table.entryCount / 2;
  for (int32_t f = 0; f < object->faceCount; ++f)
    if (Entered(object, f) && !InsertFaceEdges(table, object->faceVerts[f], f, &nextFree)) return false;
  return true;
}

// More threads: the edges are spread over slices of chains (by index sum)
// keeping their order, each slice enters its edges as one thread would,
// with the entries that extend chains kept apart. Those are numbered in the
// order one thread meets them, which is the order of the corner that first
// names their edge: corner k of face f is number 4f + k. A bit per corner
// number marks the corners that make one, so an entry's number is the
// count of marked corners before its own.
constexpr int64_t kFaceGrain = 16384;
constexpr int kSliceTarget = 256;

struct Slices {
  int shift = 0;      // a chain's slice is its index sum >> shift
  int64_t count = 0;  // slices
  std::vector<int64_t> start;  // per slice and face piece: its first corner in `corners`; then the end
  int64_t At(int64_t slice, int64_t piece, int64_t pieces) const { return start[slice * pieces + piece]; }
};

class SlicedBuild {
 public:
  SlicedBuild(const EdgeTable& table, const MeshObject* object)
      : table_(table),
        object_(object),
        home_(table.entryCount / 2),
        pieces_(PieceCount(object->faceCount, kFaceGrain)) {}
  ~SlicedBuild() {
    FreeScratch(corners_);
    FreeScratch(extensions_);
    FreeScratch(marks_);
  }

  // False when a corner names no vertex of the mesh: the caller enters the
  // faces in turn then.
  bool Count() {
    slices_.shift = 8;
    while ((static_cast<int64_t>(home_) >> slices_.shift) > kSliceTarget) ++slices_.shift;
    slices_.count = ((home_ - 1) >> slices_.shift) + 1;
    std::vector<int64_t> counts(static_cast<size_t>(slices_.count * pieces_), 0);
    std::atomic<bool> outside{false};
    ParallelFor(object_->faceCount, kFaceGrain, [&](int64_t piece, int64_t begin, int64_t end) {
      std::vector<int64_t> own(static_cast<size_t>(slices_.count), 0);  // the pieces' counts share cache lines
      ForEachCorner(begin, end, [&](uint64_t, uint32_t a, uint32_t b) {
        const uint64_t sum = uint64_t{a} + b;
        if (sum + 1 >= static_cast<uint64_t>(home_)) outside.store(true, std::memory_order_relaxed);
        else ++own[sum >> slices_.shift];
      });
      for (int64_t s = 0; s < slices_.count; ++s) counts[s * pieces_ + piece] = own[s];
    });
    if (outside.load()) return false;
    slices_.start.assign(counts.size() + 1, 0);
    for (size_t i = 0; i < counts.size(); ++i) slices_.start[i + 1] = slices_.start[i] + counts[i];
    // One "Out of memory" at most: no further block is asked for after a failure.
    words_ = static_cast<size_t>((4 * static_cast<uint64_t>(object_->faceCount) + 63) / 64);
    const size_t corners = static_cast<size_t>(std::max<int64_t>(Corners(), 1));
    corners_ = static_cast<uint64_t*>(AllocScratch(sizeof(uint64_t) * corners));
    if (corners_) extensions_ = static_cast<EdgeEntry*>(AllocScratch(sizeof(EdgeEntry) * corners));
    if (extensions_) marks_ = static_cast<uint64_t*>(AllocScratch(sizeof(uint64_t) * (words_ + 1) * 2));
    return true;
  }

  bool Allocated() const { return corners_ && extensions_ && marks_; }

  // Returns false when the chains need more entries than the table has.
  bool Fill() {
    ParallelFor(object_->faceCount, kFaceGrain, [&](int64_t piece, int64_t begin, int64_t end) {
      std::vector<int64_t> fill(static_cast<size_t>(slices_.count));
      for (int64_t s = 0; s < slices_.count; ++s) fill[s] = slices_.At(s, piece, pieces_);
      ForEachCorner(begin, end, [&](uint64_t number, uint32_t a, uint32_t b) {
        corners_[fill[(uint64_t{a} + b) >> slices_.shift]++] = number;
      });
    });
    extensionCount_.assign(static_cast<size_t>(slices_.count), 0);
    ParallelFor(slices_.count, 1, [&](int64_t slice, int64_t, int64_t) { EnterSlice(slice); });
    int64_t total = 0;
    for (int32_t n : extensionCount_) total += n;
    if (total > table_.entryCount - home_) return false;
    NumberMarks();
    ParallelFor(slices_.count, 1, [&](int64_t slice, int64_t, int64_t) { PlaceSlice(slice); });
    return true;
  }

 private:
  int64_t Corners() const { return slices_.start.back(); }
  int64_t SliceBegin(int64_t slice) const { return slices_.At(slice, 0, pieces_); }

  template <typename Fn>
  void ForEachCorner(int64_t begin, int64_t end, Fn&& fn) const {
    for (int64_t f = begin; f < end; ++f) {
      if (!Entered(object_, static_cast<int32_t>(f))) continue;
      const FaceCorners& c = object_->faceVerts[f];
      const int n = CornersOf(c);
      for (int k = 0; k < n; ++k) fn(4 * static_cast<uint64_t>(f) + k, c[k], c[(k + 1) % n]);
    }
  }

  // The slice's corners in order, into the table's home entries of its
  // chains; extensions go to the slice's own part of `extensions_`, named
  // home_ + their place there until they are numbered. The corner number of
  // the j-th extension is kept in place j of the slice's corners, which has
  // been read by then.
  void EnterSlice(int64_t slice) {
    const int64_t first = SliceBegin(slice), last = slices_.At(slice + 1, 0, pieces_);
    EdgeEntry* own = extensions_ + first;
    const auto at = [&](int32_t i) -> EdgeEntry& { return i < home_ ? table_.entries[i] : own[i - home_]; };
    int32_t nextFree = home_;
    for (int64_t i = first; i < last; ++i) {
      const uint64_t number = corners_[i];
      const FaceCorners& c = object_->faceVerts[number >> 2];
      const int k = static_cast<int>(number & 3);
      const uint32_t a = c[k], b = c[(k + 1) % CornersOf(c)];
      const int32_t before = nextFree;
      own[before - home_] = {0, -1, -1, 0};  // the entry a new edge would take
      ChainInsert(at, HomeEntry(a, b), a, b, static_cast<int32_t>(number >> 2), &nextFree, INT32_MAX);
      if (nextFree == before) continue;
      corners_[first + (before - home_)] = number;
      std::atomic_ref<uint64_t>(marks_[number >> 6]).fetch_or(uint64_t{1} << (number & 63), std::memory_order_relaxed);
    }
    extensionCount_[slice] = nextFree - home_;
  }

  // marks_[words_ + 1 + w]: the marked corners in words before w.
  void NumberMarks() {
    uint64_t* before = marks_ + words_ + 1;
    uint64_t sum = 0;
    for (size_t w = 0; w <= words_; ++w) {
      before[w] = sum;
      if (w < words_) sum += std::popcount(marks_[w]);
    }
  }

  int32_t Numbered(int64_t first, int32_t index) const {
    if (index < home_) return index;
    const uint64_t number = corners_[first + (index - home_)];
    const uint64_t below = marks_[number >> 6] & ((uint64_t{1} << (number & 63)) - 1);
    return home_ + static_cast<int32_t>(marks_[words_ + 1 + (number >> 6)] + std::popcount(below));
  }

  void PlaceSlice(int64_t slice) {
    const int64_t first = SliceBegin(slice);
    const int32_t lo = static_cast<int32_t>((slice << slices_.shift) + 1);
    const int32_t hi = static_cast<int32_t>(std::min<int64_t>(home_, ((slice + 1) << slices_.shift) + 1));
    for (int32_t i = lo; i < hi; ++i) {
      EdgeEntry& e = table_.entries[i];
      if (e.next) e.next = Numbered(first, e.next);
    }
    for (int32_t j = 0; j < extensionCount_[slice]; ++j) {
      EdgeEntry e = extensions_[first + j];
      if (e.next) e.next = Numbered(first, e.next);
      table_.entries[Numbered(first, home_ + j)] = e;
    }
  }

  const EdgeTable& table_;
  const MeshObject* object_;
  const int32_t home_;  // the chains' home entries, 0 to home_ - 1
  const int64_t pieces_;
  Slices slices_;
  uint64_t* corners_ = nullptr;     // corner numbers, by slice and in order
  EdgeEntry* extensions_ = nullptr;  // per slice, from its first corner's place
  uint64_t* marks_ = nullptr;        // a bit per corner number, then the counts before each word
  size_t words_ = 0;
  std::vector<int32_t> extensionCount_;
};

enum class Built { OK, OVERFLOW, NO_MEMORY };

Built InsertAll(const EdgeTable& table, const MeshObject* object) {
  if (ThreadCount() > 1 && object->faceCount > kFaceGrain) {
    SlicedBuild build(table, object);
    if (build.Count()) {
      if (!build.Allocated()) return Built::NO_MEMORY;
      return build.Fill() ? Built::OK : Built::OVERFLOW;
    }
  }
  return InsertInTurn(table, object) ? Built::OK : Built::OVERFLOW;
}

void ClearEntries(const EdgeTable& table) {
  if (ThreadCount() <= 1) {
    for (int32_t i = 0; i < table.entryCount; ++i) table.entries[i] = {0, -1, -1, 0};
    return;
  }
  ParallelFor(table.entryCount, 1 << 18, [&](int64_t, int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) table.entries[i] = {0, -1, -1, 0};
  });
}
}  // namespace

EdgeTable BuildEdgeTable(const MeshObject* object) {
  EdgeTable table = {nullptr, 0};
  const int32_t V = object->vertexCount;
  if (V > EDGE_MAX_VERTICES) {
    ShowMessageBox(OWNER_NONE, "edge table overflow", nullptr, ICON_NONE);
    return table;
  }
  const int32_t count = 4 * V;
  table.entries = static_cast<EdgeEntry*>(AllocScratch(sizeof(EdgeEntry) * static_cast<size_t>(count)));
  if (!table.entries) return table;
  table.entryCount = count;
  ClearEntries(table);
  const Built built = InsertAll(table, object);
  if (built != Built::OK) {
    if (built == Built::OVERFLOW) ShowMessageBox(OWNER_NONE, "edge table overflow", nullptr, ICON_NONE);
    FreeEdgeTable(&table);
  }
  return table;
}

void FreeEdgeTable(EdgeTable* table) {
  FreeScratch(table->entries);
  table->entries = nullptr;
  table->entryCount = 0;
}

int32_t EdgeInsert(const EdgeTable& table, uint32_t a, uint32_t b, int32_t face, int32_t* nextFree) {
  EdgeEntry* entries = table.entries;
  const auto at = [entries](int32_t i) -> EdgeEntry& { return entries[i]; };
  return ChainInsert(at, HomeEntry(a, b), a, b, face, nextFree, table.entryCount);
}

int32_t EdgeFind(const EdgeTable& table, uint32_t a, uint32_t b) {
  int32_t index = HomeEntry(a, b);
  while (StoredVertex(table.entries[index]) != a && StoredVertex(table.entries[index]) != b) {
    index = table.entries[index].next;
    if (index == 0) return 0;
  }
  return index;
}

int32_t EdgeNeighbour(const EdgeTable& table, uint32_t a, uint32_t b, int32_t face) {
  const int32_t index = EdgeFind(table, a, b);
  if (index == 0) return -1;
  const EdgeEntry& e = table.entries[index];
  if (e.firstFace == face) return e.secondFace;
  return e.secondFace == face ? e.firstFace : -1;
}
