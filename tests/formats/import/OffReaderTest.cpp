#include "formats/import/OffReader.h"

#include "tests/formats/import/ImportTestSupport.h"

namespace {
// With more than one thread in small pieces, so that the cases cross them.
int ReadOffInPieces(MeshObject* mesh, ImportSource& source) { return ReadOffSource(mesh, source, HARNESS_TEXT_PIECES); }
Imported ReadOff(const std::string& text) { return ReadBytes(ReadOffInPieces, text); }

const char kFiveVertices[] = "OFF\n5 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0.5 -1 0\n";

struct FaceCase {
  const char* line;
  // Empty when the line is dropped, which is not a failed read: the result is still 1.
  std::vector<Corners> faces;
};

const FaceCase kFaceCases[] = {
    {"3 0 1 2", {{0, 1, 2, -1}}},
    {"4 0 1 2 3", {{0, 1, 2, 3}}},
    // A longer polygon is cut into triangles, a fan for a convex one (it
    // kept only its first four corners before), and needs all its indices.
    {"5 0 4 1 2 3", {{0, 4, 1, -1}, {0, 1, 2, -1}, {0, 2, 3, -1}}},
    {"5 0 4 1 2 3 255 0 0", {{0, 4, 1, -1}, {0, 1, 2, -1}, {0, 2, 3, -1}}},
    {"5 0 4 1 2", {}},
    {"5 0 4 1 2 2", {}},
    {"3 0 1 2 255 0 0", {{0, 1, 2, -1}}},
    {"3 4 3 2 9", {{4, 3, 2, -1}}},  // for a triangle the fifth number is not a corner
    {"3 0 1 1", {}},
    {"4 0 1 2 0", {}},
    {"3 0 1 7", {}},
    {"3 0 -1 2", {}},
    {"4 0 1 2", {}},  // four corners need four indices
    {"4 0 1 2 -1", {}},
    {"4 0 1 2 5", {}},
    {"2 0 1 2", {}},
    {"3 0 1", {}},
    {"three 0 1 2", {}},
};

TEST(OffReaderTest, FaceLines) {
  for (const FaceCase& c : kFaceCases) {
    Imported off = ReadOff(std::string(kFiveVertices) + c.line + "\n");
    ASSERT_EQ(off.result, 1) << c.line;
    EXPECT_EQ(FaceList(off.mesh.get()), c.faces) << c.line;
    EXPECT_EQ(off->polygonCount, static_cast<int>(c.faces.size()));
  }
}

TEST(OffReaderTest, CommentsBlanksAndIndentation) {
  Imported off = ReadOff(
      "# a comment\n\n  OFF  \r\n\t# another\n3 2 0\n  0 0 0\n\t1 0 0 \n\n0 1 0\r\n   \n3 0 1 2\n# done\n3 2 1 0");
  ASSERT_EQ(off.result, 1);
  EXPECT_EQ(FaceList(off.mesh.get()), (std::vector<Corners>{{0, 1, 2, -1}, {2, 1, 0, -1}}));
  EXPECT_EQ(off->vertices[1].position, (Vec3{1, 0, 0}));
  EXPECT_EQ(off->lineCount, 0);
  EXPECT_EQ(off->uvCount, 1);
}

// A number out of range (2097152) or missing clears the whole point, so the 1 and 2 go too; 1e-40
// clears just itself. A fourth number is ignored and the colour stays white.
TEST(OffReaderTest, PointsAreSanitisedWhole) {
  Imported off = ReadOff("OFF\n3 0\n2097152 1 2\n1 2\n1e-40 5 6 7\n");
  ASSERT_EQ(off.result, 1);
  EXPECT_EQ(Positions(off.mesh.get()), (std::vector<Vec3>{{0, 0, 0}, {0, 0, 0}, {0, 5, 6}}));
  EXPECT_EQ(off->vertices[2].color, 0xFFFFFFFFu);
}

TEST(OffReaderTest, CountsAndEnds) {
  struct Case {
    std::string text;
    int result, vertices, faces;
  };
  // The vertices must all be there, the faces may run short. Two counts are required, the third is
  // optional.
  const Case cases[] = {
      {std::string(kFiveVertices), 1, 5, 0},             // ends after the vertices
      {"OFF\n0 0\n", 1, 0, 0},
      {"OFF\n3 5 9 9\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 1, 3, 1},  // fewer faces than counted
      {"OFF\n3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 2 1\n", 1, 3, 1},  // no more than counted
      {"OFF\n4 0\n0 0 0\n1 0 0\n", 0, 0, 0},             // a vertex line is missing
      {"OFF\n-1 0\n", 0, 0, 0},
      {"OFF\n3 -1\n0 0 0\n1 0 0\n0 1 0\n", 0, 0, 0},
      {"OFF\n3\n", 0, 0, 0},
      {"COFF\n3 1 0\n", 0, 0, 0},
      {"OFF 3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 0, 0, 0},
      {"off\n0 0\n", 0, 0, 0},
      {"", 0, 0, 0},
      {"OFF\n2000000000 2000000000\n0 0 0\n", 0, 0, 0},  // more lines than the file has bytes
  };
  for (const Case& c : cases) {
    Imported off = ReadOff(c.text);
    ASSERT_EQ(off.result, c.result) << c.text;
    if (!c.result) continue;
    EXPECT_EQ(off->vertexCount, c.vertices) << c.text;
    EXPECT_EQ(off->faceCount, c.faces) << c.text;
  }
}

// The face count is an upper limit, so 2000000000 loads from a text of 43 bytes, where the same
// count of vertices is refused.
TEST(OffReaderTest, HugeFaceCountsAllocateOnlyWhatTheFileCanHold) {
  Imported off = ReadOff("OFF\n3 2000000000\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  ASSERT_EQ(off.result, 1);
  EXPECT_EQ(off->faceCount, 1);
  EXPECT_LT(off->faceCapacity, 2048);
}

TEST(OffReaderTest, ALongLineIsStillOneLine) {
  // A polygon whose line is longer than 4095 characters (once 255): its
  // tail is not read as further face lines, so the face after it is not
  // lost; the polygon itself lacks indices and is dropped.
  std::string text = "OFF\n1200 2\n";
  for (int v = 0; v < 1200; ++v) text += std::to_string(v % 10) + " " + std::to_string(v / 10) + " 0\n";
  std::string polygon = "1200";
  for (int v = 0; v < 1200; ++v) polygon += " " + std::to_string(v);
  ASSERT_GT(polygon.size(), size_t(OFF_LINE_SIZE));
  Imported off = ReadOff(text + polygon + "\n3 1197 1198 1199\n");
  ASSERT_EQ(off.result, 1);
  EXPECT_EQ(FaceList(off.mesh.get()), (std::vector<Corners>{{1197, 1198, 1199, -1}}));
}

TEST_F(ImportTest, OffFileMessages) {
  TempFolder folder;
  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {folder.Path("absent.off"), "Error: failed to open: No such file or directory"},
      {folder.Write("empty.off", ""), "Error readin file"},
      {folder.Write("coff.off", "COFF\n0 0\n"), "Error readin file"},
  };
  for (const Case& c : cases) {
    ResetHeadless();
    MeshPtr mesh(CreateMeshObject("prop"));
    EXPECT_EQ(ReadOffFile(mesh.get(), c.path, "LOADING....."), 0);
    EXPECT_EQ(Headless().messageBoxes, std::vector<std::string>{"[" + c.path + "] " + c.message});
    EXPECT_EQ(Headless().messageIcons[0], ICON_STOP);
    EXPECT_FALSE(Headless().progressOpen);
  }
}
}  // namespace
