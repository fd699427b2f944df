// The worker pool, and the same results with 1 and with 8 threads: every
// reader the CLI can be given a file for, every tool, and frames (at sizes
// and zooms where the bands matter, with marks over the faces).
#include "app/AppState.h"
#include "app/ViewFrame.h"
#include "app/shell/HeadlessShell.h"
#include "base/ThreadPool.h"
#include "formats/CompactFormat.h"
#include "formats/export/PlyWriter.h"
#include "formats/import/ObjReader.h"
#include "formats/import/OffReader.h"
#include "formats/import/PlyReader.h"
#include "formats/import/StlReader.h"
#include "fuzz/ImportHarness.h"
#include "mesh/DerivedData.h"
#include "render/FacePasses.h"
#include "render/FramePipeline.h"
#include "render/Overlay.h"
#include "texture/TextureSet.h"
#include "tests/support/CliRun.h"
#include "tests/support/PieceFixtures.h"
#include "tests/support/QmbBytes.h"
#include "tests/support/TestFiles.h"
#include "tools/MeshCheck.h"
#include "tools/ToolTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <chrono>
#include <limits>
#include <set>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {
// Sets the pool for one test and puts one thread back afterwards.
class ThreadsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetThreadCount(1);
    unsetenv("TESSALOUPE_THREADS");
  }
};

TEST_F(ThreadsTest, EveryPieceRunsOnceWithItsRange) {
  for (const int threads : {1, 3, 8}) {
    SetThreadCount(threads);
    EXPECT_EQ(ThreadCount(), threads);
    for (const int64_t count : {0, 1, 7, 1000, 4097}) {
      std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
      std::vector<int64_t> starts(static_cast<size_t>(PieceCount(count, 64)), -1);
      ParallelFor(count, 64, [&](int64_t piece, int64_t begin, int64_t end) {
        starts[static_cast<size_t>(piece)] = begin;
        EXPECT_EQ(end, std::min(count, begin + 64));
        for (int64_t i = begin; i < end; ++i) ++hits[static_cast<size_t>(i)];
      });
      for (size_t p = 0; p < starts.size(); ++p) EXPECT_EQ(starts[p], static_cast<int64_t>(p) * 64);
      for (auto& h : hits) EXPECT_EQ(h.load(), 1);
    }
  }
}

TEST_F(ThreadsTest, LoopsInsideLoopsRunOnTheirThread) {
  SetThreadCount(4);
  std::atomic<int> inner{0};
  ParallelFor(8, 1, [&](int64_t, int64_t, int64_t) { ParallelFor(10, 3, [&](int64_t, int64_t b, int64_t e) { inner += static_cast<int>(e - b); }); });
  EXPECT_EQ(inner.load(), 80);
}

// A child forked from a process whose pool runs has none of its threads:
// it starts a pool of its own.
TEST_F(ThreadsTest, AForkedChildMakesAPoolOfItsOwn) {
  SetThreadCount(8);
  // The sum of 0..999 and how many threads took part. Nothing in the loop
  // allocates: a worker inside the allocator at the fork would leave its
  // lock held in the child.
  const auto run = [] {
    std::atomic<int64_t> total{0};
    std::array<std::thread::id, 100> byPiece{};
    std::atomic<int> others{0};  // pieces run by the pool's threads
    const std::thread::id caller = std::this_thread::get_id();
    ParallelFor(100, 1, [&](int64_t piece, int64_t, int64_t) {
      for (int64_t i = piece * 10; i < piece * 10 + 10; ++i) total += i;
      byPiece[piece] = std::this_thread::get_id();
      if (byPiece[piece] != caller) ++others;
      // The first piece waits (a while at most) for a pool thread to come.
      for (int wait = 0; piece == 0 && wait < 5000 && others.load() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const std::set<std::thread::id> threads(byPiece.begin(), byPiece.end());
    return std::pair<int64_t, size_t>(total.load(), threads.size());
  };
  // In the child: whether the loop gives its sum, and with the pool's
  // threads when `withThreads`. A hang ends the child by its alarm.
  const auto inChild = [&run](bool withThreads) {
    const pid_t child = fork();
    if (child == 0) {
      alarm(10);
      const auto [total, threads] = run();
      _exit(total == 499500 && (!withThreads || threads > 1) ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  // As the CLI forks: the pool set, no loop run yet, so no thread to fork.
  EXPECT_TRUE(inChild(true));
  // After loops, the parent's threads stay behind; whether the child can
  // start threads of its own then is up to the system's libraries (a
  // sanitizer's may not), but its loop must end with its sum.
  ASSERT_EQ(run().first, 499500);
  EXPECT_TRUE(inChild(false));
  EXPECT_EQ(run().first, 499500) << "the parent keeps its pool";
}

TEST_F(ThreadsTest, TheSettingIsAWholeNumberOrTheCores) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {{nullptr, 6}, {"", 6}, {"1", 1}, {"8", 8}, {"0", 6}, {"-2", 6}, {"3x", 6}, {"abc", 6}};
  for (const auto& c : cases) EXPECT_EQ(ThreadCountSetting(c.text, 6), c.expected) << (c.text ? c.text : "null");
  EXPECT_EQ(ThreadCountSetting(nullptr, 0), 1);
}

// A torus grid with quads, triangles and a line, of `cells` x `cells / 2`.
MeshObject* MixedTorus(int32_t cells) {
  MeshObject* mesh = CreateMeshObject("object");
  const int32_t U = cells, V = cells / 2;
  if (!mesh || !GrowVertices(mesh, U * V) || !GrowFaces(mesh, 2 * U * V + 1)) return mesh;
  for (int32_t i = 0; i < U; ++i)
    for (int32_t j = 0; j < V; ++j) {
      const float a = 6.2831853f * i / U, b = 6.2831853f * j / V, w = 1.0f + 0.35f * std::cos(b);
      mesh->vertices[i * V + j] = {{w * std::cos(a), w * std::sin(a), 0.35f * std::sin(b)}, 0xFF80C0FFu, {}};
    }
  int32_t f = 0;
  for (int32_t i = 0; i < U; ++i)
    for (int32_t j = 0; j < V; ++j) {
      const uint32_t a = i * V + j, b = ((i + 1) % U) * V + j, c = ((i + 1) % U) * V + (j + 1) % V, d = i * V + (j + 1) % V;
      if ((i + j) % 3 == 0) {
        const uint32_t quad[4] = {a, b, c, d};
        std::copy(quad, quad + 4, mesh->faceVerts[f++]);
      } else {
        const uint32_t t1[4] = {a, b, c, NO_CORNER}, t2[4] = {a, c, d, NO_CORNER};
        std::copy(t1, t1 + 4, mesh->faceVerts[f++]);
        std::copy(t2, t2 + 4, mesh->faceVerts[f++]);
      }
    }
  const uint32_t line[4] = {0, static_cast<uint32_t>(U * V / 2), NO_CORNER, NO_CORNER};
  std::copy(line, line + 4, mesh->faceVerts[f]);
  mesh->faceAttr[f++] = FACE_LINE;
  mesh->vertexCount = U * V;
  mesh->faceCount = mesh->polygonCount = f;
  ComputeBounds(mesh);
  return mesh;
}

TEST_F(ThreadsTest, NormalsAndPlanesAreTheSameBits) {
  MeshObject* one = MixedTorus(300);
  MeshObject* eight = DuplicateMeshObject(one);
  ASSERT_TRUE(one && eight);
  SetThreadCount(1);
  ComputeNormals(one);
  SetThreadCount(8);
  ComputeNormals(eight);
  EXPECT_EQ(QmbBytes(one), QmbBytes(eight));
  EXPECT_EQ(0, std::memcmp(one->facePlane, eight->facePlane, sizeof(FacePlane) * one->faceCount));
  EXPECT_EQ(0, std::memcmp(one->vertices, eight->vertices, sizeof(Vertex) * one->vertexCount));
  FreeMeshObject(one);
  FreeMeshObject(eight);
}

// Bounds of 300000 vertices in [0.5, 1]^3 (pieces of 65536) with one
// case's values planted: the box of 8 threads must equal one thread's bit
// for bit.
TEST_F(ThreadsTest, BoundsAreTheSameBits) {
  constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
  struct Planted {
    int32_t vertex;
    Vec3 position;
  };
  const std::vector<std::vector<Planted>> cases = {
      {},
      // A not-a-number at vertex 0 stays in the box, as on one thread.
      {{0, {NaN, NaN, NaN}}, {70001, {-5, -5, -5}}},
      // One at the start of a later piece hides nothing behind it.
      {{65536, {NaN, NaN, NaN}}, {70001, {-5, -5, 7}}},
      // Of 0 and -0 the first met is the minimum.
      {{5, {0.0f, 0.0f, 0.0f}}, {70000, {-0.0f, -0.0f, -0.0f}}},
      {{5, {-0.0f, 2, 2}}, {200000, {0.0f, 2, 2}}},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    MeshObject* mesh = CreateMeshObject("cloud");
    ASSERT_TRUE(mesh && GrowVertices(mesh, 300000));
    mesh->vertexCount = 300000;
    for (int32_t i = 0; i < mesh->vertexCount; ++i)
      mesh->vertices[i].position = {0.5f + (i % 997) / 1994.0f, 0.5f + (i % 991) / 1982.0f, 1.0f - (i % 983) / 1966.0f};
    for (const Planted& p : cases[c]) mesh->vertices[p.vertex].position = p.position;
    std::array<Vec3, 3> boxes[2];
    for (int run = 0; run < 2; ++run) {
      SetThreadCount(run == 0 ? 1 : 8);
      ComputeBounds(mesh);
      boxes[run] = {mesh->boundsMin, mesh->boundsMax, mesh->centre};
    }
    EXPECT_EQ(0, std::memcmp(&boxes[0], &boxes[1], sizeof boxes[0])) << "case " << c;
    FreeMeshObject(mesh);
  }
}

// The CLI with TESSALOUPE_THREADS set to `threads`.
CliRun CliWith(int threads, const std::string& args) {
  setenv("TESSALOUPE_THREADS", std::to_string(threads).c_str(), 1);
  return Cli(args);
}

TEST_F(ThreadsTest, EveryReaderGivesTheSameMesh) {
  const char* const outputs[] = {"m.obj", "m.ply", "m.stl", "m.off", "m.gltf", "m.glb", "m.pp2", "m.qmb"};
  for (const bool ascii : {false, true})
    for (const char* name : outputs) {
      const std::string path = TempPath(name);
      ASSERT_EQ(CliWith(1, "convert builtin " + path + (ascii ? " --ascii" : "")).status, 0) << name;
      const std::string one = TempPath("one.qmb"), eight = TempPath("eight.qmb");
      ASSERT_EQ(CliWith(1, "convert " + path + " " + one).status, 0) << name;
      ASSERT_EQ(CliWith(8, "convert " + path + " " + eight).status, 0) << name;
      EXPECT_EQ(ReadFileBytes(one), ReadFileBytes(eight)) << name << (ascii ? " ascii" : "");
    }
}

// A binary PLY of `vertices` float positions (with uchar colours when
// asked) and the face records as given: each a count byte, then its int32
// corners; the file cut `cut` bytes short.
std::string BinaryPly(bool bigEndian, bool colors, int32_t vertices, const std::vector<std::vector<int32_t>>& faces,
                      size_t cut) {
  std::string out = std::string("ply\nformat ") + (bigEndian ? "binary_big_endian" : "binary_little_endian") +
                    " 1.0\nelement vertex " + std::to_string(vertices) +
                    "\nproperty float x\nproperty float y\nproperty float z\n" +
                    (colors ? "property uchar red\nproperty uchar green\nproperty uchar blue\n" : "") +
                    "element face " + std::to_string(faces.size()) +
                    "\nproperty list uchar int vertex_indices\nelement other 1\nproperty int n\nend_header\n";
  const auto put = [&](uint32_t bits) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(bits >> (bigEndian ? 24 - 8 * k : 8 * k)));
  };
  for (int32_t v = 0; v < vertices; ++v) {
    const float p[3] = {std::cos(v * 0.01f), std::sin(v * 0.013f), v * 1e-5f};
    for (float c : p) put(std::bit_cast<uint32_t>(c));
    if (colors) out += {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v * 7)};
  }
  for (const std::vector<int32_t>& face : faces) {
    out.push_back(static_cast<char>(face[0]));
    for (size_t k = 1; k < face.size(); ++k) put(static_cast<uint32_t>(face[k]));
  }
  put(7);  // the record of "other"
  out.resize(out.size() - std::min(cut, out.size()));
  return out;
}

// Binary PLY records are decoded in pieces with more than one thread; every
// departure from plain triangles and quads, in a late piece too, reads as
// with one thread: faces with corners out of range dropped, other corner
// counts, a count the record does not hold, a file cut short.
TEST_F(ThreadsTest, BinaryPlyPiecesReadAsOneThreadDoes) {
  constexpr int32_t V = 70000, F = 150000;
  std::vector<std::vector<int32_t>> plain;
  for (int32_t f = 0; f < F; ++f) {
    const int32_t a = f % (V - 3);
    if (f % 5 == 0) plain.push_back({4, a, a + 1, a + 2, a + 3});
    else plain.push_back({3, a, a + 2, a + 1});
  }
  auto edited = [&](const std::vector<std::pair<int32_t, std::vector<int32_t>>>& edits) {
    std::vector<std::vector<int32_t>> faces = plain;
    for (const auto& [at, record] : edits) faces[at] = record;
    return faces;
  };
  const std::vector<std::vector<int32_t>> outOfRange =
      edited({{10, {3, 0, V, 1}}, {40000, {3, -1, 2, 3}}, {40001, {4, 5, 6, 7, V + 9}}, {140000, {3, 1, 2, V}}});
  const std::vector<std::vector<int32_t>> otherCounts =
      edited({{20, {5, 0, 1, 2, 3, 4}}, {70000, {2, 1, 2}}, {70001, {0}}, {120000, {6, 9, 8, 7, 6, 5, 4}}});
  const std::vector<std::vector<int32_t>> badCount = edited({{130000, {200, 1, 2, 3}}});
  const struct {
    const char* name;
    bool bigEndian, colors;
    std::vector<std::vector<int32_t>> faces;
    size_t cut;
  } cases[] = {
      {"plain", false, false, plain, 0},
      {"big-endian with colours", true, true, plain, 0},
      {"corners out of range", false, true, outOfRange, 0},
      {"other corner counts", true, false, otherCounts, 0},
      {"a count the record does not hold", false, false, badCount, 0},
      {"cut inside the last face", false, false, plain, 6},
      {"cut inside the vertices", false, true, plain, 13 * size_t(F) + 400},
  };
  for (const auto& c : cases) {
    const TempFolder folder;
    const std::string path = folder.Write("pieces.ply", BinaryPly(c.bigEndian, c.colors, V, c.faces, c.cut));
    const std::string one = folder.Path("one.qmb"), eight = folder.Path("eight.qmb");
    const CliRun a = CliWith(1, "convert " + path + " " + one), b = CliWith(8, "convert " + path + " " + eight);
    EXPECT_EQ(a.status, b.status) << c.name;
    EXPECT_EQ(a.out, b.out) << c.name;
    EXPECT_EQ(a.err, b.err) << c.name;
    EXPECT_EQ(ReadFileBytes(one), ReadFileBytes(eight)) << c.name;
  }
}

// The torus with every seventh face turned over and every 53rd a copy of
// the face two records on: Fix Normals has work, and edges carry three faces.
MeshObject* TangledTorus(int32_t cells) {
  MeshObject* mesh = MixedTorus(cells);
  for (int32_t f = 0; mesh && f + 3 < mesh->faceCount; ++f) {
    if (f % 53 == 0) std::copy(mesh->faceVerts[f + 2], mesh->faceVerts[f + 2] + 4, mesh->faceVerts[f]);
    else if (f % 7 == 0) InvertFace(mesh->faceVerts[f], mesh->faceUv[f]);
  }
  return mesh;
}

// A band of 3000 x 12 cells, two triangles each, closed with a half twist
// and every fifth face turned over: no orientation fits it all, so which
// faces Fix Normals turns depends on the order it walks them in.
MeshObject* TurnedMobiusBand() {
  constexpr int32_t U = 3000, W = 12;
  MeshObject* mesh = CreateMeshObject("band");
  if (!mesh || !GrowVertices(mesh, U * (W + 1)) || !GrowFaces(mesh, 2 * U * W)) return mesh;
  for (int32_t i = 0; i < U; ++i)
    for (int32_t j = 0; j <= W; ++j) {
      const float a = 6.2831853f * i / U, r = 1.0f + 0.3f * (j / float(W) - 0.5f) * std::cos(a / 2);
      mesh->vertices[i * (W + 1) + j] = {{r * std::cos(a), r * std::sin(a), 0.3f * std::sin(a / 2)}, 0xFF80C0FFu, {}};
    }
  const auto at = [](int32_t i, int32_t j) { return static_cast<uint32_t>(i == U ? W - j : i * (W + 1) + j); };
  int32_t f = 0;
  for (int32_t i = 0; i < U; ++i)
    for (int32_t j = 0; j < W; ++j) {
      const uint32_t t1[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), NO_CORNER};
      const uint32_t t2[4] = {at(i, j), at(i + 1, j + 1), at(i, j + 1), NO_CORNER};
      std::copy(t1, t1 + 4, mesh->faceVerts[f++]);
      std::copy(t2, t2 + 4, mesh->faceVerts[f++]);
    }
  mesh->vertexCount = U * (W + 1);
  mesh->faceCount = mesh->polygonCount = f;
  for (int32_t g = 0; g < f; g += 5) InvertFace(mesh->faceVerts[g], mesh->faceUv[g]);
  ComputeBounds(mesh);
  return mesh;
}

// The mesh with every face on corners of its own, as files without shared
// vertices give (every 50th corner moved by less than the weld tolerance,
// every 61st by a little more), then a later copy of every seventh face,
// turned round; every 97th face deleted.
MeshObject* OwnCornersWithCopies(const MeshObject* shared) {
  MeshObject* mesh = CreateMeshObject("object");
  const int32_t F = shared->faceCount, copies = (F + 6) / 7;
  if (!mesh || !GrowVertices(mesh, 4 * F) || !GrowFaces(mesh, F + copies)) return mesh;
  int32_t n = 0;
  for (int32_t f = 0; f < F; ++f) {
    mesh->faceAttr[f] = shared->faceAttr[f] | (f % 97 == 0 ? FACE_DELETED : 0u);
    for (int k = 0; k < 4; ++k) {
      const uint32_t c = shared->faceVerts[f][k];
      mesh->faceVerts[f][k] = c;
      if (c == NO_CORNER) continue;
      mesh->vertices[n] = shared->vertices[c];
      mesh->vertices[n].position.x += n % 50 == 0 ? 4e-6f : n % 61 == 0 ? 3e-5f : 0.0f;
      mesh->faceVerts[f][k] = static_cast<uint32_t>(n++);
    }
  }
  for (int32_t g = 0; g < F; g += 7) {
    const int32_t f = F + g / 7, corners = CornerCount(mesh->faceVerts[g]);
    for (int k = 0; k < 4; ++k) mesh->faceVerts[f][k] = k < corners ? mesh->faceVerts[g][(k + 1) % corners] : NO_CORNER;
    mesh->faceAttr[f] = mesh->faceAttr[g] & FACE_LINE;
  }
  mesh->vertexCount = n;
  mesh->faceCount = mesh->polygonCount = F + copies;
  ComputeBounds(mesh);
  return mesh;
}

// With shared and with own corners (large enough for the weld and Dup
// Faces to work in groups), tangled and twisted so that Fix Normals and
// Quad have work, with the exact weld and the tolerant one.
TEST_F(ThreadsTest, EveryToolGivesTheSameMesh) {
  MeshObject* shared = MixedTorus(200);
  ASSERT_TRUE(shared);
  MeshObject* own = OwnCornersWithCopies(shared);
  ASSERT_TRUE(own);
  const std::pair<MeshObject*, const char*> bases[] = {
      {shared, "torus"}, {own, "own corners"}, {TangledTorus(200), "tangled torus"}, {TurnedMobiusBand(), "band"}};
  for (const auto& [base, label] : bases) {
    ASSERT_TRUE(base);
    for (const bool exactWeld : {true, false}) {
      ComputeNormals(base);
      for (const ToolEntry& tool : ToolTable()) {
        std::vector<unsigned char> results[2];
        ToolResult outcomes[2] = {};
        std::vector<std::string> popups[2];
        for (int run = 0; run < 2; ++run) {
          SetThreadCount(run == 0 ? 1 : 8);
          Headless().echo = false;
          Headless().popups.clear();
          MeshObject* mesh = DuplicateMeshObject(base);
          ASSERT_TRUE(mesh);
          outcomes[run] = tool.run(mesh, ToolOptions{.exactWeld = exactWeld});
          results[run] = QmbBytes(mesh);
          popups[run] = Headless().popups;
          FreeMeshObject(mesh);
        }
        const std::string name = std::string(tool.name) + ", " + label + (exactWeld ? "" : ", tolerant weld");
        EXPECT_EQ(results[0], results[1]) << name;
        EXPECT_EQ(outcomes[0], outcomes[1]) << name;
        EXPECT_EQ(popups[0], popups[1]) << name;
      }
    }
    if (base != shared && base != own) FreeMeshObject(base);
  }
  FreeMeshObject(shared);
  FreeMeshObject(own);
}

// Every count, flag, sum (by its bits) and list of a check report.
std::string ReportBits(const MeshCheckReport& r) {
  std::string out;
  const auto put = [&out](auto... values) { ((out += std::to_string(values) + " "), ...); };
  const auto bits = [&out](double d) { out += std::to_string(std::bit_cast<uint64_t>(d)) + " "; };
  put(r.vertices, r.usedVertices, r.unusedVertices, r.records, r.deletedRecords, r.lines, r.invalidRecords, r.faces,
      r.triangles, r.quads, r.hiddenFaces, r.degenerateFaces, r.repeatedCornerFaces, r.zeroAreaFaces,
      r.duplicateFaces, r.duplicateVertices, r.edges, r.boundaryEdges, r.nonManifoldEdges, r.inconsistentEdges,
      r.boundaryLoops, r.nonManifoldVertices, r.closedPieces, r.hasVolume, r.closed, r.oriented, r.manifold,
      r.watertight, r.intersectionsChecked, r.crossingFacePairs);
  for (double d : {r.area, r.volume, r.centreOfMass[0], r.centreOfMass[1], r.centreOfMass[2]}) bits(d);
  for (const CheckPiece& p : r.pieces) {
    put(p.vertices, p.edges, p.faces, p.boundaryEdges, p.nonManifoldEdges, p.inconsistentEdges,
        p.nonManifoldVertices, p.closed, p.oriented, p.watertight, p.euler, p.hasGenus, p.genus, p.hasVolume);
    for (double d : {p.area, p.volume, p.centreOfMass[0], p.centreOfMass[1], p.centreOfMass[2]}) bits(d);
  }
  for (const auto* list : {&r.boundaryEdgeList, &r.nonManifoldEdgeList, &r.inconsistentEdgeList})
    for (const CheckEdge& e : *list) put(e.a, e.b);
  for (const CheckFacePair& f : r.crossingFaceList) put(f.first, f.second);
  return out;
}

// 30000 small triangles strewn through a cube, every third sharing a
// corner with the one before and every fifth starting at a copy of the one
// before's last point: many pieces, pairs that cross, duplicate vertices.
MeshObject* TriangleSoup() {
  constexpr int32_t F = 30000;
  MeshObject* mesh = CreateMeshObject("soup");
  if (!mesh || !GrowVertices(mesh, 3 * F) || !GrowFaces(mesh, F)) return mesh;
  uint64_t state = 99;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(state >> 40) / 16777216.0f;
  };
  int32_t v = 0;
  for (int32_t f = 0; f < F; ++f) {
    const Vec3 centre = {next(), next(), next()};
    for (int k = 0; k < 3; ++k) {
      const Vec3 p = {centre.x + 0.03f * next(), centre.y + 0.03f * next(), centre.z + 0.03f * next()};
      mesh->vertices[v + k] = {p, 0, {}};
    }
    if (f % 5 == 4) mesh->vertices[v].position = mesh->vertices[v - 1].position;
    const uint32_t first = f % 3 == 2 ? static_cast<uint32_t>(v - 1) : static_cast<uint32_t>(v);
    const uint32_t corners[4] = {first, static_cast<uint32_t>(v + 1), static_cast<uint32_t>(v + 2), NO_CORNER};
    std::copy(corners, corners + 4, mesh->faceVerts[f]);
    v += 3;
  }
  mesh->vertexCount = v;
  mesh->faceCount = mesh->polygonCount = F;
  ComputeBounds(mesh);
  return mesh;
}

TEST_F(ThreadsTest, CheckReportsAreTheSame) {
  for (MeshObject* mesh : {TangledTorus(200), TurnedMobiusBand(), TriangleSoup()}) {
    ASSERT_TRUE(mesh);
    std::string reports[2];
    for (int run = 0; run < 2; ++run) {
      SetThreadCount(run == 0 ? 1 : 8);
      reports[run] = ReportBits(CheckMesh(*mesh, {.intersections = true, .listIndices = true}));
    }
    EXPECT_EQ(reports[0], reports[1]) << mesh->name;
    FreeMeshObject(mesh);
  }
}

TEST_F(ThreadsTest, CliFramesAreTheSamePixels) {
  const char* const options[] = {"",
                                 "--flags 16",
                                 "--flags 64 --texture pattern",
                                 "--flags 512",
                                 "--flags 256 --preset 3",
                                 "--flags 128",
                                 "--size 1000x700 --zoom 3",
                                 "--size 1000x700 --zoom 2.5 --flags 17 --tilt 30",
                                 "--size 300x900 --flags 1"};
  // The built-in model draws on one thread at any count; the torus in bands.
  MeshObject* torus = MixedTorus(400);
  ASSERT_TRUE(torus && torus->faceCount >= BAND_MIN_FACES);
  const TempFolder folder;
  const std::string torusPath = folder.Path("torus.ply");
  ASSERT_EQ(SavePlyFile(torus, torusPath, false), 1);
  FreeMeshObject(torus);
  for (const std::string& mesh : {std::string("builtin"), torusPath})
    for (const char* o : options) {
      const std::string one = TempPath("one.bmp"), eight = TempPath("eight.bmp");
      const CliRun first = CliWith(1, "render " + mesh + " " + one + " " + o);
      ASSERT_EQ(first.status, 0) << mesh << o << first.err << first.out;
      ASSERT_EQ(CliWith(8, "render " + mesh + " " + eight + " " + o).status, 0) << mesh << o;
      EXPECT_EQ(ReadFileBytes(one), ReadFileBytes(eight)) << mesh << o;
    }
}

// A frame of the torus with marks over it, as pixels, rectangle and count,
// and the shadow map it left.
struct Frame {
  std::vector<uint32_t> pixels;
  std::vector<uint16_t> shadowMap;
  FrameResult result;
};

// With alphaTexels the current texture is a picture whose texels run
// through opaque, half and wholly transparent.
Frame DrawWithThreads(int threads, uint32_t flags, int width, int height, float zoom, bool transparent,
                      bool alphaTexels = false) {
  SetThreadCount(threads);
  ClearApplicationState();
  ResetHeadless();
  Headless().echo = false;
  gApp.viewWidth = width;
  gApp.viewHeight = height;
  InitStartupOptions();
  MeshObject* mesh = MixedTorus(400);
  ComputeNormals(mesh);
  // Material 1 on every seventh face and on a whole stretch of the ring,
  // whose vertices meet transparent faces only.
  if (transparent)
    for (int32_t f = 0; f < mesh->faceCount; ++f)
      if (f % 7 == 0 || (f > mesh->faceCount / 3 && f < mesh->faceCount / 2)) mesh->faceAttr[f] |= 1u;
  mesh->materials[1] = mesh->materials[0];
  mesh->materials[1].transparency = 0.5f;
  InstallFirstMesh(mesh);
  gApp.renderFlags = flags;
  gApp.propMaterials = transparent;
  gApp.view.zoom = zoom;
  std::vector<uint32_t> texels;
  for (uint32_t i = 0; i < 64; ++i) texels.push_back((i % 3 == 0 ? 0u : i % 3 == 1 ? 0x80u : 0xFFu) << 24 | 0x30A0F0u * i);
  Texture alphaTexture{texels.data(), 8, 8, true};
  if (alphaTexels) gApp.currentTexture = &alphaTexture;
  FrameBuffer fb{};
  EXPECT_EQ(CreateFrameBuffer(&fb, width, height), 1);
  RenderOverlay overlay;
  for (uint32_t v = 0; v + 401 < static_cast<uint32_t>(mesh->vertexCount); v += 97) overlay.segments.push_back({v, v + 401, 0xFF2020u});
  for (uint32_t f = 0; f < static_cast<uint32_t>(mesh->faceCount); f += 131) overlay.faces.push_back({f, 0x20FF20u});
  RenderSettings settings = CurrentRenderSettings();
  settings.overlay = &overlay;
  Frame frame;
  RenderFrame(settings, CurrentMesh(), &fb);
  // A second frame: only what the first drew is cleared.
  settings.fullRedraw = false;
  frame.result = RenderFrame(settings, CurrentMesh(), &fb);
  frame.pixels.assign(fb.pixels, fb.pixels + static_cast<size_t>(fb.stride) * fb.rows);
  frame.shadowMap.assign(fb.shadowMap, fb.shadowMap + static_cast<size_t>(fb.shadowMapSize) * fb.shadowMapSize);
  DestroyFrameBuffer(&fb);
  ClearScene(&gApp.scene);
  for (Texture& texture : gApp.textures) FreeTexture(&texture);
  FreeTexture(&gApp.reflection);
  return frame;
}

TEST_F(ThreadsTest, BandedFramesAreTheSamePixels) {
  const struct {
    uint32_t flags;
    int width, height;
    float zoom;
    bool transparent;
    bool alphaTexels = false;
  } cases[] = {{RF_VERTEX_COLOR, 620, 520, 1.0f, false},
               {RF_BACKFACE_CULL, 620, 520, 1.0f, true},
               {0, 620, 520, 1.0f, true},
               {RF_WIREFRAME, 1000, 700, 3.0f, false},
               {RF_ROUGH | RF_METALLIC, 1000, 700, 2.0f, false},
               {RF_TEXTURED, 800, 600, 4.0f, false},
               {RF_TEXTURED, 800, 600, 1.5f, false, true},
               {RF_TEXTURED | RF_BACKFACE_CULL, 620, 520, 1.0f, true, true},
               {RF_SHADOWS, 620, 520, 1.5f, false},
               {RF_SHADOWS | RF_BACKFACE_CULL, 1000, 700, 3.0f, false},
               {RF_SHADOWS, 800, 600, 1.0f, true},
               {RF_SHADOWS | RF_WIREFRAME, 620, 520, 2.0f, true},
               {RF_SHADOWS | RF_TEXTURED | RF_BACKFACE_CULL, 300, 900, 1.0f, true, true},
               {RF_MOON, 200, 1200, 1.0f, false}};
  for (const auto& c : cases) {
    const Frame one = DrawWithThreads(1, c.flags, c.width, c.height, c.zoom, c.transparent, c.alphaTexels);
    const Frame eight = DrawWithThreads(8, c.flags, c.width, c.height, c.zoom, c.transparent, c.alphaTexels);
    EXPECT_GT(one.result.polygons, 0) << c.flags;
    EXPECT_EQ(one.result.polygons, eight.result.polygons) << c.flags;
    EXPECT_EQ(one.result.left, eight.result.left);
    EXPECT_EQ(one.result.top, eight.result.top);
    EXPECT_EQ(one.result.right, eight.result.right);
    EXPECT_EQ(one.result.bottom, eight.result.bottom);
    EXPECT_TRUE(one.pixels == eight.pixels) << "flags " << c.flags << " size " << c.width << "x" << c.height;
    EXPECT_TRUE(one.shadowMap == eight.shadowMap) << "flags " << c.flags;
  }
}
}  // namespace

namespace {
// What an OBJ fixture holds beyond a torus grid of vertices, texture
// coordinates and triangles.
struct ObjFixture {
  const char* name;
  bool negative = false;   // faces count back to vertices of earlier rows
  bool names = false;      // "g" and "usemtl" between faces, "mtllib"
  bool polygons = false;   // hexagons that need ear clipping, and polylines
  bool colors = false;     // vertex colours on both scales
  bool odd = false;        // other field forms, blank and other lines, a line longer than a window
  bool crlf = false;       // CR LF line ends
  bool unended = false;    // no line end after the last statement
  double longAt = -1;      // a statement over the limit at this part of the rows
  bool noVertices = false; // the vertex lines left out up to the long statement
};

// A torus of `cells` x `cells / 2` as OBJ text, written row by row: a row
// of vertices, then the faces between it and the row before.
std::string ObjTorus(int cells, const ObjFixture& f) {
  const int U = cells, V = cells / 2;
  std::string out = "# threads fixture\no torus\n";
  const auto line = [&](const std::string& text) { out += text + (f.crlf ? "\r\n" : "\n"); };
  if (f.names) line("mtllib torus.mtl");
  int statement = 0;
  const int longRow = f.longAt < 0 ? -1 : static_cast<int>(f.longAt * U);
  for (int i = 0; i <= U; ++i) {
    if (i == longRow) line("f " + std::string(3000, '1'));
    if (i < U && !(f.noVertices && i < longRow))
      for (int j = 0; j < V; ++j) {
        const float a = 6.2831853f * i / U, b = 6.2831853f * j / V, w = 1.0f + 0.35f * std::cos(b);
        char text[160];
        std::snprintf(text, sizeof text, "v %.6f %.6f %.6f", w * std::cos(a), w * std::sin(a), 0.35f * std::sin(b));
        std::string v = text;
        if (f.colors) v += (i + j) % 2 ? " 0.25 0.5 1" : " 12 200 255";
        line(v);
        std::snprintf(text, sizeof text, "vt %.5f %.5f", float(i) / U, float(j) / V);
        line(text);
      }
    if (i == 0) continue;
    const int row = i - 1;  // faces between rows i - 1 and i (i == U: the last row and the first)
    const int next = i % U;
    for (int j = 0; j < V; ++j, ++statement) {
      const int jj = (j + 1) % V;
      auto corner = [&](int r, int c) {
        const int index = r * V + c + 1;
        // Counting back from the vertices read so far: rows 0 .. i (all U rows for the last).
        const int read = std::min(i + 1, U) * V;
        const std::string back = std::to_string(index - read - 1);
        if (f.negative && statement % 3 != 2) return back + "/" + back;
        if (f.odd && statement % 5 == 1) return std::to_string(index) + "//" + std::to_string(index);
        if (f.odd && statement % 7 == 3) return "+" + std::to_string(index) + "/" + std::to_string(index) + "/9";
        return std::to_string(index) + "/" + std::to_string(index);
      };
      if (f.names && statement % 37 == 0) line("usemtl mat" + std::to_string(statement / 37 % 5));
      if (f.names && statement % 53 == 0) line("g part" + std::to_string(statement / 53 % 7) + "  ");
      if (f.odd && statement % 41 == 0) line(statement % 2 ? "" : "  \t");
      if (f.odd && statement % 43 == 0) line("vn 0 0 1");
      if (f.odd && statement % 997 == 0) line("# " + std::string(5000, 'x'));
      if (f.polygons && j % 4 == 0 && j + 2 < V) {
        const int j2 = j + 2;
        line("f " + corner(row, j) + " " + corner(next, j) + " " + corner(next, j + 1) + " " + corner(next, j2) + " " +
             corner(row, j2) + " " + corner(row, j + 1));
        ++j;
        continue;
      }
      if (f.polygons && statement % 29 == 0)  // closed: the repeated last point goes
        line("l " + corner(row, j) + " " + corner(next, j) + " " + corner(next, jj) + " " + corner(row, jj) + " " +
             corner(row, j));
      line("f " + corner(row, j) + " " + corner(next, j) + " " + corner(next, jj));
      line("f " + corner(row, j) + " " + corner(next, jj) + " " + corner(row, jj));
    }
  }
  if (f.unended) out.resize(out.size() - (f.crlf ? 2 : 1));
  return out;
}

const ObjFixture kObjFixtures[] = {
    {"plain"},
    {"negative indices", true},
    {"names", false, true},
    {"polygons and lines", false, false, true},
    {"colours", false, false, false, true},
    {"other forms", false, false, false, false, true},
    {"CR LF", true, true, true, false, false, true},
    {"no final line end", false, true, false, true, false, false, true},
    {"CR LF without final line end", true, false, true, false, true, true, true},
    {"a statement over the limit late", true, true, true, true, true, false, false, 0.85},
    {"no vertices before a statement over the limit", false, false, false, false, false, false, false, 0.9, true},
};

int ObjWithSmallPieces(MeshObject* mesh, ImportSource& source) {
  std::string library;
  return ReadObjSource(mesh, source, library, ObjPieceSizes{4096, 300});
}

// With windows and pieces of a few hundred bytes every statement kind
// meets a piece and a window boundary many times; the harness compares the
// one-thread reads with a four-thread one, capacities included.
TEST_F(ThreadsTest, ObjPiecesReadAsOneThreadDoes) {
  Headless().echo = false;
  for (const ObjFixture& f : kObjFixtures) {
    const std::string text = ObjTorus(60, f);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    HarnessRun run = RunReaderThrice(ObjWithSmallPieces, bytes, text.size());
    EXPECT_EQ(run.problem, "") << f.name;
    EXPECT_EQ(run.result, f.noVertices ? 0 : 1) << f.name;
    MeshObject* eight = CreateMeshObject("object");
    ImportSource source;
    OpenImportMemory(source, bytes, text.size());
    SetThreadCount(8);
    EXPECT_EQ(ObjWithSmallPieces(eight, source), run.result) << f.name;
    SetThreadCount(1);
    if (run.result) {
      EXPECT_EQ(MeshDifference(run.mesh, eight), "") << f.name;
      EXPECT_EQ(QmbBytes(run.mesh), QmbBytes(eight)) << f.name;
      EXPECT_GT(run.mesh->faceCount, f.longAt > 0 ? 2500 : 3400) << f.name;
    }
    FreeMeshObject(eight);
    FreeMeshObject(run.mesh);
  }
  ResetHeadless();
}

// Through the CLI with the pieces and windows it reads with: files of
// several pieces, the same mesh, output and messages.
TEST_F(ThreadsTest, ObjFilesReadAsOneThreadDoes) {
  const TempFolder folder;
  for (const int index : {0, 6, 9, 10}) {
    const ObjFixture& f = kObjFixtures[index];
    const std::string path = folder.Write("pieces.obj", ObjTorus(260, f));
    const std::string one = folder.Path("one.qmb"), eight = folder.Path("eight.qmb");
    const CliRun a = CliWith(1, "convert " + path + " " + one), b = CliWith(8, "convert " + path + " " + eight);
    EXPECT_EQ(a.status != 0, f.noVertices) << f.name;
    EXPECT_EQ(a.status, b.status) << f.name;
    EXPECT_EQ(a.out, b.out) << f.name;
    EXPECT_EQ(a.err, b.err) << f.name;
    if (a.status == 0) {
      EXPECT_EQ(ReadFileBytes(one), ReadFileBytes(eight)) << f.name;
    }
  }
}
}  // namespace

namespace {
const PieceFixture kPieceFixtures[] = {
    {"plain"},
    {"line ends", true, true},
    {"notes", false, false, true},
    {"polygons", false, false, false, true},
    {"dropped faces and colours", false, false, false, false, true, true},
    {"short", false, false, false, false, false, false, true},
    {"odd values", true, false, false, false, true, true, false, true},
};

int OffWithSmallPieces(MeshObject* mesh, ImportSource& source) { return ReadOffSource(mesh, source, {2048, 200}); }
int PlyWithSmallPieces(MeshObject* mesh, ImportSource& source) { return ReadPlySource(mesh, source, {2048, 200}); }
int StlWithSmallPieces(MeshObject* mesh, ImportSource& source) {
  return ReadStlSource(mesh, source, nullptr, {300, 37, 2, {2048, 200}});
}

struct PieceReader {
  const char* name;
  std::string (*write)(int cells, const PieceFixture& f);
  int (*read)(MeshObject* mesh, ImportSource& source);
  const char* file;
};
const PieceReader kPieceReaders[] = {
    {"OFF", OffPieces, OffWithSmallPieces, "pieces.off"},
    {"ASCII PLY", AsciiPlyPieces, PlyWithSmallPieces, "pieces.ply"},
    {"binary STL", BinaryStlPieces, StlWithSmallPieces, "pieces.stl"},
    {"ASCII STL", AsciiStlPieces, StlWithSmallPieces, "pieces.stl"},
};

// OFF, ASCII PLY and ASCII STL lines in windows and pieces of a few lines,
// binary STL facets in windows and slices of a few dozen: every departure
// (which the text pieces leave to reading in turn) reads as with one thread.
TEST_F(ThreadsTest, LinePiecesAndFacetSlicesReadAsOneThreadDoes) {
  Headless().echo = false;
  for (const PieceReader& reader : kPieceReaders)
    for (const PieceFixture& f : kPieceFixtures) {
      const std::string bytes = reader.write(60, f);
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
      HarnessRun run = RunReaderThrice(reader.read, data, bytes.size());
      const std::string name = std::string(reader.name) + " " + f.name;
      EXPECT_EQ(run.problem, "") << name;
      MeshObject* eight = CreateMeshObject("object");
      ImportSource source;
      OpenImportMemory(source, data, bytes.size());
      SetThreadCount(8);
      EXPECT_EQ(reader.read(eight, source), run.result) << name;
      SetThreadCount(1);
      if (run.result) {
        EXPECT_EQ(MeshDifference(run.mesh, eight), "") << name;
        EXPECT_EQ(QmbBytes(run.mesh), QmbBytes(eight)) << name;
        EXPECT_GT(run.mesh->faceCount, 2500) << name;
      }
      FreeMeshObject(eight);
      FreeMeshObject(run.mesh);
    }
  ResetHeadless();
}

// Through the CLI, with the pieces and slices it reads with.
TEST_F(ThreadsTest, LinePieceAndFacetSliceFilesReadAsOneThreadDoes) {
  const TempFolder folder;
  for (const PieceReader& reader : kPieceReaders)
    for (const int index : {0, 4}) {
      const std::string path = folder.Write(reader.file, reader.write(300, kPieceFixtures[index]));
      const std::string one = folder.Path("one.qmb"), eight = folder.Path("eight.qmb");
      const CliRun a = CliWith(1, "convert " + path + " " + one), b = CliWith(8, "convert " + path + " " + eight);
      const std::string name = std::string(reader.name) + " " + kPieceFixtures[index].name;
      EXPECT_EQ(a.status, 0) << name;
      EXPECT_EQ(a.status, b.status) << name;
      EXPECT_EQ(a.out, b.out) << name;
      EXPECT_EQ(a.err, b.err) << name;
      EXPECT_EQ(ReadFileBytes(one), ReadFileBytes(eight)) << name;
    }
}
}  // namespace
