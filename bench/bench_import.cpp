// Load time and peak memory of the import readers beside tinyobjloader and
// assimp, on the benchmark meshes (a torus of a million triangles as OBJ
// with texture coordinates, binary and ASCII PLY, OFF, binary and ASCII STL).
//
// Inputs: the files of bench/gen_inputs.py (see BenchInputPath).
// TESSALOUPE_THREADS sets our loads' threads (one by default). Each
// benchmark reports MB/s, million triangles per second and the peak
// memory one load adds, measured in a fresh child process.
#include "app/shell/HeadlessShell.h"
#include "base/ThreadPool.h"
#include "bench/BenchInputs.h"
#include "formats/import/MeshImport.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {
struct BenchInput {
  const char* file;
  double triangles;
};
const BenchInput kInputs[] = {
    {"torus_tri.obj", 1e6}, {"torus_quad.obj", 1e6}, {"torus_bin.ply", 1e6},
    {"torus_ascii.ply", 1e6}, {"torus.off", 1e6},     {"torus_bin.stl", 1e6},  // gen_format_inputs.py writes the STLs
    {"torus_ascii.stl", 1e6},
};

// One load of `path`, released again before returning; false when it failed.
using Loader = std::function<bool(const std::string& path)>;

bool LoadTessaloupe(const std::string& path) {
  MeshObject* mesh = CreateMeshObject("object");
  std::string title;
  const bool ok = mesh && LoadMeshFile(OWNER_NONE, mesh, path, title, 0, ImportSettings{});
  if (ok) benchmark::DoNotOptimize(mesh->vertices[mesh->vertexCount - 1]);
  FreeMeshObject(mesh);
  return ok;
}

bool LoadTinyObj(const std::string& path) {
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), nullptr, false);
  benchmark::DoNotOptimize(attrib.vertices.data());
  return ok && !attrib.vertices.empty();
}

bool LoadAssimp(const std::string& path) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, 0);
  return scene && scene->mNumMeshes > 0;
}

struct NamedLoader {
  const char* name;
  Loader load;
  bool objOnly;
};
const NamedLoader kLoaders[] = {
    {"tessaloupe", LoadTessaloupe, false},
    {"tinyobjloader", LoadTinyObj, true},
    {"assimp", LoadAssimp, false},
};

const NamedLoader* FindLoader(const std::string& name) {
  for (const NamedLoader& loader : kLoaders)
    if (name == loader.name) return &loader;
  return nullptr;
}

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

// Child process: one load, then the growth of the peak resident size over
// the resident size before it, in kB.
int MeasurePeak(const char* loaderName, const char* path) {
  const NamedLoader* loader = FindLoader(loaderName);
  if (!loader) return 2;
  const long before = StatusKb("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";  // peak back to the current size
  const bool ok = loader->load(path);
  std::printf("%ld\n", ok ? StatusKb("VmHWM:") - before : -1);
  return ok ? 0 : 1;
}

double PeakMegabytes(const std::string& loader, const std::string& path) {
  const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --peak " + loader + " '" + path + "'";
  FILE* child = popen(command.c_str(), "r");
  long kb = -1;
  if (child) {
    if (std::fscanf(child, "%ld", &kb) != 1) kb = -1;
    pclose(child);
  }
  return kb < 0 ? -1.0 : kb / 1024.0;
}

long FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<long>(in.tellg()) : -1;
}

// The floor: read the file's bytes in blocks and look at each of them.
bool ReadBytesOnly(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::vector<unsigned char> block(1 << 16);
  unsigned sum = 0;
  size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), file)) > 0)
    for (size_t i = 0; i < n; ++i) sum += block[i];
  std::fclose(file);
  benchmark::DoNotOptimize(sum);
  return true;
}

// The ceiling of a load in memory: one copy of as many bytes as the file
// has, between two buffers touched beforehand.
void RunMemoryCopy(benchmark::State& state, long bytes) {
  std::vector<char> from(static_cast<size_t>(bytes), 1), to(static_cast<size_t>(bytes), 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void RunLoad(benchmark::State& state, const Loader& load, const std::string& path, double triangles, double peakMb) {
  const long bytes = FileBytes(path);
  for (auto _ : state)
    if (!load(path)) {
      state.SkipWithError("load failed");
      return;
    }
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["Mtri/s"] = benchmark::Counter(triangles / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  if (peakMb >= 0) state.counters["peak_MB"] = peakMb;
}

void RegisterAll() {
  Headless().echo = false;
  for (const BenchInput& input : kInputs) {
    const std::string path = BenchInputPath(input.file);
    if (FileBytes(path) < 0) continue;
    const bool obj = std::strstr(input.file, ".obj") != nullptr;
    benchmark::RegisterBenchmark((std::string("memory_copy/") + input.file).c_str(),
                                 [=](benchmark::State& s) { RunMemoryCopy(s, FileBytes(path)); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("read_bytes/") + input.file).c_str(),
                                 [=](benchmark::State& s) { RunLoad(s, ReadBytesOnly, path, input.triangles, -1); })
        ->Unit(benchmark::kMillisecond);
    for (const NamedLoader& loader : kLoaders) {
      if (loader.objOnly && !obj) continue;
      const double peak = PeakMegabytes(loader.name, path);
      benchmark::RegisterBenchmark((std::string(loader.name) + "/" + input.file).c_str(),
                                   [=](benchmark::State& s) { RunLoad(s, loader.load, path, input.triangles, peak); })
          ->Unit(benchmark::kMillisecond);
    }
  }
}
}  // namespace

int main(int argc, char** argv) {
  // Our loads run on as many threads as TESSALOUPE_THREADS asks (default: one).
  SetThreadCount(ThreadCountSetting(std::getenv("TESSALOUPE_THREADS"), 1));
  if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) {
    Headless().echo = false;
    return MeasurePeak(argv[2], argv[3]);
  }
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
