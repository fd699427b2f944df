#include "formats/import/PlyReader.h"

#include "tests/formats/import/ImportTestSupport.h"

#include <cmath>
#include <cstring>

namespace {
// With more than one thread in small pieces, so that the cases cross them.
int ReadPlyInPieces(MeshObject* mesh, ImportSource& source) { return ReadPlySource(mesh, source, HARNESS_TEXT_PIECES); }
Imported ReadPly(const std::string& bytes) { return ReadBytes(ReadPlyInPieces, bytes); }

// Header lines between the format line and "end_header", padded with a
// comment so that the file passes the 256-byte terminator probe.
std::string PlyHeader(const std::string& format, const std::string& lines, const char* end = "\n") {
  std::string header = "ply" + std::string(end) + "format " + format + " 1.0" + end;
  std::string body = lines;
  const size_t step = std::strlen(end);
  for (size_t k = 0; (k = body.find('\n', k)) != std::string::npos; k += step) body.replace(k, 1, end);
  header += "comment " + std::string(240, 'x') + end + body + "end_header" + end;
  return header;
}

// Binary values in a chosen byte order.
struct Packer {
  bool bigEndian;
  std::string bytes;
  template <typename T>
  Packer& operator()(T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    for (size_t k = 0; k < sizeof(T); ++k) bytes += raw[bigEndian ? sizeof(T) - 1 - k : k];
    return *this;
  }
};

const char kTriangleAndQuad[] =
    "element vertex 5\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 2\nproperty list uchar int vertex_indices\n";

std::string BinaryTriangleAndQuad(bool bigEndian) {
  Packer p{bigEndian, ""};
  const float v[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 2, 0.25f}};
  for (const auto& point : v) p(point[0])(point[1])(point[2]);
  p(uint8_t(3))(int32_t(0))(int32_t(1))(int32_t(4));
  p(uint8_t(4))(int32_t(0))(int32_t(1))(int32_t(2))(int32_t(3));
  return PlyHeader(bigEndian ? "binary_big_endian" : "binary_little_endian", kTriangleAndQuad) + p.bytes;
}

TEST(PlyReaderTest, EveryEncodingGivesTheSameMesh) {
  const std::string ascii = PlyHeader("ascii", kTriangleAndQuad) +
                            "0 0 0\n1 0 0\n1 1 0\n0 1 0\n0.5 2 0.25\n3 0 1 4\n4 0 1 2 3\n";
  const std::string crOnly =
      PlyHeader("ascii", kTriangleAndQuad, "\r") + "0 0 0\r1 0 0\r1 1 0\r0 1 0\r0.5 2 0.25\r3 0 1 4\r4 0 1 2 3\r";
  const std::string crLf = PlyHeader("ascii", kTriangleAndQuad, "\r\n") +
                           "0 0 0\r\n1 0 0\r\n1 1 0\r\n0 1 0\r\n\t0.5   2 0.25  \r\n\r\n3 0 1 4\r\n4 0 1 2 3";
  const std::vector<Corners> faces = {{0, 1, 4, -1}, {0, 1, 2, 3}};
  for (const std::string& file : {ascii, crOnly, crLf, BinaryTriangleAndQuad(false), BinaryTriangleAndQuad(true)}) {
    Imported ply = ReadPly(file);
    ASSERT_EQ(ply.result, 1) << file.substr(0, 40);
    EXPECT_EQ(FaceList(ply.mesh.get()), faces);
    EXPECT_EQ(ply->vertices[4].position, (Vec3{0.5f, 2, 0.25f}));
    EXPECT_EQ(ply->vertices[4].color, 0xFFFFFFFFu);
    EXPECT_EQ(ply->polygonCount, 2);
    EXPECT_EQ(ply->lineCount, 0);
    EXPECT_EQ(ply->uvCount, 1);
  }
}

struct TypeCase {
  const char* type;
  std::string binary;  // little-endian bytes of the value
  const char* word;    // the same value in ASCII
  float x;
};

std::string Le(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

const TypeCase kTypeCases[] = {
    {"char", Le({0xFB}), "-5", -5},
    {"int8", Le({0x7F}), "127", 127},
    {"uchar", Le({0xFA}), "250", 250},
    {"uint8", Le({0x01}), "1", 1},
    {"short", Le({0xD4, 0xFE}), "-300", -300},
    {"int16", Le({0x00, 0x80}), "-32768", -32768},
    {"ushort", Le({0x60, 0xEA}), "60000", 60000},
    {"uint16", Le({0x02, 0x00}), "2", 2},
    {"int", Le({0x90, 0x11, 0xFF, 0xFF}), "-61040", -61040},
    {"int32", Le({0x40, 0x42, 0x0F, 0x00}), "1000000", 1000000},
    {"uint", Le({0xFF, 0xFF, 0xFF, 0xFF}), "-1", -1},  // read like int32
    {"uint32", Le({0x07, 0x00, 0x00, 0x00}), "7", 7},
    {"float", Le({0x00, 0x00, 0xC0, 0x3F}), "1.5", 1.5f},
    {"float32", Le({0x00, 0x00, 0x80, 0xBE}), "-0.25", -0.25f},
    {"double", Le({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), "1.5", 1.5f},
    {"float64", Le({0, 0, 0, 0, 0x60, 0xE3, 0x46, 0x41}), "3000000", 0},  // 3e6: sanitised
    {"int", Le({0x00, 0x00, 0x20, 0x00}), "2097152", 0},                 // 2^21 as a float is sanitised too
};

TEST(PlyReaderTest, PropertyTypes) {
  for (const TypeCase& c : kTypeCases) {
    const std::string header = std::string("element vertex 1\nproperty ") + c.type + " x\nproperty uchar y\n";
    std::string big(c.binary.rbegin(), c.binary.rend());
    const std::string files[] = {PlyHeader("binary_little_endian", header) + c.binary + '\x09',
                                 PlyHeader("binary_big_endian", header) + big + '\x09',
                                 PlyHeader("ascii", header) + c.word + " 9\n"};
    for (const std::string& file : files) {
      Imported ply = ReadPly(file);
      ASSERT_EQ(ply.result, 1) << c.type;
      EXPECT_EQ(ply->vertices[0].position, (Vec3{c.x, 9, 0})) << c.type << " " << file.substr(24, 20);
    }
  }
}

TEST(PlyReaderTest, AnUnknownTypeReadsAsZeroAndTakesNoBytes) {
  const std::string header = "element vertex 1\nproperty float16 x\nproperty uchar y\n";
  Imported binary = ReadPly(PlyHeader("binary_little_endian", header) + '\x05');
  ASSERT_EQ(binary.result, 1);
  EXPECT_EQ(binary->vertices[0].position, (Vec3{0, 5, 0}));
  Imported ascii = ReadPly(PlyHeader("ascii", header) + "7 5\n");  // in ASCII it takes a word
  ASSERT_EQ(ascii.result, 1);
  EXPECT_EQ(ascii->vertices[0].position, (Vec3{0, 5, 0}));
}

TEST(PlyReaderTest, ComponentsAreSanitisedOneByOne) {
  Imported ply = ReadPly(PlyHeader("ascii", "element vertex 2\nproperty float x\nproperty float y\nproperty float z\n") +
                         "3e6 1 2\n1 nan 1e-40\n");
  ASSERT_EQ(ply.result, 1);
  EXPECT_EQ(Positions(ply.mesh.get()), (std::vector<Vec3>{{0, 1, 2}, {1, 0, 0}}));
}

TEST(PlyReaderTest, VertexColors) {
  struct Case {
    const char* properties;
    const char* values;
    uint32_t color;
  };
  const Case cases[] = {
      {"property uchar diffuse_red\nproperty uchar diffuse_green\nproperty uchar diffuse_blue\n", "255 0 0", 0xFFFF0000u},
      {"property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n", "1 2 3 4", 0x04010203u},
      {"property int blue\nproperty int red\n", "300 -1", 0xFFFFFF2Cu},  // low 8 bits of each channel
      // Float channels on the unit scale are scaled to 0..255 (they were
      // truncated to 0 or 1 before); on 0..255 they read as integers.
      {"property float red\nproperty float green\nproperty float blue\n", "1.0 0.5 0", 0xFFFF8000u},
      {"property float red\nproperty float green\nproperty float blue\n", "0 0 1", 0xFF0000FFu},
      {"property double red\nproperty double green\nproperty double blue\n", "200.7 3 0", 0xFFC80300u},
      {"property float red\nproperty float green\nproperty float blue\nproperty float alpha\n", "0 1 0 0.5",
       0x8000FF00u},
      {"property float red\nproperty float green\nproperty float blue\nproperty uchar alpha\n", "2 -1 0.5 7",
       0x07020000u},
      {"", "", 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    Imported ply = ReadPly(PlyHeader("ascii", std::string("element vertex 1\nproperty float x\n") + c.properties) +
                           "1 " + c.values + "\n");
    ASSERT_EQ(ply.result, 1) << c.properties;
    EXPECT_EQ(ply->vertices[0].color, c.color) << c.properties;
  }
}

const char kSixVertices[] = "element vertex 6\nproperty float x\nproperty float y\nproperty float z\n";
const char kSixPositions[] = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n2 2 0\n3 1 0\n";

TEST(PlyReaderTest, FacesFansAndDroppedFaces) {
  Imported ply = ReadPly(PlyHeader("ascii", std::string(kSixVertices) +
                                                "element face 6\nproperty list uchar int vertex_indices\n") +
                         kSixPositions + "5 0 1 2 3 4\n3 0 1 6\n3 0 -1 2\n2 0 1\n0\n4 5 4 3 2\n");
  ASSERT_EQ(ply.result, 1);
  const std::vector<Corners> expected = {{0, 1, 2, -1}, {0, 2, 3, -1}, {0, 3, 4, -1}, {5, 4, 3, 2}};
  EXPECT_EQ(FaceList(ply.mesh.get()), expected);
  EXPECT_EQ(ply->polygonCount, 4);
}

TEST(PlyReaderTest, AFaceOfManyCornersGrowsTheFaceArraysEnough) {
  Packer p{false, ""};
  const int corners = 3000;
  // A convex polygon keeps the fan round its first corner.
  for (int v = 0; v < corners; ++v) {
    const double a = 6.283185307179586 * v / corners;
    p(float(std::cos(a)))(float(std::sin(a)))(0.0f);
  }
  p(int32_t(corners));
  for (int v = 0; v < corners; ++v) p(int32_t(v));
  const std::string header = "element vertex 3000\nproperty float x\nproperty float y\nproperty float z\n"
                             "element face 1\nproperty list int int vertex_indices\n";
  Imported ply = ReadPly(PlyHeader("binary_little_endian", header) + p.bytes);
  ASSERT_EQ(ply.result, 1);
  EXPECT_EQ(ply->faceCount, corners - 2);
  EXPECT_EQ(FaceList(ply.mesh.get()).back(), (Corners{0, corners - 2, corners - 1, -1}));
}

// A value of the named PLY type.
void PackAs(Packer& p, const std::string& type, int64_t value) {
  if (type == "uchar" || type == "char") p(static_cast<uint8_t>(value));
  else if (type == "ushort" || type == "short") p(static_cast<uint16_t>(value));
  else if (type == "int" || type == "uint") p(static_cast<uint32_t>(value));
  else if (type == "float") p(static_cast<float>(value));
}

// Corner lists that hit every rule of the face element: triangles, quads,
// fans, too few corners, indices past the vertices and negative ones.
std::vector<std::vector<int64_t>> GeneratedCornerLists(int vertexCount, int faces) {
  std::vector<std::vector<int64_t>> lists;
  const int counts[] = {3, 4, 3, 5, 3, 2, 4, 6, 0, 3};
  for (int f = 0; f < faces; ++f) {
    std::vector<int64_t> corners;
    for (int k = 0; k < counts[f % 10]; ++k) corners.push_back((f * 7 + k * 3) % (vertexCount + 2) - (f % 13 == 0));
    lists.push_back(corners);
  }
  return lists;
}

// The faces the lists stand for, worked out the plain way.
std::vector<Corners> ExpectedFaces(const std::vector<std::vector<int64_t>>& lists, int vertexCount) {
  std::vector<Corners> faces;
  for (const std::vector<int64_t>& c : lists) {
    const size_t n = c.size();
    bool inRange = n >= 3;
    for (int64_t v : c) inRange &= v >= 0 && v < vertexCount;
    if (!inRange) continue;
    if (n == 4) faces.push_back({c[0], c[1], c[2], c[3]});
    else
      for (size_t k = 2; k < n; ++k) faces.push_back({c[0], c[k - 1], c[k], -1});
  }
  return faces;
}

TEST(PlyReaderTest, BinaryFaceLayoutsGiveTheFacesOfTheirCornerLists) {
  // Most layouts are decoded straight from the block, the rest record by
  // record; either way the faces are the same, wherever the blocks end.
  struct Layout {
    const char* countType;
    const char* itemType;
    bool bigEndian;
    bool flagAfterList;  // a second face property
  };
  const Layout layouts[] = {
      {"uchar", "int", false, false}, {"uchar", "uint", false, false}, {"char", "int", true, false},
      {"uchar", "uint", true, false}, {"int", "int", false, false},    {"ushort", "uint", true, false},
      {"uchar", "ushort", false, false}, {"uchar", "short", true, false}, {"uchar", "float", false, false},
      {"uchar", "int", false, true},
  };
  const int vertexCount = 40;
  const auto lists = GeneratedCornerLists(vertexCount, 300);
  const std::vector<Corners> expected = ExpectedFaces(lists, vertexCount);
  for (const Layout& l : layouts) {
    Packer p{l.bigEndian, ""};
    for (int v = 0; v < vertexCount; ++v) p(float(v))(float(v % 3))(uint8_t(v));
    for (const std::vector<int64_t>& corners : lists) {
      PackAs(p, l.countType, static_cast<int64_t>(corners.size()));
      for (int64_t v : corners) PackAs(p, l.itemType, v);
      if (l.flagAfterList) p(uint8_t(1));
    }
    const std::string header = "element vertex 40\nproperty float x\nproperty float y\nproperty uchar red\n"
                               "element face 300\nproperty list " + std::string(l.countType) + " " + l.itemType +
                               " vertex_indices\n" + (l.flagAfterList ? "property uchar flags\n" : "");
    const std::string file = PlyHeader(l.bigEndian ? "binary_big_endian" : "binary_little_endian", header) + p.bytes;
    const std::string name = std::string(l.countType) + " " + l.itemType + (l.bigEndian ? " big" : " little");
    Imported whole = ReadPly(file);  // also read in blocks of 7 bytes, and compared
    ASSERT_EQ(whole.result, 1) << name;
    EXPECT_EQ(FaceList(whole.mesh.get()), expected) << name;
    EXPECT_EQ(whole->vertices[39].position, (Vec3{39, 0, 0})) << name;
    EXPECT_EQ(whole->vertices[39].color, 0xFF27FFFFu) << name;
    for (size_t window : {20, 64, 333}) {
      ImportSource source;
      OpenImportMemory(source, reinterpret_cast<const uint8_t*>(file.data()), file.size(), window);
      MeshPtr mesh(CreateMeshObject("object"));
      ASSERT_EQ(ReadPlySource(mesh.get(), source), 1) << name << " " << window;
      EXPECT_EQ(MeshDifference(mesh.get(), whole.mesh.get()), "") << name << " " << window;
    }
  }
}

TEST(PlyReaderTest, TriangleStrips) {
  const std::string header = std::string(kSixVertices) + "element tristrips 1\nproperty list int int vertex_indices\n";
  Imported ply = ReadPly(PlyHeader("ascii", header) + kSixPositions + "8 0 1 2 3 -1 4 5 0\n");
  ASSERT_EQ(ply.result, 1);
  EXPECT_EQ(FaceList(ply.mesh.get()), (std::vector<Corners>{{0, 1, 2, -1}, {1, 3, 2, -1}, {4, 5, 0, -1}}));
  // Triangles with a corner out of range are left out, the strip goes on.
  Imported outOfRange = ReadPly(PlyHeader("ascii", header) + kSixPositions + "8 0 1 2 3 9 4 5 0\n");
  EXPECT_EQ(FaceList(outOfRange.mesh.get()), (std::vector<Corners>{{0, 1, 2, -1}, {1, 3, 2, -1}, {4, 0, 5, -1}}));
  // With two records the element is passed over.
  const std::string twice = std::string(kSixVertices) + "element tristrips 2\nproperty list int int vertex_indices\n";
  Imported skipped = ReadPly(PlyHeader("ascii", twice) + kSixPositions + "3 0 1 2\n3 1 2 3\n");
  ASSERT_EQ(skipped.result, 1);
  EXPECT_EQ(skipped->faceCount, 0);
}

TEST(PlyReaderTest, OtherElementsAreReadOver) {
  const std::string header = std::string(kSixVertices) +
                             "element edge 3\nproperty int vertex1\nproperty list uchar uint pair\n"
                             "property string label\nelement face 1\nproperty list uchar int vertex_indices\n";
  Imported ascii = ReadPly(PlyHeader("ascii", header) + kSixPositions + "0 2 0 1 a\n1 1 5 b\n2 0 c\n3 0 1 2\n");
  ASSERT_EQ(ascii.result, 1);
  EXPECT_EQ(FaceList(ascii.mesh.get()), (std::vector<Corners>{{0, 1, 2, -1}}));
  Packer p{true, ""};
  for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f, 2.f, 2.f, 0.f, 3.f, 1.f, 0.f}) p(v);
  for (int e = 0; e < 3; ++e) {
    p(int32_t(e))(uint8_t(1))(uint32_t(e))(int32_t(3));
    p.bytes += "xyz";
  }
  p(uint8_t(3))(int32_t(3))(int32_t(4))(int32_t(5));
  Imported binary = ReadPly(PlyHeader("binary_big_endian", header) + p.bytes);
  ASSERT_EQ(binary.result, 1);
  EXPECT_EQ(FaceList(binary.mesh.get()), (std::vector<Corners>{{3, 4, 5, -1}}));
}

TEST(PlyReaderTest, QuotedWordsAndEmptyLines) {
  Imported ply = ReadPly(PlyHeader("ascii", "element vertex 1\nproperty string label\nproperty float x\n") +
                         "\n   \n\"two words\" 4\n");
  ASSERT_EQ(ply.result, 1);
  EXPECT_EQ(ply->vertices[0].position.x, 4.0f);
}

TEST(PlyReaderTest, HeaderAndDataFailures) {
  const std::string vertex = "element vertex 1\nproperty float x\n";
  std::string manyElements, manyProperties = "element vertex 0\n";
  for (int i = 0; i < 65; ++i) manyElements += "element e" + std::to_string(i) + " 0\n";
  for (int i = 0; i < 65; ++i) manyProperties += "property float p" + std::to_string(i) + "\n";
  const std::string failures[] = {
      "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n1\n",  // shorter than 256 bytes
      std::string(300, 'p'),                                                          // no line end in the probe
      "plx" + PlyHeader("ascii", vertex).substr(3) + "1\n",
      PlyHeader("ascii 1.0 extra", vertex) + "1\n",
      PlyHeader("binary_middle_endian", vertex) + "1\n",
      PlyHeader("ascii", manyElements),
      PlyHeader("ascii", manyProperties),
      PlyHeader("ascii", "property float x\n" + vertex) + "1\n",
      PlyHeader("ascii", "element vertex\n"),
      PlyHeader("ascii", "element vertex -1\n"),
      PlyHeader("ascii", "element vertex 1\nproperty float\n") + "1\n",
      PlyHeader("ascii", "element vertex 1\nproperty list int x\n") + "1\n",
      PlyHeader("ascii", vertex + vertex) + "1\n2\n",
      PlyHeader("ascii", vertex + "element face 0\nelement face 0\n") + "1\n",
      PlyHeader("ascii", vertex + "comment " + std::string(4100, 'c') + "\n") + "1\n",
      PlyHeader("ascii", vertex),                                          // no data
      PlyHeader("ascii", "element vertex 1\nproperty float x\nproperty float y\n") + "1\n",  // too few words
      PlyHeader("ascii", vertex + "element face 1\nproperty list uchar int v\n") + "1\n3 0 0\n",
      PlyHeader("ascii", vertex + "element face 1\nproperty list int int v\n") + "1\n-3 0 0 0\n",
      PlyHeader("binary_little_endian", vertex + "element face 1\nproperty list uint int v\n") + std::string(4, '\0') +
          Le({0, 0, 0, 0x80}),
      PlyHeader("binary_little_endian", vertex + "element face 1\nproperty list uchar int v\n") + std::string(4, '\0') +
          Le({3, 0, 0, 0}),
      PlyHeader("binary_little_endian", vertex + "element e 1\nproperty string s\n") + std::string(4, '\0') +
          Le({9, 0, 0, 0}) + "abc",
  };
  for (const std::string& file : failures) EXPECT_EQ(ReadPly(file).result, 0) << file.substr(0, 300);
}

TEST(PlyReaderTest, HeaderEndingWithTheFileIsUnderstood) {
  // No "end_header": reading goes on with the elements there are.
  Imported empty = ReadPly("ply\nformat ascii 1.0\ncomment " + std::string(300, 'x') + "\n");
  EXPECT_EQ(empty.result, 1);
  EXPECT_EQ(empty->vertexCount, 0);
  Imported vertices = ReadPly(PlyHeader("ascii", "element vertex 2\nproperty float x\n") + "1\n2\n");
  ASSERT_EQ(vertices.result, 1);  // vertices without faces are a mesh
  EXPECT_EQ(vertices->faceCount, 0);
}

TEST(PlyReaderTest, CountsTheDataCannotHoldAreRefusedAtOnce) {
  const std::string header = "element vertex 2000000000\nproperty float x\n";
  for (const char* format : {"ascii", "binary_little_endian"}) {
    Imported ply = ReadPly(PlyHeader(format, header) + "1\n");
    EXPECT_EQ(ply.result, 0) << format;
    EXPECT_EQ(ply->vertexCapacity, 0) << format;
  }
  // Records of no bytes at all count as one byte each.
  EXPECT_EQ(ReadPly(PlyHeader("binary_little_endian", "element thing 2000000000\n")).result, 0);
  Packer p{false, ""};
  p(0.0f)(int32_t(1 << 30));
  EXPECT_EQ(ReadPly(PlyHeader("binary_little_endian", "element vertex 1\nproperty float x\n"
                                                      "element face 1\nproperty list int float16 v\n") +
                    p.bytes)
                .result,
            0);
}

TEST(PlyReaderTest, EveryPrefixOfABinaryFileIsReadSafely) {
  // Only the whole file, or a header cut before its first element (which
  // ends the header as the end of the data does), reads successfully.
  const std::string file = BinaryTriangleAndQuad(true);
  for (size_t n = 0; n <= file.size(); ++n) {
    const std::string prefix = file.substr(0, n);
    const bool headerOnly = n >= 256 && prefix.find("\nelement") == std::string::npos;
    EXPECT_EQ(ReadPly(prefix).result, n == file.size() || headerOnly) << n;
  }
}

TEST_F(ImportTest, PlyFileMessages) {
  TempFolder folder;
  const std::string bad = folder.Write("bad.ply", PlyHeader("ascii", "element vertex 3\nproperty float x\n") + "1\n");
  const std::string good = folder.Write("good.ply", BinaryTriangleAndQuad(false));
  const std::pair<std::string, const char*> unread[] = {
      {folder.Path("absent.ply"), "No such file or directory"}, {folder.Write("empty.ply", ""), "the file is empty"}};
  for (const auto& [path, reason] : unread) {
    ResetHeadless();
    MeshPtr mesh(CreateMeshObject("prop"));
    EXPECT_EQ(ReadPlyFile(mesh.get(), path, "LOADING....."), 0);
    EXPECT_EQ(Headless().messageBoxes, std::vector{"[" + path + "] Error: failed to open: " + reason});
    EXPECT_EQ(Headless().progressCaption, "");  // nothing was read
  }
  ResetHeadless();
  MeshPtr mesh(CreateMeshObject("prop"));
  EXPECT_EQ(ReadPlyFile(mesh.get(), bad, "LOADING....."), 0);
  EXPECT_EQ(Headless().messageBoxes, std::vector<std::string>{"[error] error reading ply file"});
  EXPECT_EQ(Headless().messageIcons[0], ICON_NONE);
  MeshPtr loaded(CreateMeshObject("prop"));
  EXPECT_EQ(ReadPlyFile(loaded.get(), good, "LOADING....."), 1);
  EXPECT_EQ(Headless().progressCaption, "LOADING.....");
  EXPECT_FALSE(Headless().progressOpen);
}
}  // namespace
