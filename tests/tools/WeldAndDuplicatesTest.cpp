#include "tools/WeldAndDuplicates.h"

#include "app/shell/HeadlessShell.h"
#include "base/ThreadPool.h"
#include "tests/tools/ToolTestSupport.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace {
class WeldTest : public ToolTest {};
class DuplicateFacesTest : public ToolTest {};

// The tolerance "Exact Weld" on or off gives.
float Tolerance(bool exact) { return exact ? 0.0f : WELD_TOLERANCE; }

std::vector<Vec3> CornerPositions(const MeshObject* m) {
  std::vector<Vec3> out;
  for (int f = 0; f < m->faceCount; ++f)
    for (int k = 0; k < CornerCount(m->faceVerts[f]); ++k) out.push_back(m->vertices[m->faceVerts[f][k]].position);
  return out;
}

bool SamePositions(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
  return true;
}

bool CornersInRange(const MeshObject* m) {
  for (int f = 0; f < m->faceCount; ++f)
    for (int k = 0; k < CornerCount(m->faceVerts[f]); ++k)
      if (m->faceVerts[f][k] >= static_cast<uint32_t>(m->vertexCount)) return false;
  return true;
}

// An exact weld must leave every corner where it was, on a vertex that
// exists, and report what it removed.
void ExpectExactWeld(MeshObject* m, int removed, const char* name) {
  const std::vector<Vec3> corners = CornerPositions(m);
  const int before = m->vertexCount;
  ASSERT_EQ(WeldVertices(m, 0.0f), removed ? TOOL_CHANGED : TOOL_NOTHING_TO_DO) << name;
  EXPECT_EQ(before - m->vertexCount, removed) << name;
  EXPECT_EQ(Headless().popups.back(),
            removed ? "Removed " + std::to_string(removed) + " vertices" : "  No duplicated vertices")
      << name;
  EXPECT_TRUE(CornersInRange(m)) << name;
  EXPECT_TRUE(SamePositions(CornerPositions(m), corners)) << name;
}

TEST_F(WeldTest, SplitVerticesOfASharedEdgeBecomeOne) {
  MeshPtr m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {3, 5, 4}});
  m->vertices[1].color = 0xFF0000FFu;
  m->vertices[3].color = 0xFFFF0000u;
  ExpectExactWeld(m.get(), 2, "shared edge");
  EXPECT_EQ(m->vertexCount, 4);
  EXPECT_EQ(std::vector<uint32_t>(m->faceVerts[1], m->faceVerts[1] + 3), (std::vector<uint32_t>{1, 3, 2}));
  EXPECT_EQ(m->vertices[1].color, 0xFF0000FFu) << "the kept vertex keeps its colour";
  EXPECT_EQ(m->vertices[3].position.x, 1.0f);
  EXPECT_EQ(m->vertices[3].position.y, 1.0f);
}

TEST_F(WeldTest, UnusedVerticesGoAndEveryCornerStaysOnAKeptVertex) {
  const struct {
    const char* name;
    std::vector<Vec3> points;
    std::vector<std::vector<uint32_t>> faces;
    uint32_t deleted;  // index of a face to mark deleted, or NO_CORNER
    int removed;
  } cases[] = {
      {"unused vertex alone", {{0, 0, 0}, {1, 0, 0}, {9, 9, 9}, {0, 1, 0}}, {{0, 1, 3}}, NO_CORNER, 1},
      // Vertex 0 is unused and sits where the used vertices 3 and 4 are.
      {"unused twin before used ones",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}},
       {{3, 1, 2}, {4, 2, 1}},
       NO_CORNER,
       2},
      // The deleted face alone uses vertex 3; it keeps it.
      {"deleted face with a vertex of its own",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 0}, {1, 0, 0}},
       {{0, 1, 2}, {4, 3, 2}},
       1,
       1},
      {"line record uses its vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 3, 3}}, {{0, 1, 2}, {2, 3}}, NO_CORNER, 0},
  };
  for (const auto& c : cases) {
    MeshPtr m = MakeMesh(c.points, c.faces);
    if (c.deleted != NO_CORNER) m->faceAttr[c.deleted] |= FACE_DELETED;
    if (c.faces.back().size() == 2) m->faceAttr[c.faces.size() - 1] |= FACE_LINE;
    ExpectExactWeld(m.get(), c.removed, c.name);
  }
}

TEST_F(WeldTest, BoundsAndNormalsFollowTheKeptVertices) {
  MeshPtr m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {9, 9, 9}, {0, 1, 0}}, {{0, 1, 3}});
  ASSERT_EQ(WeldVertices(m.get(), 0.0f), TOOL_CHANGED);
  EXPECT_EQ(m->boundsMax.x, 1.0f);
  EXPECT_EQ(m->boundsMax.z, 0.0f);
  EXPECT_GT(m->vertices[2].normal.z, 0.99f);
}

TEST_F(WeldTest, ToleranceAppliesWithinABucketOnly) {
  // Keys run from 0 to 2 over five vertices, so bucket = trunc(2 * key):
  // vertex 2 (key 0.5) sits exactly on the border of buckets 0 and 1.
  const struct {
    Vec3 offset;  // of vertex 3 from vertex 2
    bool exact;
    int removed;
  } cases[] = {
      {{0, 0, 0}, true, 1},        {{1e-6f, 0, 0}, true, 0},   {{1e-6f, 0, 0}, false, 1},
      {{0, 0, 9e-6f}, false, 1},   {{2e-5f, 0, 0}, false, 0},  {{-1e-6f, 0, 0}, false, 0},  // bucket 0
      {{0, 9e-6f, 9e-6f}, false, 1},
  };
  for (const auto& c : cases) {
    const Vec3 twin = {0.5f + c.offset.x, c.offset.y, c.offset.z};
    MeshPtr m = MakeMesh({{0, 0, 0}, {2, 0, 0}, {0.5f, 0, 0}, twin, {1, 1, 0}}, {{0, 1, 2}, {3, 4, 1}});
    const std::string name = "offset " + std::to_string(c.offset.x) + " " + std::to_string(c.offset.y) + " " +
                             std::to_string(c.offset.z) + (c.exact ? " exact" : " tolerant");
    ASSERT_EQ(WeldVertices(m.get(), Tolerance(c.exact)), c.removed ? TOOL_CHANGED : TOOL_NOTHING_TO_DO) << name;
    EXPECT_EQ(m->vertexCount, 5 - c.removed) << name;
    EXPECT_TRUE(CornersInRange(m.get())) << name;
  }
}

TEST_F(WeldTest, AllKeysEqualDoesNothingAndSaysNothing) {
  const std::vector<Vec3> cases[] = {
      {{1, 2, 3}},
      {{0, 0, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 0}},  // the plane x - y + z = 0, with a duplicate
  };
  for (const auto& points : cases) {
    MeshPtr m = MakeMesh(points, points.size() > 1 ? std::vector<std::vector<uint32_t>>{{0, 1, 2}, {3, 2, 0}}
                                                   : std::vector<std::vector<uint32_t>>{});
    const MeshSnapshot before = Snapshot(m.get());
    EXPECT_EQ(WeldVertices(m.get(), 0.0f), TOOL_NOT_RUN);
    EXPECT_TRUE(TakePopups().empty());
    EXPECT_TRUE(Headless().messageBoxes.empty());
    EXPECT_TRUE(Snapshot(m.get()) == before);
  }
  MeshPtr empty = MakeMesh({}, {});
  EXPECT_EQ(WeldVertices(empty.get(), 0.0f), TOOL_NOT_RUN);
}

TEST_F(WeldTest, VerticesOffTheNumberLineNeverMerge) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (const bool exact : {true, false}) {
    MeshPtr m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {inf, 0, 0}, {inf, 0, 0}, {0, nan, 0}, {0, nan, 0}, {1, 0, 0}},
                         {{0, 1, 2}, {3, 4, 5}, {6, 7, 2}});
    ASSERT_EQ(WeldVertices(m.get(), Tolerance(exact)), TOOL_CHANGED);
    EXPECT_EQ(TakePopups(), std::vector<std::string>{"Removed 1 vertices"}) << "only the finite twin merges";
    EXPECT_TRUE(CornersInRange(m.get()));
  }
}

// The weld as plainly written: kept vertices are entered into chains of a
// 2V-entry table from the bucket of their key, in index order, and a vertex
// merges into the first entry of its chain within the tolerance. Only
// vertices that some record uses are entered.
struct ReferenceWeld {
  std::vector<int32_t> newIndex;  // -1: removed
  int32_t kept = 0;
};

ReferenceWeld WeldByChains(const MeshObject* m, float tolerance) {
  const int32_t V = m->vertexCount;
  std::vector<bool> used(V, false);
  for (int f = 0; f < m->faceCount; ++f)
    for (int k = 0; k < CornerCount(m->faceVerts[f]); ++k) used[m->faceVerts[f][k]] = true;
  std::vector<float> key(V);
  for (int i = 0; i < V; ++i) {
    const Vec3& p = m->vertices[i].position;
    key[i] = std::fabs(p.x - p.y + p.z);
  }
  const float smallest = *std::min_element(key.begin(), key.end());
  const float largest = *std::max_element(key.begin(), key.end());
  const float scale = static_cast<float>(V - 1) / (largest - smallest);
  std::vector<int32_t> entryVertex(2 * V, -1), entryNext(2 * V, -1), target(V, -1);
  int32_t nextFree = V;
  ReferenceWeld out;
  out.newIndex.assign(V, -1);
  for (int32_t i = 0; i < V; ++i) {
    if (!used[i]) continue;
    int32_t e = std::clamp(TruncToInt((key[i] - smallest) * scale), 0, V - 1);
    for (;;) {
      const int32_t j = entryVertex[e];
      if (j == -1) {
        entryVertex[e] = i;
        break;
      }
      const Vec3 &a = m->vertices[i].position, &b = m->vertices[j].position;
      if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance) {
        target[i] = j;
        break;
      }
      if (entryNext[e] == -1) entryNext[e] = nextFree++;
      e = entryNext[e];
    }
    out.newIndex[i] = target[i] == -1 ? out.kept++ : out.newIndex[target[i]];
  }
  return out;
}

// Points on a coarse lattice, many in the plane z = 0 (whole diagonals
// share a key) or on the borders of the weld's search cells, moved by
// nothing, by less than the tolerance or by a little more.
MeshPtr RandomWeldMesh(std::mt19937& rng, int vertices, int faces) {
  const float jitters[] = {0.0f, 0.0f, 3e-6f, -7e-6f, 9.9e-6f, 1.2e-5f, -2e-5f};
  std::uniform_int_distribution<int> lattice(0, 5), pick(0, 6), kind(0, 3);
  std::vector<Vec3> points;
  for (int i = 0; i < vertices; ++i) {
    const int k = kind(rng);
    const float step = k == 3 ? 64e-5f : 0.25f;
    Vec3 p = {lattice(rng) * step, lattice(rng) * step, k == 0 ? 0.0f : lattice(rng) * step};
    if (!points.empty() && kind(rng) == 0) p = points[rng() % points.size()];
    p.x += jitters[pick(rng)];
    p.y += jitters[pick(rng)];
    if (k != 0) p.z += jitters[pick(rng)];
    points.push_back(p);
  }
  std::uniform_int_distribution<uint32_t> corner(0, static_cast<uint32_t>(vertices) - 1);
  std::vector<std::vector<uint32_t>> list;
  for (int f = 0; f < faces; ++f) {
    std::vector<uint32_t> face = {corner(rng), corner(rng), corner(rng)};
    if (kind(rng) == 0) face.push_back(corner(rng));
    list.push_back(face);
  }
  MeshPtr m = MakeMesh(points, list);
  for (int f = 0; f < faces; f += 7) m->faceAttr[f] |= FACE_DELETED;
  for (int f = 3; f < faces; f += 11) m->faceAttr[f] |= FACE_LINE;
  return m;
}

// Welds m and compares the popup, the kept vertices and every corner with
// the chain walk's.
void ExpectChainWalkResult(MeshObject* m, bool exact, const std::string& label) {
  const int V = m->vertexCount;
  const ReferenceWeld expected = WeldByChains(m, Tolerance(exact));
  MeshSnapshot before = Snapshot(m);
  Headless().popups.clear();
  const int removed = V - expected.kept;
  ASSERT_EQ(WeldVertices(m, Tolerance(exact)), removed ? TOOL_CHANGED : TOOL_NOTHING_TO_DO) << label;
  EXPECT_EQ(Headless().popups, std::vector<std::string>{removed ? "Removed " + std::to_string(removed) + " vertices"
                                                                : "  No duplicated vertices"})
      << label;
  if (removed == 0) return;
  ASSERT_EQ(m->vertexCount, expected.kept) << label;
  // Each new index holds the first vertex that was given it.
  std::vector<bool> placed(expected.kept, false);
  for (int i = 0; i < V; ++i) {
    const int32_t n = expected.newIndex[i];
    if (n == -1 || placed[n]) continue;
    placed[n] = true;
    // Bit for bit: a not-a-number is kept as it was.
    const Vec3& p = m->vertices[n].position;
    for (const auto& [axis, value] : {std::pair{0, p.x}, {1, p.y}, {2, p.z}})
      EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(before.positions[3 * i + axis]))
          << label << " vertex " << i;
  }
  for (int f = 0; f < m->faceCount; ++f)
    for (int k = 0; k < CornerCount(m->faceVerts[f]); ++k)
      ASSERT_EQ(m->faceVerts[f][k], static_cast<uint32_t>(expected.newIndex[before.faceVerts[4 * f + k]]))
          << label << " face " << f;
}

TEST_F(WeldTest, MatchesTheChainWalkOnRandomMeshes) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 24; ++round) {
    const bool exact = round % 2 == 0;
    const int V = 50 + static_cast<int>(rng() % 3000);
    MeshPtr m = RandomWeldMesh(rng, V, V / 2 + static_cast<int>(rng() % V));
    ExpectChainWalkResult(m.get(), exact, "round " + std::to_string(round));
  }
}

// A flat grid in z = 0 whose triangles each have their own corners, as
// files without shared vertices give: every position comes back a few
// faces later, whole diagonals share a key, and some copies are moved by
// less than the tolerance (or by a little more), turned into -0, or
// squeezed into degenerate triangles.
MeshPtr GridWithOwnCorners(std::mt19937& rng, int cells, float step) {
  const float jitters[] = {0.0f, 0.0f, 0.0f, 0.0f, -0.0f, 5e-6f, -9.9e-6f, 1.5e-5f};
  std::uniform_int_distribution<int> pick(0, 7), degenerate(0, 15);
  std::vector<Vec3> points;
  std::vector<std::vector<uint32_t>> faces;
  const auto corner = [&](int i, int j) {
    Vec3 p = {i * step, j * step, 0.0f};
    p.x += jitters[pick(rng)];
    p.y += jitters[pick(rng)];
    p.z += jitters[pick(rng)];
    points.push_back(p);
    return static_cast<uint32_t>(points.size() - 1);
  };
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j) {
      if (degenerate(rng) == 0) {
        faces.push_back({corner(i, j), corner(i, j), corner(i, j)});
        continue;
      }
      faces.push_back({corner(i, j), corner(i + 1, j), corner(i + 1, j + 1)});
      faces.push_back({corner(i, j), corner(i + 1, j + 1), corner(i, j + 1)});
    }
  return MakeMesh(points, faces);
}

// A sloping grid of shared vertices, so many that the weld's table of
// recent positions is tried and given up, then triangles over copies of
// some of its points, moved a little or not at all.
MeshPtr SharedGridWithLateCopies(std::mt19937& rng, int cells) {
  std::vector<Vec3> points;
  std::vector<std::vector<uint32_t>> faces;
  const uint32_t row = static_cast<uint32_t>(cells) + 1;
  for (int i = 0; i <= cells; ++i)
    for (int j = 0; j <= cells; ++j) points.push_back({i * 0.01f, j * 0.01f, i * 0.0037f});
  for (uint32_t i = 0; i < row - 1; ++i)
    for (uint32_t j = 0; j < row - 1; ++j) {
      faces.push_back({i * row + j, (i + 1) * row + j, (i + 1) * row + j + 1});
      faces.push_back({i * row + j, (i + 1) * row + j + 1, i * row + j + 1});
    }
  const float jitters[] = {0.0f, 4e-6f, -2e-5f};
  std::uniform_int_distribution<size_t> any(0, points.size() - 1);
  for (int f = 0; f < 300; ++f) {
    std::vector<uint32_t> face;
    for (int k = 0; k < 3; ++k) {
      Vec3 p = points[any(rng)];
      p.x += jitters[rng() % 3];
      points.push_back(p);
      face.push_back(static_cast<uint32_t>(points.size() - 1));
    }
    faces.push_back(face);
  }
  return MakeMesh(points, faces);
}

// With 8 threads the grids are large enough for the weld to walk groups of
// vertices on their own.
TEST_F(WeldTest, MatchesTheChainWalkOnGridsWithOwnCorners) {
  std::mt19937 rng(7);
  for (const int threads : {1, 8}) {
    SetThreadCount(threads);
    const std::string label = threads == 1 ? "" : ", 8 threads";
    // Steps of whole weld-grid cells, of a quarter, and of nearly the
    // tolerance itself (neighbours then meet within a bucket).
    for (const float step : {64e-5f, 0.25f, 1.1e-5f})
      for (const bool exact : {true, false}) {
        MeshPtr m = GridWithOwnCorners(rng, threads == 1 ? 40 : 110, step);
        ExpectChainWalkResult(m.get(), exact,
                              "step " + std::to_string(step) + (exact ? " exact" : " tolerant") + label);
      }
    for (const bool exact : {true, false}) {
      MeshPtr m = SharedGridWithLateCopies(rng, 260);
      ExpectChainWalkResult(m.get(), exact, (exact ? "shared grid, exact" : "shared grid, tolerant") + label);
    }
  }
  SetThreadCount(1);
}

// A not-a-number at vertex 0 makes the smallest and largest key
// not-a-numbers, which puts every vertex into one bucket, also when the
// keys are scanned in slices.
TEST_F(WeldTest, NotANumberAtVertexZeroMakesOneBucket) {
  for (const int threads : {1, 8}) {
    SetThreadCount(threads);
    for (const bool exact : {true, false}) {
      std::mt19937 rng(11);
      MeshPtr m = GridWithOwnCorners(rng, 30, 0.25f);
      m->vertices[0].position.y = std::numeric_limits<float>::quiet_NaN();
      ExpectChainWalkResult(m.get(), exact, std::to_string(threads) + (exact ? " threads, exact" : " threads, tolerant"));
    }
  }
  SetThreadCount(1);
}

// A strip of `count` distinct points zigzagging along x, each with the two
// before it a triangle; with `turnedEvery`, after every such point a copy
// of the triangle before, turned round (a duplicate for Dup Faces).
void AddZigzagStrip(uint32_t count, uint32_t turnedEvery, std::vector<Vec3>& points,
                    std::vector<std::vector<uint32_t>>& faces) {
  for (uint32_t i = 0; i < count; ++i) {
    points.push_back({float(i), float(i % 7), 0});
    if (i >= 2) faces.push_back({i - 2, i - 1, i});
    if (turnedEvery && i % turnedEvery == turnedEvery - 1) faces.push_back({i - 1, i - 2, i - 3});
  }
}

TEST_F(WeldTest, NoMemoryLeavesTheMeshAsItWas) {
  const auto small = [] {
    return MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {3, 5, 4}});
  };
  const auto exactWeld = [](MeshObject* m) { return WeldVertices(m, 0.0f); };
  EXPECT_EQ(SweepAllocationFailures(small, exactWeld), 2) << "vertex records and cell table";
  // Enough distinct vertices to make the cell table grow twice.
  const auto large = [] {
    std::vector<Vec3> points;
    std::vector<std::vector<uint32_t>> faces;
    AddZigzagStrip(1500, 0, points, faces);
    points.push_back(points[0]);
    faces.push_back({1500, 1, 2});
    return MakeMesh(points, faces);
  };
  EXPECT_EQ(SweepAllocationFailures(large, exactWeld), 4);
  // With threads, large meshes are walked in groups (32 with 8 threads):
  // the order, the walks and a table per group come on top. The faces of a
  // flat grid each have their own corners.
  SetThreadCount(8);
  const auto grid = [] {
    std::vector<Vec3> points;
    std::vector<std::vector<uint32_t>> faces;
    for (int i = 0; i < 80; ++i)
      for (int j = 0; j < 80; ++j) {
        const uint32_t n = static_cast<uint32_t>(points.size());
        for (const auto& [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}})
          points.push_back({float(i + di), float(j + dj), 0});
        faces.push_back({n, n + 1, n + 2});
        faces.push_back({n + 3, n + 4, n + 5});
      }
    return MakeMesh(points, faces);
  };
  EXPECT_GT(SweepAllocationFailures(grid, exactWeld), 2 + 32);
  EXPECT_GT(SweepAllocationFailures(grid, [](MeshObject* m) { return WeldVertices(m, WELD_TOLERANCE); }), 2 + 32);
  SetThreadCount(1);
}

TEST_F(DuplicateFacesTest, SameCornerSet) {
  const struct {
    std::vector<uint32_t> a, b;
    int same;
  } cases[] = {
      {{0, 1, 2}, {2, 1, 0}, 1},
      {{0, 1, 2}, {1, 2, 0}, 1},
      {{0, 1, 2}, {0, 1, 3}, 0},
      {{0, 1, 2}, {0, 1, 2, 3}, 0},
      {{0, 1, 2, 3}, {0, 1, 2}, 0},
      {{0, 1, 2, 3}, {3, 2, 1, 0}, 1},
      {{0, 1, 2, 3}, {2, 3, 0, 1}, 1},
      {{0, 1, 2, 3}, {0, 1, 2, 4}, 0},
      // Repeated corners: only a's corners are looked up in b.
      {{2, 2, 2}, {0, 2, 4}, 1},
      {{0, 2, 4}, {2, 2, 2}, 0},
  };
  for (const auto& c : cases) {
    FaceCorners a, b;
    for (int k = 0; k < 4; ++k) {
      a[k] = k < static_cast<int>(c.a.size()) ? c.a[k] : NO_CORNER;
      b[k] = k < static_cast<int>(c.b.size()) ? c.b[k] : NO_CORNER;
    }
    EXPECT_EQ(SameCornerSet(a, b), c.same) << ::testing::PrintToString(c.a) << " " << ::testing::PrintToString(c.b);
  }
}

TEST_F(DuplicateFacesTest, LaterCopiesAreDeleted) {
  const struct {
    const char* name;
    std::vector<std::vector<uint32_t>> faces;
    std::vector<uint32_t> attr;  // extra flags per face
    std::vector<int> deleted;    // faces the tool deletes
  } cases[] = {
      {"reversed triangle", {{0, 1, 2}, {2, 1, 0}}, {0, 0}, {1}},
      {"triangle and quad", {{0, 1, 2}, {0, 1, 2, 3}}, {0, 0}, {}},
      {"quad and triangle", {{0, 1, 2, 3}, {0, 1, 2}}, {0, 0}, {}},
      {"rotated and reversed quads", {{0, 1, 2, 3}, {1, 2, 3, 0}, {3, 2, 1, 0}, {0, 1, 3, 2}}, {0, 0, 0, 0}, {1, 2, 3}},
      {"three copies keep the first", {{1, 2, 0}, {0, 1, 2}, {2, 0, 1}}, {0, 0, 0}, {1, 2}},
      {"deleted original", {{0, 1, 2}, {0, 1, 2}}, {FACE_DELETED, 0}, {}},
      {"line over a triangle", {{0, 1, 2}, {0, 1, 2}}, {FACE_LINE, 0}, {}},
      {"hidden copy", {{0, 1, 2}, {2, 1, 0}}, {0, FACE_HIDDEN}, {1}},
      {"different triangles", {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}}, {0, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    MeshPtr m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, c.faces);
    for (size_t f = 0; f < c.faces.size(); ++f) m->faceAttr[f] |= c.attr[f];
    const int polygons = m->polygonCount;
    const int n = static_cast<int>(c.deleted.size());
    ASSERT_EQ(RemoveDuplicateFaces(m.get()), n ? TOOL_CHANGED : TOOL_NOTHING_TO_DO) << c.name;
    EXPECT_EQ(TakePopups(), std::vector<std::string>{n ? "Removed  " + std::to_string(n) + " dupfaces"
                                                       : "    No duplicated faces"})
        << c.name;
    EXPECT_EQ(m->polygonCount, polygons - n) << c.name;
    for (size_t f = 0; f < c.faces.size(); ++f) {
      const bool expectDeleted = (c.attr[f] & FACE_DELETED) || std::count(c.deleted.begin(), c.deleted.end(), int(f));
      EXPECT_EQ((m->faceAttr[f] & FACE_DELETED) != 0, expectDeleted) << c.name << " face " << f;
    }
    ASSERT_EQ(RemoveDuplicateFaces(m.get()), TOOL_NOTHING_TO_DO);
    EXPECT_EQ(TakePopups(), std::vector<std::string>{"    No duplicated faces"}) << c.name << ", second run";
  }
}

TEST_F(DuplicateFacesTest, NoMemoryLeavesTheMeshAsItWas) {
  const auto make = [] { return MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {1, 2, 0}}); };
  EXPECT_EQ(SweepAllocationFailures(make, RemoveDuplicateFaces), 1);
  // Faces in groups: their order, then the chains.
  SetThreadCount(8);
  const auto many = [] {
    std::vector<Vec3> points;
    std::vector<std::vector<uint32_t>> faces;
    AddZigzagStrip(40000, 5, points, faces);
    return MakeMesh(points, faces);
  };
  EXPECT_EQ(SweepAllocationFailures(many, RemoveDuplicateFaces), 3);
  SetThreadCount(1);
}
}  // namespace
