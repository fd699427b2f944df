#include "tools/MeshCheck.h"

#include "tests/support/StlFile.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/WeldAndDuplicates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

namespace {
using Faces = std::vector<std::vector<uint32_t>>;

// A torus of U x V cells round radii 1 and 0.35, quads or two triangles a
// cell, counter-clockwise seen from outside.
MeshPtr Torus(int U, int V, bool triangles) {
  std::vector<Vec3> points;
  for (int i = 0; i < U; ++i)
    for (int j = 0; j < V; ++j) {
      const double u = 2 * M_PI * i / U, v = 2 * M_PI * j / V, w = 1 + 0.35 * std::cos(v);
      points.push_back({float(w * std::cos(u)), float(w * std::sin(u)), float(0.35 * std::sin(v))});
    }
  Faces faces;
  const auto at = [&](int i, int j) { return static_cast<uint32_t>((i % U) * V + j % V); };
  for (int i = 0; i < U; ++i)
    for (int j = 0; j < V; ++j) {
      const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      if (triangles) {
        faces.push_back({a, b, c});
        faces.push_back({a, c, d});
      } else {
        faces.push_back({a, b, c, d});
      }
    }
  return MakeMesh(points, faces);
}

// Tetrahedron (0,0,0) (2,0,0) (0,2,0) (0,0,2) facing outwards, then one
// whose apex (0.3, 0.3, 0.3) pokes into it through its floor: the three
// side faces of the second cross the floor of the first.
MeshPtr PokingTetrahedra() {
  return MakeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2},
                   {0.3f, 0.3f, 0.3f}, {0.6f, 0.2f, -1}, {0.1f, 0.6f, -1}, {0.2f, 0.1f, -1}},
                  {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {4, 5, 6}, {4, 6, 7}, {4, 7, 5}, {5, 7, 6}});
}

MeshPtr Cube(const std::function<void(Faces&)>& change = nullptr) {
  Faces faces = CubeFaces();
  if (change) change(faces);
  return MakeMesh(CubePoints(), faces);
}

// Two unit cubes, the second at (1, 1, 1): they share the vertex there.
MeshPtr CubesSharingAVertex() {
  std::vector<Vec3> points = CubePoints();
  const std::vector<Vec3> second = CubePoints({1, 1, 1});
  points.insert(points.end(), second.begin() + 1, second.end());
  Faces faces = CubeFaces();
  for (std::vector<uint32_t> face : CubeFaces()) {
    for (uint32_t& v : face) v = v == 0 ? 6 : v + 7;
    faces.push_back(face);
  }
  return MakeMesh(points, faces);
}

// A tetrahedron with a line along one of its edges, a line to a vertex of
// its own and two vertices nothing uses.
MeshPtr TetrahedronWithLines() {
  MeshPtr m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}, {6, 6, 6}, {7, 7, 7}},
                       {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {0, 1}, {3, 4}});
  m->faceAttr[4] |= FACE_LINE;
  m->faceAttr[5] |= FACE_LINE;
  m->polygonCount = 4;
  m->lineCount = 2;
  return m;
}

// Degenerate, repeated and deleted records beside one good triangle.
MeshPtr Oddments() {
  MeshPtr m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {1, 0, 0}, {-0.0f, 1, 0}, {3, 3, 3}},
                       {{0, 1, 2},     // good
                        {2, 1, 0},     // the same corners the other way round: a duplicate
                        {0, 0, 1},     // repeated corner
                        {0, 1, 3},     // three points on a line: no area
                        {0, 1, 2, 1},  // repeated corner in a quad
                        {4, 5, 3},     // on copies of 1 and 2, touching the first along its side 1 2
                        {1, 2, 0},     // deleted
                        {0, 1, 9}});   // a corner past the vertices
  m->faceAttr[6] |= FACE_DELETED;
  return m;
}

struct Expected {
  const char* item;
  double value;
};

struct CheckCase {
  const char* name;
  std::function<MeshPtr()> make;
  bool intersections;
  std::vector<Expected> expected;
};

// The report's items by name; "piece.N.item" is an item of piece N.
double Item(const MeshCheckReport& r, const std::string& name) {
  if (name.rfind("piece.", 0) == 0) {
    const size_t n = std::stoul(name.substr(6));
    const std::string item = name.substr(name.find('.', 6) + 1);
    const CheckPiece& p = r.pieces.at(n);
    const std::map<std::string, double> pieceItems = {
        {"vertices", double(p.vertices)}, {"edges", double(p.edges)},      {"faces", double(p.faces)},
        {"euler", double(p.euler)},       {"hasGenus", p.hasGenus},        {"genus", double(p.genus)},
        {"closed", p.closed},             {"watertight", p.watertight},    {"hasVolume", p.hasVolume},
        {"volume", p.volume},             {"area", p.area},                {"centreX", p.centreOfMass[0]},
        {"centreY", p.centreOfMass[1]},   {"centreZ", p.centreOfMass[2]}};
    return pieceItems.at(item);
  }
  const std::map<std::string, double> items = {
      {"vertices", double(r.vertices)},
      {"usedVertices", double(r.usedVertices)},
      {"unusedVertices", double(r.unusedVertices)},
      {"deletedRecords", double(r.deletedRecords)},
      {"invalidRecords", double(r.invalidRecords)},
      {"lines", double(r.lines)},
      {"faces", double(r.faces)},
      {"triangles", double(r.triangles)},
      {"quads", double(r.quads)},
      {"degenerateFaces", double(r.degenerateFaces)},
      {"repeatedCornerFaces", double(r.repeatedCornerFaces)},
      {"zeroAreaFaces", double(r.zeroAreaFaces)},
      {"duplicateFaces", double(r.duplicateFaces)},
      {"duplicateVertices", double(r.duplicateVertices)},
      {"edges", double(r.edges)},
      {"boundaryEdges", double(r.boundaryEdges)},
      {"nonManifoldEdges", double(r.nonManifoldEdges)},
      {"inconsistentEdges", double(r.inconsistentEdges)},
      {"boundaryLoops", double(r.boundaryLoops)},
      {"nonManifoldVertices", double(r.nonManifoldVertices)},
      {"pieces", double(r.pieces.size())},
      {"closedPieces", double(r.closedPieces)},
      {"area", r.area},
      {"hasVolume", r.hasVolume},
      {"volume", r.volume},
      {"closed", r.closed},
      {"oriented", r.oriented},
      {"manifold", r.manifold},
      {"watertight", r.watertight},
      {"crossingFacePairs", double(r.crossingFacePairs)}};
  return items.at(name);
}

// The polygonal torus of U x V cells encloses a little less than 2 pi^2 R r^2.
double TorusVolume(double U, double V) {
  // An inscribed polygon of n sides has n/2 sin(2 pi/n) of the disc's area.
  return 2 * M_PI * M_PI * 0.35 * 0.35 * (U / (2 * M_PI) * std::sin(2 * M_PI / U)) *
         (V / (2 * M_PI) * std::sin(2 * M_PI / V));
}
const double kTorusVolume = TorusVolume(24, 16);

const CheckCase kCases[] = {
    {"closed cube",
     [] { return Cube(); },
     false,
     {{"vertices", 8}, {"usedVertices", 8}, {"quads", 6}, {"edges", 12}, {"boundaryEdges", 0}, {"pieces", 1},
      {"closedPieces", 1}, {"watertight", 1}, {"piece.0.euler", 2}, {"piece.0.genus", 0}, {"volume", 1},
      {"area", 6}, {"piece.0.centreX", 0.5}, {"piece.0.centreY", 0.5}, {"piece.0.centreZ", 0.5},
      {"degenerateFaces", 0}, {"duplicateFaces", 0}, {"duplicateVertices", 0}, {"nonManifoldVertices", 0}}},
    {"cube with one face missing",
     [] { return Cube([](Faces& f) { f.pop_back(); }); },
     false,
     {{"boundaryEdges", 4}, {"boundaryLoops", 1}, {"edges", 12}, {"closed", 0}, {"watertight", 0},
      {"hasVolume", 0}, {"piece.0.hasGenus", 0}, {"piece.0.euler", 1}, {"oriented", 1}, {"area", 5}}},
    {"cube with one face reversed",
     [] { return Cube([](Faces& f) { std::reverse(f[2].begin(), f[2].end()); }); },
     false,
     {{"inconsistentEdges", 4}, {"boundaryEdges", 0}, {"closed", 1}, {"oriented", 0}, {"watertight", 0},
      {"hasVolume", 0}, {"piece.0.genus", 0}}},
    {"cube turned inside out",
     [] { return Cube([](Faces& f) { for (auto& face : f) std::reverse(face.begin(), face.end()); }); },
     false,
     {{"watertight", 1}, {"volume", -1}, {"piece.0.centreX", 0.5}}},
    {"two cubes sharing a vertex",
     CubesSharingAVertex,
     false,
     {{"vertices", 15}, {"edges", 24}, {"pieces", 1}, {"nonManifoldVertices", 1}, {"nonManifoldEdges", 0},
      {"manifold", 0}, {"watertight", 0}, {"closed", 1}, {"volume", 2}, {"piece.0.centreX", 1},
      {"piece.0.euler", 3}, {"piece.0.hasGenus", 0}}},
    {"three faces on one edge",
     [] { return MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}); },
     false,
     {{"edges", 7}, {"nonManifoldEdges", 1}, {"boundaryEdges", 6}, {"inconsistentEdges", 0}, {"boundaryLoops", 2},
      {"nonManifoldVertices", 0}, {"oriented", 0}, {"manifold", 0}}},
    {"torus of quads",
     [] { return Torus(24, 16, false); },
     false,
     {{"edges", 768}, {"watertight", 1}, {"piece.0.euler", 0}, {"piece.0.genus", 1}, {"volume", kTorusVolume},
      {"piece.0.centreZ", 0}}},
    {"torus of triangles",
     [] { return Torus(24, 16, true); },
     true,
     {{"triangles", 768}, {"edges", 1152}, {"watertight", 1}, {"piece.0.genus", 1}, {"volume", kTorusVolume},
      {"crossingFacePairs", 0}}},
    // The sums are taken over runs of polygons and then added.
    {"torus of more triangles than a run",
     [] { return Torus(300, 120, true); },
     false,
     {{"triangles", 72000}, {"watertight", 1}, {"piece.0.genus", 1}, {"volume", TorusVolume(300, 120)},
      {"piece.0.centreX", 0}, {"piece.0.centreZ", 0}}},
    {"tetrahedron poking into another",
     PokingTetrahedra,
     true,
     {{"pieces", 2}, {"closedPieces", 2}, {"watertight", 1}, {"crossingFacePairs", 3}, {"piece.0.volume", 8.0 / 6},
      {"piece.1.hasVolume", 1}}},
    {"lines and unused vertices",
     TetrahedronWithLines,
     false,
     {{"lines", 2}, {"faces", 4}, {"usedVertices", 5}, {"unusedVertices", 2}, {"edges", 6}, {"nonManifoldEdges", 0},
      {"pieces", 1}, {"watertight", 1}, {"piece.0.vertices", 4}, {"volume", 1.0 / 6}}},
    {"degenerate, duplicate and deleted records",
     Oddments,
     true,
     {{"deletedRecords", 1}, {"invalidRecords", 1}, {"faces", 6}, {"triangles", 5}, {"quads", 1},
      {"repeatedCornerFaces", 2}, {"zeroAreaFaces", 1}, {"degenerateFaces", 3}, {"duplicateFaces", 1},
      {"duplicateVertices", 2}, {"usedVertices", 6}, {"unusedVertices", 1}, {"crossingFacePairs", 0}}},
};

TEST(MeshCheckTest, KnownMeshes) {
  for (const CheckCase& c : kCases) {
    const MeshPtr m = c.make();
    MeshCheckOptions options;
    options.intersections = c.intersections;
    const MeshCheckReport r = CheckMesh(*m, options);
    EXPECT_EQ(r.intersectionsChecked, c.intersections) << c.name;
    for (const Expected& e : c.expected)
      EXPECT_NEAR(Item(r, e.item), e.value, 1e-6 * (1 + std::fabs(e.value))) << c.name << ": " << e.item;
  }
}

TEST(MeshCheckTest, ListsNameTheEdgesAndFaces) {
  MeshCheckOptions options{true, true};
  const MeshPtr open = Cube([](Faces& f) { f.pop_back(); });  // the side 1 2 6 5
  const MeshCheckReport r = CheckMesh(*open, options);
  const std::vector<std::pair<uint32_t, uint32_t>> boundary = {{1, 2}, {1, 5}, {2, 6}, {5, 6}};
  ASSERT_EQ(r.boundaryEdgeList.size(), boundary.size());
  for (size_t i = 0; i < boundary.size(); ++i) {
    EXPECT_EQ(r.boundaryEdgeList[i].a, boundary[i].first);
    EXPECT_EQ(r.boundaryEdgeList[i].b, boundary[i].second);
  }
  const MeshCheckReport poked = CheckMesh(*PokingTetrahedra(), options);
  ASSERT_EQ(poked.crossingFaceList.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(poked.crossingFaceList[i].first, 0) << "the floor of the first";
    EXPECT_EQ(poked.crossingFaceList[i].second, 4 + i);
  }
  const MeshCheckReport plain = CheckMesh(*open, MeshCheckOptions{true, false});
  EXPECT_TRUE(plain.boundaryEdgeList.empty());
  EXPECT_EQ(plain.boundaryEdges, 4);
}

TEST(MeshCheckTest, EmptyMeshIsNeitherClosedNorWatertight) {
  const MeshPtr m = MakeMesh({}, {});
  const MeshCheckReport r = CheckMesh(*m, MeshCheckOptions{true, true});
  EXPECT_EQ(r.pieces.size(), 0u);
  EXPECT_FALSE(r.watertight);
  EXPECT_FALSE(r.closed);
  EXPECT_FALSE(r.hasVolume);
}

// Triangles crossing, touching and apart, each way round.
TEST(MeshCheckTest, TriangleCrossingCases) {
  struct Pair {
    const char* name;
    Vec3 p[3], q[3];
    bool cross;
  } cases[] = {
      {"one through the other", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {3, 3, 0.5f}}, true},
      {"parallel planes", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 0, 1}, {2, 0, 1}, {0, 2, 1}}, false},
      {"apart in one plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{2, 2, 0}, {3, 2, 0}, {2, 3, 0}}, false},
      {"overlapping in one plane", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5f, 0.5f, 0}, {3, 0.5f, 0}, {0.5f, 3, 0}}, true},
      {"one inside the other in one plane", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}}, true},
      {"coincident", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, true},
      {"sharing an edge in one plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, false},
      {"sharing an edge, folded", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, false},
      {"corner resting on the face", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5f, 0.5f, 0}, {1, 1, 1}, {0, 1, 1}}, false},
      {"edge through the other's edge line, outside", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{2, 2, -1}, {2, 2, 1}, {3, 3, 0}}, false},
      {"no area", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0.5f, -1, 0}, {0.5f, 1, 0}, {0.5f, 0, 1}}, false},
  };
  for (const Pair& c : cases) {
    EXPECT_EQ(TrianglesCross(c.p, c.q), c.cross) << c.name;
    EXPECT_EQ(TrianglesCross(c.q, c.p), c.cross) << c.name << " (swapped)";
    const Vec3 rotated[3] = {c.q[1], c.q[2], c.q[0]};
    EXPECT_EQ(TrianglesCross(c.p, rotated), c.cross) << c.name << " (corners rotated)";
  }
}

// The hierarchy finds what testing every pair finds.
TEST(MeshCheckTest, CrossingFacesAgreeWithEveryPairTested) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(0, 4), offset(-0.6f, 0.6f);
  std::vector<Vec3> points;
  Faces faces;
  for (int f = 0; f < 300; ++f) {
    const Vec3 centre = {coordinate(random), coordinate(random), coordinate(random)};
    std::vector<uint32_t> face;
    const int n = f % 5 == 0 ? 4 : 3;
    for (int k = 0; k < n; ++k) {
      // Every fourth face reuses a vertex of the face before.
      if (k == 0 && f % 4 == 3) {
        face.push_back(faces.back()[1]);
        continue;
      }
      points.push_back({centre.x + offset(random), centre.y + offset(random), centre.z + offset(random)});
      face.push_back(static_cast<uint32_t>(points.size() - 1));
    }
    faces.push_back(face);
  }
  const MeshPtr m = MakeMesh(points, faces);
  std::vector<int32_t> all(faces.size());
  for (size_t f = 0; f < faces.size(); ++f) all[f] = static_cast<int32_t>(f);
  std::set<std::pair<int32_t, int32_t>> expected;
  const auto triangles = [&](size_t f) {
    std::vector<std::array<Vec3, 3>> out;
    for (size_t k = 1; k + 1 < faces[f].size(); ++k)
      out.push_back({points[faces[f][0]], points[faces[f][k]], points[faces[f][k + 1]]});
    return out;
  };
  for (size_t f = 0; f < faces.size(); ++f)
    for (size_t g = f + 1; g < faces.size(); ++g) {
      bool shared = false;
      for (uint32_t a : faces[f])
        for (uint32_t b : faces[g]) shared = shared || a == b;
      if (shared) continue;
      for (const auto& p : triangles(f))
        for (const auto& q : triangles(g))
          if (TrianglesCross(p.data(), q.data())) expected.insert({int32_t(f), int32_t(g)});
    }
  const std::vector<CheckFacePair> found = FindCrossingFaces(*m, all);
  std::set<std::pair<int32_t, int32_t>> got;
  for (const CheckFacePair& p : found) got.insert({p.first, p.second});
  EXPECT_EQ(got.size(), found.size()) << "each pair once";
  EXPECT_GT(expected.size(), 20u) << "the soup should be crowded";
  EXPECT_EQ(got, expected);
}

// Counts by testing every pair of polygon sides, records and vertices:
// slow and plain, beside the check's sorting and hashing.
struct BruteCounts {
  int64_t edges = 0, boundary = 0, nonManifold = 0, inconsistent = 0, duplicateFaces = 0, duplicateVertices = 0,
          pieces = 0;
};

BruteCounts CountByPairs(const MeshObject& m) {
  BruteCounts c;
  struct Side {
    uint32_t from, to;
  };
  std::vector<Side> sides;
  std::vector<int32_t> polygons;
  std::vector<bool> used(m.vertexCount, false);
  for (int32_t f = 0; f < m.faceCount; ++f) {
    if (m.faceAttr[f] & FACE_DELETED) continue;
    const int n = CornerCount(m.faceVerts[f]);
    for (int k = 0; k < n; ++k) used[m.faceVerts[f][k]] = true;
    if (m.faceAttr[f] & FACE_LINE) continue;
    polygons.push_back(f);
    for (int k = 0; k < n; ++k) {
      const uint32_t a = m.faceVerts[f][k], b = m.faceVerts[f][(k + 1) % n];
      if (a != b) sides.push_back({a, b});
    }
  }
  std::vector<bool> counted(sides.size(), false);
  for (size_t i = 0; i < sides.size(); ++i) {
    if (counted[i]) continue;
    int64_t uses = 0, sameWay = 0;
    for (size_t j = i; j < sides.size(); ++j) {
      const bool same = sides[j].from == sides[i].from && sides[j].to == sides[i].to;
      const bool reversed = sides[j].from == sides[i].to && sides[j].to == sides[i].from;
      if (!same && !reversed) continue;
      counted[j] = true;
      ++uses;
      sameWay += same;
    }
    ++c.edges;
    c.boundary += uses == 1;
    c.nonManifold += uses >= 3;
    c.inconsistent += uses == 2 && sameWay != 1;
  }
  for (size_t i = 0; i < polygons.size(); ++i) {
    const FaceCorners& a = m.faceVerts[polygons[i]];
    for (size_t j = 0; j < i; ++j) {
      const FaceCorners& b = m.faceVerts[polygons[j]];
      if (a[0] + a[1] + a[2] + a[3] == b[0] + b[1] + b[2] + b[3] && SameCornerSet(a, b)) {
        ++c.duplicateFaces;
        break;
      }
    }
  }
  for (int32_t i = 0; i < m.vertexCount; ++i)
    for (int32_t j = 0; used[i] && j < i; ++j) {
      const Vec3 &p = m.vertices[i].position, &q = m.vertices[j].position;
      if (used[j] && p.x == q.x && p.y == q.y && p.z == q.z) {
        ++c.duplicateVertices;
        break;
      }
    }
  // Pieces: flood the polygons through shared corners.
  std::vector<int> piece(polygons.size(), -1);
  for (size_t s = 0; s < polygons.size(); ++s) {
    if (piece[s] != -1) continue;
    piece[s] = static_cast<int>(c.pieces++);
    for (bool grew = true; grew;) {
      grew = false;
      for (size_t i = 0; i < polygons.size(); ++i)
        for (size_t j = 0; j < polygons.size() && piece[i] == piece[s]; ++j) {
          if (piece[j] != -1) continue;
          const FaceCorners &a = m.faceVerts[polygons[i]], &b = m.faceVerts[polygons[j]];
          bool shared = false;
          for (int x = 0; x < CornerCount(a); ++x)
            for (int y = 0; y < CornerCount(b); ++y) shared = shared || a[x] == b[y];
          if (shared) piece[j] = piece[s], grew = true;
        }
    }
  }
  return c;
}

TEST(MeshCheckTest, CountsAgreeWithEveryPairCompared) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    const int V = 12 + static_cast<int>(random() % 20);
    std::vector<Vec3> points;
    for (int i = 0; i < V; ++i)  // a coarse lattice, so positions repeat
      points.push_back({float(random() % 3), float(random() % 3), float(random() % 2)});
    Faces faces;
    for (int f = 0; f < 40; ++f) {
      std::vector<uint32_t> face(3 + random() % 2);
      for (uint32_t& v : face) v = random() % V;
      faces.push_back(face);
    }
    const MeshPtr m = MakeMesh(points, faces);
    for (int f = 0; f < 40; f += 9) m->faceAttr[f] |= (f % 2 ? FACE_DELETED : FACE_LINE);
    const MeshCheckReport r = CheckMesh(*m, MeshCheckOptions{});
    const BruteCounts b = CountByPairs(*m);
    EXPECT_EQ(r.edges, b.edges) << seed;
    EXPECT_EQ(r.boundaryEdges, b.boundary) << seed;
    EXPECT_EQ(r.nonManifoldEdges, b.nonManifold) << seed;
    EXPECT_EQ(r.inconsistentEdges, b.inconsistent) << seed;
    EXPECT_EQ(r.duplicateFaces, b.duplicateFaces) << seed;
    EXPECT_EQ(r.duplicateVertices, b.duplicateVertices) << seed;
    EXPECT_EQ(static_cast<int64_t>(r.pieces.size()), b.pieces) << seed;
  }
}

// The number after `label` and a colon in admesh's report, or NaN.
double AdmeshFigure(const std::string& report, const std::string& label) {
  const size_t at = report.find(label);
  if (at == std::string::npos) return NAN;
  const size_t colon = report.find(':', at);
  return colon == std::string::npos ? NAN : std::strtod(report.c_str() + colon + 1, nullptr);
}

std::string RunAdmesh(const std::string& options, const std::string& path) {
  std::string out;
  std::FILE* pipe = popen(("admesh " + options + " " + path + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// admesh matches facets by exact positions, as shared vertices do here. Its
// parts need its orientation pass (-d) and its volume the normals pass
// (-v); without them (-e alone) it counts the backwards edges as it found
// them, once from each facet.
TEST(MeshCheckTest, AgreesWithAdmesh) {
  if (std::system("command -v admesh >/dev/null 2>&1") != 0) GTEST_SKIP() << "admesh is not installed";
  struct Case {
    const char* name;
    std::function<MeshPtr()> make;
  } cases[] = {
      {"torus", [] { return Torus(40, 24, true); }},
      {"torus and tetrahedra apart",
       [] {
         const MeshPtr torus = Torus(30, 20, true), tetra = PokingTetrahedra();
         std::vector<Vec3> points;
         Faces faces;
         for (const MeshObject* m : {torus.get(), tetra.get()}) {
           const uint32_t base = static_cast<uint32_t>(points.size());
           for (int32_t i = 0; i < m->vertexCount; ++i) {
             const Vec3& p = m->vertices[i].position;
             points.push_back(m == torus.get() ? p : Vec3{p.x + 5, p.y, p.z});
           }
           for (int32_t f = 0; f < m->faceCount; ++f)
             faces.push_back({m->faceVerts[f][0] + base, m->faceVerts[f][1] + base, m->faceVerts[f][2] + base});
         }
         return MakeMesh(points, faces);
       }},
      {"torus with faces turned over",
       [] {
         MeshPtr m = Torus(30, 20, true);
         std::mt19937 random(3);
         for (int32_t f = 0; f < m->faceCount; ++f)
           if (random() % 5 == 0) std::swap(m->faceVerts[f][0], m->faceVerts[f][1]);
         return m;
       }},
  };
  for (const Case& c : cases) {
    const MeshPtr m = c.make();
    const std::string path = TempPath(std::string("check_") + std::to_string(&c - cases) + ".stl");
    ASSERT_TRUE(WriteBinaryStl(*m, path));
    const MeshCheckReport r = CheckMesh(*m, MeshCheckOptions{});
    const std::string found = RunAdmesh("-e", path), fixed = RunAdmesh("-e -d -v", path);
    EXPECT_EQ(AdmeshFigure(found, "Backwards edges"), 2.0 * r.inconsistentEdges) << c.name << "\n" << found;
    if (r.inconsistentEdges != 0) continue;  // admesh turns facets over before it counts parts
    EXPECT_EQ(AdmeshFigure(fixed, "Number of parts"), static_cast<double>(r.pieces.size())) << c.name;
    EXPECT_NEAR(AdmeshFigure(fixed, "Volume"), r.volume, 1e-5 * r.volume) << c.name << "\n" << fixed;
  }
}

// The duplicates it reports are what the tools remove.
class MeshCheckToolsTest : public ToolTest {};

TEST_F(MeshCheckToolsTest, DuplicatesAreWhatTheToolsRemove) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    std::vector<Vec3> points;
    for (int i = 0; i < 30; ++i) points.push_back({float(random() % 3), float(random() % 3), float(i % 2)});
    Faces faces;
    for (int f = 0; f < 60; ++f) {
      std::vector<uint32_t> face(3 + f % 2);
      for (uint32_t& v : face) v = random() % 24;
      faces.push_back(face);
    }
    const MeshPtr m = MakeMesh(points, faces);
    const MeshCheckReport r = CheckMesh(*m, MeshCheckOptions{});
    const int32_t polygons = m->polygonCount;
    ASSERT_NE(RemoveDuplicateFaces(m.get()), TOOL_FAILED);
    EXPECT_EQ(r.duplicateFaces, polygons - m->polygonCount) << seed;
    const MeshCheckReport after = CheckMesh(*m, MeshCheckOptions{});
    EXPECT_EQ(after.duplicateFaces, 0) << seed;
    EXPECT_EQ(after.deletedRecords, r.duplicateFaces) << seed;

    // The weld also drops the vertices no record uses.
    const MeshPtr w = MakeMesh(points, faces);
    ASSERT_NE(WeldVertices(w.get(), 0.0f), TOOL_FAILED);
    EXPECT_EQ(30 - w->vertexCount, r.duplicateVertices + r.unusedVertices) << seed;
    EXPECT_EQ(CheckMesh(*w, MeshCheckOptions{}).duplicateVertices, 0) << seed;
  }
}
}  // namespace
