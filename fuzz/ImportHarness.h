// Runs an import reader over bytes in memory, as the fuzz harnesses and the
// reader tests do: once with the input as one block and once in blocks of a
// few bytes, so that every statement, line and value also straddles block
// ends, and once more as one block with four threads, where the readers
// that decode in pieces take their other path. All runs must give the same
// mesh, the mesh must be sound (counts
// within capacities, corners and texture indices in range, finite
// sanitised numbers, terminated names), and every allocation-table block
// must be released again.
#pragma once

#include "app/shell/HeadlessShell.h"
#include "base/ThreadPool.h"
#include "formats/import/ImportSource.h"
#include "formats/import/TextPieces.h"
#include "mesh/AllocTable.h"
#include "mesh/MeshObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

// A reader's core: parses the source into the fresh mesh, 1 on success.
using SourceReader = std::function<int(MeshObject* mesh, ImportSource& source)>;

constexpr size_t HARNESS_SMALL_BLOCK = 7;
// Windows and pieces of a few lines, for the readers that read text in
// pieces: small inputs span several of them.
constexpr TextPieceSizes HARNESS_TEXT_PIECES{96, 12};

inline int OccupiedTableEntries() {
  int n = 0;
  for (int i = 0; i < gAllocTable.highWater; ++i) n += gAllocTable.blocks[i] != nullptr;
  return n;
}

inline bool Terminated(const char* name) { return std::memchr(name, '\0', NAME_SIZE) != nullptr; }

// Whether a face's group or material index names an entry of a table of
// `count` names: entry 0 always, and entry 511 when the count stopped at
// 511, where the 3DS reader puts every later object or material.
inline bool NamesEntry(uint32_t index, int32_t count) {
  return index < static_cast<uint32_t>(std::max(count, 1)) || (count == MAX_GROUPS - 1 && index == MAX_GROUPS - 1);
}

// "" for a sound mesh, else what is wrong with it.
inline std::string MeshProblem(const MeshObject* m) {
  if (m->vertexCount < 0 || m->vertexCount > m->vertexCapacity || m->faceCount < 0 ||
      m->faceCount > m->faceCapacity || m->uvCount < 0 || m->uvCount > m->uvCapacity)
    return "count beyond capacity";
  if (m->polygonCount < 0 || m->polygonCount > m->faceCount) return "polygon count";
  if (m->groupCount < 0 || m->groupCount > MAX_GROUPS || m->materialCount < 0 || m->materialCount > MAX_MATERIALS)
    return "name table count";
  for (int i = 0; i < MAX_GROUPS; ++i)
    if (!Terminated(m->groupNames[i]) || !Terminated(m->materialNames[i]) || !Terminated(m->textureMapNames[i]) ||
        !Terminated(m->opacityMapNames[i]))
      return "unterminated name";
  auto sane = [](float f) { return std::isfinite(f) && std::fabs(f) < 1048576.0f; };
  for (int v = 0; v < m->vertexCount; ++v) {
    const Vec3& p = m->vertices[v].position;
    if (!sane(p.x) || !sane(p.y) || !sane(p.z)) return "vertex " + std::to_string(v) + " not sanitised";
  }
  for (int t = 0; t < m->uvCount; ++t)
    if (!sane(m->uvs[t].u) || !sane(m->uvs[t].v)) return "texture coordinate not sanitised";
  for (int f = 0; f < m->faceCount; ++f) {
    const uint32_t attr = m->faceAttr[f];
    const int corners = CornerCount(m->faceVerts[f]);
    const int least = attr & FACE_LINE ? 2 : 3;
    if (corners < least) return "face " + std::to_string(f) + " has too few corners";
    if (!NamesEntry(FaceMaterial(attr), m->materialCount) || !NamesEntry(FaceGroup(attr), m->groupCount))
      return "face " + std::to_string(f) + " names no entry";
    for (int c = 0; c < 4; ++c) {
      const uint32_t vertex = m->faceVerts[f][c];
      const uint32_t uv = m->faceUv[f][c];
      if (c >= corners && (vertex != NO_CORNER || uv != 0)) return "corner after the last one";
      if (c < corners && vertex >= static_cast<uint32_t>(m->vertexCount))
        return "face " + std::to_string(f) + " corner out of range";
      if (uv >= static_cast<uint32_t>(std::max(m->uvCount, 1))) return "texture index out of range";
    }
  }
  return "";
}

// "" when the two meshes hold the same data, else the first difference.
inline std::string MeshDifference(const MeshObject* a, const MeshObject* b) {
  const int32_t* ca = &a->vertexCount;
  const int32_t* cb = &b->vertexCount;
  if (std::memcmp(ca, cb, 10 * sizeof(int32_t)) != 0) return "counts or capacities";
  auto same = [](const void* x, const void* y, size_t bytes) { return bytes == 0 || std::memcmp(x, y, bytes) == 0; };
  if (!same(a->vertices, b->vertices, a->vertexCount * sizeof(Vertex))) return "vertices";
  if (!same(a->uvs, b->uvs, a->uvCount * sizeof(TexCoord))) return "texture coordinates";
  if (!same(a->faceVerts, b->faceVerts, a->faceCount * sizeof(FaceCorners)) ||
      !same(a->faceUv, b->faceUv, a->faceCount * sizeof(FaceCorners)) ||
      !same(a->faceAttr, b->faceAttr, a->faceCount * sizeof(uint32_t)) ||
      !same(a->facePlane, b->facePlane, a->faceCount * sizeof(FacePlane)))
    return "faces";
  if (!same(a->materials, b->materials, sizeof a->materials)) return "materials";
  if (!same(a->groupNames, b->groupNames, sizeof a->groupNames) ||
      !same(a->materialNames, b->materialNames, sizeof a->materialNames) ||
      !same(a->textureMapNames, b->textureMapNames, sizeof a->textureMapNames) ||
      !same(a->opacityMapNames, b->opacityMapNames, sizeof a->opacityMapNames))
    return "names";
  if (!same(&a->boundsMin, &b->boundsMin, 3 * sizeof(Vec3) + sizeof(float))) return "bounds";
  return "";
}

struct HarnessRun {
  MeshObject* mesh = nullptr;  // the one-block result; the caller frees it
  int result = 0;
  std::string problem;  // "" when both runs agree and the mesh is sound
};

// Reads `data` three times with `read` into meshes made by `make` (a fresh
// "object" by default) and compares them.
inline HarnessRun RunReaderThrice(const SourceReader& read, const uint8_t* data, size_t size,
                                 const std::function<MeshObject*()>& make = [] { return CreateMeshObject("object"); }) {
  HarnessRun run;
  ImportSource whole, small, threaded;
  OpenImportMemory(whole, data, size);
  OpenImportMemory(small, data, size, HARNESS_SMALL_BLOCK);
  OpenImportMemory(threaded, data, size);
  const int threads = ThreadCount();
  SetThreadCount(1);
  run.mesh = make();
  run.result = read(run.mesh, whole);
  const int before = OccupiedTableEntries();
  // Another run of the same bytes: "" when it gives the same, else what differs.
  const auto compare = [&](ImportSource& source, const char* change) -> std::string {
    MeshObject* other = make();
    const int otherResult = read(other, source);
    std::string difference = run.result != otherResult ? "result" : (run.result ? MeshDifference(run.mesh, other) : "");
    FreeMeshObject(other);
    return difference.empty() ? "" : std::string(change) + " changes the " + difference;
  };
  run.problem = compare(small, "block size");
  if (run.problem.empty()) {
    SetThreadCount(4);
    run.problem = compare(threaded, "the thread count");
  }
  SetThreadCount(threads);
  if (run.problem.empty() && run.result) run.problem = MeshProblem(run.mesh);
  if (run.problem.empty() && OccupiedTableEntries() != before) run.problem = "allocation-table blocks left behind";
  return run;
}

// The fuzz harnesses' body: aborts, naming the problem, when the two runs
// disagree or the mesh is unsound.
inline void FuzzReader(const SourceReader& read, const uint8_t* data, size_t size,
                       const std::function<MeshObject*()>& make = [] { return CreateMeshObject("object"); }) {
  Headless().echo = false;
  const HarnessRun run = RunReaderThrice(read, data, size, make);
  if (!run.problem.empty()) {
    std::fprintf(stderr, "import harness: %s\n", run.problem.c_str());
    std::abort();
  }
  FreeMeshObject(run.mesh);
  ResetHeadless();  // the recorded messages would pile up otherwise
}
