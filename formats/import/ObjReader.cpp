#include "formats/import/ObjReader.h"

#include "base/Feedback.h"
#include "base/FileNames.h"
#include "base/ThreadPool.h"
#include "formats/import/NumberScan.h"
#include "formats/import/VertexColor.h"
#include "mesh/AllocTable.h"
#include "mesh/DerivedData.h"
#include "mesh/TextureCoordinates.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace {
constexpr int32_t OBJ_GROWTH = 65536;
constexpr LineEnds OBJ_LINE_ENDS{'\n', '\r'};
constexpr int PROGRESS_INTERVAL = 10000;

bool IsLineEnd(int c) { return c == '\n' || c == '\r'; }
bool IsBlank(int c) { return c == ' ' || c == '\t'; }

// Keywords are compared as their characters packed into one integer,
// first character lowest.
constexpr uint64_t PackWord(const char* text) {
  uint64_t packed = 0;
  for (int i = 0; text[i]; ++i) packed |= uint64_t(uint8_t(text[i])) << (8 * i);
  return packed;
}

struct ObjKeyword {
  uint64_t packed;
  ObjStatement kind;
};
const ObjKeyword kObjKeywords[] = {
    {PackWord("v"), ObjStatement::OBJ_VERTEX},       {PackWord("vt"), ObjStatement::OBJ_TEXCOORD},
    {PackWord("f"), ObjStatement::OBJ_FACE},         {PackWord("fo"), ObjStatement::OBJ_FACE},
    {PackWord("g"), ObjStatement::OBJ_GROUP},        {PackWord("usemtl"), ObjStatement::OBJ_MATERIAL},
    {PackWord("mtllib"), ObjStatement::OBJ_LIBRARY}, {PackWord("l"), ObjStatement::OBJ_LINE},
};
constexpr int OBJ_LONGEST_KEYWORD = 6;

// The keyword's kind, or OBJ_END for a word that is none.
ObjStatement KeywordKind(uint64_t packed) {
  for (const ObjKeyword& keyword : kObjKeywords)
    if (packed == keyword.packed) return keyword.kind;
  return ObjStatement::OBJ_END;
}

// Passes over the rest of the line, up to its LF or CR. False at the end.
bool SkipRestOfLine(ImportSource& source) {
  for (;;) {
    for (const uint8_t* p = source.next; p != source.end; ++p)
      if (IsLineEnd(*p)) {
        source.next = p;
        return true;
      }
    source.next = source.end;
    if (!RefillImportSource(source)) return false;
  }
}

// The LF and CR bytes of eight bytes (see MatchingBytes).
uint64_t LineEndBytes(uint64_t word) { return MatchingBytes(word, '\n') | MatchingBytes(word, '\r'); }

// Copies the argument up to its line end, which stays unread: its length,
// or -1 when the data ends first or the argument would exceed 2047
// characters.
int CopyArgument(ImportSource& source, char (&buffer)[OBJ_STATEMENT_SIZE], int n) {
  for (;;) {
    const uint8_t* p = source.next;
    const uint8_t* end = source.end;  // kept local: the buffer writes could alias it
    // Eight bytes at a time while they are in the block and fit the buffer.
    while (IMPORT_WORD_SCAN && end - p >= 8 && n + 8 < OBJ_STATEMENT_SIZE) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      std::memcpy(buffer + n, p, 8);
      const uint64_t marks = LineEndBytes(word);
      if (marks) {
        const int k = std::countr_zero(marks) / 8;
        source.next = p + k;
        buffer[n + k] = '\0';
        return n + k;
      }
      p += 8;
      n += 8;
    }
    const uint8_t* stop = p + std::min<ptrdiff_t>(end - p, OBJ_STATEMENT_SIZE - 1 - n);
    while (p != stop && !IsLineEnd(*p)) buffer[n++] = static_cast<char>(*p++);
    source.next = p;
    if (p != end && IsLineEnd(*p)) break;
    if (!ImportHasByte(source)) return -1;
    if (n == OBJ_STATEMENT_SIZE - 1) {
      if (!IsLineEnd(*source.next)) return -1;
      break;
    }
  }
  buffer[n] = '\0';
  return n;
}

// Cuts the blanks off the end of an argument of n characters, the first of
// which is no blank.
void DropTrailingBlanks(char (&buffer)[OBJ_STATEMENT_SIZE], int n) {
  while (IsBlank(buffer[n - 1])) buffer[--n] = '\0';
}

// The record of one face or line piece from up to four of the statement's
// pairs, as `pairs` picks them; corners beyond `count` are absent.
void PutRecord(MeshObject* mesh, int32_t face, const int32_t* vertexIndices, const int32_t* uvIndices,
               const int* pairs, int count, uint32_t attr) {
  for (int c = 0; c < 4; ++c) {
    mesh->faceVerts[face][c] = c < count ? static_cast<uint32_t>(vertexIndices[pairs[c]] - 1) : NO_CORNER;
    mesh->faceUv[face][c] = c < count ? static_cast<uint32_t>(uvIndices[pairs[c]] - 1) : 0;
  }
  mesh->faceAttr[face] = attr;
}

struct ObjReadState {
  MeshObject* mesh;
  int32_t vertices = 0, uvs = 0, faces = 0, polygons = 0, lines = 0, groups = 0, materials = 0;
  uint32_t group = 0, material = 0;
  std::string library;  // not cut: a name of any length finds its file
  int32_t vertexIndices[OBJ_MAX_CORNERS];
  int32_t uvIndices[OBJ_MAX_CORNERS];
  PolygonTriangles triangles;
};

// "x y z", or "x y z r g b" with the colour on the unit scale or on 0..255.
uint32_t ReadVertexPoint(const char* text, float (&p)[3]) {
  float f[6];
  const int read = ScanFloats(text, f, 6);
  if (read < 3) f[0] = f[1] = f[2] = 0.0f;
  else SanitizePoint(f, 3);
  std::copy(f, f + 3, p);
  if (read < 6) return 0xFFFFFFFFu;
  for (int i = 3; i < 6; ++i) SanitizeFloat(&f[i]);
  int32_t rgb[3];
  ChannelsFromNumbers(f + 3, 3, rgb);
  return PackVertexColor(rgb[0], rgb[1], rgb[2], 255);
}

Vertex ObjVertex(const char* text) {
  float p[3];
  const uint32_t color = ReadVertexPoint(text, p);
  return {{p[0], p[1], p[2]}, color, {0.0f, 0.0f, 0.0f}};
}

TexCoord ObjTexCoord(const char* text) {
  float t[2];
  ScanPoint(text, t, 2);
  return {t[0], t[1]};
}

bool AddVertex(ObjReadState& s, const char* text) {
  MeshObject* mesh = s.mesh;
  if (s.vertices == mesh->vertexCapacity && !GrowVertices(mesh, OBJ_GROWTH)) return false;
  mesh->vertices[s.vertices++] = ObjVertex(text);
  return true;
}

bool AddTexCoord(ObjReadState& s, const char* text) {
  MeshObject* mesh = s.mesh;
  if (s.uvs == mesh->uvCapacity && !GrowUvs(mesh, OBJ_GROWTH)) return false;
  mesh->uvs[s.uvs++] = ObjTexCoord(text);
  return true;
}

// The face arrays' size before the first record, from the `vertices` read
// so far: two and a half faces per vertex, at least 65536.
int32_t FirstFaceCapacity(int32_t vertices) {
  const int64_t wanted = std::max<int64_t>(2 * int64_t(vertices) + vertices / 2, OBJ_GROWTH);
  return static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX));
}

bool SizeFirstFaces(ObjReadState& s, int32_t vertices) {
  if (s.faces > 0) return true;
  const int64_t extra = int64_t(FirstFaceCapacity(vertices)) - s.mesh->faceCapacity;
  return extra <= 0 || GrowFaces(s.mesh, static_cast<int32_t>(extra));
}

// Whether a face or line statement with n corners left gives records.
bool GivesRecords(ObjStatement kind, int n) { return n >= (kind == ObjStatement::OBJ_FACE ? 3 : 2); }

// Whether the face arrays grow by OBJ_GROWTH before such a statement's
// records go in at `faces`.
bool GrowsBefore(ObjStatement kind, int n, int32_t faces, int32_t capacity) {
  return faces + n - (kind == ObjStatement::OBJ_FACE ? 3 : 0) >= capacity;
}

// The records of such a statement: PutFaceRecords' and PutLineRecords' count.
int FaceRecordCount(ObjStatement kind, int n) {
  if (kind == ObjStatement::OBJ_LINE) return (n + 1) / 3;
  return n <= 4 ? 1 : n - 2;
}

uint32_t FaceAttr(uint32_t group, uint32_t material) { return (group << FACE_GROUP_SHIFT) | material; }

bool AddFace(ObjReadState& s, int n) {
  MeshObject* mesh = s.mesh;
  if (GrowsBefore(ObjStatement::OBJ_FACE, n, s.faces, mesh->faceCapacity) && !GrowFaces(mesh, OBJ_GROWTH)) return false;
  const int records =
      PutFaceRecords(mesh, s.faces, s.vertexIndices, s.uvIndices, n, FaceAttr(s.group, s.material), s.triangles);
  if (records == 0) return false;
  s.faces += records;
  s.polygons += records;
  return true;
}

bool AddLine(ObjReadState& s, int n) {
  MeshObject* mesh = s.mesh;
  if (GrowsBefore(ObjStatement::OBJ_LINE, n, s.faces, mesh->faceCapacity) && !GrowFaces(mesh, OBJ_GROWTH)) return false;
  ++s.lines;
  s.faces += PutLineRecords(mesh, s.faces, s.vertexIndices, s.uvIndices, n, FaceAttr(s.group, s.material));
  return true;
}

// The records of a face or line statement of n corners left (see
// ParseFaceIndices); false when an allocation failed.
bool TakeCorners(ObjReadState& s, ObjStatement kind, int n) {
  if (!GivesRecords(kind, n)) return true;
  return kind == ObjStatement::OBJ_FACE ? AddFace(s, n) : AddLine(s, n);
}

int MostCorners(ObjStatement kind) { return kind == ObjStatement::OBJ_FACE ? OBJ_MAX_CORNERS : OBJ_MAX_LINE_POINTS; }

// One statement; false when an allocation failed. Inline in the statement
// loop, where it costs otherwise.
[[gnu::always_inline]] inline bool TakeStatement(ObjReadState& s, ObjStatement kind, const char* text) {
  switch (kind) {
    case ObjStatement::OBJ_VERTEX:
      return AddVertex(s, text);
    case ObjStatement::OBJ_TEXCOORD:
      return AddTexCoord(s, text);
    case ObjStatement::OBJ_FACE:
    case ObjStatement::OBJ_LINE: {
      if (!SizeFirstFaces(s, s.vertices)) return false;
      const int n = ParseFaceIndices(text, s.vertices, s.uvs, s.vertexIndices, s.uvIndices, MostCorners(kind));
      return TakeCorners(s, kind, n);
    }
    case ObjStatement::OBJ_GROUP:
      SelectName(s.mesh->groupNames, s.groups, s.group, text);
      return true;
    case ObjStatement::OBJ_MATERIAL:
      SelectName(s.mesh->materialNames, s.materials, s.material, text);
      return true;
    case ObjStatement::OBJ_LIBRARY:
      s.library = text;
      return true;
    default:
      return true;
  }
}

// Reads the integer that starts a field of a face token as "%d" does:
// white space other than blanks may lead, and anything after the digits up
// to the field's end ('/', a blank or NUL) is passed over.
bool FieldInteger(const char*& p, int32_t* value) {
  while (*p == '\v' || *p == '\f') ++p;
  if (!ParseInteger(p, value)) return false;
  while (*p && *p != '/' && !IsBlank(*p)) ++p;
  return true;
}

bool FieldEmpty(const char* p) { return !*p || *p == '/' || IsBlank(*p); }

// Turns corner `k`, the written indices (a texture index of 0: none), into
// the indices it names; false when the vertex index is out of range.
bool PutCorner(int32_t* vertexIndices, int32_t* uvIndices, int k, int32_t vertexCount, int32_t uvCount) {
  const int32_t v = vertexIndices[k], t = uvIndices[k];
  const int64_t vertex = v < 0 ? int64_t(v) + vertexCount + 1 : v;
  if (vertex < 1 || vertex > vertexCount) return false;
  int64_t uv = t > uvCount ? 1 : t;
  if (uv < 0) uv += int64_t(uvCount) + 1;
  if (uv <= 0) uv = 1;
  vertexIndices[k] = static_cast<int32_t>(vertex);
  uvIndices[k] = static_cast<int32_t>(uv);
  return true;
}

// One to nine digits at `p` (too few to overflow) ended by '/', a blank or NUL;
// false for any other field.
bool PlainField(const char*& p, int32_t* value) {
  uint64_t v = 0;
  const char* s = p;
  for (unsigned d; (d = static_cast<unsigned char>(*s) - unsigned('0')) <= 9; ++s) v = v * 10 + d;
  if (s == p || s - p > 9 || !FieldEmpty(s)) return false;
  *value = static_cast<int32_t>(v);
  p = s;
  return true;
}

constexpr int FACE_REJECTED = -1;  // the statement is rejected
constexpr int FACE_UNUSUAL = -2;   // a field PlainField does not read

// The statement's corners, each index field read by `Field`: their number,
// FACE_REJECTED, or `fieldFailure` when `Field` fails. With `Resolve` the
// indices they name among the vertices and texture coordinates read, else
// as written (a texture index of 0 when there is none).
// PlainField reads the common statements quickly, FieldInteger every form
// the "%d" fields accept; where PlainField succeeds, both read the same.
template <bool (*Field)(const char*&, int32_t*), bool Resolve>
int ScanFace(const char* p, int32_t vertexCount, int32_t uvCount, int32_t* vertexIndices, int32_t* uvIndices,
             int mostCorners, int fieldFailure) {
  for (int taken = 0;; ++taken) {
    while (IsBlank(*p)) ++p;
    if (!*p) return taken;
    if (taken == mostCorners) return FACE_REJECTED;
    int32_t v = 0, t = 0;
    if (!Field(p, &v)) return fieldFailure;
    if (*p == '/') {
      if (!FieldEmpty(++p) && !Field(p, &t)) return fieldFailure;
      while (*p && !IsBlank(*p)) ++p;  // a normal index is not used
    }
    vertexIndices[taken] = v;
    uvIndices[taken] = t;
    if (Resolve && !PutCorner(vertexIndices, uvIndices, taken, vertexCount, uvCount)) return FACE_REJECTED;
  }
}

// A vertex repeated within the statement keeps only its first corner. The
// number of corners kept.
[[gnu::always_inline]] inline int DropRepeatedCorners(int32_t* vertexIndices, int32_t* uvIndices, int taken) {
  int kept = 0;
  for (int i = 0; i < taken; ++i) {
    if (std::find(vertexIndices, vertexIndices + kept, vertexIndices[i]) != vertexIndices + kept) continue;
    vertexIndices[kept] = vertexIndices[i];
    uvIndices[kept] = uvIndices[i];
    ++kept;
  }
  return kept;
}

// The keyword and its value: fields separated by any run of blanks, the
// line's leading and trailing blanks not counted. Every keyword read has a
// value; a line without one is passed over.
void ReadMtlLine(MeshObject* mesh, int32_t& slot, char* line) {
  line[std::strcspn(line, "\r\n")] = '\0';
  char* keyword = line + std::strspn(line, " \t");
  char* value = keyword + std::strcspn(keyword, " \t");
  if (!*value) return;
  *value++ = '\0';
  value += std::strspn(value, " \t");
  if (!*value) return;
  for (size_t n = std::strlen(value); n > 0 && IsBlank(value[n - 1]);) value[--n] = '\0';
  if (std::strcmp(keyword, "newmtl") == 0) {
    char name[NAME_SIZE];
    CopyName(name, value);
    slot = mesh->materialCount;
    for (int32_t i = 0; i < mesh->materialCount; ++i)
      if (std::strcmp(mesh->materialNames[i], name) == 0) slot = i;
    return;
  }
  if (slot >= MAX_MATERIALS) return;
  Material& m = mesh->materials[slot];
  float f[3];
  float* color = std::strcmp(keyword, "Ka") == 0   ? m.ambientColor
                  : std::strcmp(keyword, "Kd") == 0 ? m.diffuseColor
                  : std::strcmp(keyword, "Ks") == 0 ? m.specularColor
                                                    : nullptr;
  if (color) {
    if (ScanFloats(value, f, 3) < 3) return;
    for (int i = 0; i < 3; ++i) {
      SanitizeFloat(&f[i]);
      color[i] = f[i];
    }
  } else if (std::strcmp(keyword, "Ns") == 0) {
    if (ScanFloats(value, f, 1) < 1) return;
    SanitizeFloat(&f[0]);
    m.shininess = TruncToInt(f[0]);
  } else if (std::strcmp(keyword, "d") == 0) {
    if (ScanFloats(value, f, 1) < 1) return;
    SanitizeFloat(&f[0]);
    const float opacity = f[0] < 0.01f ? 0.0f : (f[0] > 1.0f ? 1.0f : f[0]);
    m.transparency = 1.0f - opacity;
  } else if (std::strcmp(keyword, "map_Kd") == 0) {
    CopyName(mesh->textureMapNames[slot], value);
  } else if (std::strcmp(keyword, "map_d") == 0) {
    CopyName(mesh->opacityMapNames[slot], value);
  }
}
}  // namespace

int PutFaceRecords(MeshObject* mesh, int32_t face, const int32_t* vertexIndices, const int32_t* uvIndices, int n,
                   uint32_t attr, PolygonTriangles& work) {
  if (n <= 4) {
    const int pairs[4] = {0, 1, 2, 3};
    PutRecord(mesh, face, vertexIndices, uvIndices, pairs, n, attr);
    return 1;
  }
  if (!TriangulatePolygon(work, mesh->vertices, vertexIndices, n, 1)) return 0;
  for (const std::array<int, 3>& pairs : work.triangles)
    PutRecord(mesh, face++, vertexIndices, uvIndices, pairs.data(), 3, attr);
  return FaceRecordCount(ObjStatement::OBJ_FACE, n);
}

int PutLineRecords(MeshObject* mesh, int32_t face, const int32_t* vertexIndices, const int32_t* uvIndices, int n,
                   uint32_t attr) {
  attr |= FACE_LINE;
  const int records = FaceRecordCount(ObjStatement::OBJ_LINE, n);
  for (int r = 0; r < records; ++r) {
    const int start = 3 * r;
    const int pairs[4] = {start, start + 1, start + 2, start + 3};
    const uint32_t pointCount = start == 0 ? static_cast<uint32_t>(n) << 18 : 0;
    PutRecord(mesh, face + r, vertexIndices, uvIndices, pairs, std::min(4, n - start), attr | pointCount);
  }
  return records;
}

static_assert(MAX_GROUPS == MAX_MATERIALS, "both name tables have the same room");
void SelectName(char (*table)[NAME_SIZE], int32_t& count, uint32_t& current, const char* text) {
  char name[NAME_SIZE];
  CopyName(name, text);
  if (count == 0) {  // the first name replaces the default entry 0
    CopyName(table[0], name);
    count = 1;
    return;
  }
  for (int32_t i = 0; i < count; ++i)
    if (std::strcmp(table[i], name) == 0) {
      current = static_cast<uint32_t>(i);
      return;
    }
  if (count == MAX_GROUPS) return;
  CopyName(table[count], name);
  current = static_cast<uint32_t>(count++);
}

ObjStatement NextObjStatement(ImportSource& source, char (&buffer)[OBJ_STATEMENT_SIZE]) {
  for (;;) {
    int c;
    do c = ImportGetByte(source);
    while (IsLineEnd(c) || IsBlank(c));
    if (c < 0) return ObjStatement::OBJ_END;
    uint64_t word = 0;
    for (int n = 0; c >= 0 && !IsBlank(c) && !IsLineEnd(c) && n < OBJ_LONGEST_KEYWORD; ++n) {
      word |= uint64_t(c) << (8 * n);
      c = ImportGetByte(source);
    }
    if (c < 0) return ObjStatement::OBJ_END;
    const ObjStatement kind = IsBlank(c) || IsLineEnd(c) ? KeywordKind(word) : ObjStatement::OBJ_END;
    if (kind == ObjStatement::OBJ_END) {  // another line: pass over it
      if (!IsLineEnd(c) && !SkipRestOfLine(source)) return ObjStatement::OBJ_END;
      continue;
    }
    if (IsLineEnd(c)) continue;  // a keyword alone on its line
    do c = ImportGetByte(source);
    while (IsBlank(c));
    if (c < 0) return ObjStatement::OBJ_END;
    if (IsLineEnd(c)) return ObjStatement::OBJ_EMPTY;
    buffer[0] = static_cast<char>(c);
    const int n = CopyArgument(source, buffer, 1);
    if (n < 0) return ObjStatement::OBJ_END;
    DropTrailingBlanks(buffer, n);
    return kind;
  }
}

namespace {
template <bool Resolve>
int ScanCorners(const char* text, int32_t vertexCount, int32_t uvCount, int32_t* vertexIndices, int32_t* uvIndices,
                int mostCorners) {
  mostCorners = std::min(mostCorners, OBJ_MAX_CORNERS);
  const int taken = ScanFace<PlainField, Resolve>(text, vertexCount, uvCount, vertexIndices, uvIndices, mostCorners,
                                                  FACE_UNUSUAL);
  if (taken != FACE_UNUSUAL) return taken;
  return ScanFace<FieldInteger, Resolve>(text, vertexCount, uvCount, vertexIndices, uvIndices, mostCorners,
                                         FACE_REJECTED);
}
}  // namespace

int ScanFaceIndices(const char* text, int32_t (&vertexIndices)[OBJ_MAX_CORNERS], int32_t (&uvIndices)[OBJ_MAX_CORNERS],
                    int mostCorners) {
  return ScanCorners<false>(text, 0, 0, vertexIndices, uvIndices, mostCorners);
}

int ResolveFaceIndices(int taken, int32_t vertexCount, int32_t uvCount, int32_t* vertexIndices, int32_t* uvIndices) {
  if (taken < 0) return 0;
  for (int k = 0; k < taken; ++k)
    if (!PutCorner(vertexIndices, uvIndices, k, vertexCount, uvCount)) return 0;
  return DropRepeatedCorners(vertexIndices, uvIndices, taken);
}

int ParseFaceIndices(const char* text, int32_t vertexCount, int32_t uvCount, int32_t (&vertexIndices)[OBJ_MAX_CORNERS],
                     int32_t (&uvIndices)[OBJ_MAX_CORNERS], int mostCorners) {
  const int taken = ScanCorners<true>(text, vertexCount, uvCount, vertexIndices, uvIndices, mostCorners);
  return taken < 0 ? 0 : DropRepeatedCorners(vertexIndices, uvIndices, taken);
}

namespace {
enum class ObjRun {
  OBJ_RUN_ENDED,    // the data ended, or a statement was too long: reading is over
  OBJ_RUN_FAILED,   // an allocation failed
  OBJ_RUN_REACHED,  // the position reached the limit
};

// The statements in turn from the source's position while it lies before
// `limit`; with `Limited` false up to the end, with no position kept track of.
template <bool Limited>
ObjRun TakeStatements(ObjReadState& s, ImportSource& source, int64_t limit = 0) {
  char text[OBJ_STATEMENT_SIZE];
  int sinceProgress = 0;
  while (!Limited || ImportPosition(source) < limit) {
    const ObjStatement kind = NextObjStatement(source, text);
    if (++sinceProgress == PROGRESS_INTERVAL) {
      ProgressStep(ImportFraction(source));
      sinceProgress = 0;
    }
    if (kind == ObjStatement::OBJ_END) return ObjRun::OBJ_RUN_ENDED;
    if (kind != ObjStatement::OBJ_EMPTY && !TakeStatement(s, kind, text)) return ObjRun::OBJ_RUN_FAILED;
  }
  return ObjRun::OBJ_RUN_REACHED;
}

// With more than one thread the data is read in windows, each cut at line
// ends into pieces whose statements are read side by side into buffers of
// their own, then placed in the mesh in file order. A line end always ends
// a statement, so each piece reads as the data from there on reads; what
// depends on earlier pieces (the counts negative indices count back from,
// the current group and material, the sizes the arrays grow to) is settled
// while placing, by the same steps reading in turn takes.

struct ObjPieceFace {
  int32_t vertices, uvs;  // read in the piece before the statement
  int16_t written;        // corners written, or -1 for a statement rejected (see ScanFaceIndices)
  int16_t kept;           // corners left once the indices are resolved
  ObjStatement kind;      // OBJ_FACE or OBJ_LINE
};

// "g", "usemtl" and "mtllib", after the piece's first `face` face and line statements.
struct ObjPieceEvent {
  size_t face;
  ObjStatement kind;
  size_t text;    // offset of the argument in the piece's `texts`
  uint32_t attr;  // the group and material of the faces after it
};

struct ObjPiece {
  const uint8_t* begin = nullptr;
  size_t size = 0;
  std::vector<Vertex> vertices;
  std::vector<TexCoord> uvs;
  std::vector<ObjPieceFace> faces;
  std::vector<int32_t> cornerVertices, cornerUvs;  // of each corner written, resolved in place
  std::vector<ObjPieceEvent> events;
  std::string texts;  // the events' arguments, each NUL-terminated
  bool read = false;  // false when the piece is to be read in turn: a statement too long, no memory
  // Where the piece goes: its first vertex, texture coordinate and record,
  // and the group and material before it.
  int32_t vertexBase = 0, uvBase = 0, faceBase = 0;
  uint32_t attr = 0;
  PolygonTriangles triangles;
  bool placed = false;  // false when memory ran out
};

void ReadPieceStatements(ObjPiece& piece) {
  ImportSource source;
  OpenImportMemory(source, piece.begin, piece.size);
  char text[OBJ_STATEMENT_SIZE];
  int32_t vertexIndices[OBJ_MAX_CORNERS], uvIndices[OBJ_MAX_CORNERS];
  for (;;) {
    const ObjStatement kind = NextObjStatement(source, text);
    switch (kind) {
      case ObjStatement::OBJ_END:
        piece.read = !ImportHasByte(source);
        return;
      case ObjStatement::OBJ_VERTEX:
        piece.vertices.push_back(ObjVertex(text));
        break;
      case ObjStatement::OBJ_TEXCOORD:
        piece.uvs.push_back(ObjTexCoord(text));
        break;
      case ObjStatement::OBJ_FACE:
      case ObjStatement::OBJ_LINE: {
        const int taken = ScanFaceIndices(text, vertexIndices, uvIndices, MostCorners(kind));
        piece.faces.push_back({static_cast<int32_t>(piece.vertices.size()), static_cast<int32_t>(piece.uvs.size()),
                               static_cast<int16_t>(taken), 0, kind});
        for (int k = 0; k < taken; ++k) {
          piece.cornerVertices.push_back(vertexIndices[k]);
          piece.cornerUvs.push_back(uvIndices[k]);
        }
        break;
      }
      case ObjStatement::OBJ_EMPTY:
        break;
      default:
        piece.events.push_back({piece.faces.size(), kind, piece.texts.size(), 0});
        piece.texts.append(text).push_back('\0');
    }
  }
}

void ReadPiece(ObjPiece& piece) {
  piece.vertices.clear();
  piece.uvs.clear();
  piece.faces.clear();
  piece.cornerVertices.clear();
  piece.cornerUvs.clear();
  piece.events.clear();
  piece.texts.clear();
  piece.read = false;
  try {
    ReadPieceStatements(piece);
  } catch (const std::bad_alloc&) {
    piece.read = false;
  }
}

// Grows an array of `capacity` by `grow` as often as reading `count` more
// items in turn would.
template <typename Grow>
bool GrowAsInTurn(MeshObject* mesh, int32_t used, int32_t capacity, size_t count, Grow grow) {
  const int64_t short_ = int64_t(used) + int64_t(count) - capacity;
  if (short_ <= 0) return true;
  const int64_t extra = (short_ + OBJ_GROWTH - 1) / OBJ_GROWTH * OBJ_GROWTH;
  return extra <= INT32_MAX && grow(mesh, static_cast<int32_t>(extra));
}

// The pieces' vertices and texture coordinates in the mesh, and the
// corners of their statements resolved; side by side.
void ResolvePiece(MeshObject* mesh, ObjPiece& piece) {
  std::copy(piece.vertices.begin(), piece.vertices.end(), mesh->vertices + piece.vertexBase);
  std::copy(piece.uvs.begin(), piece.uvs.end(), mesh->uvs + piece.uvBase);
  int32_t* vertex = piece.cornerVertices.data();
  int32_t* uv = piece.cornerUvs.data();
  for (ObjPieceFace& face : piece.faces) {
    face.kept = static_cast<int16_t>(
        ResolveFaceIndices(face.written, piece.vertexBase + face.vertices, piece.uvBase + face.uvs, vertex, uv));
    vertex += std::max<int>(face.written, 0);
    uv += std::max<int>(face.written, 0);
  }
}

// The records of a piece's statements from its first record on; side by side.
void PutPieceRecords(MeshObject* mesh, ObjPiece& piece) {
  piece.placed = false;
  int32_t record = piece.faceBase;
  uint32_t attr = piece.attr;
  size_t corner = 0, e = 0;
  for (size_t f = 0; f < piece.faces.size(); ++f) {
    for (; e < piece.events.size() && piece.events[e].face == f; ++e) attr = piece.events[e].attr;
    const ObjPieceFace& face = piece.faces[f];
    const int32_t* vertex = piece.cornerVertices.data() + corner;
    const int32_t* uv = piece.cornerUvs.data() + corner;
    corner += std::max<int>(face.written, 0);
    if (!GivesRecords(face.kind, face.kept)) continue;
    if (face.kind == ObjStatement::OBJ_LINE) {
      record += PutLineRecords(mesh, record, vertex, uv, face.kept, attr);
      continue;
    }
    const int records = PutFaceRecords(mesh, record, vertex, uv, face.kept, attr, piece.triangles);
    if (records == 0) return;
    record += records;
  }
  piece.placed = true;
}

// The pieces' statements in the mesh, as reading them in turn puts them:
// the names and the counts in turn, the corners resolved side by side, the
// face arrays grown as often as in turn, then the records side by side.
bool PlacePieces(ObjReadState& s, std::vector<ObjPiece>& pieces) {
  MeshObject* mesh = s.mesh;
  size_t vertices = 0, uvs = 0;
  for (const ObjPiece& piece : pieces) {
    vertices += piece.vertices.size();
    uvs += piece.uvs.size();
  }
  if (!GrowAsInTurn(mesh, s.vertices, mesh->vertexCapacity, vertices, GrowVertices) ||
      !GrowAsInTurn(mesh, s.uvs, mesh->uvCapacity, uvs, GrowUvs))
    return false;
  for (ObjPiece& piece : pieces) {
    piece.vertexBase = s.vertices;
    piece.uvBase = s.uvs;
    s.vertices += static_cast<int32_t>(piece.vertices.size());
    s.uvs += static_cast<int32_t>(piece.uvs.size());
    piece.attr = FaceAttr(s.group, s.material);
    for (ObjPieceEvent& event : piece.events) {
      TakeStatement(s, event.kind, piece.texts.c_str() + event.text);
      event.attr = FaceAttr(s.group, s.material);
    }
  }
  const int64_t count = int64_t(pieces.size());
  ParallelFor(count, 1, [&](int64_t p, int64_t, int64_t) { ResolvePiece(mesh, pieces[p]); });
  int64_t capacity = mesh->faceCapacity, faces = s.faces;
  for (ObjPiece& piece : pieces) {
    piece.faceBase = static_cast<int32_t>(faces);
    for (const ObjPieceFace& face : piece.faces) {
      if (faces == 0) capacity = std::max<int64_t>(capacity, FirstFaceCapacity(piece.vertexBase + face.vertices));
      if (!GivesRecords(face.kind, face.kept)) continue;
      if (GrowsBefore(face.kind, face.kept, static_cast<int32_t>(faces), static_cast<int32_t>(capacity)))
        capacity += OBJ_GROWTH;
      if (capacity > INT32_MAX) return ReportOutOfMemory();
      const int records = FaceRecordCount(face.kind, face.kept);
      faces += records;
      if (face.kind == ObjStatement::OBJ_LINE) ++s.lines;
      else s.polygons += records;
    }
  }
  if (capacity > mesh->faceCapacity && !GrowFaces(mesh, static_cast<int32_t>(capacity - mesh->faceCapacity)))
    return false;
  ParallelFor(count, 1, [&](int64_t p, int64_t, int64_t) { PutPieceRecords(mesh, pieces[p]); });
  s.faces = static_cast<int32_t>(faces);
  return std::all_of(pieces.begin(), pieces.end(), [](const ObjPiece& p) { return p.placed; });
}

// Cuts `size` bytes at `bytes` into pieces at line ends (LF or CR). False
// when memory ran out.
bool CutPieces(std::vector<ObjPiece>& pieces, const uint8_t* bytes, size_t size, size_t pieceBytes) {
  std::vector<TextPiece> cut;
  if (!CutTextPieces(cut, bytes, size, pieceBytes, OBJ_LINE_ENDS)) return false;
  try {
    pieces.resize(cut.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t n = 0; n < cut.size(); ++n) {
    pieces[n].begin = cut[n].begin;
    pieces[n].size = cut[n].size;
  }
  return true;
}

// Every piece side by side; false when one is to be read in turn.
bool ReadPieces(std::vector<ObjPiece>& pieces) {
  ParallelFor(int64_t(pieces.size()), 1, [&](int64_t p, int64_t, int64_t) { ReadPiece(pieces[p]); });
  return std::all_of(pieces.begin(), pieces.end(), [](const ObjPiece& p) { return p.read; });
}

// Reads in windows (see above); a window that cannot be read in pieces is
// read in turn. False when an allocation failed.
bool ReadInWindows(ObjReadState& s, ImportSource& source, const ObjPieceSizes& sizes) {
  std::vector<ObjPiece> pieces;
  for (;;) {
    const int64_t at = ImportPosition(source);
    const size_t size = WholeLinesWindow(source, sizes.window, OBJ_LINE_ENDS);
    if (size == 0) return TakeStatements<false>(s, source) != ObjRun::OBJ_RUN_FAILED;
    if (CutPieces(pieces, source.next, size, std::max<size_t>(sizes.piece, 1)) && pieces.size() > 1 &&
        ReadPieces(pieces)) {
      if (!PlacePieces(s, pieces)) return false;
      source.next += size;
      ProgressStep(ImportFraction(source));
      continue;
    }
    const ObjRun run = TakeStatements<true>(s, source, at + int64_t(size));
    if (run != ObjRun::OBJ_RUN_REACHED) return run == ObjRun::OBJ_RUN_ENDED;
  }
}
}  // namespace

int ReadObjSource(MeshObject* mesh, ImportSource& source, std::string& libraryName, const ObjPieceSizes& sizes) {
  if (!GrowVertices(mesh, OBJ_GROWTH) || !GrowUvs(mesh, OBJ_GROWTH) || source.size == 0) return 0;
  ObjReadState s;
  s.mesh = mesh;
  const bool read = ThreadCount() > 1 ? ReadInWindows(s, source, sizes)
                                      : TakeStatements<false>(s, source) != ObjRun::OBJ_RUN_FAILED;
  if (!read) return 0;
  libraryName = s.library;
  if (s.vertices == 0) return 0;
  mesh->vertexCount = s.vertices;
  mesh->uvCount = s.uvs;
  mesh->groupCount = s.groups;
  mesh->materialCount = s.materials;
  mesh->lineCount = s.lines;
  mesh->faceCount = s.faces;
  mesh->polygonCount = s.polygons;
  ComputeNormals(mesh);
  ComputeBounds(mesh);
  return s.uvs > 0 || ResetTextureCoordinates(mesh);
}

int ReadObjFile(MeshObject* mesh, const std::string& path, const char* progressCaption) {
  std::string library;
  const int ok = ReadImportFile(path, progressCaption,
                                [&](ImportSource& source) { return ReadObjSource(mesh, source, library); });
  if (ok < 0) return 0;
  if (!ok) {
    ShowMessageBox(OWNER_NONE, "Error: failed to open", path.c_str(), ICON_STOP);
    return 0;
  }
  // The library lies beside the OBJ file, whatever the current folder.
  if (!library.empty()) ReadMtlFile(mesh, library[0] == '/' ? library : FolderPart(path) + library);
  return 1;
}

void ReadMtlSource(MeshObject* mesh, ImportSource& source) {
  int32_t slot = mesh->materialCount;
  char line[256];
  while (ReadImportLine(source, line, sizeof line) >= 0) ReadMtlLine(mesh, slot, line);
}

void ReadMtlFile(MeshObject* mesh, const std::string& libraryPath) {
  ImportSource source;
  if (libraryPath.empty() || !OpenImportFile(source, libraryPath)) return;
  ReadMtlSource(mesh, source);
  CloseImportSource(source);
}
