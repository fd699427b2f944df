#include "tools/EdgeTable.h"

#include "app/shell/HeadlessShell.h"
#include "base/ThreadPool.h"
#include "tests/tools/ToolTestSupport.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {
class EdgeTableTest : public ToolTest {};

const EdgeEntry& EntryOf(const EdgeTable& t, uint32_t a, uint32_t b) {
  for (int32_t i = static_cast<int32_t>(a + b + 1); i != 0; i = t.entries[i].next) {
    const uint32_t v = t.entries[i].vertexAndFlags & EDGE_VERTEX_MASK;
    if (t.entries[i].firstFace != -1 && (v == a || v == b)) return t.entries[i];
  }
  static const EdgeEntry none = {0, -1, -1, 0};
  return none;
}

TEST_F(EdgeTableTest, EntriesRecordFacesDirectionAndSharing) {
  // Triangle 0 and 1 agree along 0-1 (opposite directions), triangle 2 runs
  // 1-2 the same way as triangle 0, and 0-2 carries three faces.
  MeshPtr m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, -1, 0}, {1, 1, 0}},
                       {{0, 1, 2}, {1, 0, 3}, {1, 2, 4}, {0, 2, 4}, {4, 2, 0}});
  EdgeTable t = BuildEdgeTable(m.get());
  ASSERT_NE(t.entries, nullptr);
  EXPECT_EQ(t.entryCount, 20);
  const struct {
    uint32_t a, b;
    uint32_t vertex, flags;
    int32_t first, second;
  } cases[] = {
      {0, 1, 0, 0, 0, 1},
      {1, 2, 1, EDGE_SAME_WAY, 0, 2},
      {1, 3, 3, EDGE_ONE_FACE, 1, -1},
      {2, 0, 2, EDGE_MANY_FACES, 0, 3},
  };
  for (const auto& c : cases) {
    const EdgeEntry& e = EntryOf(t, c.a, c.b);
    EXPECT_EQ(e.vertexAndFlags & EDGE_VERTEX_MASK, c.vertex) << c.a << "-" << c.b;
    EXPECT_EQ(e.vertexAndFlags & ~EDGE_VERTEX_MASK, c.flags) << c.a << "-" << c.b;
    EXPECT_EQ(e.firstFace, c.first) << c.a << "-" << c.b;
    EXPECT_EQ(e.secondFace, c.second) << c.a << "-" << c.b;
  }
  FreeEdgeTable(&t);
  EXPECT_EQ(t.entries, nullptr);
}

TEST_F(EdgeTableTest, NeighbourAcrossAnEdge) {
  MeshPtr m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}},
                       {{0, 1, 2}, {2, 1, 3}, {1, 3, 4}, {2, 1, 4}});
  EdgeTable t = BuildEdgeTable(m.get());
  ASSERT_NE(t.entries, nullptr);
  const struct {
    uint32_t a, b;
    int32_t face, neighbour;
  } cases[] = {
      {1, 2, 0, 1}, {2, 1, 1, 0},   // either direction, either side
      {0, 1, 0, -1},                // open edge
      {1, 2, 3, -1},                // third face on the edge is not recorded
      {1, 3, 2, 1}, {1, 4, 3, 2},
      {0, 4, 0, -1},                // no such edge
      {3, 4, 0, -1},                // an edge the face does not have
  };
  for (const auto& c : cases)
    EXPECT_EQ(EdgeNeighbour(t, c.a, c.b, c.face), c.neighbour) << c.a << "-" << c.b << " of " << c.face;
  FreeEdgeTable(&t);
}

TEST_F(EdgeTableTest, ChainsShareAnIndexSumAndOverflowEnds) {
  // A table for four vertices: entries below 8 are homes, 8 to 15 the
  // overflow area. Edges {0,3} and {1,2} share the home 4.
  EdgeEntry entries[16];
  for (EdgeEntry& e : entries) e = {0, -1, -1, 0};
  const EdgeTable t = {entries, 16};
  int32_t nextFree = 8;
  EXPECT_EQ(EdgeInsert(t, 0, 3, 10, &nextFree), 4);
  EXPECT_EQ(EdgeInsert(t, 1, 2, 11, &nextFree), 8);
  EXPECT_EQ(EdgeInsert(t, 2, 1, 12, &nextFree), 8);
  EXPECT_EQ(EdgeInsert(t, 3, 0, 13, &nextFree), 4);
  EXPECT_EQ(entries[4].next, 8);
  EXPECT_EQ(EdgeNeighbour(t, 2, 1, 12), 11);
  EXPECT_EQ(EdgeNeighbour(t, 0, 3, 10), 13);
  nextFree = 16;  // overflow area used up
  EXPECT_EQ(EdgeInsert(t, 1, 2, 14, &nextFree), 8) << "an existing edge needs no new entry";
  EXPECT_EQ(EdgeInsert(t, 2, 2, 15, &nextFree), 5) << "an empty home needs none either";
  EXPECT_EQ(EdgeInsert(t, 1, 3, 16, &nextFree), 0);
}

TEST_F(EdgeTableTest, DeletedLineAndHiddenRecords) {
  MeshPtr m = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}, {1, 2, 0}, {1, 2}});
  m->faceAttr[0] |= FACE_HIDDEN;
  m->faceAttr[2] |= FACE_DELETED;
  m->faceAttr[3] |= FACE_LINE;
  EdgeTable t = BuildEdgeTable(m.get());
  ASSERT_NE(t.entries, nullptr);
  const EdgeEntry& e = EntryOf(t, 1, 2);
  EXPECT_EQ(e.firstFace, 0);
  EXPECT_EQ(e.secondFace, 1);
  EXPECT_EQ(e.vertexAndFlags & EDGE_MANY_FACES, 0u);
  FreeEdgeTable(&t);
}

TEST_F(EdgeTableTest, OverflowIsReportedAndLeavesNoTable) {
  MeshPtr m = EdgeOverflowMesh();
  const EdgeTable t = BuildEdgeTable(m.get());
  EXPECT_EQ(t.entries, nullptr);
  EXPECT_EQ(Headless().messageBoxes, std::vector<std::string>{"[Error] edge table overflow"});
}

// Triangles over `vertices` points with corners drawn from a fixed
// sequence: chains crowd, edges carry one, two or many faces, and some
// faces repeat a corner.
MeshPtr ScatteredTriangles(uint32_t vertices, int faces) {
  std::vector<Vec3> points(vertices, Vec3{0, 0, 0});
  std::vector<std::vector<uint32_t>> list;
  uint64_t state = 12345;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  for (int f = 0; f < faces; ++f) {
    const uint32_t a = next() % vertices, b = (a + 1 + next() % 40) % vertices;
    const uint32_t c = f % 97 == 0 ? a : (b + 1 + next() % 40) % vertices;
    if (f % 5 == 0) list.push_back({a, b, c, (c + 1) % vertices});
    else list.push_back({a, b, c});
  }
  return MakeMesh(points, list);
}

// A grid of quads and triangles over points numbered row by row, every
// fifth face turned over, with deleted, line and hidden records among them.
MeshPtr MixedGrid(uint32_t side) {
  std::vector<Vec3> points;
  std::vector<std::vector<uint32_t>> faces;
  for (uint32_t i = 0; i < side; ++i)
    for (uint32_t j = 0; j < side; ++j) points.push_back({float(i), float(j), 0});
  for (uint32_t i = 0; i + 1 < side; ++i)
    for (uint32_t j = 0; j + 1 < side; ++j) {
      const uint32_t a = i * side + j, b = a + side, c = b + 1, d = a + 1;
      if ((i + j) % 3 == 0) faces.push_back({a, b, c, d});
      else faces.insert(faces.end(), {{a, b, c}, {a, c, d}});
    }
  for (size_t f = 0; f < faces.size(); f += 5) std::reverse(faces[f].begin(), faces[f].end());
  faces.push_back({0, side * side - 1});
  MeshPtr m = MakeMesh(points, faces);
  for (int32_t f = 3; f < m->faceCount; f += 1000) m->faceAttr[f] |= FACE_DELETED;
  for (int32_t f = 7; f < m->faceCount; f += 700) m->faceAttr[f] |= FACE_HIDDEN;
  m->faceAttr[m->faceCount - 1] |= FACE_LINE;
  return m;
}

// With more threads the edges are entered in slices of chains; the table
// must come out entry for entry as one thread builds it, overflow included.
TEST_F(EdgeTableTest, SlicesBuildTheTableOfOneThread) {
  const struct {
    const char* name;
    std::function<MeshPtr()> make;
    bool fits;
  } cases[] = {
      {"mixed grid", [] { return MixedGrid(160); }, true},
      {"crowded chains", [] { return ScatteredTriangles(60000, 40000); }, true},
      {"more edges than entries", [] { return ScatteredTriangles(3000, 40000); }, false},
  };
  for (const auto& c : cases) {
    MeshPtr m = c.make();
    std::vector<EdgeEntry> tables[2];
    std::vector<std::string> messages[2];
    for (int run = 0; run < 2; ++run) {
      SetThreadCount(run == 0 ? 1 : 8);
      Headless().messageBoxes.clear();
      EdgeTable t = BuildEdgeTable(m.get());
      messages[run] = Headless().messageBoxes;
      if (t.entries) tables[run].assign(t.entries, t.entries + t.entryCount);
      FreeEdgeTable(&t);
    }
    SetThreadCount(1);
    EXPECT_EQ(tables[0].empty(), !c.fits) << c.name;
    EXPECT_EQ(messages[0], messages[1]) << c.name;
    ASSERT_EQ(tables[0].size(), tables[1].size()) << c.name;
    for (size_t i = 0; i < tables[0].size(); ++i) {
      const EdgeEntry &a = tables[0][i], &b = tables[1][i];
      ASSERT_TRUE(a.vertexAndFlags == b.vertexAndFlags && a.firstFace == b.firstFace && a.secondFace == b.secondFace &&
                  a.next == b.next)
          << c.name << ": entry " << i;
    }
  }
}
}  // namespace
