#include "formats/import/StlReader.h"

#include "base/ThreadPool.h"

#include "tests/formats/import/ImportTestSupport.h"
#include "tests/support/TestFiles.h"

#include <cstring>

namespace {
struct Facet {
  Vec3 normal;
  Vec3 corners[3];
  uint16_t word = 0;
};

std::string BinaryStl(const std::string& header, const std::vector<Facet>& facets, int64_t claimed = -1) {
  std::string bytes = header.substr(0, 80);
  bytes.resize(80, '\0');
  const uint32_t count = claimed < 0 ? static_cast<uint32_t>(facets.size()) : static_cast<uint32_t>(claimed);
  for (int k = 0; k < 4; ++k) bytes += static_cast<char>(count >> (8 * k));
  for (const Facet& f : facets) {
    char record[50];
    std::memcpy(record, &f.normal, 12);
    std::memcpy(record + 12, f.corners, 36);
    record[48] = static_cast<char>(f.word);
    record[49] = static_cast<char>(f.word >> 8);
    bytes.append(record, 50);
  }
  return bytes;
}

// With more than one thread in windows and slices of a few facets, and
// ASCII in pieces of a few lines, so that the cases cross them.
int ReadStl(MeshObject* mesh, ImportSource& source) {
  return ReadStlSource(mesh, source, nullptr, {5, 2, 2, {256, 40}});
}

std::string Problem(const std::string& bytes) {
  ImportSource source;
  OpenImportMemory(source, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  MeshPtr mesh(CreateMeshObject("object"));
  std::string problem;
  EXPECT_EQ(ReadStlSource(mesh.get(), source, &problem), 0);
  EXPECT_EQ(mesh->vertexCapacity, 0) << "allocated before refusing";
  return problem;
}

const Facet kSquare[] = {
    {{0, 0, -1}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},  // the file's normal points the wrong way
    {{0, 0, 0}, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
};

class StlReaderTest : public ImportTest {};

TEST_F(StlReaderTest, BinaryStartingWithSolidSharesEqualPositions) {
  const Imported m = ReadBytes(ReadStl, BinaryStl("solid looks like text", {kSquare[0], kSquare[1]}));
  ASSERT_EQ(m.result, 1);
  EXPECT_EQ(Positions(m.mesh.get()), (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  EXPECT_EQ(FaceList(m.mesh.get()), (std::vector<Corners>{{0, 1, 2, -1}, {0, 2, 3, -1}}));
  // Planes from the corners, not from the file.
  EXPECT_FLOAT_EQ(m->facePlane[0].nz, 1.0f);
  EXPECT_EQ(m->polygonCount, 2);
  EXPECT_EQ(m->vertices[0].color, 0xFFFFFFFFu);
}

TEST_F(StlReaderTest, ZeroOfEitherSignIsOnePosition) {
  const Facet a = {{0, 0, 0}, {{0.0f, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  const Facet b = {{0, 0, 0}, {{-0.0f, 0, 0}, {0, 1, 0}, {-1, 0, 0}}};
  const Imported m = ReadBytes(ReadStl, BinaryStl("", {a, b}));
  ASSERT_EQ(m.result, 1);
  EXPECT_EQ(m->vertexCount, 4);
}

TEST_F(StlReaderTest, DegenerateFacetsAreKept) {
  const Facet sliver = {{0, 0, 0}, {{2, 2, 2}, {2, 2, 2}, {3, 2, 2}}};
  const Imported m = ReadBytes(ReadStl, BinaryStl("", {sliver}));
  ASSERT_EQ(m.result, 1);
  EXPECT_EQ(FaceList(m.mesh.get()), (std::vector<Corners>{{0, 0, 1, -1}}));
}

TEST_F(StlReaderTest, ColorWordsColorTheVerticesOfTheirFirstFacet) {
  Facet red = kSquare[0], blue = kSquare[1];
  red.word = 0x8000 | 31 << 10;   // valid, full red
  blue.word = 0x8000 | 31 | 8 << 5;  // valid, blue with a little green
  Facet plain = {{0, 0, 0}, {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, 31 << 10};  // bit 15 clear: no colour
  const Imported m = ReadBytes(ReadStl, BinaryStl("", {red, blue, plain}));
  ASSERT_EQ(m.result, 1);
  const uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0042FFu;
  EXPECT_EQ(m->vertices[0].color, kRed);  // shared with the blue facet, red came first
  EXPECT_EQ(m->vertices[2].color, kRed);
  EXPECT_EQ(m->vertices[3].color, kBlue);
  EXPECT_EQ(m->vertices[4].color, 0xFFFFFFFFu);
}

TEST_F(StlReaderTest, AsciiWithCrLfAndMixedCase) {
  const std::string text = Crlf(
      "SOLID part\n"
      "  Facet Normal 0 0 1\n"
      "    OUTER LOOP\n"
      "      Vertex 0 0 0\n"
      "      vertex 1.5e0 0 0\n"
      "      VERTEX 1 1 0\n"
      "    EndLoop\n"
      "  ENDFACET\n"
      "  facet normal 0 0 0\n"
      "    outer loop\n"
      "      vertex 0 0 0\n"
      "      vertex 1 1 0\n"
      "      vertex 0 1 0\n"
      "    endloop\n"
      "  endfacet\n"
      "EndSolid part\n");
  const Imported m = ReadBytes(ReadStl, text);
  ASSERT_EQ(m.result, 1);
  EXPECT_EQ(Positions(m.mesh.get()), (std::vector<Vec3>{{0, 0, 0}, {1.5f, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  EXPECT_EQ(FaceList(m.mesh.get()), (std::vector<Corners>{{0, 1, 2, -1}, {0, 2, 3, -1}}));
}

TEST_F(StlReaderTest, RefusalsNameTheReason) {
  const struct {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {BinaryStl("", {kSquare[0], kSquare[1]}, 3).substr(0, 84 + 100), "names 3 facets but the file holds 2"},
      {BinaryStl("", {kSquare[0]}, 0xFFFFFFFFll), "names 4294967295 facets"},
      {BinaryStl("", {}).substr(0, 60), "too short"},
      {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0\n", "line 4: a vertex needs three numbers"},
      {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\nendfacet\n",
       "the facet ending at line 7 has 2 corners"},
      {"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n", "the file ends inside a facet"},
      {"solid x\nfacet normal 0 0 1\nsmooth\n", "line 3: not an STL keyword"},
  };
  for (const auto& c : cases) EXPECT_NE(Problem(c.bytes).find(c.reason), std::string::npos) << c.reason;
}

// The problem with `threads` threads, ASCII read in pieces of a few lines.
std::string ProblemWithThreads(const std::string& bytes, int threads) {
  ImportSource source;
  OpenImportMemory(source, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  MeshPtr mesh(CreateMeshObject("object"));
  std::string problem;
  SetThreadCount(threads);
  EXPECT_EQ(ReadStlSource(mesh.get(), source, &problem, {5, 2, 2, {256, 40}}), 0);
  SetThreadCount(1);
  return problem;
}

// After 40 facets (lines 2 to 281) read in pieces, the lines they leave to
// reading in turn are counted on from there.
TEST_F(StlReaderTest, AsciiRefusalsAfterPiecesNameTheirLine) {
  std::string facets = "solid x\n";
  for (int n = 0; n < 40; ++n)
    facets += " facet normal 0 0 1\n  outer loop\n   vertex " + std::to_string(n) +
              " 0 0\n   vertex 1 0 0\n   vertex 1 1 0\n  endloop\n endfacet\n";
  const std::string vertex = "facet normal 0 0 1\nouter loop\nvertex 0 0 0\n";
  const struct {
    std::string tail;
    const char* reason;
  } cases[] = {
      {"facet normal 0 0 1\nouter loop\nvertex 0 0\n", "line 284: a vertex needs three numbers"},
      {vertex + "vertex 1 0 0\nendloop\nendfacet\n", "the facet ending at line 287 has 2 corners"},
      {vertex + "vertex" + std::string(1100, ' ') + "1 2 3\n", "line 285: a vertex needs three numbers"},
      {vertex + "facet normal 0 0 1\n", "line 285: a facet inside a facet or outside a solid"},
      {vertex, "the file ends inside a facet"},
      {"endsolid x\nvertex 0 0 0\n", "line 283: a vertex outside a facet"},
      {"\n  outer loop\nsmooth\n", "line 284: not an STL keyword"},
      {"solid y\n", "line 282: a solid inside a solid"},
  };
  for (const auto& c : cases) {
    const std::string one = ProblemWithThreads(facets + c.tail, 1);
    EXPECT_NE(one.find(c.reason), std::string::npos) << c.reason << ": " << one;
    EXPECT_EQ(ProblemWithThreads(facets + c.tail, 8), one) << c.reason;
  }
}

TEST_F(StlReaderTest, TruncatedFileMessageNamesTheFile) {
  TempFolder folder;
  const std::string path = folder.Write("part.stl", BinaryStl("", {kSquare[0]}, 2));
  MeshPtr mesh(CreateMeshObject("object"));
  EXPECT_EQ(ReadStlFile(mesh.get(), path, "LOADING STL....."), 0);
  EXPECT_EQ(Headless().messageBoxes,
            std::vector<std::string>{"[Error] Cannot read part.stl: the header names 2 facets but the file holds 1"});
  ResetHeadless();
  EXPECT_EQ(ReadStlFile(mesh.get(), folder.Path("missing.stl"), nullptr), 0);
  EXPECT_EQ(Headless().messageBoxes, std::vector<std::string>{"[" + folder.Path("missing.stl") +
                                                              "] Error: failed to open: No such file or directory"});
}
}  // namespace
