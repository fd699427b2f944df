#include "tools/FixNormals.h"

#include "base/Feedback.h"
#include "base/ThreadPool.h"
#include "mesh/AllocTable.h"
#include "mesh/DerivedData.h"
#include "tools/EdgeTable.h"

#include <algorithm>
#include <atomic>

namespace {
constexpr uint32_t LINK_VISITED = 1;
constexpr uint32_t LINK_QUEUED = 2;
constexpr uint32_t LINK_TURN = 4;  // is turned over after the flood
// Per slot k: bit SAME_WAY_SHIFT + k says the neighbour runs along the shared
// edge the same way, as the faces stand before any is turned.
constexpr int SAME_WAY_SHIFT = 4;

// Up to four neighbours across edges used by exactly two faces.
struct FaceLinks {
  int32_t neighbour[4];  // -1: empty
  uint32_t flags;
};

// The first empty slot among 0 to 2, else slot 3. A face fills at most one
// slot per edge it has, so no slot is ever written twice.
int TakeSlot(const FaceLinks& links) {
  for (int k = 0; k < 3; ++k)
    if (links.neighbour[k] == -1) return k;
  return 3;
}

void SetSlot(FaceLinks& l, int slot, int32_t face, bool sameWay) {
  l.neighbour[slot] = face;
  if (sameWay) l.flags |= 1u << (SAME_WAY_SHIFT + slot);
}

// Face `a`'s side of the link to b; called for a, then b.
void LinkOneSide(FaceLinks* links, int32_t a, int32_t b, bool sameWay) {
  SetSlot(links[a], TakeSlot(links[a]), b, sameWay);
}

void Link(FaceLinks* links, int32_t a, int32_t b, bool sameWay) {
  LinkOneSide(links, a, b, sameWay);
  LinkOneSide(links, b, a, sameWay);
}

bool SameWay(const FaceLinks& l, int slot) { return (l.flags >> (SAME_WAY_SHIFT + slot)) & 1u; }

// Drops edges of three or more faces and counts the disagreeing ones.
int64_t CountDisagreements(EdgeEntry* entries, int64_t begin, int64_t end) {
  int64_t count = 0;
  for (int64_t i = begin; i < end; ++i) {
    EdgeEntry& e = entries[i];
    if (e.firstFace == -1) continue;
    if (e.vertexAndFlags & EDGE_MANY_FACES) e.firstFace = -1;
    else if (e.vertexAndFlags & EDGE_SAME_WAY) ++count;
  }
  return count;
}

constexpr int64_t kEntryGrain = 1 << 18;
constexpr int64_t kFaceGrain = 1 << 16;

int64_t CountDisagreements(EdgeTable& table) {
  if (ThreadCount() <= 1) return CountDisagreements(table.entries, 0, table.entryCount);
  std::atomic<int64_t> count{0};
  ParallelFor(table.entryCount, kEntryGrain, [&](int64_t, int64_t begin, int64_t end) {
    count.fetch_add(CountDisagreements(table.entries, begin, end), std::memory_order_relaxed);
  });
  return count.load();
}

bool LinksAcross(const EdgeEntry& e) { return e.firstFace != -1 && e.secondFace != -1; }

// One thread: the table's entries in order, each linking both its faces.
void LinkInTurn(const EdgeTable& table, FaceLinks* links) {
  for (int32_t i = 0; i < table.entryCount; ++i) {
    const EdgeEntry& e = table.entries[i];
    if (LinksAcross(e)) Link(links, e.firstFace, e.secondFace, (e.vertexAndFlags & EDGE_SAME_WAY) != 0);
  }
}

// A face's slots fill in the order of its edges' entries in the table, so
// each face can take its own: its edges' entries, sorted and without
// repeats, linked as one thread links them.
void LinkFaces(const MeshObject* object, const EdgeTable& table, FaceLinks* links, int64_t begin, int64_t end) {
  for (int64_t f = begin; f < end; ++f) {
    if (object->faceAttr[f] & (FACE_DELETED | FACE_LINE)) continue;
    const FaceCorners& c = object->faceVerts[f];
    const int n = c[3] == NO_CORNER ? 3 : 4;
    int32_t found[4];
    int count = 0;
    for (int k = 0; k < n; ++k) {
      const int32_t index = EdgeFind(table, c[k], c[(k + 1) % n]);
      if (!LinksAcross(table.entries[index]) || std::find(found, found + count, index) != found + count) continue;
      int at = count++;
      for (; at > 0 && found[at - 1] > index; --at) found[at] = found[at - 1];
      found[at] = index;
    }
    const int32_t face = static_cast<int32_t>(f);
    for (int i = 0; i < count; ++i) {
      const EdgeEntry& e = table.entries[found[i]];
      const bool sameWay = (e.vertexAndFlags & EDGE_SAME_WAY) != 0;
      if (e.firstFace == face) LinkOneSide(links, face, e.secondFace, sameWay);
      if (e.secondFace == face) LinkOneSide(links, face, e.firstFace, sameWay);
    }
  }
}

FaceLinks* BuildLinks(const MeshObject* object, const EdgeTable& table) {
  const int32_t F = object->faceCount;
  auto* links = static_cast<FaceLinks*>(AllocScratch(sizeof(FaceLinks) * static_cast<size_t>(F)));
  if (!links) return nullptr;
  const auto clear = [links](int64_t begin, int64_t end) {
    for (int64_t f = begin; f < end; ++f) links[f] = {{-1, -1, -1, -1}, 0};
  };
  if (ThreadCount() <= 1) {
    clear(0, F);
    LinkInTurn(table, links);
    return links;
  }
  ParallelFor(F, kFaceGrain, [&](int64_t, int64_t begin, int64_t end) {
    clear(begin, end);
    LinkFaces(object, table, links, begin, end);
  });
  return links;
}

// Depth first from `seed`, which keeps its orientation; every face reached
// through two-face edges is marked to be brought into line with the face it
// came from. A link's direction changes when either face is turned, and a
// face is reached before it is turned, so the face it came from decides.
void Orient(FaceLinks* links, int32_t* stack, int32_t faceCount, int32_t seed) {
  int32_t top = 0;
  stack[top++] = seed;
  while (top > 0) {
    const int32_t c = stack[--top];
    FaceLinks& l = links[c];
    l.flags |= LINK_VISITED;
    const bool turned = (l.flags & LINK_TURN) != 0;
    for (int k = 0; k < 4 && l.neighbour[k] != -1; ++k) {
      FaceLinks& n = links[l.neighbour[k]];
      if (n.flags & (LINK_VISITED | LINK_QUEUED)) continue;
      n.flags |= LINK_QUEUED | (SameWay(l, k) != turned ? LINK_TURN : 0u);
      if (top <= faceCount) stack[top++] = l.neighbour[k];
    }
  }
}

void TurnMarkedFaces(MeshObject* object, const FaceLinks* links) {
  const auto turn = [object, links](int64_t begin, int64_t end) {
    for (int64_t f = begin; f < end; ++f)
      if (links[f].flags & LINK_TURN) InvertFace(object->faceVerts[f], object->faceUv[f]);
  };
  if (ThreadCount() <= 1) turn(0, object->faceCount);
  else ParallelFor(object->faceCount, kFaceGrain, [&](int64_t, int64_t begin, int64_t end) { turn(begin, end); });
}
}  // namespace

ToolResult FixNormals(MeshObject* object) {
  EdgeTable table = BuildEdgeTable(object);
  if (!table.entries) return TOOL_FAILED;
  if (CountDisagreements(table) == 0) {
    FreeEdgeTable(&table);
    ShowMessagePopup("Normals ok, nothing to do");
    return TOOL_NOTHING_TO_DO;
  }
  const int32_t F = object->faceCount;
  FaceLinks* links = BuildLinks(object, table);
  FreeEdgeTable(&table);
  if (!links) return TOOL_FAILED;
  auto* stack = static_cast<int32_t*>(AllocScratch(sizeof(int32_t) * (static_cast<size_t>(F) + 1)));
  if (!stack) {
    FreeScratch(links);
    return TOOL_FAILED;
  }
  for (int32_t f = 0; f < F; ++f)
    if (links[f].neighbour[0] != -1 && !(links[f].flags & LINK_VISITED)) Orient(links, stack, F, f);
  FreeScratch(stack);
  TurnMarkedFaces(object, links);
  FreeScratch(links);
  ComputeNormals(object);
  ShowMessagePopup("    Normals fixed");
  return TOOL_CHANGED;
}
