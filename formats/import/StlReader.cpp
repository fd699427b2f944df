#include "formats/import/StlReader.h"

#include "base/Feedback.h"
#include "base/FileNames.h"
#include "base/ThreadPool.h"
#include "formats/import/NumberScan.h"
#include "formats/import/TextPieces.h"
#include "mesh/AllocTable.h"
#include "mesh/DerivedData.h"
#include "mesh/TextureCoordinates.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

namespace {
constexpr int STL_COUNT_END = STL_HEADER_SIZE + 4;
constexpr int PROGRESS_INTERVAL = 10000;
constexpr int TEXT_PROBE_SIZE = 512;
constexpr int32_t MAX_STL_FACETS = INT32_MAX / 2;  // faces and their corners stay within 32 bits
constexpr uint32_t NOT_COLORED = 0;               // no coloured facet has reached the vertex yet
constexpr uint16_t STL_COLOR_VALID = 0x8000;
constexpr int PREFETCH_FACETS = 16;
constexpr uint32_t PREFETCH_CORNERS = 16;

uint32_t LoadU32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }

// Equal positions share one vertex: an open-addressing table keyed by the
// positions' bits, doubled when half full. Each slot holds its key, so that
// a lookup touches one slot and not the vertex array too.
struct IndexSlot {
  uint32_t key[3];
  uint32_t vertex;  // NO_CORNER: empty
};

struct VertexIndex {
  std::vector<IndexSlot> slots;
  uint32_t mask = 0;
};

uint32_t PositionHash(const uint32_t* k) {
  uint64_t h = (k[0] * 0x9E3779B97F4A7C15ull) ^ (k[1] * 0xC2B2AE3D27D4EB4Full) ^ (k[2] * 0x165667B19E3779F9ull);
  return static_cast<uint32_t>(h >> 32);
}

void PlaceIndex(VertexIndex& index, const uint32_t* key, uint32_t vertex) {
  uint32_t s = PositionHash(key) & index.mask;
  while (index.slots[s].vertex != NO_CORNER) s = (s + 1) & index.mask;
  index.slots[s] = {{key[0], key[1], key[2]}, vertex};
}

bool ResizeIndex(VertexIndex& index, const MeshObject* mesh, size_t slots) {
  try {
    index.slots.assign(slots, IndexSlot{{0, 0, 0}, NO_CORNER});
  } catch (const std::bad_alloc&) {
    return false;
  }
  index.mask = static_cast<uint32_t>(slots - 1);
  for (int32_t v = 0; v < mesh->vertexCount; ++v) {
    uint32_t key[3];
    std::memcpy(key, &mesh->vertices[v].position, sizeof key);
    PlaceIndex(index, key, v);
  }
  return true;
}

struct StlReadState {
  ImportSource* source = nullptr;
  MeshObject* mesh = nullptr;
  VertexIndex index;
  std::string* problem = nullptr;
  int sinceProgress = 0;
  const StlPieceSizes* sizes = nullptr;
  bool indexBehind = false;  // vertices shared in pieces are not in `index` yet
};

bool Fail(StlReadState& s, const std::string& reason) {
  if (s.problem) *s.problem = reason;
  return false;
}

// The vertex at position `p` (sanitised already), added when new. NO_CORNER
// when memory ran out.
uint32_t SharedVertex(StlReadState& s, const float* p) {
  MeshObject* mesh = s.mesh;
  VertexIndex& index = s.index;
  uint32_t key[3];
  std::memcpy(key, p, sizeof key);
  uint32_t slot = PositionHash(key) & index.mask;
  for (;; slot = (slot + 1) & index.mask) {
    const IndexSlot& at = index.slots[slot];
    if (at.vertex == NO_CORNER) break;
    if (at.key[0] == key[0] && at.key[1] == key[1] && at.key[2] == key[2]) return at.vertex;
  }
  if (mesh->vertexCount == mesh->vertexCapacity && !GrowVertices(mesh, std::max(mesh->vertexCapacity, 1024)))
    return NO_CORNER;
  const uint32_t v = static_cast<uint32_t>(mesh->vertexCount++);
  mesh->vertices[v] = {{p[0], p[1], p[2]}, NOT_COLORED, {0.0f, 0.0f, 0.0f}};
  index.slots[slot] = {{key[0], key[1], key[2]}, v};
  if (2 * static_cast<size_t>(mesh->vertexCount) > index.slots.size() &&
      !ResizeIndex(index, mesh, 2 * index.slots.size())) {
    ReportOutOfMemory();
    return NO_CORNER;
  }
  return v;
}

void CountForProgress(StlReadState& s) {
  if (++s.sinceProgress < PROGRESS_INTERVAL) return;
  s.sinceProgress = 0;
  ProgressStep(ImportFraction(*s.source));
}

bool RoomForFace(MeshObject* mesh) {
  return mesh->faceCount < mesh->faceCapacity || GrowFaces(mesh, std::max(mesh->faceCapacity, 1024));
}

// A triangle of the corners at `points` (three x y z each, sanitised);
// equal corners stay, the face is then degenerate.
bool AddTriangle(StlReadState& s, const float* points) {
  uint32_t corners[3];
  for (int k = 0; k < 3; ++k)
    if ((corners[k] = SharedVertex(s, points + 3 * k)) == NO_CORNER) return false;
  MeshObject* mesh = s.mesh;
  if (!RoomForFace(mesh)) return false;
  const int32_t f = mesh->faceCount++;
  const uint32_t record[4] = {corners[0], corners[1], corners[2], NO_CORNER};
  std::memcpy(mesh->faceVerts[f], record, sizeof record);
  mesh->faceAttr[f] = 0;
  return true;
}

// 5-bit channels widened to 8 bits, opaque.
uint32_t ColorOfWord(uint16_t word) {
  auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
  return 0xFF000000u | widen((word >> 10) & 31u) << 16 | widen((word >> 5) & 31u) << 8 | widen(word & 31u);
}

void ColorFace(MeshObject* mesh, int32_t f, uint16_t word) {
  const uint32_t color = ColorOfWord(word);
  for (int k = 0; k < 3; ++k) {
    Vertex& v = mesh->vertices[mesh->faceVerts[f][k]];
    if (v.color == NOT_COLORED) v.color = color;
  }
}

uint16_t AttributeWord(const uint8_t* facet) { return static_cast<uint16_t>(facet[48] | facet[49] << 8); }

// The three corners of the facet at `b`, sanitised.
void FacetCorners(const uint8_t* b, float (&points)[9]) {
  std::memcpy(points, b + 12, sizeof points);  // the facet's normal, the first 12 bytes, is not used
  for (int k = 0; k < 3; ++k) SanitizePoint(points + 3 * k, 3);
}

// Grows the vertex array as adding vertices one at a time up to `needed` does.
bool GrowVerticesTo(MeshObject* mesh, int64_t needed) {
  while (mesh->vertexCapacity < needed)
    if (mesh->vertexCapacity == INT32_MAX || !GrowVertices(mesh, std::max(mesh->vertexCapacity, 1024))) return false;
  return true;
}

bool ReadFacetsInTurn(StlReadState& s, uint32_t count) {
  ImportSource& source = *s.source;
  MeshObject* mesh = s.mesh;
  if (!ResizeIndex(s.index, mesh, std::bit_ceil(std::max<size_t>(count, 1024)))) return false;
  uint8_t staging[STL_FACET_SIZE];
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* b = source.next;
    // The table's slots are cache misses: ask for those of a facet further on.
    if (source.end - b >= PREFETCH_FACETS * STL_FACET_SIZE + STL_FACET_SIZE)
      for (int k = 0; k < 3; ++k) {
        uint32_t key[3];
        std::memcpy(key, b + PREFETCH_FACETS * STL_FACET_SIZE + 12 + 12 * k, sizeof key);
        __builtin_prefetch(&s.index.slots[PositionHash(key) & s.index.mask]);
      }
    if (source.end - source.next >= STL_FACET_SIZE) source.next += STL_FACET_SIZE;
    else if (ReadImportBytes(source, staging, STL_FACET_SIZE) == STL_FACET_SIZE) b = staging;
    else return Fail(s, "the file ends inside facet " + std::to_string(i + 1));
    float points[9];
    FacetCorners(b, points);
    if (!AddTriangle(s, points)) return false;
    const uint16_t word = AttributeWord(b);
    if (word & STL_COLOR_VALID) ColorFace(mesh, mesh->faceCount - 1, word);
    CountForProgress(s);
  }
  return true;
}

// With more than one thread the facets are read in windows, each in steps
// side by side that give the vertices in the order first met:
//  - the corners keyed in slices of facets, and listed per partition of
//    their hash within each slice;
//  - each partition owned by one thread, with a table of its own that
//    lasts from window to window: for every corner in file order, the
//    vertex of an equal earlier position, or the first corner in the window
//    with that position;
//  - the first-met corners numbered in file order from the counts per
//    slice, their vertices written, and the others resolved through them;
//    the tables then learn the new vertices' numbers.
constexpr int STL_PARTITIONS = 64;
constexpr uint32_t IN_WINDOW = 0x80000000u;  // with the window's first corner of a position

// A corner as its partition reads it.
struct StlCorner {
  uint32_t key[3];
  uint32_t hash;
  uint32_t corner;  // in the window
};

struct StlPartition {
  VertexIndex index;
  int64_t used = 0;
  std::vector<uint32_t> added;  // the `listed` entries of the window that added a position
};

struct StlWindow {
  const uint8_t* bytes = nullptr;
  int64_t facets = 0;
  int64_t firstCorner = 0;  // in the file
  std::vector<StlCorner> listed;  // each slice's corners, partition after partition
  std::vector<uint32_t> starts;  // per slice, STL_PARTITIONS + 1 offsets into `listed`
  std::vector<uint32_t> found;   // per corner: a vertex, or IN_WINDOW | the first corner
  std::vector<int64_t> added;    // per slice and partition: positions added
  std::vector<int64_t> bases;    // per slice: its first new vertex
  std::vector<char> colored;     // per slice
  std::atomic<bool> failed = false;  // memory ran out in a piece
};

int PartitionOf(uint32_t hash) { return static_cast<int>((uint64_t(hash) * STL_PARTITIONS) >> 32); }

void KeySlice(StlWindow& w, int64_t slice, int64_t begin, int64_t end) {
  uint32_t* starts = &w.starts[slice * (STL_PARTITIONS + 1)];
  uint32_t counts[STL_PARTITIONS] = {};
  bool colored = false;
  // The slice's corners in file order, then listed by partition.
  thread_local std::vector<StlCorner> corners;
  try {
    corners.resize(3 * (end - begin));
  } catch (const std::bad_alloc&) {
    w.failed = true;
    return;
  }
  for (int64_t f = begin; f < end; ++f) {
    const uint8_t* b = w.bytes + f * STL_FACET_SIZE;
    float points[9];
    FacetCorners(b, points);
    for (int k = 0; k < 3; ++k) {
      StlCorner& c = corners[3 * (f - begin) + k];
      std::memcpy(c.key, points + 3 * k, sizeof c.key);
      c.hash = PositionHash(c.key);
      c.corner = static_cast<uint32_t>(3 * f + k);
      ++counts[PartitionOf(c.hash)];
    }
    colored |= (AttributeWord(b) & STL_COLOR_VALID) != 0;
  }
  w.colored[slice] = colored;
  uint32_t at = static_cast<uint32_t>(3 * begin);
  for (int p = 0; p < STL_PARTITIONS; ++p) {
    starts[p] = at;
    at += counts[p];
  }
  starts[STL_PARTITIONS] = at;
  uint32_t next[STL_PARTITIONS];
  std::copy(starts, starts + STL_PARTITIONS, next);
  for (int64_t c = 0; c < 3 * (end - begin); ++c) w.listed[next[PartitionOf(corners[c].hash)]++] = corners[c];
}

// The slot of `key` in the table: where it is, or the empty slot where it goes.
uint32_t FindSlot(const VertexIndex& index, const uint32_t* key, uint32_t hash) {
  for (uint32_t slot = hash & index.mask;; slot = (slot + 1) & index.mask) {
    const IndexSlot& at = index.slots[slot];
    if (at.vertex == NO_CORNER || (at.key[0] == key[0] && at.key[1] == key[1] && at.key[2] == key[2])) return slot;
  }
}

// Doubles the table, placing its entries again.
bool GrowPartition(StlPartition& part) {
  std::vector<IndexSlot> old;
  old.swap(part.index.slots);
  try {
    part.index.slots.assign(2 * old.size(), IndexSlot{{0, 0, 0}, NO_CORNER});
  } catch (const std::bad_alloc&) {
    return false;
  }
  part.index.mask = static_cast<uint32_t>(part.index.slots.size() - 1);
  for (const IndexSlot& at : old)
    if (at.vertex != NO_CORNER) part.index.slots[FindSlot(part.index, at.key, PositionHash(at.key))] = at;
  return true;
}

void MatchPartition(StlWindow& w, StlPartition& part, int p) {
  part.added.clear();
  const int64_t slices = int64_t(w.colored.size());
  try {
    for (int64_t slice = 0; slice < slices; ++slice) {
      const uint32_t* starts = &w.starts[slice * (STL_PARTITIONS + 1)];
      int64_t added = 0;
      for (uint32_t i = starts[p]; i < starts[p + 1]; ++i) {
        // The table's slots are cache misses: ask for those of a corner further on.
        if (i + PREFETCH_CORNERS < starts[p + 1])
          __builtin_prefetch(&part.index.slots[w.listed[i + PREFETCH_CORNERS].hash & part.index.mask]);
        const StlCorner& corner = w.listed[i];
        const uint32_t c = corner.corner;
        IndexSlot& at = part.index.slots[FindSlot(part.index, corner.key, corner.hash)];
        if (at.vertex != NO_CORNER) {
          w.found[c] = at.vertex;
          continue;
        }
        at = {{corner.key[0], corner.key[1], corner.key[2]}, IN_WINDOW | c};
        w.found[c] = IN_WINDOW | c;
        part.added.push_back(i);
        ++added;
        if (2 * ++part.used > int64_t(part.index.slots.size()) && !GrowPartition(part)) throw std::bad_alloc();
      }
      w.added[slice * STL_PARTITIONS + p] = added;
    }
  } catch (const std::bad_alloc&) {
    w.failed = true;
  }
}

// Per slice, the number of its first new vertex, from `vertexCount` on;
// the number after the window's last.
int64_t NumberSlices(StlWindow& w, int64_t vertexCount) {
  for (size_t slice = 0; slice < w.colored.size(); ++slice) {
    const int64_t* added = &w.added[slice * STL_PARTITIONS];
    const int64_t n = std::accumulate(added, added + STL_PARTITIONS, int64_t{0});
    w.bases[slice] = vertexCount;
    vertexCount += n;
  }
  return vertexCount;
}

// The slice's faces: the new vertices and the corners on earlier windows'
// vertices; the corners on a new vertex of another corner wait for it.
void WriteSlice(const StlWindow& w, MeshObject* mesh, int64_t slice, int64_t begin, int64_t end) {
  const int64_t firstFace = w.firstCorner / 3;
  uint32_t v = static_cast<uint32_t>(w.bases[slice]);
  for (int64_t f = begin; f < end; ++f) {
    uint32_t* face = mesh->faceVerts[firstFace + f];
    for (int k = 0; k < 3; ++k) {
      const uint32_t c = static_cast<uint32_t>(3 * f + k), found = w.found[c];
      if (found == (IN_WINDOW | c)) {
        float points[9];
        FacetCorners(w.bytes + f * STL_FACET_SIZE, points);
        const float* p = points + 3 * k;
        mesh->vertices[v] = {{p[0], p[1], p[2]}, NOT_COLORED, {0.0f, 0.0f, 0.0f}};
        face[k] = v++;
      } else if (!(found & IN_WINDOW)) {
        face[k] = found;
      }
    }
    face[3] = NO_CORNER;
    mesh->faceAttr[firstFace + f] = 0;
  }
}

void ResolveSlice(const StlWindow& w, MeshObject* mesh, int64_t begin, int64_t end) {
  FaceCorners* faces = mesh->faceVerts + w.firstCorner / 3;
  for (int64_t c = 3 * begin; c < 3 * end; ++c) {
    const uint32_t found = w.found[c];
    if (!(found & IN_WINDOW) || found == (IN_WINDOW | c)) continue;
    const uint32_t first = found & ~IN_WINDOW;
    faces[c / 3][c % 3] = faces[first / 3][first % 3];
  }
}

// The positions the window added: their vertices in the table.
void LearnPartition(const StlWindow& w, StlPartition& part, const MeshObject* mesh) {
  const FaceCorners* faces = mesh->faceVerts + w.firstCorner / 3;
  for (const uint32_t i : part.added) {
    const StlCorner& corner = w.listed[i];
    part.index.slots[FindSlot(part.index, corner.key, corner.hash)].vertex = faces[corner.corner / 3][corner.corner % 3];
  }
}

bool SizeWindow(StlWindow& w, int64_t facets, int64_t slices) {
  try {
    w.listed.resize(3 * facets);
    w.found.resize(3 * facets);
    w.starts.resize(slices * (STL_PARTITIONS + 1));
    w.added.resize(slices * STL_PARTITIONS);
    w.colored.resize(slices);
    w.bases.resize(slices);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Appends `facets` binary facets at `bytes` to the mesh, which has room
// for their faces, their corners shared side by side. False when memory ran
// out.
bool ShareFacets(StlWindow& w, std::vector<StlPartition>& parts, MeshObject* mesh, const uint8_t* bytes,
                 int64_t facets, int64_t grain) {
  if (!SizeWindow(w, facets, PieceCount(facets, grain))) return false;
  w.bytes = bytes;
  w.facets = facets;
  w.firstCorner = 3 * int64_t(mesh->faceCount);
  ParallelFor(facets, grain, [&](int64_t slice, int64_t begin, int64_t end) { KeySlice(w, slice, begin, end); });
  if (w.failed) return false;
  ParallelFor(STL_PARTITIONS, 1, [&](int64_t p, int64_t, int64_t) { MatchPartition(w, parts[p], int(p)); });
  if (w.failed) return false;
  const int64_t vertices = NumberSlices(w, mesh->vertexCount);
  if (!GrowVerticesTo(mesh, vertices)) return false;
  ParallelFor(facets, grain, [&](int64_t slice, int64_t begin, int64_t end) { WriteSlice(w, mesh, slice, begin, end); });
  ParallelFor(facets, grain, [&](int64_t, int64_t begin, int64_t end) { ResolveSlice(w, mesh, begin, end); });
  ParallelFor(STL_PARTITIONS, 1, [&](int64_t p, int64_t, int64_t) { LearnPartition(w, parts[p], mesh); });
  mesh->vertexCount = static_cast<int32_t>(vertices);
  mesh->faceCount += static_cast<int32_t>(facets);
  if (std::find(w.colored.begin(), w.colored.end(), 1) != w.colored.end())
    for (int64_t f = 0; f < facets; ++f) {
      const uint16_t word = AttributeWord(w.bytes + f * STL_FACET_SIZE);
      if (word & STL_COLOR_VALID) ColorFace(mesh, static_cast<int32_t>(w.firstCorner / 3 + f), word);
    }
  return true;
}

// One window of `facets` facets at the source's position. False when it is
// to be read in turn.
bool ReadWindow(StlReadState& s, StlWindow& w, std::vector<StlPartition>& parts, int64_t facets,
                const StlPieceSizes& sizes) {
  ImportSource& source = *s.source;
  const size_t bytes = size_t(facets) * STL_FACET_SIZE;
  if (WidenImportBlock(source, bytes) < bytes ||
      !ShareFacets(w, parts, s.mesh, source.next, facets, std::max<int64_t>(sizes.slice, 1)))
    return false;
  source.next += bytes;
  ProgressStep(ImportFraction(source));
  return true;
}

// The partitions' tables, each of `slots` slots.
bool MakePartitions(std::vector<StlPartition>& parts, size_t slots) {
  try {
    parts.resize(STL_PARTITIONS);
    for (StlPartition& part : parts) {
      part.index.slots.assign(slots, IndexSlot{{0, 0, 0}, NO_CORNER});
      part.index.mask = static_cast<uint32_t>(slots - 1);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool ReadFacetsInPieces(StlReadState& s, uint32_t count, const StlPieceSizes& sizes) {
  std::vector<StlPartition> parts;
  StlWindow w;
  // Room for about half as many vertices as facets below half full, as in turn.
  if (!MakePartitions(parts, std::bit_ceil(std::max<size_t>(count / STL_PARTITIONS, 64)))) return false;
  const int64_t window = std::max<int64_t>(sizes.window, 1);
  for (int64_t done = 0; done < count;) {
    const int64_t facets = std::min<int64_t>(count - done, window);
    if (!ReadWindow(s, w, parts, facets, sizes)) return false;
    done += facets;
  }
  return true;
}

// The facets read in pieces with more than one thread, else, or when the
// pieces do not take them, in turn.
bool ReadBinaryFacets(StlReadState& s, uint32_t count, const StlPieceSizes& sizes) {
  MeshObject* mesh = s.mesh;
  // A closed mesh has about half as many vertices as facets: room for that
  // at once.
  if (!GrowFaces(mesh, static_cast<int32_t>(std::max<uint32_t>(count, 1))) ||
      !GrowVertices(mesh, static_cast<int32_t>(count / 2 + 1024)))
    return false;
  if (ThreadCount() > 1 && ThreadCount() >= sizes.fewestThreads && count > sizes.slice) {
    const int64_t start = ImportPosition(*s.source);
    if (ReadFacetsInPieces(s, count, sizes)) return true;
    mesh->vertexCount = mesh->faceCount = 0;
    if (!ReturnToPosition(*s.source, start)) return Fail(s, "the file cannot be read from its start again");
  }
  return ReadFacetsInTurn(s, count);
}

bool ReadBinaryStl(StlReadState& s, const uint8_t* head) {
  const uint32_t count = LoadU32(head + STL_HEADER_SIZE);
  const int64_t room = (s.source->size - STL_COUNT_END) / STL_FACET_SIZE;
  if (count > room)
    return Fail(s, "the header names " + std::to_string(count) + " facets but the file holds " +
                       std::to_string(room));
  if (count > MAX_STL_FACETS) return Fail(s, "too many facets (" + std::to_string(count) + ")");
  return ReadBinaryFacets(s, count, *s.sizes);
}

// ASCII: one keyword per line, letter case ignored.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The word at `p` (after white space) when it is `keyword` in any case;
// then `p` moves past it.
bool TakeKeyword(const char*& p, const char* keyword) {
  const char* q = p;
  while (IsSpace(*q)) ++q;
  const size_t n = std::strlen(keyword);
  for (size_t k = 0; k < n; ++k)
    if ((q[k] | 0x20) != keyword[k]) return false;
  if (q[n] && !IsSpace(q[n])) return false;
  p = q + n;
  return true;
}

// What an ASCII line is: `passing` for outer loop, endloop and blank lines,
// `other` for anything that is no STL keyword.
enum class AsciiLine { vertex, facet, endfacet, solid, endsolid, passing, other };

// The kind of the NUL-terminated `line`; `rest` is after the keyword.
AsciiLine KindOfLine(const char* line, const char*& rest) {
  rest = line;
  if (TakeKeyword(rest, "vertex")) return AsciiLine::vertex;
  if (TakeKeyword(rest, "facet")) return AsciiLine::facet;
  if (TakeKeyword(rest, "endfacet")) return AsciiLine::endfacet;
  if (TakeKeyword(rest, "solid")) return AsciiLine::solid;
  if (TakeKeyword(rest, "endsolid")) return AsciiLine::endsolid;
  if (TakeKeyword(rest, "outer") || TakeKeyword(rest, "endloop")) return AsciiLine::passing;
  while (IsSpace(*rest)) ++rest;
  return *rest ? AsciiLine::other : AsciiLine::passing;
}

struct AsciiFacet {
  std::vector<float> points;  // x y z of each corner of the current loop
  bool open = false;
};

// The index grows with the vertices one at a time; after facets shared in
// pieces it is built again before the next facet read in turn.
bool CatchUpIndex(StlReadState& s) {
  if (!s.indexBehind) return true;
  s.indexBehind = false;
  if (ResizeIndex(s.index, s.mesh, std::bit_ceil(std::max<size_t>(2 * size_t(s.mesh->vertexCount), 1024)))) return true;
  ReportOutOfMemory();
  return false;
}

// The triangles of a loop of `corners` corners at `points`: a loop of more
// than three is taken as a fan round its first.
template <class AddTriangleFn>
void FanTriangles(const float* points, size_t corners, AddTriangleFn&& add) {
  for (size_t k = 2; k < corners; ++k) {
    float triangle[9];
    std::memcpy(triangle, points, 3 * sizeof(float));
    std::memcpy(triangle + 3, points + 3 * (k - 1), 6 * sizeof(float));
    add(triangle);
  }
}

bool CloseFacet(StlReadState& s, AsciiFacet& facet, int64_t line) {
  const size_t corners = facet.points.size() / 3;
  if (corners < 3)
    return Fail(s, "the facet ending at line " + std::to_string(line) + " has " + std::to_string(corners) +
                       " corners");
  if (!CatchUpIndex(s)) return false;
  bool added = true;
  FanTriangles(facet.points.data(), corners, [&](const float* t) { added = added && AddTriangle(s, t); });
  if (!added) return false;
  facet.points.clear();
  facet.open = false;
  CountForProgress(s);
  return true;
}

// With more than one thread the facets after a point between facets are
// read in windows of whole lines cut into pieces, each piece's facets
// parsed side by side into binary facet records of its own, then shared in
// file order as binary facets are. A piece after the first starts at its
// first facet line; the piece before reads on past its end to close its
// last facet and the lines that only pass, and stops before the next facet
// line. Anything else (endsolid, a solid, a stray word, a line too long, a
// facet that is not three or more plain vertices) stops the pieces there:
// reading in turn goes on from that line and gives its messages.
enum class PieceEnd {
  facetLine,  // before a facet line past the piece, or at the window's end
  windowEnd,  // the window ends inside a facet
  unusual,    // before a line the pieces leave to reading in turn
};

struct AsciiPiece {
  TextPiece text;
  const uint8_t* from = nullptr;  // where its reading began; null when no facet line starts in it
  const uint8_t* stop = nullptr;  // the first line it did not read
  PieceEnd end = PieceEnd::facetLine;
  int64_t lines = 0;             // from `from` to `stop`
  std::vector<uint8_t> records;  // STL_FACET_SIZE bytes per triangle, normal and attribute word 0
  std::vector<float> points;     // of the current loop
};


// The line at `p`, before `end`, copied into `line` as ReadImportLine gives
// it, and its kind; `next` is the start of the following line. A line
// longer than that takes is `other`.
AsciiLine NextLine(const uint8_t* p, const uint8_t* end, char (&line)[STL_LINE_SIZE], const char*& rest,
                   const uint8_t*& next) {
  const size_t left = size_t(end - p), most = STL_LINE_SIZE - 1;
  const void* hit = std::memchr(p, '\n', std::min(left, most));
  next = hit ? static_cast<const uint8_t*>(hit) + 1 : end;
  // The input serves a line end after a last line without one.
  if (!hit && left + 1 > most) {
    const void* after = std::memchr(p, '\n', left);
    next = after ? static_cast<const uint8_t*>(after) + 1 : end;
    return AsciiLine::other;
  }
  const size_t n = size_t(next - p);
  std::memcpy(line, p, n);
  line[n] = '\0';
  return KindOfLine(line, rest);
}

void AddRecord(AsciiPiece& piece, const float* triangle) {
  uint8_t record[STL_FACET_SIZE] = {};
  std::memcpy(record + 12, triangle, 9 * sizeof(float));
  piece.records.insert(piece.records.end(), record, record + STL_FACET_SIZE);
}

// The facet whose facet line starts at `p`, read up to `end`; the start of
// the line after its endfacet, or null with `why` when it is left to
// another window or to reading in turn.
const uint8_t* ReadPieceFacet(AsciiPiece& piece, const uint8_t* p, const uint8_t* end, int64_t& lines, PieceEnd& why) {
  char line[STL_LINE_SIZE];
  const char* rest = nullptr;
  const uint8_t* next = nullptr;
  NextLine(p, end, line, rest, next);
  piece.points.clear();
  for (p = next, lines = 1; p != end; p = next, ++lines) {
    const AsciiLine kind = NextLine(p, end, line, rest, next);
    if (kind == AsciiLine::passing) continue;
    if (kind == AsciiLine::vertex) {
      float xyz[3];
      if (ScanFloats(rest, xyz, 3) != 3) break;
      SanitizePoint(xyz, 3);
      piece.points.insert(piece.points.end(), xyz, xyz + 3);
      continue;
    }
    const size_t corners = piece.points.size() / 3;
    if (kind != AsciiLine::endfacet || corners < 3) break;
    FanTriangles(piece.points.data(), corners, [&](const float* t) { AddRecord(piece, t); });
    ++lines;
    return next;
  }
  why = p == end ? PieceEnd::windowEnd : PieceEnd::unusual;
  return nullptr;
}

// Reads the piece's facets, and those of the piece before it from the
// first of its facets that started before it ends (`first`: the window's
// first piece, which starts between facets), up to the window's `end`.
void ReadAsciiPiece(AsciiPiece& piece, bool first, const uint8_t* end) {
  const uint8_t* p = piece.text.begin;
  const uint8_t* const pieceEnd = p + piece.text.size;
  char line[STL_LINE_SIZE];
  const char* rest = nullptr;
  const uint8_t* next = nullptr;
  piece.records.clear();
  piece.lines = 0;
  piece.from = nullptr;
  for (; !first && p != pieceEnd; p = next)
    if (NextLine(p, end, line, rest, next) == AsciiLine::facet) break;
  if (p == pieceEnd && !first) return;
  piece.from = p;
  piece.end = PieceEnd::facetLine;
  try {
    for (; p != end; p = next) {
      const AsciiLine kind = NextLine(p, end, line, rest, next);
      if (kind == AsciiLine::passing) {
        ++piece.lines;
        continue;
      }
      if (kind != AsciiLine::facet) {
        piece.end = PieceEnd::unusual;
        break;
      }
      if (p >= pieceEnd) break;
      int64_t lines = 0;
      if (!(next = ReadPieceFacet(piece, p, end, lines, piece.end))) break;
      piece.lines += lines;
    }
  } catch (const std::bad_alloc&) {
    piece.end = PieceEnd::unusual;
  }
  piece.stop = p;
}

struct AsciiPieces {
  std::vector<TextPiece> cut;
  std::vector<AsciiPiece> pieces;
  std::vector<StlPartition> parts;  // when shared side by side
  StlWindow window;
  std::vector<uint8_t> records;  // the window's, joined
};

// The window's pieces taken in file order, up to the first that does not
// start where the one before stopped: their number, with `cursor` where
// the last stopped and `more` telling whether the next window follows on.
size_t TakePieces(const std::vector<AsciiPiece>& pieces, const uint8_t*& cursor, bool& more) {
  more = true;
  size_t used = 0;
  for (; used < pieces.size(); ++used) {
    const AsciiPiece& piece = pieces[used];
    if (!piece.from) {
      if (cursor < piece.text.begin + piece.text.size) break;
      continue;
    }
    if (piece.from != cursor) break;
    cursor = piece.stop;
    if (piece.end != PieceEnd::facetLine) {
      more = piece.end == PieceEnd::windowEnd;
      return used + 1;
    }
  }
  more = used == pieces.size();
  return used;
}

// Grows the face array as adding faces one at a time up to `needed` does.
bool GrowFacesTo(MeshObject* mesh, int64_t needed) {
  while (mesh->faceCapacity < needed)
    if (mesh->faceCapacity == INT32_MAX || !GrowFaces(mesh, std::max(mesh->faceCapacity, 1024))) return false;
  return true;
}

// The triangles of the first `used` pieces added to the mesh in file order,
// their corners shared side by side (which pays from two threads on, as
// the parsing leaves little else to do in turn).
bool AddPieceTriangles(StlReadState& s, AsciiPieces& a, size_t used) {
  MeshObject* mesh = s.mesh;
  std::vector<size_t> starts(used + 1, 0);
  for (size_t k = 0; k < used; ++k) starts[k + 1] = starts[k] + a.pieces[k].records.size();
  const int64_t facets = int64_t(starts[used] / STL_FACET_SIZE);
  if (facets == 0) return true;
  if (a.parts.empty() && !MakePartitions(a.parts, 1024)) return false;
  try {
    a.records.resize(starts[used]);
  } catch (const std::bad_alloc&) {
    return false;
  }
  ParallelFor(int64_t(used), 1, [&](int64_t k, int64_t, int64_t) {
    const std::vector<uint8_t>& records = a.pieces[k].records;
    if (!records.empty()) std::memcpy(a.records.data() + starts[k], records.data(), records.size());
  });
  s.indexBehind = true;
  return GrowFacesTo(mesh, int64_t(mesh->faceCount) + facets) &&
         ShareFacets(a.window, a.parts, mesh, a.records.data(), facets, std::max<int64_t>(s.sizes->slice, 1));
}

// Reads the facets from the source's position, which is between facets,
// in pieces for as long as they are plain; `number` counts the lines. False
// when memory ran out.
bool ReadAsciiInPieces(StlReadState& s, int64_t& number) {
  ImportSource& source = *s.source;
  const LineEnds ends{'\n', '\n'};
  AsciiPieces a;
  for (bool more = true; more;) {
    const size_t size = WholeLinesWindow(source, s.sizes->text.window, ends);
    if (size == 0) return true;
    if (!CutTextPieces(a.cut, source.next, size, s.sizes->text.piece, ends)) return false;
    try {
      a.pieces.resize(a.cut.size());
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (size_t k = 0; k < a.cut.size(); ++k) a.pieces[k].text = a.cut[k];
    const uint8_t* end = source.next + size;
    ParallelFor(int64_t(a.pieces.size()), 1,
                [&](int64_t k, int64_t, int64_t) { ReadAsciiPiece(a.pieces[k], k == 0, end); });
    const uint8_t* cursor = source.next;
    const size_t used = TakePieces(a.pieces, cursor, more);
    if (!AddPieceTriangles(s, a, used)) return false;
    for (size_t k = 0; k < used; ++k) number += a.pieces[k].lines;
    more = more && cursor != source.next;
    source.next = cursor;
    ProgressStep(ImportFraction(source));
  }
  return true;
}

enum class AsciiRead { read, failed, outOfPieces };

// `inPieces`: the facets after the first point between facets are read in
// pieces.
AsciiRead ReadAsciiLines(StlReadState& s, bool inPieces) {
  char line[STL_LINE_SIZE];
  AsciiFacet facet;
  int64_t number = 0;
  bool solid = false;
  const auto fail = [](bool ok) { return ok ? AsciiRead::read : AsciiRead::failed; };
  while (ReadImportLine(*s.source, line, sizeof line) >= 0) {
    ++number;
    const char* p = nullptr;
    auto wrong = [&](const char* what) { return fail(Fail(s, "line " + std::to_string(number) + ": " + what)); };
    switch (KindOfLine(line, p)) {
      case AsciiLine::vertex: {
        if (!facet.open) return wrong("a vertex outside a facet");
        float xyz[3];
        if (ScanFloats(p, xyz, 3) != 3) return wrong("a vertex needs three numbers");
        SanitizePoint(xyz, 3);
        facet.points.insert(facet.points.end(), xyz, xyz + 3);
        break;
      }
      case AsciiLine::facet:
        if (facet.open || !solid) return wrong("a facet inside a facet or outside a solid");
        facet.open = true;
        break;
      case AsciiLine::endfacet:
        if (!facet.open) return wrong("endfacet without a facet");
        if (!CloseFacet(s, facet, number)) return AsciiRead::failed;
        break;
      case AsciiLine::solid:
        if (solid) return wrong("a solid inside a solid");
        solid = true;
        break;
      case AsciiLine::endsolid:
        if (facet.open) return wrong("endsolid inside a facet");
        solid = false;
        break;
      case AsciiLine::other: return wrong("not an STL keyword");
      case AsciiLine::passing: break;
    }
    if (inPieces && solid && !facet.open) {
      inPieces = false;
      if (!ReadAsciiInPieces(s, number)) return AsciiRead::outOfPieces;
    }
  }
  if (facet.open) return fail(Fail(s, "the file ends inside a facet"));
  return AsciiRead::read;
}

// In pieces with more than one thread when the text is long enough, and
// again from the start in turn when memory ran out on the way.
bool ReadAsciiStl(StlReadState& s) {
  ImportSource& source = *s.source;
  if (ThreadCount() > 1 && source.size > int64_t(s.sizes->text.piece)) {
    const AsciiRead read = ReadAsciiLines(s, true);
    if (read != AsciiRead::outOfPieces) return read == AsciiRead::read;
    s.mesh->vertexCount = s.mesh->faceCount = 0;
    s.indexBehind = false;
    if (!RewindImportSource(source)) return Fail(s, "the file cannot be read from its start again");
    if (!ResizeIndex(s.index, s.mesh, 1024)) return ReportOutOfMemory();
  }
  return ReadAsciiLines(s, false) == AsciiRead::read;
}

// The 84 bytes that decide the kind, then back to the start.
bool ReadHead(ImportSource& source, uint8_t* head, size_t* got) {
  *got = ReadImportBytes(source, head, TEXT_PROBE_SIZE);
  return RewindImportSource(source);
}
}  // namespace

bool IsBinaryStl(const uint8_t* head, size_t headSize, int64_t size) {
  if (headSize >= STL_COUNT_END && STL_COUNT_END + int64_t{STL_FACET_SIZE} * LoadU32(head + STL_HEADER_SIZE) == size)
    return true;
  size_t k = 0;
  while (k < headSize && IsSpace(static_cast<char>(head[k]))) ++k;
  if (headSize - k < 5) return true;
  for (int c = 0; c < 5; ++c)
    if ((head[k + c] | 0x20) != "solid"[c]) return true;
  for (size_t i = k; i < headSize; ++i)
    if ((head[i] < 32 && !IsSpace(static_cast<char>(head[i]))) || head[i] == 127) return true;
  return false;
}

int ReadStlSource(MeshObject* mesh, ImportSource& source, std::string* problem, const StlPieceSizes& sizes) {
  StlReadState s;
  s.sizes = &sizes;
  s.source = &source;
  s.mesh = mesh;
  s.problem = problem;
  uint8_t head[TEXT_PROBE_SIZE];
  size_t got = 0;
  if (!ReadHead(source, head, &got)) return Fail(s, "the file cannot be read from its start again");
  const bool binary = IsBinaryStl(head, got, source.size);
  if (binary && got < STL_COUNT_END) return Fail(s, "too short for an STL file");
  if (!ResizeIndex(s.index, mesh, 1024)) return ReportOutOfMemory();
  if (binary && !SkipImportBytes(source, STL_COUNT_END)) return Fail(s, "too short for an STL file");
  if (!(binary ? ReadBinaryStl(s, head) : ReadAsciiStl(s))) return 0;
  if (mesh->faceCount == 0) return Fail(s, "the file holds no facets");
  for (int32_t v = 0; v < mesh->vertexCount; ++v)
    if (mesh->vertices[v].color == NOT_COLORED) mesh->vertices[v].color = 0xFFFFFFFFu;
  mesh->polygonCount = mesh->faceCount;
  mesh->lineCount = 0;
  ComputeNormals(mesh);
  ComputeBounds(mesh);
  return ResetTextureCoordinates(mesh);
}

int ReadStlFile(MeshObject* mesh, const std::string& path, const char* progressCaption) {
  std::string problem;
  const int ok = ReadNonEmptyImportFile(path, progressCaption,
                                        [&](ImportSource& source) { return ReadStlSource(mesh, source, &problem); });
  // A file that cannot be opened has had its message (ok < 0).
  if (ok == 0 && !problem.empty())
    ShowMessageBox(OWNER_NONE, ("Cannot read " + NamePart(path) + ": " + problem).c_str(), "Error", ICON_NONE);
  return ok > 0;
}
