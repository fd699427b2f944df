#include "mesh/DerivedData.h"

#include "app/shell/HeadlessShell.h"
#include "tests/support/TestMesh.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace {
constexpr float kFast = 1.0f / 2048.0f;  // the 12-bit normalisation

class DerivedDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadless();
    Headless().echo = false;
  }
};

TEST_F(DerivedDataTest, QuadPlaneAndNormals) {
  MeshPtr m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
  ComputeNormals(m.get());
  const FacePlane& p = m->facePlane[0];
  EXPECT_NEAR(p.nx, 0.0f, kFast);
  EXPECT_NEAR(p.nz, 1.0f, kFast);
  EXPECT_EQ(p.d, 0.0f);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(m->vertices[i].normal.z, 1.0f, kFast);
}

TEST_F(DerivedDataTest, SharedVertexAveragesUnitFaceNormals) {
  // Triangle in z = 0 (area 0.5) and a much larger one in x = 0: no area weighting.
  MeshPtr m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 10, 0}, {0, 0, 10}},
                       {{0, 1, 2}, {0, 3, 4}});
  ComputeNormals(m.get());
  const Vec3& n = m->vertices[0].normal;
  EXPECT_NEAR(n.x, std::sqrt(0.5f), 2 * kFast);
  EXPECT_NEAR(n.y, 0.0f, kFast);
  EXPECT_NEAR(n.z, std::sqrt(0.5f), 2 * kFast);
}

TEST_F(DerivedDataTest, DegenerateAndLineRecordsContributeNothing) {
  MeshPtr m = MakeMesh({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 0, 0}}, {{0, 1, 2}, {0, 3}});
  m->faceAttr[1] = FACE_LINE;
  ComputeNormals(m.get());
  const FacePlane& p = m->facePlane[0];
  EXPECT_EQ(p.nx, 0.0f);
  EXPECT_EQ(p.ny, 0.0f);
  EXPECT_EQ(p.nz, 0.0f);
  EXPECT_EQ(p.d, 0.0f);
  EXPECT_EQ(m->vertices[3].normal.x, 0.0f);
}

// The normal computation step by step, with the estimate of the reciprocal
// square root computed the plain way in double.
void PlainNormalize(Vec3& v) {
  const float s = v.x * v.x + v.y * v.y + v.z * v.z;
  if (s == 0.0f) return;
  const float exact = static_cast<float>(1.0 / std::sqrt(static_cast<double>(s)));
  const float k = std::bit_cast<float>((std::bit_cast<uint32_t>(exact) + 0x800u) & ~0xFFFu);
  v = {v.x * k, v.y * k, v.z * k};
}

struct PlainNormals {
  std::vector<Vec3> normals;
  std::vector<FacePlane> planes;
};

PlainNormals NormalsStepByStep(const MeshObject* m) {
  PlainNormals out;
  out.normals.assign(m->vertexCount, Vec3{0.0f, 0.0f, 0.0f});
  for (int f = 0; f < m->faceCount; ++f) {
    const FaceCorners& c = m->faceVerts[f];
    const int n = c[2] == NO_CORNER ? 2 : (c[3] != NO_CORNER ? 4 : 3);
    Vec3 N = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < n; ++k) {
      const Vec3 a = m->vertices[c[k]].position, b = m->vertices[c[(k + 1) % n]].position;
      N.x += (a.y - b.y) * (a.z + b.z);
      N.y += (a.z - b.z) * (a.x + b.x);
      N.z += (a.x - b.x) * (a.y + b.y);
    }
    PlainNormalize(N);
    for (int k = 0; k < n; ++k) {
      Vec3& normal = out.normals[c[k]];
      normal = {normal.x + N.x, normal.y + N.y, normal.z + N.z};
    }
    const Vec3 p = m->vertices[c[0]].position;
    out.planes.push_back({N.x, N.y, N.z, N.x * p.x + N.y * p.y + N.z * p.z});
  }
  for (Vec3& normal : out.normals) PlainNormalize(normal);
  return out;
}

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

TEST_F(DerivedDataTest, NormalsAndPlanesAreTheStepByStepOnesBitForBit) {
  // Lattice points (many faces in z = 0, collinear and repeated corners,
  // -0) and free ones from tiny to large; lines, triangles and quads.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> lattice(-3, 3), kind(0, 5);
  std::uniform_real_distribution<float> wide(-1.0f, 1.0f);
  for (int round = 0; round < 8; ++round) {
    std::vector<Vec3> points;
    for (int i = 0; i < 400; ++i) {
      const int k = kind(rng);
      if (k < 3)
        points.push_back({lattice(rng) * 0.5f, lattice(rng) * 0.5f, k == 0 ? -0.0f : lattice(rng) * 0.5f});
      else
        points.push_back({std::ldexp(wide(rng), k * 9 - 36), std::ldexp(wide(rng), k * 9 - 36), wide(rng)});
    }
    std::uniform_int_distribution<uint32_t> corner(0, 399);
    std::vector<std::vector<uint32_t>> faces;
    for (int f = 0; f < 1500; ++f) {
      std::vector<uint32_t> face(2 + f % 3);
      for (uint32_t& c : face) c = kind(rng) == 0 && f > 0 ? faces.back()[0] : corner(rng);
      faces.push_back(face);
    }
    MeshPtr m = MakeMesh(points, faces);
    const PlainNormals expected = NormalsStepByStep(m.get());
    ComputeNormals(m.get());
    for (int i = 0; i < m->vertexCount; ++i) {
      const Vec3 &got = m->vertices[i].normal, &want = expected.normals[i];
      ASSERT_TRUE(SameBits(got.x, want.x) && SameBits(got.y, want.y) && SameBits(got.z, want.z))
          << "round " << round << " vertex " << i;
    }
    for (int f = 0; f < m->faceCount; ++f) {
      const FacePlane &got = m->facePlane[f], &want = expected.planes[f];
      ASSERT_TRUE(SameBits(got.nx, want.nx) && SameBits(got.ny, want.ny) && SameBits(got.nz, want.nz) &&
                  SameBits(got.d, want.d))
          << "round " << round << " face " << f;
    }
  }
}

struct BoundsCase {
  std::vector<Vec3> points;
  Vec3 min, max, centre;
  float radius;
};

TEST_F(DerivedDataTest, BoundsCentreAndRadius) {
  const BoundsCase cases[] = {
      {{{1, 2, 3}}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, 0.0f},
      {{{-1, 0, 0}, {1, 2, 2}}, {-1, 0, 0}, {1, 2, 2}, {0, 1, 1}, std::sqrt(3.0f)},
  };
  for (const BoundsCase& c : cases) {
    MeshPtr m = MakeMesh(c.points, {});
    ASSERT_EQ(ComputeBounds(m.get()), 1);
    EXPECT_EQ(m->boundsMin.x, c.min.x);
    EXPECT_EQ(m->boundsMax.z, c.max.z);
    EXPECT_EQ(m->centre.y, c.centre.y);
    EXPECT_EQ(m->centre.z, c.centre.z);
    EXPECT_FLOAT_EQ(m->radius, c.radius);
  }
  MeshPtr empty = MakeMesh({}, {});
  empty->radius = 7.0f;
  EXPECT_EQ(ComputeBounds(empty.get()), 0);
  EXPECT_EQ(empty->radius, 7.0f);
}

TEST_F(DerivedDataTest, VisibleBoundsSkipUnusedHiddenAndDeleted) {
  MeshPtr m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {50, 50, 50}, {-9, 0, 0}, {-9, 1, 0}, {-9, 0, 1}},
                       {{0, 1, 2}, {4, 5, 6}, {4, 6, 5}});
  m->faceAttr[1] = FACE_HIDDEN;
  m->faceAttr[2] = FACE_DELETED;
  ComputeBounds(m.get());
  EXPECT_EQ(m->boundsMax.x, 50.0f);  // the unused vertex counts here
  ComputeVisibleBounds(m.get());
  EXPECT_EQ(m->boundsMin.x, 0.0f);
  EXPECT_EQ(m->boundsMax.x, 1.0f);
  m->faceAttr[0] = FACE_HIDDEN;
  ComputeVisibleBounds(m.get());
  EXPECT_EQ(m->boundsMin.y, -0.1f);
  EXPECT_EQ(m->boundsMax.z, 0.1f);
  EXPECT_FLOAT_EQ(m->radius, std::sqrt(0.03f));
}

TEST_F(DerivedDataTest, InvertReversesCornersAndTextureIndicesTogether) {
  MeshPtr m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}, {0, 1, 2}});
  m->faceUv[0][0] = 7;
  InvertMesh(m.get());
  const uint32_t quad[4] = {3, 2, 1, 0}, tri[4] = {1, 0, 2, NO_CORNER};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(m->faceVerts[0][k], quad[k]);
    EXPECT_EQ(m->faceVerts[1][k], tri[k]);
  }
  EXPECT_EQ(m->faceUv[0][3], 7u);
  EXPECT_LT(m->facePlane[0].nz, 0.0f);
  InvertMesh(m.get());
  EXPECT_EQ(m->faceVerts[1][0], 0u);
  EXPECT_EQ(m->faceVerts[1][1], 1u);
}

// Two groups "a" and "b", two materials; faces: a/m0, b/m0, b/m1.
MeshPtr FilterMesh() {
  MeshPtr m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {9, 9, 9}},
                       {{0, 1, 2}, {3, 4, 5}, {3, 5, 6}});
  m->groupCount = 2;
  m->materialCount = 2;
  m->faceAttr[0] = MakeFaceAttr(0, 0);
  m->faceAttr[1] = MakeFaceAttr(0, 1);
  m->faceAttr[2] = MakeFaceAttr(1, 1);
  return m;
}

TEST_F(DerivedDataTest, FilterByGroupAndMaterial) {
  const struct {
    int selection;
    bool hidden[3];
    int beeps;
  } cases[] = {
      {0, {false, false, false}, 0},  // All Groups
      {1, {false, true, true}, 0},    // group a
      {2, {true, false, false}, 0},   // group b
      {3, {false, false, false}, 1},  // All Materials: nothing matches
      {4, {false, false, true}, 0},   // material 0
      {5, {true, true, false}, 0},    // material 1
      {9, {false, false, false}, 1},  // beyond the list
  };
  for (const auto& c : cases) {
    MeshPtr m = FilterMesh();
    ResetHeadless();
    Headless().echo = false;
    ApplyGroupFilter(m.get(), c.selection);
    for (int f = 0; f < 3; ++f)
      EXPECT_EQ((m->faceAttr[f] & FACE_HIDDEN) != 0, c.hidden[f]) << "selection " << c.selection << " face " << f;
    EXPECT_EQ(Headless().beeps, c.beeps) << "selection " << c.selection;
  }
}

TEST_F(DerivedDataTest, FilterFramesTheShownGroupAndInvertTouchesOnlyIt) {
  MeshPtr m = FilterMesh();
  m->faceAttr[2] |= FACE_DELETED;
  ApplyGroupFilter(m.get(), 2);
  EXPECT_EQ(m->boundsMin.x, 5.0f);
  EXPECT_EQ(m->boundsMax.x, 6.0f);  // the deleted face's far corner is left out
  EXPECT_EQ(m->faceAttr[2] & FACE_HIDDEN, 0u);  // deleted records keep their bit
  InvertMesh(m.get());
  EXPECT_EQ(m->faceVerts[0][0], 0u);
  EXPECT_EQ(m->faceVerts[1][0], 4u);
  ApplyGroupFilter(m.get(), 0);
  EXPECT_EQ(m->boundsMax.x, 9.0f);
}
}  // namespace
