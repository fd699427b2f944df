// Every mesh tool on the benchmark torus and on a flat grid in the plane
// z = 0, each at three sizes so that the growth shows when the mesh
// doubles. The torus is the grid of bench/gen_inputs.py (1000 x
// 500 cells, radii 1 and 0.35, two triangles (v00, v10, v11), (v00, v11,
// v01) or one quad per cell), built here in memory. On the flat grid every
// diagonal x - y = c shares one weld key.
//
// ms_per_Mtri is the time of the tool call alone per million triangles of
// the surface (a quad counts as two); the copy of the mesh that each run
// works on is not timed.
#include "app/shell/HeadlessShell.h"
#include "base/ThreadPool.h"
#include "bench/BenchSurfaces.h"
#include "mesh/DerivedData.h"
#include "mesh/MeshObject.h"
#include "mesh/TextureCoordinates.h"
#include "tools/ToolTable.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
MeshObject* Clone(const MeshObject* master, bool freshUv) {
  MeshObject* m = CreateMeshObject("copy");
  if (!m || !GrowVertices(m, master->vertexCapacity) || !GrowUvs(m, master->uvCapacity) ||
      !GrowFaces(m, master->faceCapacity))
    std::abort();
  std::memcpy(m->vertices, master->vertices, sizeof(Vertex) * master->vertexCount);
  std::memcpy(m->uvs, master->uvs, sizeof(TexCoord) * master->uvCount);
  std::memcpy(m->faceVerts, master->faceVerts, sizeof(FaceCorners) * master->faceCount);
  if (!freshUv) std::memcpy(m->faceUv, master->faceUv, sizeof(FaceCorners) * master->faceCount);
  std::memcpy(m->faceAttr, master->faceAttr, sizeof(uint32_t) * master->faceCount);
  std::memcpy(m->facePlane, master->facePlane, sizeof(FacePlane) * master->faceCount);
  std::memcpy(m->groupNames, master->groupNames, sizeof m->groupNames);
  m->vertexCount = master->vertexCount;
  m->uvCount = master->uvCount;
  m->faceCount = master->faceCount;
  m->polygonCount = master->polygonCount;
  m->groupCount = master->groupCount;
  return m;
}

// A timed call: a tool-table row's function, or a step the tools share.
using TimedCall = ToolResult (*)(MeshObject*, const ToolOptions&);

void RunTool(benchmark::State& state, TimedCall tool, Surface s, Layout l, bool exact) {
  Headless().echo = false;
  const ToolOptions options = {.exactWeld = exact};
  MeshObject* master = BuildMesh(s, l);
  const double mtri = 2.0 * s.U * s.V / 1e6;
  double seconds = 0.0;
  std::string popup;
  for (auto _ : state) {
    MeshObject* m = Clone(master, l.freshUv);
    Headless().popups.clear();
    const auto start = std::chrono::steady_clock::now();
    const ToolResult result = tool(m, options);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    if (result != TOOL_CHANGED && result != TOOL_NOTHING_TO_DO) state.SkipWithError("the tool failed");
    if (!Headless().popups.empty()) popup = Headless().popups.back();
    FreeMeshObject(m);
  }
  state.counters["Mtri"] = mtri;
  state.counters["ms_per_Mtri"] = seconds * 1e3 / static_cast<double>(state.iterations()) / mtri;
  state.SetLabel(popup);
  FreeMeshObject(master);
}

const Surface kSurfaces[] = {
    {"torus_0.5M", 500, 500, true},  {"torus_1M", 1000, 500, true}, {"torus_2M", 1000, 1000, true},
    {"grid_0.5M", 500, 500, false},  {"grid_1M", 707, 707, false},  {"grid_2M", 1000, 1000, false},
};

struct ToolCase {
  const char* name;
  TimedCall tool;
  Layout layout;
  bool exact;
};

TimedCall Tool(const char* cliOption) { return FindToolByCliOption(cliOption)->run; }

ToolResult ComputeNormalsCall(MeshObject* m, const ToolOptions&) {
  ComputeNormals(m);
  return TOOL_CHANGED;
}

ToolResult ComputeBoundsCall(MeshObject* m, const ToolOptions&) {
  return ComputeBounds(m) ? TOOL_CHANGED : TOOL_FAILED;
}

ToolResult ResetUvCall(MeshObject* m, const ToolOptions&) {
  return ResetTextureCoordinates(m) ? TOOL_CHANGED : TOOL_FAILED;
}

const ToolCase kCases[] = {
    {"Weld/own_vertices", Tool("--weld"), {.ownVertices = true}, true},
    {"Weld/own_vertices_tolerant", Tool("--weld"), {.ownVertices = true}, false},
    {"Weld/shared_vertices", Tool("--weld"), {}, true},
    {"FixNormals/half_reversed", Tool("--fix-normals"), {.halfReversed = true}, true},
    {"DupFaces/every_face_twice", Tool("--dup-faces"), {.duplicated = true}, true},
    {"TRI/quads", Tool("--tri"), {.quads = true}, true},
    {"Quad/triangles", Tool("--quad"), {}, true},
    {"Split/triangles", Tool("--split"), {}, true},
    // Not tools: the normal and bounds computations that most tools and
    // every reader end with, and the texture coordinates of a file without
    // them.
    {"ComputeNormals/triangles", ComputeNormalsCall, {}, true},
    {"ComputeBounds/own_vertices", ComputeBoundsCall, {.ownVertices = true}, true},
    {"ResetUv/fresh_faces", ResetUvCall, {.freshUv = true}, true},
    {"ResetUv/numbered_corners", ResetUvCall, {.numberedUv = true}, true},
};

int Register() {
  // The steps run on as many threads as TESSALOUPE_THREADS asks (default: one).
  SetThreadCount(ThreadCountSetting(std::getenv("TESSALOUPE_THREADS"), 1));
  for (const ToolCase& c : kCases)
    for (const Surface& s : kSurfaces)
      benchmark::RegisterBenchmark((std::string(c.name) + "/" + s.name).c_str(), RunTool, c.tool, s, c.layout, c.exact)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(5);
  return 0;
}
const int kRegistered = Register();
}  // namespace

BENCHMARK_MAIN();
