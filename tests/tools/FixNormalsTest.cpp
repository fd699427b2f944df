#include "tools/FixNormals.h"

#include "app/shell/HeadlessShell.h"
#include "base/ThreadPool.h"
#include "mesh/DerivedData.h"
#include "tests/tools/ToolTestSupport.h"

#include <algorithm>
#include <functional>

namespace {
class FixNormalsTest : public ToolTest {};

bool Contains(const std::vector<int>& list, int f) { return std::find(list.begin(), list.end(), f) != list.end(); }

// A row of `n` quads; quad k uses points 2k, 2k + 2, 2k + 3, 2k + 1.
MeshPtr Strip(int n) {
  std::vector<Vec3> points;
  std::vector<std::vector<uint32_t>> faces;
  for (int i = 0; i <= n; ++i) points.insert(points.end(), {{float(i), 0, 0}, {float(i), 1, 0}});
  for (uint32_t k = 0; k < static_cast<uint32_t>(n); ++k) faces.push_back({2 * k, 2 * k + 2, 2 * k + 3, 2 * k + 1});
  return MakeMesh(points, faces);
}

MeshPtr TwoCubes() {
  std::vector<Vec3> points = CubePoints(), second = CubePoints({3, 0, 0});
  points.insert(points.end(), second.begin(), second.end());
  auto faces = CubeFaces(), more = CubeFaces(8);
  faces.insert(faces.end(), more.begin(), more.end());
  return MakeMesh(points, faces);
}

// Triangles A = 0 and B = 1 agree across 0-1; C = 2 shares 0-1 as a third
// face; D = 3, when present, disagrees with C across 1-4.
MeshPtr Fin(bool withD) {
  std::vector<std::vector<uint32_t>> faces = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}};
  if (withD) faces.push_back({1, 4, 5});
  return MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {1, 0, 1}}, faces);
}

MeshPtr CubeWithIsolatedTriangle() {
  std::vector<Vec3> points = CubePoints();
  points.insert(points.end(), {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}});
  auto faces = CubeFaces();
  faces.push_back({8, 9, 10});
  return MakeMesh(points, faces);
}

TEST_F(FixNormalsTest, OrientationFollowsTheFirstFaceOfEachPiece) {
  const struct {
    const char* name;
    std::function<MeshPtr()> make;
    std::vector<int> reversed;  // faces turned over before the tool runs
    std::vector<int> turned;    // faces the tool must turn over
    const char* popup;
  } cases[] = {
      {"cube, face 3 reversed", [] { return MakeMesh(CubePoints(), CubeFaces()); }, {3}, {3}, "    Normals fixed"},
      {"cube, face 0 reversed", [] { return MakeMesh(CubePoints(), CubeFaces()); }, {0}, {1, 2, 3, 4, 5},
       "    Normals fixed"},
      {"consistent cube", [] { return MakeMesh(CubePoints(), CubeFaces()); }, {}, {}, "Normals ok, nothing to do"},
      {"strip, face 0 reversed", [] { return Strip(10); }, {0}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "    Normals fixed"},
      {"two cubes facing opposite ways", TwoCubes, {6, 7, 8, 9, 10, 11}, {}, "Normals ok, nothing to do"},
      {"second cube of two, face 0 reversed", TwoCubes, {6}, {7, 8, 9, 10, 11}, "    Normals fixed"},
      {"three faces on an edge", [] { return Fin(false); }, {}, {}, "Normals ok, nothing to do"},
      {"piece reached only through a three-face edge", [] { return Fin(true); }, {}, {3}, "    Normals fixed"},
      {"isolated triangle stays", CubeWithIsolatedTriangle, {0, 6}, {1, 2, 3, 4, 5}, "    Normals fixed"},
  };
  for (const auto& c : cases) {
    MeshPtr m = c.make();
    for (int f : c.reversed) InvertFace(m->faceVerts[f], m->faceUv[f]);
    MeshSnapshot expected = Snapshot(m.get());
    for (int f = 0; f < m->faceCount; ++f) {
      if (!Contains(c.turned, f)) continue;
      uint32_t* v = &expected.faceVerts[4 * f];
      uint32_t* t = &expected.faceUv[4 * f];
      InvertFace(*reinterpret_cast<FaceCorners*>(v), *reinterpret_cast<FaceCorners*>(t));
    }
    EXPECT_EQ(FixNormals(m.get()), c.turned.empty() ? TOOL_NOTHING_TO_DO : TOOL_CHANGED) << c.name;
    EXPECT_EQ(TakePopups(), std::vector<std::string>{c.popup}) << c.name;
    const MeshSnapshot after = Snapshot(m.get());
    EXPECT_EQ(after.faceVerts, expected.faceVerts) << c.name;
    EXPECT_EQ(after.faceUv, expected.faceUv) << c.name;
    EXPECT_EQ(FixNormals(m.get()), TOOL_NOTHING_TO_DO) << c.name;
    EXPECT_EQ(TakePopups(), std::vector<std::string>{"Normals ok, nothing to do"}) << c.name << ", second run";
  }
}

TEST_F(FixNormalsTest, TurnedFacesGetTheirNormalsAgain) {
  MeshPtr m = MakeMesh(CubePoints(), CubeFaces());
  InvertFace(m->faceVerts[3], m->faceUv[3]);
  ComputeNormals(m.get());
  ASSERT_LT(m->facePlane[3].ny, -0.99f);
  ASSERT_EQ(FixNormals(m.get()), TOOL_CHANGED);
  EXPECT_GT(m->facePlane[3].ny, 0.99f) << "face 3 looks along +y again";
  EXPECT_GT(m->vertices[6].normal.y, 0.5f);
}

TEST_F(FixNormalsTest, HiddenFacesTakePartDeletedAndLineRecordsDoNot) {
  // A consistent cube and triangle 6; the extra record, if it took part,
  // would disagree with its neighbours.
  const struct {
    const char* name;
    std::vector<uint32_t> extra;
    uint32_t flag;
    bool fixed;
  } cases[] = {
      {"hidden reversed face", {}, FACE_HIDDEN, true},
      {"deleted copy", {8, 9, 10}, FACE_DELETED, false},
      {"line over the triangle", {8, 9, 10}, FACE_LINE, false},
      {"four-point line over a face", {4, 5, 6, 7}, FACE_LINE, false},
      {"segment", {8, 9}, FACE_LINE, false},
  };
  for (const auto& c : cases) {
    MeshPtr m = CubeWithIsolatedTriangle();
    if (c.flag == FACE_HIDDEN) {
      InvertFace(m->faceVerts[3], m->faceUv[3]);
      m->faceAttr[3] |= FACE_HIDDEN;
    } else {
      const int f = m->faceCount++;
      for (int k = 0; k < 4; ++k) m->faceVerts[f][k] = k < static_cast<int>(c.extra.size()) ? c.extra[k] : NO_CORNER;
      m->faceAttr[f] = c.flag;
    }
    const MeshSnapshot before = Snapshot(m.get());
    ASSERT_EQ(FixNormals(m.get()), c.fixed ? TOOL_CHANGED : TOOL_NOTHING_TO_DO) << c.name;
    EXPECT_EQ(TakePopups(), std::vector<std::string>{c.fixed ? "    Normals fixed" : "Normals ok, nothing to do"})
        << c.name;
    EXPECT_EQ(Snapshot(m.get()) == before, !c.fixed) << c.name;
  }
}

TEST_F(FixNormalsTest, NoMemoryLeavesTheMeshAsItWas) {
  const struct {
    const char* allocations;
    int threads;
    std::function<MeshPtr()> make;
    int failures;
  } cases[] = {
      {"edge table, face links and stack", 1, [] { return MakeMesh(CubePoints(), CubeFaces()); }, 3},
      {"edge table, its three arrays for the slices, face links and stack", 8, [] { return Strip(20000); }, 6},
  };
  for (const auto& c : cases) {
    SetThreadCount(c.threads);
    const int failures = SweepAllocationFailures(
        [&] {
          MeshPtr m = c.make();
          InvertFace(m->faceVerts[3], m->faceUv[3]);
          return m;
        },
        FixNormals);
    SetThreadCount(1);
    EXPECT_EQ(failures, c.failures) << c.allocations;
  }
}

TEST_F(FixNormalsTest, EdgeTableOverflowLeavesTheMeshAsItWas) {
  MeshPtr m = EdgeOverflowMesh();
  InvertFace(m->faceVerts[5], m->faceUv[5]);
  const MeshSnapshot before = Snapshot(m.get());
  EXPECT_EQ(FixNormals(m.get()), TOOL_FAILED);
  EXPECT_EQ(Headless().messageBoxes, std::vector<std::string>{"[Error] edge table overflow"});
  EXPECT_TRUE(TakePopups().empty());
  EXPECT_TRUE(Snapshot(m.get()) == before);
}
}  // namespace
