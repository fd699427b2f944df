// RenderFrame at 620 x 520 and at 1920 x 1080 of the built-in teapot and of the torus of one
// million triangles (gen_inputs.py), shaded, wireframe, textured and
// shadowed, of the same torus at 8 million, and shaded and shadowed of tori
// of 32K, 256K and 512K triangles; each with 1, 2, 4, 8 and all threads.
// Reports frames per second and the title's Kpol/s.
#include "app/AppState.h"
#include "app/ViewFrame.h"
#include "app/shell/HeadlessShell.h"
#include "bench/BenchMeshes.h"
#include "base/ThreadPool.h"
#include "render/FramePipeline.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {
std::vector<uint32_t> gTexels;

// The start-up state of tessaloupe-cli render for the mesh, the frame
// buffer, and the texture from pic_512.ppm.
bool Prepare(MeshObject* mesh, bool fromFile, int width, int height) {
  ClearApplicationState();
  Headless().echo = false;
  CopyName(gApp.appName, "Tessaloupe");
  gApp.viewWidth = width;
  gApp.viewHeight = height;
  InitStartupOptions();
  gApp.propMaterials = fromFile;
  InstallFirstMesh(mesh);
  int w = 0, h = 0;
  if (gTexels.empty() && !ReadPpmTexels(BenchInputPath("pic_512.ppm"), gTexels, w, h)) return false;
  gApp.textures[0] = {gTexels.data(), 512, 512, false};
  return CreateFrameBuffer(&gFrameBuffer, gApp.viewWidth, gApp.viewHeight) != 0;
}

struct ViewSize {
  const char* name;
  int width, height;
};
constexpr ViewSize kViews[] = {{"", 620, 520}, {"1920x1080/", 1920, 1080}};

// The torus grid of gen_inputs.py made here at 8 million triangles (2000 x
// 2000 cells), too big a file to write for every bench build.
MeshObject* LoadTorus8M() { return MakeTorus(2000, 2000); }
// Smaller tori, below and above the face count where frames start to be
// drawn in bands (BAND_MIN_FACES).
MeshObject* LoadTorus32K() { return MakeTorus(256, 64); }
MeshObject* LoadTorus256K() { return MakeTorus(512, 256); }
MeshObject* LoadTorus512K() { return MakeTorus(1024, 256); }

void RenderMesh(benchmark::State& state, MeshObject* (*load)(), bool fromFile, uint32_t flags, ViewSize view) {
  SetThreadCount(static_cast<int>(state.range(0)));
  MeshObject* mesh = load();
  if (!mesh || !Prepare(mesh, fromFile, view.width, view.height)) {
    state.SkipWithError("input missing: run bench/gen_inputs.py (see BenchInputPath)");
    FreeMeshObject(mesh);
    return;
  }
  gApp.renderFlags = flags;
  RenderSettings settings = CurrentRenderSettings();
  MeshObject* current = CurrentMesh();
  RenderFrame(settings, current, &gFrameBuffer);  // the first frame clears the whole view
  settings.fullRedraw = false;
  int64_t polygons = 0;
  for (auto _ : state) polygons += RenderFrame(settings, current, &gFrameBuffer).polygons;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["Kpol/s"] = benchmark::Counter(static_cast<double>(polygons) / 1000.0, benchmark::Counter::kIsRate);
  gApp.textures[0] = {};
  DestroyFrameBuffer(&gFrameBuffer);
  ClearScene(&gApp.scene);
}

constexpr uint32_t kShaded = RF_BACKFACE_CULL | RF_VERTEX_COLOR;
const struct {
  const char* name;
  uint32_t flags;
} kModes[] = {
    {"shaded", kShaded},
    {"wireframe", kShaded | RF_WIREFRAME},
    {"textured", kShaded | RF_TEXTURED},
    {"shadowed", kShaded | RF_SHADOWS},
};

int Register() {
  for (const ViewSize& view : kViews)
    for (const auto& mode : kModes) {
      const uint32_t flags = mode.flags;
      BenchThreads(benchmark::RegisterBenchmark((std::string(view.name) + "Teapot/" + mode.name).c_str(),
                                   [flags, view](benchmark::State& s) { RenderMesh(s, LoadTeapot, false, flags, view); })
          ->Unit(benchmark::kMillisecond));
      BenchThreads(benchmark::RegisterBenchmark((std::string(view.name) + "Torus1M/" + mode.name).c_str(),
                                   [flags, view](benchmark::State& s) { RenderMesh(s, LoadTorus, true, flags, view); })
          ->Unit(benchmark::kMillisecond));
    }
  const struct {
    const char* name;
    MeshObject* (*load)();
  } kSmall[] = {{"Torus32K/", LoadTorus32K}, {"Torus256K/", LoadTorus256K}, {"Torus512K/", LoadTorus512K}};
  for (const auto& small : kSmall)
    for (const auto& mode : {kModes[0], kModes[3]}) {
      const uint32_t flags = mode.flags;
      const auto load = small.load;
      BenchThreads(benchmark::RegisterBenchmark((std::string(small.name) + mode.name).c_str(),
                                   [flags, load](benchmark::State& s) { RenderMesh(s, load, true, flags, kViews[0]); })
          ->Unit(benchmark::kMillisecond));
    }
  BenchThreads(benchmark::RegisterBenchmark("Torus8M/shaded", [](benchmark::State& s) {
                 RenderMesh(s, LoadTorus8M, true, kShaded, kViews[0]);
               })->Unit(benchmark::kMillisecond));
  return 0;
}
const int kRegistered = Register();
}  // namespace

BENCHMARK_MAIN();
