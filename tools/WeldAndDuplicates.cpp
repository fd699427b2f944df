#include "tools/WeldAndDuplicates.h"

#include "app/AppState.h"
#include "app/shell/ShellServices.h"
#include "mesh/AllocTable.h"
#include "mesh/DerivedData.h"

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
// first. With the exact weld a cell is one exact position.
//
// Only vertices that some face record uses take part, so a corner is never
// redirected to a vertex that is dropped for being unused.

enum WeldState : uint32_t { WELD_UNUSED, WELD_USED, WELD_KEPT, WELD_MERGED };

struct WeldVertex {
  int32_t newIndex;  // kept: its place after compaction; merged: its target's
  int32_t next;      // next kept vertex of the same cell, -1 at the end
  int32_t bucket;
  uint32_t state;
};

struct CellKey {
  uint32_t bucket, x, y, z;
};

struct CellSlot {
  int32_t head;  // latest kept vertex of the cell, -1: empty slot
  uint32_t hash;
};

struct CellTable {
  CellSlot* slots;
  size_t mask;  // slot count - 1; the count is a power of two
  int32_t used;
};

struct WeldGrid {
  float tolerance;
  double margin;       // half the width of the box searched round a vertex
  double inverseCell;  // cells are wider than the box: at most two per axis
};

WeldGrid MakeGrid(float tolerance) {
  if (tolerance == 0.0f) return {0.0f, 0.0, 0.0};
  // The margin covers the rounding of the float differences the weld tests.
  return {tolerance, 2.0 * tolerance, 1.0 / (64.0 * tolerance)};
}

uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The cell coordinate of x on one axis. Exact weld: the value itself, with
// -0 folded into +0. Otherwise the grid cell, clamped and then taken modulo
// 2^32: cells that share a number only cost extra comparisons.
uint32_t AxisCell(double x, const WeldGrid& g) {
  if (g.tolerance == 0.0f) return FloatBits(static_cast<float>(x) + 0.0f);
  double q = std::floor(x * g.inverseCell);
  if (!(q > -4.0e18)) q = -4.0e18;
  if (q > 4.0e18) q = 4.0e18;
  return static_cast<uint32_t>(static_cast<int64_t>(q));
}

CellKey OwnCell(const Vec3& p, int32_t bucket, const WeldGrid& g) {
  return {static_cast<uint32_t>(bucket), AxisCell(p.x, g), AxisCell(p.y, g), AxisCell(p.z, g)};
}

uint32_t CellHash(const CellKey& k) {
  uint64_t h = (static_cast<uint64_t>(k.bucket) << 32 | k.x) * 0x9E3779B97F4A7C15ull;
  h ^= (static_cast<uint64_t>(k.y) << 32 | k.z) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h >> 32);
}

bool SameCell(const CellKey& a, const CellKey& b) {
  return a.bucket == b.bucket && a.x == b.x && a.y == b.y && a.z == b.z;
}

float WeldKey(const Vec3& p) { return std::fabs(p.x - p.y + p.z); }

struct WeldContext {
  const MeshObject* object;
  WeldVertex* records;
  CellTable cells;
  WeldGrid grid;
};

CellKey KeyOf(const WeldContext& w, int32_t vertex) {
  return OwnCell(w.object->vertices[vertex].position, w.records[vertex].bucket, w.grid);
}

bool AllocCells(CellTable* table, size_t slotCount) {
  table->slots = static_cast<CellSlot*>(AllocScratch(sizeof(CellSlot) * slotCount));
  if (!table->slots) return false;
  for (size_t i = 0; i < slotCount; ++i) table->slots[i] = {-1, 0};
  table->mask = slotCount - 1;
  table->used = 0;
  return true;
}

// The slot holding the cell, or the empty slot where it belongs.
CellSlot& FindSlot(const WeldContext& w, const CellTable& table, const CellKey& key, uint32_t hash) {
  for (size_t i = hash & table.mask;; i = (i + 1) & table.mask) {
    CellSlot& slot = table.slots[i];
    if (slot.head == -1 || (slot.hash == hash && SameCell(KeyOf(w, slot.head), key))) return slot;
  }
}

// Doubles the cell table once it is half full.
bool MakeRoom(WeldContext& w) {
  if (2 * (static_cast<size_t>(w.cells.used) + 1) <= w.cells.mask + 1) return true;
  CellTable bigger;
  if (!AllocCells(&bigger, 2 * (w.cells.mask + 1))) return false;
  for (size_t i = 0; i <= w.cells.mask; ++i) {
    const CellSlot& slot = w.cells.slots[i];
    if (slot.head != -1) FindSlot(w, bigger, KeyOf(w, slot.head), slot.hash) = slot;
  }
  bigger.used = w.cells.used;
  FreeScratch(w.cells.slots);
  w.cells = bigger;
  return true;
}

bool Within(const Vec3& a, const Vec3& b, float tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
         std::fabs(a.z - b.z) <= tolerance;
}

// The one or two cells per axis that the box round x touches.
struct AxisCells {
  uint32_t cell[2];
  int count;
};

AxisCells CellsAround(float x, const WeldGrid& g) {
  const uint32_t lo = AxisCell(x - g.margin, g), hi = AxisCell(x + g.margin, g);
  return {{lo, hi}, lo == hi ? 1 : 2};
}

// The lowest kept vertex of `bucket` within the tolerance of p, or -1.
int32_t FindMatch(const WeldContext& w, const Vec3& p, int32_t bucket) {
  const AxisCells xs = CellsAround(p.x, w.grid), ys = CellsAround(p.y, w.grid), zs = CellsAround(p.z, w.grid);
  int32_t best = -1;
  for (int a = 0; a < xs.count; ++a)
    for (int b = 0; b < ys.count; ++b)
      for (int c = 0; c < zs.count; ++c) {
        const CellKey key = {static_cast<uint32_t>(bucket), xs.cell[a], ys.cell[b], zs.cell[c]};
        for (int32_t j = FindSlot(w, w.cells, key, CellHash(key)).head; j != -1; j = w.records[j].next)
          if ((best == -1 || j < best) && Within(p, w.object->vertices[j].position, w.grid.tolerance)) best = j;
      }
  return best;
}

bool EnterKept(WeldContext& w, int32_t vertex) {
  if (!MakeRoom(w)) return false;
  const CellKey key = KeyOf(w, vertex);
  const uint32_t hash = CellHash(key);
  CellSlot& slot = FindSlot(w, w.cells, key, hash);
  if (slot.head == -1) {
    slot.hash = hash;
    ++w.cells.used;
  }
  w.records[vertex].next = slot.head;
  slot.head = vertex;
  return true;
}

template <typename Visit>
void ForEachCorner(MeshObject* object, Visit visit) {
  for (int32_t f = 0; f < object->faceCount; ++f)
    for (uint32_t& corner : object->faceVerts[f]) {
      if (corner == NO_CORNER) break;
      visit(corner);
    }
}

// Decides every used vertex: kept (with its new index) or merged into an
// earlier kept one. Returns the number kept, or -1 when memory ran out.
int32_t ClassifyVertices(WeldContext& w, float smallest, float scale) {
  const int32_t V = w.object->vertexCount;
  int32_t kept = 0;
  for (int32_t i = 0; i < V; ++i) {
    WeldVertex& r = w.records[i];
    if (r.state == WELD_UNUSED) continue;
    const Vec3& p = w.object->vertices[i].position;
    int32_t bucket = TruncToInt((WeldKey(p) - smallest) * scale);
    r.bucket = bucket < 0 ? 0 : (bucket > V - 1 ? V - 1 : bucket);
    const int32_t target = FindMatch(w, p, r.bucket);
    if (target != -1) {
      r.state = WELD_MERGED;
      r.newIndex = w.records[target].newIndex;
      continue;
    }
    r.state = WELD_KEPT;
    r.newIndex = kept++;
    if (!EnterKept(w, i)) return -1;
  }
  return kept;
}

void CompactVertices(MeshObject* object, const WeldVertex* records, int32_t kept) {
  for (int32_t i = 0; i < object->vertexCount; ++i)
    if (records[i].state == WELD_KEPT) object->vertices[records[i].newIndex] = object->vertices[i];
  object->vertexCount = kept;
}

// Records marked deleted count as users and are renumbered like the
// others: the normals and the writers still read their corners, which must
// not be left on vertices that moved or went away.
void MarkUsed(MeshObject* object, WeldVertex* records) {
  ForEachCorner(object, [records](uint32_t& corner) { records[corner].state = WELD_USED; });
}
}  // namespace

int WeldVertices(MeshObject* object) {
  const int32_t V = object->vertexCount;
  if (V <= 0) return 0;
  WeldContext w = {object, nullptr, {nullptr, 0, 0}, MakeGrid(gApp.exactWeld ? 0.0f : WELD_TOLERANCE)};
  w.records = static_cast<WeldVertex*>(AllocScratch(sizeof(WeldVertex) * static_cast<size_t>(V)));
  if (!w.records) return 0;
  if (!AllocCells(&w.cells, 1024)) {
    FreeScratch(w.records);
    return 0;
  }
  float smallest = WeldKey(object->vertices[0].position), largest = smallest;
  for (int32_t i = 0; i < V; ++i) {
    const float key = WeldKey(object->vertices[i].position);
    if (key < smallest) smallest = key;
    if (key > largest) largest = key;
    w.records[i] = {i, -1, 0, WELD_UNUSED};
  }
  int32_t kept = -1;
  if (largest != smallest) {
    MarkUsed(object, w.records);
    kept = ClassifyVertices(w, smallest, static_cast<float>(V - 1) / (largest - smallest));
  }
  FreeScratch(w.cells.slots);
  if (kept < 0) {  // all keys equal (silent), or out of memory (reported)
    FreeScratch(w.records);
    return 0;
  }
  const int32_t removed = V - kept;
  if (removed == 0) {
    FreeScratch(w.records);
    ShowMessagePopup("  No duplicated vertices");
    return 1;
  }
  CompactVertices(object, w.records, kept);
  ForEachCorner(object, [&w](uint32_t& corner) { corner = static_cast<uint32_t>(w.records[corner].newIndex); });
  FreeScratch(w.records);
  ComputeNormals(object);
  ComputeBounds(object);
  char text[64];
  std::snprintf(text, sizeof text, "Removed %d vertices", removed);
  ShowMessagePopup(text);
  return 1;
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

// Chains of faces by 1 + the sum of their corner words. Returns true when
// an earlier face of f's chain has the same corner set; otherwise f joins
// the chain, unless the overflow area is used up.
bool IsDuplicate(const MeshObject* object, DuplicateEntry* entries, int32_t f, size_t* nextFree, size_t overflowEnd) {
  const FaceCorners& c = object->faceVerts[f];
  size_t index = static_cast<uint32_t>(1u + c[0] + c[1] + c[2] + c[3]);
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
}  // namespace

int RemoveDuplicateFaces(MeshObject* object) {
  const size_t homes = 4 * static_cast<size_t>(object->vertexCount);
  const size_t F = static_cast<size_t>(object->faceCount);
  auto* entries = static_cast<DuplicateEntry*>(AllocScratch(sizeof(DuplicateEntry) * (homes + F)));
  if (!entries) return 0;
  for (size_t i = 0; i < homes + F; ++i) entries[i] = {-1, 0};
  size_t nextFree = homes;
  const size_t overflowEnd = homes + (F > 0 ? F - 1 : 0);
  int removed = 0;
  for (int32_t f = 0; f < object->faceCount; ++f) {
    if (object->faceAttr[f] & (FACE_DELETED | FACE_LINE)) continue;
    if (!IsDuplicate(object, entries, f, &nextFree, overflowEnd)) continue;
    object->faceAttr[f] |= FACE_DELETED;
    --object->polygonCount;
    ++removed;
  }
  FreeScratch(entries);
  if (removed == 0) {
    ShowMessagePopup("    No duplicated faces");
    return 1;
  }
  ComputeNormals(object);
  char text[64];
  std::snprintf(text, sizeof text, "Removed  %d dupfaces", removed);
  ShowMessagePopup(text);
  return 1;
}
