#include "tools/WeldAndDuplicates.h"

#include "base/Feedback.h"
#include "mesh/AllocTable.h"
#include "mesh/DerivedData.h"
#include "tools/KeyGroups.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// The weld compares a vertex only with the vertices kept before it whose
// key |x - y + z| falls into the same bucket, and merges it into the
// earliest one within the tolerance on every axis. Comparing against the
// whole bucket is quadratic when many vertices share a key (a flat grid in
// z = 0 puts every diagonal into one bucket), so kept vertices are filed by
// bucket and by a grid cell of their position: every vertex within the
// tolerance lies in one of the few cells the tolerance box touches, and the
// lowest index matching there is the vertex the bucket walk would meet
// first. With the exact weld a cell is one exact position, so the vertex
// kept there is the match.
//
// Only vertices that some face record uses take part, so a corner is never
// redirected to a vertex that is dropped for being unused.
//
// Meshes whose faces have their own corners repeat every position a few
// faces later. A vertex at exactly the position of an earlier used one has
// that vertex's answer: both have the same bucket and the same vertices
// within the tolerance, and the vertices kept in between come later than
// the earlier one's match (or the earlier one itself). A small table of
// recent positions finds such an earlier vertex and spares the search.
//
// A vertex's answer depends only on the earlier vertices of its bucket
// (with the exact weld, of its position), so with several threads the
// used vertices are sorted into groups by bucket (or position), each group
// in index order, and each group is walked on its own with tables of its
// own. The walks name each group's keepers by their vertex index; the new
// indices are counted afterwards in slices.

constexpr int32_t WELD_UNUSED = -2;
constexpr int32_t WELD_UNDECIDED = -1;

struct WeldVertex {
  // WELD_UNUSED, WELD_UNDECIDED, then the vertex's label: a kept vertex's
  // own, a merged one's target's. With one group the label is the new
  // index (the count of vertices kept before it); with several it is the
  // keeper's vertex index until the new indices are counted.
  int32_t newIndex;
  // A kept vertex: the next kept vertex of its cell, -1 at the end. A
  // vertex at an earlier one's position: that one.
  int32_t next;
};

// A recent finite position of a used vertex: the vertex + 1 (0: empty).
struct RecentSlot {
  Vec3 position;
  int32_t vertexPlusOne;
};

constexpr uint32_t RECENT_BITS = 15;
constexpr int32_t RECENT_TRIAL = 1 << 16;

struct CellKey {
  uint32_t bucket, x, y, z;
  bool operator==(const CellKey&) const = default;
};

struct CellSlot {
  CellKey key;
  int32_t head;          // latest kept vertex of the cell, -1: empty slot
  int32_t headNewIndex;  // its label
};

struct CellTable {
  CellSlot* slots;
  size_t mask;  // slot count - 1; the count is a power of two
  int32_t used;
};

struct WeldGrid {
  float tolerance;
  double inverseCell;
  // A vertex this close to a cell's border (in cells) may match vertices
  // in the neighbouring cell; it covers the tolerance with room for the
  // rounding of the float differences the weld tests.
  double border;
};

WeldGrid MakeGrid(float tolerance) {
  if (tolerance == 0.0f) return {0.0f, 0.0, 0.0};
  return {tolerance, 1.0 / (64.0 * tolerance), 2.0 / 64.0};
}

uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The cells on one axis that can hold a match for x: its grid cell, and
// the neighbour across a border it is close to. Fills `cells` and returns
// their number. Cells are clamped and taken modulo 2^32: cells that share a
// number only cost extra comparisons. (The exact weld's cell is the
// position itself, with -0 folded into +0.)
int CellsOf(float x, const WeldGrid& g, uint32_t cells[2]) {
  double t = x * g.inverseCell;
  if (!(t > -4.0e18)) t = -4.0e18;
  if (t > 4.0e18) t = 4.0e18;
  // floor() by hand: the library call costs more than the rest of the test.
  int64_t q = static_cast<int64_t>(t);
  if (static_cast<double>(q) > t) --q;
  const double within = t - static_cast<double>(q);
  const bool low = within < g.border, high = within > 1.0 - g.border;
  cells[0] = static_cast<uint32_t>(q);
  cells[1] = cells[0] + static_cast<uint32_t>(high) - static_cast<uint32_t>(low);
  return 1 + (low || high);
}

uint32_t CellHash(const CellKey& k) {
  uint64_t h = (static_cast<uint64_t>(k.bucket) << 32 | k.x) * 0x9E3779B97F4A7C15ull;
  h ^= (static_cast<uint64_t>(k.y) << 32 | k.z) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h >> 32);
}

float WeldKey(const Vec3& p) { return std::fabs(p.x - p.y + p.z); }

// A table of empty slots is cleared apart, so that many can be cleared at once.
bool AllocCellsUncleared(CellTable* table, size_t slotCount) {
  table->slots = static_cast<CellSlot*>(AllocScratch(sizeof(CellSlot) * slotCount));
  table->mask = slotCount - 1;
  table->used = 0;
  return table->slots != nullptr;
}

void ClearCells(CellTable* table) {
  for (size_t i = 0; i <= table->mask; ++i) table->slots[i].head = -1;
}

bool AllocCells(CellTable* table, size_t slotCount) {
  if (!AllocCellsUncleared(table, slotCount)) return false;
  ClearCells(table);
  return true;
}

// The slot holding the cell, or the empty slot where it belongs.
CellSlot& FindSlot(const CellTable& table, const CellKey& key, uint32_t hash) {
  for (size_t i = hash & table.mask;; i = (i + 1) & table.mask) {
    CellSlot& slot = table.slots[i];
    if (slot.head == -1 || slot.key == key) return slot;
  }
}

// The cell table stays at most half full.
bool HasRoom(const CellTable& cells) { return 2 * (static_cast<size_t>(cells.used) + 1) <= cells.mask + 1; }

bool DoubleCells(CellTable* cells) {
  CellTable bigger;
  if (!AllocCells(&bigger, 2 * (cells->mask + 1))) return false;
  for (size_t i = 0; i <= cells->mask; ++i) {
    const CellSlot& slot = cells->slots[i];
    if (slot.head != -1) FindSlot(bigger, slot.key, CellHash(slot.key)) = slot;
  }
  bigger.used = cells->used;
  FreeScratch(cells->slots);
  *cells = bigger;
  return true;
}

bool Within(const Vec3& a, const Vec3& b, float tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
         std::fabs(a.z - b.z) <= tolerance;
}

bool Finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool SamePosition(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// What every group's walk reads.
struct WeldContext {
  const MeshObject* object;
  WeldVertex* records;
  WeldGrid grid;
  float smallest, scale;  // of the keys, for the buckets
};

// A vertex about to be looked at: the cells that can hold its match, its
// own cell first, with their hashes. No cells: nothing to search.
struct Probe {
  CellKey cells[8];
  uint32_t hashes[8];
  int count;
};

constexpr int LOOKAHEAD = 16;

// One walk, which stops where its cell table must grow. The walk over
// every vertex works on the vertex records and numbers the kept vertices
// as it goes. A group's walk works on places in the groups' order, with
// records and positions of their own there (close together, where the
// vertices of a group are far apart), and names the keepers by vertex
// index. Places keep the vertices' order, and the walk's chains, recent
// positions and labels refer to places.
struct WeldWalk {
  const int32_t* order;  // a group's vertices by place; null: every vertex
  const Vec3* points;    // a group's positions by place
  WeldVertex* records;   // by place
  int64_t at, end;       // the walk's next place, its end
  RecentSlot* recent;    // null once given up
  uint32_t recentShift;  // 64 - the table's bits
  int32_t recentTrial, recentLookups, recentHits;
  CellTable cells;
  int32_t kept;
  bool started, done;
  Probe ahead[LOOKAHEAD];  // the probes of the next places
};

// Both kinds of walk are compiled apart, so that the one-thread walk tests
// neither.
template <bool GROUPED>
const Vec3& PointAt(const WeldContext& w, const WeldWalk& walk, int32_t place) {
  return GROUPED ? walk.points[place] : w.object->vertices[place].position;
}

// -0 and +0 are the same position to the weld, so they share a slot.
// `shift` is 64 - the table's bits.
RecentSlot& RecentSlotOf(RecentSlot* recent, uint32_t shift, const Vec3& p) {
  const uint64_t h = (static_cast<uint64_t>(FloatBits(p.x + 0.0f)) * 0x9E3779B97F4A7C15ull) ^
                     (static_cast<uint64_t>(FloatBits(p.y + 0.0f)) * 0xC2B2AE3D27D4EB4Full) ^
                     (static_cast<uint64_t>(FloatBits(p.z + 0.0f)) * 0x165667B19E3779F9ull);
  return recent[h >> shift];
}

int32_t BucketOf(const WeldContext& w, const Vec3& p) {
  const int32_t V = w.object->vertexCount;
  const int32_t bucket = TruncToInt((WeldKey(p) - w.smallest) * w.scale);
  return bucket < 0 ? 0 : (bucket > V - 1 ? V - 1 : bucket);
}

CellKey ExactCell(int32_t bucket, const Vec3& p) {
  return {static_cast<uint32_t>(bucket), FloatBits(p.x + 0.0f), FloatBits(p.y + 0.0f), FloatBits(p.z + 0.0f)};
}

Probe MakeProbe(const WeldContext& w, const Vec3& p) {
  const int32_t bucket = BucketOf(w, p);
  Probe probe;
  if (w.grid.tolerance == 0.0f) {
    probe.cells[0] = ExactCell(bucket, p);
    probe.hashes[0] = CellHash(probe.cells[0]);
    probe.count = 1;
    return probe;
  }
  uint32_t xs[2], ys[2], zs[2];
  const int nx = CellsOf(p.x, w.grid, xs), ny = CellsOf(p.y, w.grid, ys), nz = CellsOf(p.z, w.grid, zs);
  probe.count = 0;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        const CellKey key = {static_cast<uint32_t>(bucket), xs[i], ys[j], zs[k]};
        probe.cells[probe.count] = key;
        probe.hashes[probe.count++] = CellHash(key);
      }
  return probe;
}

// The label of the lowest kept vertex of p's bucket within the tolerance,
// or -1.
template <bool GROUPED>
[[gnu::always_inline]] inline int32_t FindMatch(const WeldContext& w, const WeldWalk& walk, const Vec3& p,
                                                const Probe& probe) {
  if (w.grid.tolerance == 0.0f) {  // the cell is the exact position: its vertex matches
    const CellSlot& slot = FindSlot(walk.cells, probe.cells[0], probe.hashes[0]);
    return slot.head == -1 ? -1 : slot.headNewIndex;
  }
  int32_t best = -1, bestNewIndex = -1;
  for (int k = 0; k < probe.count; ++k) {
    const CellSlot& slot = FindSlot(walk.cells, probe.cells[k], probe.hashes[k]);
    for (int32_t j = slot.head; j != -1; j = walk.records[j].next)
      if ((best == -1 || j < best) && Within(p, PointAt<GROUPED>(w, walk, j), w.grid.tolerance)) {
        best = j;
        bestNewIndex = j == slot.head ? slot.headNewIndex : walk.records[j].newIndex;
      }
  }
  return bestNewIndex;
}

void EnterKept(WeldWalk& walk, int32_t place, const Probe& probe) {
  CellSlot& slot = FindSlot(walk.cells, probe.cells[0], probe.hashes[0]);
  if (slot.head == -1) {
    slot.key = probe.cells[0];
    ++walk.cells.used;
  }
  walk.records[place].next = slot.head;
  slot.head = place;
  slot.headNewIndex = walk.records[place].newIndex;
}

// True when the vertex at `place` needs no search: it is unused, or an
// earlier used vertex of the walk has its position (noted in its record).
// The walk's table size and trial come as numbers of their own, which the
// one-thread walk knows when it is compiled.
template <bool GROUPED>
[[gnu::always_inline]] inline bool NeedsNoSearch(const WeldContext& w, WeldWalk& walk, int32_t place, uint32_t shift,
                                                 int32_t trial) {
  WeldVertex& r = walk.records[place];
  if (r.newIndex == WELD_UNUSED) return true;
  const Vec3& p = PointAt<GROUPED>(w, walk, place);
  if (!walk.recent || !Finite(p)) return false;
  // Where positions do not come back (shared vertices) the table only
  // costs time: it is given up when its first lookups find few.
  if (++walk.recentLookups == trial && walk.recentHits < trial / 16) {
    walk.recent = nullptr;
    return false;
  }
  RecentSlot& slot = RecentSlotOf(walk.recent, shift, p);
  if (slot.vertexPlusOne != 0 && SamePosition(slot.position, p)) {
    r.next = slot.vertexPlusOne - 1;
    ++walk.recentHits;
    return true;
  }
  slot = {p, place + 1};
  return false;
}

template <bool GROUPED>
int32_t NextLabel(WeldWalk& walk, int32_t place) {
  const int32_t label = GROUPED ? walk.order[place] : walk.kept;
  ++walk.kept;
  return label;
}

// The vertex at `place` is kept (and labelled) or merged into an earlier
// kept one. False, with nothing changed, when it is to be kept and the
// cell table must grow first.
template <bool GROUPED>
bool Decide(const WeldContext& w, WeldWalk& walk, int32_t place, const Probe& probe) {
  WeldVertex& r = walk.records[place];
  if (probe.count == 0) {
    if (r.newIndex == WELD_UNDECIDED) r.newIndex = walk.records[r.next].newIndex;
    return true;
  }
  const Vec3& p = PointAt<GROUPED>(w, walk, place);
  // A vertex off the number line matches nothing and nothing matches it.
  if (!Finite(p)) {
    r.newIndex = NextLabel<GROUPED>(walk, place);
    return true;
  }
  const int32_t target = FindMatch<GROUPED>(w, walk, p, probe);
  if (target != -1) {
    r.newIndex = target;
    return true;
  }
  if (!HasRoom(walk.cells)) return false;
  r.newIndex = NextLabel<GROUPED>(walk, place);
  EnterKept(walk, place, probe);
  return true;
}

// Walks on until the walk is done or its cell table must grow. The table
// is far larger than the caches, so the cells of the vertices a little
// ahead are fetched early, and their recent positions before that.
template <bool GROUPED>
void Walk(const WeldContext& context, WeldWalk& stored) {
  // The walk and its context live on the stack while it runs, where the
  // stores to the records cannot touch them.
  const WeldContext w = context;
  WeldWalk walk = stored;
  const uint32_t shift = GROUPED ? walk.recentShift : 64 - RECENT_BITS;
  const int32_t trial = GROUPED ? walk.recentTrial : RECENT_TRIAL;
  Probe* ahead = walk.ahead;
  // Places are never negative: the unsigned remainder is a mask.
  const auto aheadOf = [ahead](int32_t place) -> Probe& { return ahead[static_cast<uint32_t>(place) % LOOKAHEAD]; };
  const int32_t end = static_cast<int32_t>(walk.end);
  const auto prepare = [&](int32_t place) {
    if (walk.recent && place + LOOKAHEAD < end)
      __builtin_prefetch(&RecentSlotOf(walk.recent, shift, PointAt<GROUPED>(w, walk, place + LOOKAHEAD)));
    Probe& probe = aheadOf(place);
    if (NeedsNoSearch<GROUPED>(w, walk, place, shift, trial)) {
      probe.count = 0;
      return;
    }
    probe = MakeProbe(w, PointAt<GROUPED>(w, walk, place));
    for (int k = 0; k < probe.count; ++k) __builtin_prefetch(&walk.cells.slots[probe.hashes[k] & walk.cells.mask]);
  };
  if (!walk.started) {
    for (int32_t place = static_cast<int32_t>(walk.at); place < end && place < walk.at + LOOKAHEAD; ++place)
      prepare(place);
    walk.started = true;
  }
  for (int32_t place = static_cast<int32_t>(walk.at); place < end; ++place) {
    if (!Decide<GROUPED>(w, walk, place, aheadOf(place))) {
      walk.at = place;
      stored = walk;
      return;
    }
    if (place + LOOKAHEAD < end) prepare(place + LOOKAHEAD);
  }
  walk.at = end;
  walk.done = true;
  stored = walk;
}

// Room for at least an eighth of the group's vertices as cells: a mesh
// whose faces each have their own corners has about a sixth. The table
// doubles when it fills.
size_t InitialSlots(int64_t vertices) {
  size_t slots = 1024;
  while (slots < static_cast<size_t>(vertices) / 4) slots *= 2;
  return slots;
}

// Starts a walk over the places begin..end-1 with the recent table given
// and an uncleared cell table for `used` vertices.
bool StartWalk(WeldWalk* walk, const int32_t* order, const Vec3* points, WeldVertex* records, int64_t begin,
               int64_t end, RecentSlot* recent, uint32_t recentBits, int64_t used) {
  walk->order = order;
  walk->points = points;
  walk->records = records;
  walk->at = begin;
  walk->end = end;
  walk->recent = recent;
  walk->recentShift = 64 - recentBits;
  walk->recentTrial = RECENT_TRIAL >> (RECENT_BITS - recentBits);
  walk->recentLookups = walk->recentHits = walk->kept = 0;
  walk->started = walk->done = false;
  return AllocCellsUncleared(&walk->cells, InitialSlots(used));
}

// Runs the walks (on the pool when there are several) and grows, on this
// thread and in group order, the tables of those that stopped, until every
// walk is done. False when memory ran out.
bool RunWalks(const WeldContext& w, WeldWalk* walks, int count) {
  for (;;) {
    ParallelFor(count, 1, [&](int64_t g, int64_t, int64_t) {
      if (walks[g].done) return;
      if (walks[g].order)
        Walk<true>(w, walks[g]);
      else
        Walk<false>(w, walks[g]);
    });
    bool done = true;
    for (int g = 0; g < count; ++g) {
      if (walks[g].done) continue;
      if (!DoubleCells(&walks[g].cells)) return false;
      done = false;
    }
    if (done) return true;
  }
}

template <typename Visit>
void ForEachCorner(MeshObject* object, int64_t begin, int64_t end, Visit visit) {
  for (int64_t f = begin; f < end; ++f)
    for (uint32_t& corner : object->faceVerts[f]) {
      if (corner == NO_CORNER) break;
      visit(corner);
    }
}

// Records marked deleted count as users and are renumbered like the
// others: the normals and the writers still read their corners, which must
// not be left on vertices that moved or went away. Returns the number of
// vertices the faces begin..end-1 were the first to use. Slices that run
// at once (SHARED) may meet the same vertex, so their counts are only near.
template <bool SHARED>
int32_t MarkUsed(MeshObject* object, WeldVertex* records, int64_t begin, int64_t end) {
  int32_t used = 0;
  ForEachCorner(object, begin, end, [records, &used](uint32_t& corner) {
    if (SHARED) {
      std::atomic_ref<int32_t>(records[corner].newIndex).store(WELD_UNDECIDED, std::memory_order_relaxed);
      return;
    }
    used += records[corner].newIndex == WELD_UNUSED;
    records[corner].newIndex = WELD_UNDECIDED;
  });
  return used;
}

void CompactVertices(MeshObject* object, const WeldVertex* records, int32_t kept) {
  int32_t next = 0;
  for (int32_t i = 0; i < object->vertexCount; ++i)
    if (records[i].newIndex == next) object->vertices[next++] = object->vertices[i];
  object->vertexCount = kept;
}

// With several groups: turns the labels (keepers' vertex indices) into new
// indices, counted in slices, and gathers the kept vertices in order in
// `kept` (room for all of them), then back into the mesh.
void NumberAndCompact(MeshObject* object, WeldVertex* records, Vertex* kept, int32_t keptCount) {
  const int64_t V = object->vertexCount, grain = SliceGrain(V, ThreadCount());
  int64_t firsts[KEY_GROUPS_MAX_SLICES + 1] = {};
  ParallelFor(V, grain, [&](int64_t slice, int64_t begin, int64_t end) {
    int64_t n = 0;
    for (int64_t i = begin; i < end; ++i) n += records[i].newIndex == i;
    firsts[slice + 1] = n;
  });
  for (int64_t s = 1; s <= PieceCount(V, grain); ++s) firsts[s] += firsts[s - 1];
  // The chain links are no longer needed: a kept vertex's holds its new index.
  ParallelFor(V, grain, [&](int64_t slice, int64_t begin, int64_t end) {
    int32_t next = static_cast<int32_t>(firsts[slice]);
    for (int64_t i = begin; i < end; ++i)
      if (records[i].newIndex == i) {
        kept[next] = object->vertices[i];
        records[i].next = next++;
      }
  });
  ParallelFor(V, grain, [&](int64_t, int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i)
      if (records[i].newIndex >= 0) records[i].newIndex = records[records[i].newIndex].next;
  });
  ParallelFor(keptCount, grain, [&](int64_t, int64_t begin, int64_t end) {
    std::memcpy(object->vertices + begin, kept + begin, sizeof(Vertex) * static_cast<size_t>(end - begin));
  });
  object->vertexCount = keptCount;
}

// The groups a step with `items` items is cut into: one with fewer than
// `fewestThreads` threads or few items, else a power of two with a few per
// thread. Sorting into groups and the groups' own tables cost about as
// much as the walk itself, so a few threads do better with one walk.
int GroupCount(int64_t items, int fewestThreads) {
  const int threads = ThreadCount();
  if (threads < fewestThreads || items < (1 << 15)) return 1;
  return static_cast<int>(std::min<uint32_t>(KEY_GROUPS_MAX / 4, std::bit_ceil(static_cast<uint32_t>(4 * threads))));
}

// The fewest threads that walk in groups, as measured on 1M triangles.
constexpr int WELD_GROUP_THREADS = 5;
constexpr int DUPLICATE_GROUP_THREADS = 3;

int GroupBits(int groups) { return std::countr_zero(static_cast<uint32_t>(groups)); }

// The smallest and largest key; not-a-number keys count only at vertex 0,
// where they make both not-a-number. Records start unused.
void ScanKeys(MeshObject* object, WeldVertex* records, float* smallest, float* largest) {
  const int64_t V = object->vertexCount, grain = SliceGrain(V, ThreadCount());
  float lows[KEY_GROUPS_MAX_SLICES], highs[KEY_GROUPS_MAX_SLICES];
  ParallelFor(V, grain, [&](int64_t slice, int64_t begin, int64_t end) {
    float low = std::numeric_limits<float>::infinity(), high = -low;
    for (int64_t i = begin; i < end; ++i) {
      const float key = WeldKey(object->vertices[i].position);
      if (key < low) low = key;
      if (key > high) high = key;
      records[i] = {WELD_UNUSED, -1};
    }
    lows[slice] = low;
    highs[slice] = high;
  });
  *smallest = lows[0];
  *largest = highs[0];
  for (int64_t s = 1; s < PieceCount(V, grain); ++s) {
    *smallest = std::min(*smallest, lows[s]);
    *largest = std::max(*largest, highs[s]);
  }
  if (std::isnan(WeldKey(object->vertices[0].position))) *smallest = *largest = WeldKey(object->vertices[0].position);
}

// The walks and their cell tables; groups also have their order, and
// records and positions by place (in the block after the walks).
struct WeldWalks {
  WeldWalk* walks;  // `count` of them; the first is `single` with one group
  int count;
  WeldWalk single;
  KeyGroups groups;
};

void FreeWalks(WeldWalks* all) {
  if (!all->walks) return;
  for (int g = 0; g < all->count; ++g) FreeScratch(all->walks[g].cells.slots);
  if (all->walks != &all->single) {
    FreeScratch(all->walks);
    FreeScratch(all->groups.order);
  }
}

// Marks the used vertices and starts the walks over them: one over every
// vertex, or one per group. False when memory ran out.
bool StartWalks(MeshObject* object, const WeldContext& w, RecentSlot* recent, WeldWalks* all) {
  const int groups = GroupCount(object->vertexCount, WELD_GROUP_THREADS);
  if (groups == 1) {
    const int32_t used = MarkUsed<false>(object, w.records, 0, object->faceCount);
    all->walks = &all->single;
    all->count = 1;
    if (!StartWalk(&all->single, nullptr, nullptr, w.records, 0, object->vertexCount, recent, RECENT_BITS, used))
      return false;
    ClearCells(&all->single.cells);
    return true;
  }
  ParallelFor(object->faceCount, SliceGrain(object->faceCount, ThreadCount()),
              [&](int64_t, int64_t begin, int64_t end) { MarkUsed<true>(object, w.records, begin, end); });
  const int shift = 32 - GroupBits(groups);
  // A group is a hash of the bucket; with the exact weld, of the position.
  const auto groupOf = [&](int64_t i) {
    if (w.records[i].newIndex == WELD_UNUSED) return -1;
    const Vec3& p = object->vertices[i].position;
    const int32_t bucket = BucketOf(w, p);
    const CellKey key = w.grid.tolerance == 0.0f ? ExactCell(bucket, p) : CellKey{static_cast<uint32_t>(bucket), 0, 0, 0};
    return static_cast<int>(CellHash(key) >> shift);
  };
  if (!GroupByKey(object->vertexCount, groups, groupOf, &all->groups)) return false;
  const int64_t places = all->groups.starts[groups];
  const size_t walkBytes = sizeof(WeldWalk) * static_cast<size_t>(groups);
  char* block = static_cast<char*>(
      AllocScratch(walkBytes + (sizeof(WeldVertex) + sizeof(Vec3)) * static_cast<size_t>(places)));
  if (!block) {
    FreeScratch(all->groups.order);
    return false;
  }
  all->walks = reinterpret_cast<WeldWalk*>(block);
  auto* records = reinterpret_cast<WeldVertex*>(block + walkBytes);
  auto* points = reinterpret_cast<Vec3*>(records + places);
  const int32_t* order = all->groups.order;
  ParallelFor(places, SliceGrain(places, ThreadCount()), [&](int64_t, int64_t begin, int64_t end) {
    for (int64_t k = begin; k < end; ++k) {
      records[k] = {WELD_UNDECIDED, -1};
      points[k] = object->vertices[order[k]].position;
    }
  });
  all->count = groups;
  // The recent tables share the room one walk would have.
  const uint32_t recentBits = RECENT_BITS - static_cast<uint32_t>(GroupBits(groups));
  for (int g = 0; g < groups; ++g) {
    const int64_t begin = all->groups.starts[g], end = all->groups.starts[g + 1];
    if (!StartWalk(&all->walks[g], order, points, records, begin, end, recent + (static_cast<size_t>(g) << recentBits),
                   recentBits, end - begin)) {
      all->count = g;
      FreeWalks(all);
      all->walks = nullptr;
      return false;
    }
  }
  ParallelFor(groups, 1, [&](int64_t g, int64_t, int64_t) { ClearCells(&all->walks[g].cells); });
  return true;
}

// Hands the groups' labels back to the vertex records.
void TakeLabels(const WeldWalks& all, WeldVertex* vertexRecords) {
  const int64_t places = all.groups.starts[all.count];
  const WeldVertex* records = all.walks[0].records;
  const int32_t* order = all.groups.order;
  ParallelFor(places, SliceGrain(places, ThreadCount()), [&](int64_t, int64_t begin, int64_t end) {
    for (int64_t k = begin; k < end; ++k) vertexRecords[order[k]].newIndex = records[k].newIndex;
  });
}
}  // namespace

ToolResult WeldVertices(MeshObject* object, float tolerance) {
  const int32_t V = object->vertexCount;
  if (V <= 0) return TOOL_NOT_RUN;
  WeldContext w = {};
  w.object = object;
  w.grid = MakeGrid(tolerance);
  // One block: the recent positions, then the vertex records.
  constexpr size_t RECENT_BYTES = sizeof(RecentSlot) << RECENT_BITS;
  char* block = static_cast<char*>(AllocScratch(RECENT_BYTES + sizeof(WeldVertex) * static_cast<size_t>(V)));
  if (!block) return TOOL_FAILED;
  auto* recent = reinterpret_cast<RecentSlot*>(block);
  w.records = reinterpret_cast<WeldVertex*>(block + RECENT_BYTES);
  float smallest, largest;
  ScanKeys(object, w.records, &smallest, &largest);
  if (largest == smallest) {
    FreeScratch(block);
    return TOOL_NOT_RUN;
  }
  w.smallest = smallest;
  w.scale = static_cast<float>(V - 1) / (largest - smallest);
  WeldWalks all = {};
  bool ok = StartWalks(object, w, recent, &all);
  const bool numbered = all.count == 1;  // the labels are the new indices
  ok = ok && RunWalks(w, all.walks, all.count);
  int32_t kept = 0;
  for (int g = 0; ok && g < all.count; ++g) kept += all.walks[g].kept;
  if (ok && !numbered) TakeLabels(all, w.records);
  FreeWalks(&all);
  const int32_t removed = V - kept;
  Vertex* gathered = nullptr;
  if (ok && removed != 0 && !numbered) {
    gathered = static_cast<Vertex*>(AllocScratch(sizeof(Vertex) * static_cast<size_t>(kept)));
    ok = gathered != nullptr;
  }
  if (!ok) {
    FreeScratch(block);
    return TOOL_FAILED;
  }
  if (removed == 0) {
    FreeScratch(block);
    ShowMessagePopup("  No duplicated vertices");
    return TOOL_NOTHING_TO_DO;
  }
  if (numbered) {
    CompactVertices(object, w.records, kept);
  } else {
    NumberAndCompact(object, w.records, gathered, kept);
    FreeScratch(gathered);
  }
  ParallelFor(object->faceCount, SliceGrain(object->faceCount, ThreadCount()), [&](int64_t, int64_t begin, int64_t end) {
    ForEachCorner(object, begin, end,
                  [&w](uint32_t& corner) { corner = static_cast<uint32_t>(w.records[corner].newIndex); });
  });
  FreeScratch(block);
  ComputeNormals(object);
  ComputeBounds(object);
  char text[64];
  std::snprintf(text, sizeof text, "Removed %d vertices", removed);
  ShowMessagePopup(text);
  return TOOL_CHANGED;
}

int SameCornerSet(const FaceCorners& a, const FaceCorners& b) {
  const auto inB = [&b](uint32_t v) { return v == b[0] || v == b[1] || v == b[2] || v == b[3]; };
  return inB(a[0]) && inB(a[1]) && inB(a[2]) && inB(a[3]) ? 1 : 0;
}

namespace {
struct DuplicateEntry {
  int32_t face;  // -1: empty
  int32_t next;  // 0: none
};

uint32_t FaceKey(const FaceCorners& c) { return 1u + c[0] + c[1] + c[2] + c[3]; }

// Chains of faces by 1 + the sum of their corner words, shifted right by
// `shift` (the bits that chose the group). Returns true when an earlier face
// of f's chain has the same corner set; otherwise f joins the chain,
// unless the overflow area is used up.
bool IsDuplicate(const MeshObject* object, DuplicateEntry* entries, int shift, int32_t f, size_t* nextFree,
                 size_t overflowEnd) {
  const FaceCorners& c = object->faceVerts[f];
  size_t index = FaceKey(c) >> shift;
  for (;;) {
    DuplicateEntry& e = entries[index];
    if (e.face == -1) {
      e.face = f;
      return false;
    }
    if (SameCornerSet(c, object->faceVerts[e.face])) return true;
    if (e.next == 0) {
      if (*nextFree >= overflowEnd) return false;
      e.next = static_cast<int32_t>((*nextFree)++);
    }
    index = static_cast<size_t>(e.next);
  }
}

bool Eligible(const MeshObject* object, int64_t f) { return !(object->faceAttr[f] & (FACE_DELETED | FACE_LINE)); }

// Marks as deleted the faces among faces[begin..end) (GROUPED; else the
// faces begin..end-1) that repeat an earlier one of them, with a table of
// `homes` chains and room for `room` faces. Returns how many it marked.
template <bool GROUPED>
int32_t MarkDuplicates(MeshObject* object, DuplicateEntry* entries, size_t homes, size_t room, int shift,
                       const int32_t* faces, int64_t begin, int64_t end) {
  for (size_t i = 0; i < homes + room; ++i) entries[i] = {-1, 0};
  size_t nextFree = homes;
  const size_t overflowEnd = homes + (room > 0 ? room - 1 : 0);
  int32_t removed = 0;
  for (int64_t k = begin; k < end; ++k) {
    const int32_t f = GROUPED ? faces[k] : static_cast<int32_t>(k);
    if (!Eligible(object, f) || !IsDuplicate(object, entries, GROUPED ? shift : 0, f, &nextFree, overflowEnd)) continue;
    object->faceAttr[f] |= FACE_DELETED;
    ++removed;
  }
  return removed;
}

// With several threads the faces are sorted into groups by the low bits of
// their chain key, and each group has chains of its own. Returns how many
// faces were marked, or -1 when memory ran out.
int32_t MarkDuplicatesInGroups(MeshObject* object, size_t homes, int groups) {
  const int bits = GroupBits(groups);
  KeyGroups order;
  const auto groupOf = [object, groups](int64_t f) {
    return Eligible(object, f) ? static_cast<int>(FaceKey(object->faceVerts[f]) & static_cast<uint32_t>(groups - 1))
                               : -1;
  };
  if (!GroupByKey(object->faceCount, groups, groupOf, &order)) return -1;
  const size_t groupHomes = (homes + static_cast<size_t>(groups) - 1) >> bits;
  const size_t total = groupHomes * static_cast<size_t>(groups) + static_cast<size_t>(order.starts[groups]);
  auto* entries = static_cast<DuplicateEntry*>(AllocScratch(sizeof(DuplicateEntry) * total));
  if (!entries) {
    FreeScratch(order.order);
    return -1;
  }
  int32_t removed[KEY_GROUPS_MAX] = {};
  ParallelFor(groups, 1, [&](int64_t g, int64_t, int64_t) {
    const int64_t begin = order.starts[g], end = order.starts[g + 1];
    DuplicateEntry* mine = entries + groupHomes * static_cast<size_t>(g) + static_cast<size_t>(begin);
    removed[g] = MarkDuplicates<true>(object, mine, groupHomes, static_cast<size_t>(end - begin), bits, order.order, begin, end);
  });
  FreeScratch(entries);
  FreeScratch(order.order);
  int32_t sum = 0;
  for (int g = 0; g < groups; ++g) sum += removed[g];
  return sum;
}
}  // namespace

ToolResult RemoveDuplicateFaces(MeshObject* object) {
  const size_t homes = 4 * static_cast<size_t>(object->vertexCount);
  const size_t F = static_cast<size_t>(object->faceCount);
  const int groups = GroupCount(object->faceCount, DUPLICATE_GROUP_THREADS);
  int32_t removed;
  if (groups == 1) {
    auto* entries = static_cast<DuplicateEntry*>(AllocScratch(sizeof(DuplicateEntry) * (homes + F)));
    if (!entries) return TOOL_FAILED;
    removed = MarkDuplicates<false>(object, entries, homes, F, 0, nullptr, 0, object->faceCount);
    FreeScratch(entries);
  } else {
    removed = MarkDuplicatesInGroups(object, homes, groups);
    if (removed < 0) return TOOL_FAILED;
  }
  object->polygonCount -= removed;
  if (removed == 0) {
    ShowMessagePopup("    No duplicated faces");
    return TOOL_NOTHING_TO_DO;
  }
  ComputeNormals(object);
  char text[64];
  std::snprintf(text, sizeof text, "Removed  %d dupfaces", removed);
  ShowMessagePopup(text);
  return TOOL_CHANGED;
}
