// The edge table: for every edge of the mesh's polygons, the faces on either
// side of it and whether they run along it in the same direction. Fix
// Normals reads the whole table; Quad asks it for the face across an edge.
#pragma once

#include "mesh/MeshObject.h"

#include <cstdint>

// Bits of EdgeEntry::vertexAndFlags.
constexpr uint32_t EDGE_VERTEX_MASK = 0x0FFFFFFFu;  // the first vertex as first entered
constexpr uint32_t EDGE_ONE_FACE = 1u << 28;        // only one face so far
constexpr uint32_t EDGE_MANY_FACES = 1u << 29;      // three or more faces share the edge
constexpr uint32_t EDGE_SAME_WAY = 1u << 30;        // the two faces run along it the same way

// Vertex indices must fit in the 28 bits of the stored first vertex.
constexpr int32_t EDGE_MAX_VERTICES = 1 << 28;

struct EdgeEntry {
  uint32_t vertexAndFlags;
  int32_t firstFace;   // -1: the entry is empty
  int32_t secondFace;  // -1: none yet
  int32_t next;        // next entry of the same chain, 0 when none
};

// 4 * vertexCount entries. The edge {a, b} lives in the chain that starts at
// entry a + b + 1; entries from 2 * vertexCount up extend chains.
struct EdgeTable {
  EdgeEntry* entries;  // null: no table
  int32_t entryCount;
};

// Enters every edge of every face record that is neither deleted nor a line
// (hidden ones included). On failure the table has no entries: "Out of
// memory" or "edge table overflow" has been shown.
EdgeTable BuildEdgeTable(const MeshObject* object);
void FreeEdgeTable(EdgeTable* table);

// Records that `face` runs from a to b. Returns the entry of edge {a, b},
// or 0 when the chain needed an overflow entry and none was left
// (*nextFree is the next unused overflow entry).
int32_t EdgeInsert(const EdgeTable& table, uint32_t a, uint32_t b, int32_t face, int32_t* nextFree);

// The entry of edge {a, b}, or 0 when the table does not hold it.
int32_t EdgeFind(const EdgeTable& table, uint32_t a, uint32_t b);

// The other face on edge {a, b}, or -1 when `face` is not recorded on it or
// has no partner there.
int32_t EdgeNeighbour(const EdgeTable& table, uint32_t a, uint32_t b, int32_t face);
