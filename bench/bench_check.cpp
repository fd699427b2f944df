// The mesh check on the benchmark torus and the flat grid of the tool
// benchmarks at 1M and 2M triangles, with and without the crossing-face
// search, and beside it admesh's report on the same torus as a binary STL,
// run as a process in the same run (it checks as it reads the file, so its
// time includes reading it from the page cache; the file is read once
// before timing). "admesh -e" matches edges exactly and counts the
// backwards ones; "-d -v" adds its parts and volume.
//
// ms_per_Mtri is the time per million triangles.
#include "base/ThreadPool.h"
#include "bench/BenchSurfaces.h"
#include "tests/support/StlFile.h"
#include "tools/MeshCheck.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
const Surface kSurfaces[] = {
    {"torus_1M", 1000, 500, true},
    {"torus_2M", 1000, 1000, true},
    {"grid_1M", 707, 707, false},
    {"grid_2M", 1000, 1000, false},
};

double MillionTriangles(const Surface& s) { return 2.0 * s.U * s.V / 1e6; }

// Times `run` once per iteration; false from it stops with an error.
template <typename Run>
void TimeRuns(benchmark::State& state, const Surface& s, Run run) {
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    if (!ok) state.SkipWithError("the run failed");
  }
  state.counters["Mtri"] = MillionTriangles(s);
  state.counters["ms_per_Mtri"] = seconds * 1e3 / static_cast<double>(state.iterations()) / MillionTriangles(s);
}

void RunCheck(benchmark::State& state, Surface s, bool intersections) {
  MeshObject* mesh = BuildMesh(s, Layout{});
  MeshCheckOptions options;
  options.intersections = intersections;
  MeshCheckReport report;
  TimeRuns(state, s, [&] {
    report = CheckMesh(*mesh, options);
    return true;
  });
  state.SetLabel("edges " + std::to_string(report.edges) + " boundary " + std::to_string(report.boundaryEdges) +
                 " genus " + (report.pieces.empty() ? std::string("-") : std::to_string(report.pieces[0].genus)) +
                 " crossing " + std::to_string(report.crossingFacePairs));
  FreeMeshObject(mesh);
}

void RunAdmesh(benchmark::State& state, Surface s, const char* options) {
  if (std::system("command -v admesh >/dev/null 2>&1") != 0) {
    state.SkipWithError("admesh is not installed");
    return;
  }
  MeshObject* mesh = BuildMesh(s, Layout{});
  const std::string path = "/tmp/tessaloupe_bench_check_" + std::to_string(getpid()) + "_" + s.name + ".stl";
  const bool written = WriteBinaryStl(*mesh, path);
  FreeMeshObject(mesh);
  const std::string command = std::string("admesh ") + options + " " + path + " >/dev/null 2>&1";
  if (!written || std::system(command.c_str()) != 0) {
    state.SkipWithError("cannot write the STL file or run admesh on it");
  } else {
    TimeRuns(state, s, [&] { return std::system(command.c_str()) == 0; });
  }
  std::remove(path.c_str());
}

int Register() {
  // The steps run on as many threads as TESSALOUPE_THREADS asks (default: one).
  SetThreadCount(ThreadCountSetting(std::getenv("TESSALOUPE_THREADS"), 1));
  for (const Surface& s : kSurfaces)
    for (bool intersections : {false, true})
      benchmark::RegisterBenchmark((std::string("Check/") + (intersections ? "intersections/" : "plain/") + s.name).c_str(),
                                   RunCheck, s, intersections)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(5);
  for (const Surface& s : kSurfaces) {
    if (!s.torus) continue;
    for (const char* options : {"-e", "-e -d -v"})
      benchmark::RegisterBenchmark((std::string("Peer/admesh ") + options + "/" + s.name).c_str(), RunAdmesh, s, options)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(3);
  }
  return 0;
}
const int kRegistered = Register();
}  // namespace

BENCHMARK_MAIN();
