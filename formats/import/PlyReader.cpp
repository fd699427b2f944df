#include "formats/import/PlyReader.h"

#include "base/ByteOrder.h"
#include "base/Feedback.h"
#include "base/ThreadPool.h"
#include "formats/import/NumberScan.h"
#include "formats/import/TextPieces.h"
#include "formats/import/VertexColor.h"
#include "mesh/DerivedData.h"
#include "mesh/PolygonTriangulation.h"
#include "mesh/TextureCoordinates.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <new>

namespace {
constexpr int32_t PLY_FACE_GROWTH = 1024;
constexpr int PROGRESS_INTERVAL = 10000;
constexpr int PROBE_SIZE = 256;

struct PlyTypeName {
  const char* name;
  const char* alternative;
  int size;
};
const PlyTypeName kPlyTypes[] = {
    {"", "", 0},                {"int8", "char", 1},    {"int16", "short", 2},
    {"int32", "int", 4},        {"uint8", "uchar", 1},  {"uint16", "ushort", 2},
    {"uint32", "uint", 4},      {"float32", "float", 4}, {"float64", "double", 8},
};

PlyType TypeCode(const char* name) {
  for (int t = PLY_INT8; t <= PLY_FLOAT64; ++t)
    if (std::strcmp(name, kPlyTypes[t].name) == 0 || std::strcmp(name, kPlyTypes[t].alternative) == 0)
      return static_cast<PlyType>(t);
  return PLY_INVALID;
}

int TypeSize(PlyType type) { return kPlyTypes[type].size; }
bool IsFloatType(PlyType type) { return type == PLY_FLOAT32 || type == PLY_FLOAT64; }

// Every scalar gives an integer and a float; a reader asks for the one it
// stores. Floats are sanitised, integers of float type truncated from them.
float SanitizedFloat(float f) {
  SanitizeFloat(&f);
  return f;
}

float DoubleToFloat(double d) {
  SanitizeDouble(&d);  // keeps the value within float range
  return SanitizedFloat(static_cast<float>(d));
}

// A binary value of type T in the file's byte order.
template <typename T>
uint64_t Load(const uint8_t* b, bool bigEndian) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  if constexpr (sizeof(T) == 1) return b[0];
  else if constexpr (sizeof(T) == 2) return bigEndian ? LoadBe16(b) : LoadLe16(b);
  else if constexpr (sizeof(T) == 4) return bigEndian ? LoadBe32(b) : LoadLe32(b);
  else return bigEndian ? LoadBe64(b) : LoadLe64(b);
}

// The bits of a binary value of `size` bytes in the file's byte order.
inline uint64_t LoadBits(const uint8_t* b, int size, bool bigEndian) {
  switch (size) {
    case 1:
      return b[0];
    case 2:
      return Load<uint16_t>(b, bigEndian);
    case 4:
      return Load<uint32_t>(b, bigEndian);
    case 8:
      return Load<uint64_t>(b, bigEndian);
    default:
      return 0;
  }
}

float FloatBits(PlyType type, uint64_t bits);

int32_t IntegerBits(PlyType type, uint64_t bits) {
  switch (type) {
    case PLY_INT8:
      return static_cast<int8_t>(bits);
    case PLY_INT16:
      return static_cast<int16_t>(bits);
    case PLY_INT32:
    case PLY_UINT32:  // read like int32: 2^31 and above come out negative
      return static_cast<int32_t>(static_cast<uint32_t>(bits));
    case PLY_UINT8:
    case PLY_UINT16:
      return static_cast<int32_t>(bits);
    case PLY_FLOAT32:
    case PLY_FLOAT64:
      return TruncToInt(FloatBits(type, bits));
    default:
      return 0;
  }
}

float FloatBits(PlyType type, uint64_t bits) {
  if (type == PLY_FLOAT32) return SanitizedFloat(std::bit_cast<float>(static_cast<uint32_t>(bits)));
  if (type == PLY_FLOAT64) return DoubleToFloat(std::bit_cast<double>(bits));
  // The float of an integer is sanitised like any number read from a file,
  // so that an integer coordinate of 2^20 or more becomes 0 as a float does.
  return SanitizedFloat(static_cast<float>(IntegerBits(type, bits)));
}

int32_t AsciiInteger(PlyType type, const char* word) {
  if (type == PLY_INVALID) return 0;
  return IsFloatType(type) ? TruncToInt(DoubleToFloat(WordToDouble(word))) : WordToLong(word);
}

float AsciiFloat(PlyType type, const char* word) {
  if (type == PLY_INVALID) return 0.0f;
  return IsFloatType(type) ? DoubleToFloat(WordToDouble(word)) : SanitizedFloat(static_cast<float>(WordToLong(word)));
}

// The next `size` bytes: in the block where they lie in it, else gathered
// into `staging`, which must hold them. Null on a short read.
inline const uint8_t* NextBytes(PlyContext& c, int size, uint8_t* staging) {
  ImportSource& s = *c.source;
  if (s.end - s.next >= size) {
    const uint8_t* b = s.next;
    s.next += size;
    return b;
  }
  return ReadImportBytes(s, staging, static_cast<size_t>(size)) == static_cast<size_t>(size) ? staging : nullptr;
}

inline bool ReadBinaryBits(PlyContext& c, int size, uint64_t* bits) {
  uint8_t staging[8];
  const uint8_t* b = NextBytes(c, size, staging);
  if (b) *bits = LoadBits(b, size, c.encoding == PLY_BINARY_BIG_ENDIAN);
  return b != nullptr;
}

int64_t BytesLeft(const PlyContext& c) { return c.source->size - ImportPosition(*c.source); }

// Whether `count` items of `itemBytes` bytes each can still follow. Every
// item counts as one byte at least, so that counts a file cannot hold are
// refused before anything is allocated for them.
bool CanHold(const PlyContext& c, int64_t count, int64_t itemBytes) {
  return count * std::max<int64_t>(itemBytes, 1) <= BytesLeft(c);
}

// The fewest bytes a record of the element takes.
int64_t RecordMinimum(const PlyContext& c, const PlyElementInfo& e) {
  if (c.encoding == PLY_ASCII) return 1;
  int64_t bytes = 0;
  for (const PlyPropertyInfo& p : e.properties)
    bytes += p.kind == PLY_STRING ? 4 : (p.kind == PLY_LIST ? p.countSize : p.size);
  return bytes;
}

bool ReserveList(PlyListBuffer& list, int64_t count) {
  if (count <= list.capacity) return true;
  list.items.reset(new (std::nothrow) int32_t[static_cast<size_t>(count)]);
  list.capacity = list.items ? count : 0;
  return list.items != nullptr;
}

bool IsFloatTarget(PlyTarget target) { return target <= PLY_Z; }

int ReadAsciiRecord(PlyContext& c, const PlyElementInfo& e, PlyVertexRecord& record, PlyListBuffer& list) {
  if (PlyNextLine(c) <= 0) return 0;
  const int words = PlySplitWords(c);
  int w = 0;
  for (const PlyPropertyInfo& p : e.properties) {
    if (w >= words) return 0;
    const char* word = c.words[w++];
    if (p.kind == PLY_SCALAR && p.target != PLY_UNBOUND) {
      if (IsFloatTarget(p.target)) record.position[p.target] = AsciiFloat(p.type, word);
      else if (IsFloatType(p.type)) record.shade[p.target - PLY_RED] = AsciiFloat(p.type, word);
      else record.color[p.target - PLY_RED] = AsciiInteger(p.type, word);
    } else if (p.kind == PLY_LIST) {
      const int32_t count = AsciiInteger(p.countType, word);
      if (count < 0 || count > words - w || !ReserveList(list, count)) return 0;
      for (int32_t k = 0; k < count; ++k) list.items[k] = AsciiInteger(p.type, c.words[w++]);
      list.length = count;
    }
  }
  return 1;
}

template <typename T>
void DecodeItems(const uint8_t* b, int32_t count, bool bigEndian, PlyType type, int32_t* items) {
  for (int32_t k = 0; k < count; ++k) items[k] = IntegerBits(type, Load<T>(b + int64_t(k) * sizeof(T), bigEndian));
}

// The items of a binary list, in one pass over the block where they lie in
// it.
bool ReadBinaryItems(PlyContext& c, const PlyPropertyInfo& p, int32_t count, int32_t* items) {
  ImportSource& s = *c.source;
  const bool bigEndian = c.encoding == PLY_BINARY_BIG_ENDIAN;
  const int64_t bytes = int64_t(count) * p.size;
  if (s.end - s.next >= bytes) {
    switch (p.size) {
      case 1:
        DecodeItems<uint8_t>(s.next, count, bigEndian, p.type, items);
        break;
      case 2:
        DecodeItems<uint16_t>(s.next, count, bigEndian, p.type, items);
        break;
      case 4:
        DecodeItems<uint32_t>(s.next, count, bigEndian, p.type, items);
        break;
      case 8:
        DecodeItems<uint64_t>(s.next, count, bigEndian, p.type, items);
        break;
      default:
        std::fill(items, items + count, 0);
    }
    s.next += bytes;
    return true;
  }
  uint64_t bits;
  for (int32_t k = 0; k < count; ++k) {
    if (!ReadBinaryBits(c, p.size, &bits)) return false;
    items[k] = IntegerBits(p.type, bits);
  }
  return true;
}

void StoreBound(const PlyPropertyInfo& p, uint64_t bits, PlyVertexRecord& record) {
  if (IsFloatTarget(p.target)) record.position[p.target] = FloatBits(p.type, bits);
  else if (IsFloatType(p.type)) record.shade[p.target - PLY_RED] = FloatBits(p.type, bits);
  else record.color[p.target - PLY_RED] = IntegerBits(p.type, bits);
}

// A record of scalars only, `size` bytes taken in one piece; the bound ones
// among `properties` are stored.
int ReadFixedRecord(PlyContext& c, int size, const std::vector<PlyPropertyInfo>& properties,
                    PlyVertexRecord& record) {
  uint8_t staging[PLY_MAX_PROPERTIES * 8];
  const uint8_t* bytes = NextBytes(c, size, staging);
  if (!bytes) return 0;
  const bool bigEndian = c.encoding == PLY_BINARY_BIG_ENDIAN;
  for (const PlyPropertyInfo& p : properties)
    if (p.target != PLY_UNBOUND) StoreBound(p, LoadBits(bytes + p.offset, p.size, bigEndian), record);
  return 1;
}

int ReadBinaryRecord(PlyContext& c, const PlyElementInfo& e, PlyVertexRecord& record, PlyListBuffer& list) {
  if (e.recordSize >= 0) return ReadFixedRecord(c, e.recordSize, e.properties, record);
  uint64_t bits;
  for (const PlyPropertyInfo& p : e.properties) {
    if (p.kind == PLY_STRING) {
      if (!ReadBinaryBits(c, 4, &bits)) return 0;
      const int32_t length = IntegerBits(PLY_INT32, bits);
      if (length < 0 || !SkipImportBytes(*c.source, length)) return 0;
    } else if (p.kind == PLY_SCALAR) {
      if (!ReadBinaryBits(c, p.size, &bits)) return 0;
      if (p.target != PLY_UNBOUND) StoreBound(p, bits, record);
    } else {
      if (!ReadBinaryBits(c, p.countSize, &bits)) return 0;
      const int32_t count = IntegerBits(p.countType, bits);
      if (count < 0 || !CanHold(c, count, p.size) || !ReserveList(list, count) ||
          !ReadBinaryItems(c, p, count, list.items.get()))
        return 0;
      list.length = count;
    }
  }
  return 1;
}

// Whether `words[0]` of the current line is `keyword`.
bool Is(const PlyContext& c, const char* keyword) {
  return c.wordCount > 0 && std::strcmp(c.words[0], keyword) == 0;
}

int TakeFormat(PlyContext& c) {
  if (c.wordCount != 3) return 0;
  const char* names[] = {"ascii", "binary_big_endian", "binary_little_endian"};
  for (int k = 0; k < 3; ++k)
    if (std::strcmp(c.words[1], names[k]) == 0) c.encoding = static_cast<PlyEncoding>(PLY_ASCII + k);
  return c.encoding != PLY_NO_ENCODING;
}

int TakeElement(PlyContext& c) {
  if (c.wordCount < 3 || static_cast<int>(c.elements.size()) == PLY_MAX_ELEMENTS) return 0;
  PlyElementInfo e{};
  CopyName(e.name, c.words[1]);
  e.recordSize = 0;
  e.count = WordToLong(c.words[2]);
  if (e.count < 0) return 0;
  c.elements.push_back(std::move(e));
  c.current = static_cast<int>(c.elements.size()) - 1;
  return 1;
}

int TakeProperty(PlyContext& c) {
  if (c.current < 0 || c.wordCount < 3) return 0;
  PlyElementInfo& e = c.elements[c.current];
  if (static_cast<int>(e.properties.size()) == PLY_MAX_PROPERTIES) return 0;
  PlyPropertyInfo p{};
  p.target = PLY_UNBOUND;
  const char* name;
  if (std::strcmp(c.words[1], "list") == 0) {
    if (c.wordCount < 5) return 0;
    p.kind = PLY_LIST;
    p.countType = TypeCode(c.words[2]);
    p.type = TypeCode(c.words[3]);
    name = c.words[4];
  } else if (std::strcmp(c.words[1], "string") == 0) {
    p.kind = PLY_STRING;
    name = c.words[2];
  } else {
    p.kind = PLY_SCALAR;
    p.type = TypeCode(c.words[1]);
    name = c.words[2];
  }
  CopyName(p.name, name);
  p.size = TypeSize(p.type);
  p.countSize = TypeSize(p.countType);
  p.offset = e.recordSize;
  e.recordSize = p.kind == PLY_SCALAR && e.recordSize >= 0 ? e.recordSize + p.size : -1;
  e.properties.push_back(p);
  return 1;
}

// The line terminator: the first CR or LF of the first 256 bytes; a CR
// alone makes CR the terminator, otherwise LF.
int ProbeTerminator(PlyContext& c) {
  uint8_t head[PROBE_SIZE + 1];
  c.source->endsLastLine = false;  // the probe looks at the file's own bytes
  const size_t n = ReadImportBytes(*c.source, head, sizeof head);
  c.source->endsLastLine = true;
  if (n < PROBE_SIZE) return 0;
  const uint8_t* cr = static_cast<const uint8_t*>(std::memchr(head, '\r', PROBE_SIZE));
  const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(head, '\n', PROBE_SIZE));
  if (!cr && !lf) return 0;
  const bool crAlone = cr && (!lf || cr < lf) && !(cr + 1 < head + n && cr[1] == '\n');
  c.terminator = crAlone ? '\r' : '\n';
  return RewindImportSource(*c.source);
}

struct PlyReadState {
  PlyContext context;
  MeshObject* mesh = nullptr;
  PlyVertexRecord record{};
  PlyListBuffer list;
  PolygonTriangles triangles;
  bool vertexRead = false;
  bool facesRead = false;
  int sinceProgress = 0;
  TextPieceSizes sizes;
};

int ReadRecord(PlyReadState& s) { return PlyReadRecord(s.context, s.record, s.list); }

// A slot count for GrowFaces: `count` plus the spare slots, within 32 bits.
int32_t FaceSlots(int64_t count) { return static_cast<int32_t>(std::min<int64_t>(count + PLY_FACE_GROWTH, INT32_MAX)); }

void CountForProgress(PlyReadState& s) {
  if (++s.sinceProgress < PROGRESS_INTERVAL) return;
  s.sinceProgress = 0;
  ProgressStep(ImportFraction(*s.context.source));
}

bool InRange(const MeshObject* mesh, int32_t index) { return index >= 0 && index < mesh->vertexCount; }

// Face `f` of attribute 0; a triangle has NO_CORNER as `d`.
void PutFaceAt(MeshObject* mesh, int64_t f, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t corners[4] = {a, b, c, d};
  std::memcpy(mesh->faceVerts[f], corners, sizeof corners);
  mesh->faceAttr[f] = 0;
}

void PutFace(MeshObject* mesh, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  PutFaceAt(mesh, mesh->faceCount++, a, b, c, d);
}

bool AllInRange(const MeshObject* mesh, const int32_t* items, int64_t n) {
  for (int64_t k = 0; k < n; ++k)
    if (!InRange(mesh, items[k])) return false;
  return true;
}

// The corner list as a face: a triangle, a quad, or the triangles of
// TriangulatePolygon (a fan round corner 0 for a convex polygon). Faces
// with fewer than three corners or a corner out of range are dropped.
bool AddPolygon(MeshObject* mesh, const int32_t* items, int64_t n, PolygonTriangles& work) {
  if (n < 3 || !AllInRange(mesh, items, n)) return true;
  const int64_t needed = mesh->faceCount + n - 2 - int64_t(mesh->faceCapacity);
  if (needed > 0 && !GrowFaces(mesh, static_cast<int32_t>(std::max<int64_t>(needed, PLY_FACE_GROWTH)))) return false;
  if (n == 4) {
    PutFace(mesh, items[0], items[1], items[2], items[3]);
    return true;
  }
  if (n == 3) {
    PutFace(mesh, items[0], items[1], items[2], NO_CORNER);
    return true;
  }
  if (!TriangulatePolygon(work, mesh->vertices, items, static_cast<int>(n), 0)) return false;
  for (const std::array<int, 3>& t : work.triangles) PutFace(mesh, items[t[0]], items[t[1]], items[t[2]], NO_CORNER);
  return true;
}

// The colour channels of the element bound to properties of float type,
// into `channels` (0 red .. 3 alpha): their number.
int FloatChannels(const PlyElementInfo& e, int (&channels)[4]) {
  int n = 0;
  for (const PlyPropertyInfo& p : e.properties)
    if (p.kind == PLY_SCALAR && p.target >= PLY_RED && IsFloatType(p.type)) channels[n++] = p.target - PLY_RED;
  return n;
}

// Float channels are written on the unit scale, or now and then on the
// scale of 0 to 255: ChannelsFromNumbers tells them apart.
void ScaleFloatChannels(PlyVertexRecord& record, const int (&channels)[4], int n) {
  float values[4] = {};
  int32_t scaled[4];
  for (int i = 0; i < n; ++i) values[i] = record.shade[channels[i]];
  ChannelsFromNumbers(values, n, scaled);
  for (int i = 0; i < n; ++i) record.color[channels[i]] = scaled[i];
}

// A vertex record read into `record` (its colour set to opaque white before
// the read) as vertex `r`.
void StoreVertex(MeshObject* mesh, int32_t r, PlyVertexRecord& record, const int (&floatChannel)[4], int floatChannels) {
  if (floatChannels) ScaleFloatChannels(record, floatChannel, floatChannels);
  const float* p = record.position;
  const int32_t* rgba = record.color;
  const uint32_t color = PackVertexColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  mesh->vertices[r] = {{p[0], p[1], p[2]}, color, {0.0f, 0.0f, 0.0f}};
}

void ResetColor(PlyVertexRecord& record) { std::fill(record.color, record.color + 4, 255); }

constexpr size_t RUN_BYTES = size_t{4} << 20;  // a run's block: the file read in steps of this size
constexpr int64_t VERTEX_GRAIN = 16384;
constexpr int64_t FACE_GRAIN = 32768;

// Records of scalars only, many at a time: the block widened to whole
// records, decoded in pieces straight into the vertex array from vertex
// `first` on. Each record sets every bound field, so a piece starting from a
// copy of `s.record` gives what reading them in turn gives; `s.record` ends
// as the last record left it. The records taken, at most `count`; 0 leaves
// the next one to the general path.
int32_t TakeVertexRun(PlyReadState& s, int size, const std::vector<PlyPropertyInfo>& bound,
                      const int (&floatChannel)[4], int floatChannels, int32_t first, int32_t count) {
  ImportSource& source = *s.context.source;
  const size_t records = std::min<size_t>(count, std::max<size_t>(RUN_BYTES / size, 1));
  const int32_t n = static_cast<int32_t>(std::min(records, WidenImportBlock(source, records * size) / size));
  if (n == 0) return 0;
  const uint8_t* bytes = source.next;
  const bool bigEndian = s.context.encoding == PLY_BINARY_BIG_ENDIAN;
  MeshObject* mesh = s.mesh;
  const PlyVertexRecord start = s.record;
  ParallelFor(n, VERTEX_GRAIN, [&](int64_t, int64_t begin, int64_t end) {
    PlyVertexRecord record = start;
    for (int64_t r = begin; r < end; ++r) {
      ResetColor(record);
      const uint8_t* b = bytes + r * size;
      for (const PlyPropertyInfo& p : bound) StoreBound(p, LoadBits(b + p.offset, p.size, bigEndian), record);
      StoreVertex(mesh, static_cast<int32_t>(first + r), record, floatChannel, floatChannels);
    }
    if (end == n) s.record = record;
  });
  source.next += int64_t(n) * size;
  ProgressStep(ImportFraction(source));
  return n;
}

// ASCII records with more than one thread: one record a line, read in
// pieces (see TextPieces) each through a context of its own. Anything the
// pieces do not take is read in turn from the element's start.
LineRecordFormat AsciiRecordFormat(const PlyContext& c) { return {c.terminator, PLY_LINE_SIZE - 1, 0}; }

// A context that reads the piece's lines as `c` reads the file's.
void OpenPieceContext(PlyContext& piece, ImportSource& text, const PlyContext& c, const LinePiece& lines) {
  OpenImportMemory(text, lines.text.begin, lines.text.size);
  piece.source = &text;
  piece.encoding = PLY_ASCII;
  piece.terminator = c.terminator;
}

// Reads the element's records from its start with `read` (see
// ReadLineRecords); when they are not all taken, returns to the start for
// reading in turn. 1 when read, 0 to read in turn, -1 when the file cannot
// go back.
int ReadAsciiPieces(PlyReadState& s, const PlyElementInfo& e, const std::function<bool(LinePiece&)>& read,
                    std::vector<LinePiece>& pieces) {
  ImportSource& source = *s.context.source;
  const int64_t start = ImportPosition(source);
  if (ReadLineRecords(source, e.count, AsciiRecordFormat(s.context), s.sizes, read, pieces)) return 1;
  return ReturnToPosition(source, start) ? 0 : -1;
}

// The vertex records in pieces; each record sets every bound field, so a
// piece starting from a copy of `s.record` reads as in turn.
int ReadAsciiVertexPieces(PlyReadState& s, const PlyElementInfo& e, const int (&floatChannel)[4], int floatChannels) {
  const PlyVertexRecord start = s.record;
  PlyVertexRecord last = start;
  const auto read = [&](LinePiece& piece) {
    ImportSource text;
    PlyContext c;
    OpenPieceContext(c, text, s.context, piece);
    PlyVertexRecord record = start;
    PlyListBuffer list;
    for (int64_t r = piece.first; r < piece.first + piece.records; ++r) {
      ResetColor(record);
      list.length = 0;
      if (!ReadAsciiRecord(c, e, record, list)) return false;
      StoreVertex(s.mesh, static_cast<int32_t>(r), record, floatChannel, floatChannels);
    }
    if (piece.first + piece.records == e.count) last = record;
    return true;
  };
  std::vector<LinePiece> pieces;
  const int taken = ReadAsciiPieces(s, e, read, pieces);
  if (taken > 0) s.record = last;
  return taken;
}

int ReadVertexElement(PlyReadState& s, PlyElementInfo& e) {
  PlyContext& c = s.context;
  for (PlyPropertyInfo& p : e.properties) {
    const char* plain[] = {"diffuse_red", "red", "diffuse_green", "green", "diffuse_blue", "blue"};
    for (int k = 0; k < 6; k += 2)
      if (std::strcmp(p.name, plain[k]) == 0) CopyName(p.name, plain[k + 1]);
  }
  const char* targets[] = {"x", "y", "z", "red", "green", "blue", "alpha"};
  for (int t = PLY_X; t <= PLY_ALPHA; ++t) PlyBindProperty(c, targets[t], static_cast<PlyTarget>(t));
  MeshObject* mesh = s.mesh;
  if (s.vertexRead || !CanHold(c, e.count, RecordMinimum(c, e)) || !GrowVertices(mesh, e.count)) return 0;
  s.vertexRead = true;
  mesh->vertexCount = e.count;
  // Binary records of scalars only: straight to the bound properties.
  std::vector<PlyPropertyInfo> bound;
  const bool fixed = c.encoding != PLY_ASCII && e.recordSize >= 0;
  if (fixed)
    for (const PlyPropertyInfo& p : e.properties)
      if (p.target != PLY_UNBOUND) bound.push_back(p);
  int floatChannel[4];
  const int floatChannels = FloatChannels(e, floatChannel);
  if (c.encoding == PLY_ASCII && ThreadCount() > 1) {
    const int pieces = ReadAsciiVertexPieces(s, e, floatChannel, floatChannels);
    if (pieces != 0) return pieces > 0;
  }
  const bool runs = fixed && e.recordSize > 0 && ThreadCount() > 1;  // records of no bytes: in turn
  for (int32_t r = 0; r < e.count; ++r) {
    if (runs) {
      r += TakeVertexRun(s, e.recordSize, bound, floatChannel, floatChannels, r, e.count - r);
      if (r == e.count) break;
    }
    ResetColor(s.record);
    if (!(fixed ? ReadFixedRecord(c, e.recordSize, bound, s.record) : ReadRecord(s))) return 0;
    StoreVertex(mesh, r, s.record, floatChannel, floatChannels);
    CountForProgress(s);
  }
  return 1;
}

// The face layout nearly every binary file has: the list of corners alone,
// a one-byte count and 32-bit indices.
bool IsPlainFaceList(const PlyContext& c, const PlyElementInfo& e) {
  if (c.encoding == PLY_ASCII || e.properties.size() != 1) return false;
  const PlyPropertyInfo& p = e.properties[0];
  return p.kind == PLY_LIST && p.countSize == 1 && (p.type == PLY_INT32 || p.type == PLY_UINT32);
}

// Whether a triangle or quad record of such an element lies whole in the
// bytes from `b` to `end`.
bool IsPlainFace(const uint8_t* b, const uint8_t* end) {
  return b != end && (*b == 3 || *b == 4) && end - b >= 1 + 4 * *b;
}

// The corners of such a record at `b` as AddPolygon takes them, NO_CORNER
// as the fourth of a triangle; false when one is out of range.
bool DecodePlainFace(const uint8_t* b, bool bigEndian, int32_t vertexCount, uint32_t* corners) {
  const int n = *b++;
  corners[3] = NO_CORNER;
  bool inRange = true;
  for (int k = 0; k < n; ++k) {
    corners[k] = static_cast<uint32_t>(Load<uint32_t>(b + 4 * k, bigEndian));
    inRange &= corners[k] < static_cast<uint32_t>(vertexCount);  // negative indices too
  }
  return inRange;
}

// A triangle or quad record of such an element decoded straight from the
// block, as AddPolygon takes it. False, with nothing read, for a record that
// is left to the general path: another corner count, a record that runs
// past the block, or no room for the face.
bool TakePlainFace(PlyReadState& s) {
  ImportSource& source = *s.context.source;
  MeshObject* mesh = s.mesh;
  const uint8_t* b = source.next;
  if (!IsPlainFace(b, source.end) || mesh->faceCount == mesh->faceCapacity) return false;
  uint32_t corners[4];
  const bool inRange = DecodePlainFace(b, s.context.encoding == PLY_BINARY_BIG_ENDIAN, mesh->vertexCount, corners);
  source.next = b + 1 + 4 * *b;
  if (inRange) PutFace(mesh, corners[0], corners[1], corners[2], corners[3]);
  return true;
}

// Plain records many at a time: the block widened, the records' starts
// found in one pass that stops at any other corner count, at a record the
// block does not hold or where the face array is full, and the records
// decoded in pieces straight into the face array, each piece keeping its
// faces in order from its first record's slot on. The pieces' faces then
// close up over the slots of the faces dropped for a corner out of range.
// The records taken, at most `count`; 0 leaves the next one to
// TakePlainFace and the general path.
int32_t TakePlainFaceRun(PlyReadState& s, int32_t count) {
  ImportSource& source = *s.context.source;
  MeshObject* mesh = s.mesh;
  WidenImportBlock(source, std::min<size_t>(RUN_BYTES, size_t(count) * 17));
  const int32_t room = std::min(count, mesh->faceCapacity - mesh->faceCount);
  std::vector<const uint8_t*> starts;
  const uint8_t* b = source.next;
  int32_t n = 0;
  for (; n < room && IsPlainFace(b, source.end); ++n, b += 1 + 4 * *b)
    if (n % FACE_GRAIN == 0) starts.push_back(b);
  if (n == 0) return 0;
  const bool bigEndian = s.context.encoding == PLY_BINARY_BIG_ENDIAN;
  const int32_t first = mesh->faceCount;
  std::vector<int64_t> kept(starts.size()), slots(starts.size());
  ParallelFor(n, FACE_GRAIN, [&](int64_t piece, int64_t begin, int64_t end) {
    const uint8_t* r = starts[piece];
    int32_t f = first + static_cast<int32_t>(begin);
    for (int64_t k = begin; k < end; ++k, r += 1 + 4 * *r) {
      uint32_t* corners = mesh->faceVerts[f];
      if (!DecodePlainFace(r, bigEndian, mesh->vertexCount, corners)) continue;
      mesh->faceAttr[f++] = 0;
    }
    kept[piece] = f - first - static_cast<int32_t>(begin);
    slots[piece] = begin;
  });
  mesh->faceCount = first + static_cast<int32_t>(CloseUpFaces(mesh, first, slots, kept));
  source.next = b;
  ProgressStep(ImportFraction(source));
  return n;
}

// The face records in pieces, each face from the slot of its record on,
// then closed up over the records dropped. A polygon of five corners or
// more is left to reading in turn: its triangles take more slots than its
// record.
int ReadAsciiFacePieces(PlyReadState& s, const PlyElementInfo& e) {
  MeshObject* mesh = s.mesh;
  const int32_t first = mesh->faceCount;
  const auto read = [&](LinePiece& piece) {
    ImportSource text;
    PlyContext c;
    OpenPieceContext(c, text, s.context, piece);
    PlyVertexRecord record = s.record;
    PlyListBuffer list;
    for (int64_t r = piece.first; r < piece.first + piece.records; ++r) {
      list.length = 0;
      if (!ReadAsciiRecord(c, e, record, list) || list.length > 4) return false;
      const int32_t* items = list.items.get();
      const int64_t n = list.length;
      if (n < 3 || !AllInRange(mesh, items, n)) continue;
      PutFaceAt(mesh, first + piece.first + piece.kept++, items[0], items[1], items[2], n == 4 ? items[3] : NO_CORNER);
    }
    return true;
  };
  std::vector<LinePiece> pieces;
  const int taken = ReadAsciiPieces(s, e, read, pieces);
  if (taken <= 0) return taken;
  const int64_t closed = CloseUpLinePieceFaces(mesh, first, pieces, 0);
  if (closed < 0) return -1;
  mesh->faceCount = first + static_cast<int32_t>(closed);
  return 1;
}

int ReadFaceElement(PlyReadState& s, const PlyElementInfo& e) {
  PlyContext& c = s.context;
  if (s.facesRead || !CanHold(c, e.count, RecordMinimum(c, e)) || !GrowFaces(s.mesh, FaceSlots(e.count)))
    return 0;
  s.facesRead = true;
  if (c.encoding == PLY_ASCII && ThreadCount() > 1) {
    const int pieces = ReadAsciiFacePieces(s, e);
    if (pieces != 0) return pieces > 0;
  }
  const bool plain = IsPlainFaceList(c, e);
  const bool runs = plain && ThreadCount() > 1;
  for (int32_t r = 0; r < e.count; ++r) {
    if (runs) {
      r += TakePlainFaceRun(s, e.count - r);
      if (r == e.count) break;
    }
    if (!(plain && TakePlainFace(s)) && (!ReadRecord(s) || !AddPolygon(s.mesh, s.list.items.get(), s.list.length, s.triangles)))
      return 0;
    CountForProgress(s);
  }
  return 1;
}

// One record holding strips separated by -1; every second triangle of a
// strip is turned round to keep the strip's orientation.
int ReadStripElement(PlyReadState& s) {
  if (!ReadRecord(s) || s.list.length < 3) return 1;
  MeshObject* mesh = s.mesh;
  const int64_t n = s.list.length;
  if (s.facesRead || !GrowFaces(mesh, FaceSlots(n))) return 0;
  s.facesRead = true;
  const int32_t* items = s.list.items.get();
  bool even = true;
  for (int64_t i = 2; i < n;) {
    if (items[i] == -1) {  // the next strip starts after the -1
      i += 3;
      even = true;
      continue;
    }
    const int32_t a = items[i - 2], b = even ? items[i - 1] : items[i], d = even ? items[i] : items[i - 1];
    even = !even;
    if (InRange(mesh, a) && InRange(mesh, b) && InRange(mesh, d)) PutFace(mesh, a, b, d, NO_CORNER);
    ++i;
    CountForProgress(s);
  }
  return 1;
}

int ReadOtherElement(PlyReadState& s, const PlyElementInfo& e) {
  if (!CanHold(s.context, e.count, RecordMinimum(s.context, e))) return 0;
  for (int32_t r = 0; r < e.count; ++r)
    if (!ReadRecord(s)) return 0;
  return 1;
}

int ReadElements(PlyReadState& s) {
  PlyContext& c = s.context;
  for (c.current = 0; c.current < static_cast<int>(c.elements.size()); ++c.current) {
    PlyElementInfo& e = c.elements[c.current];
    int ok;
    if (std::strcmp(e.name, "vertex") == 0) ok = ReadVertexElement(s, e);
    else if (std::strcmp(e.name, "face") == 0) ok = ReadFaceElement(s, e);
    else if (std::strcmp(e.name, "tristrips") == 0 && e.count == 1) ok = ReadStripElement(s);
    else ok = ReadOtherElement(s, e);
    if (!ok) return 0;
  }
  return 1;
}
}  // namespace

int PlyNextLine(PlyContext& c) {
  for (;;) {
    bool terminated = false;
    const size_t n = CopyImportLine(*c.source, c.terminator, c.line, PLY_LINE_SIZE - 1, &terminated);
    if (n == 0) return 0;
    if (!terminated && n == PLY_LINE_SIZE - 1 && ImportHasByte(*c.source)) return -1;
    char* line = c.line;
    line[n] = '\0';
    for (char* t = line; (t = std::strpbrk(t, "\t\r\n")) != nullptr;) *t++ = ' ';
    // Blank when all n bytes are spaces; a NUL among them stops strspn short.
    const bool blank = std::strspn(line, " ") == n;
    if (!blank) return 1;
  }
}

int PlySplitWords(PlyContext& c) {
  int n = 0;
  char* p = c.line;
  while (n < PLY_MAX_WORDS) {
    while (*p == ' ') ++p;
    if (!*p) break;
    if (*p == '"') {
      c.words[n++] = ++p;
      p = std::strchr(p, '"');
      if (!p) break;  // an open quote runs to the end of the line
      *p++ = '\0';
      continue;
    }
    c.words[n++] = p;
    while (*p && *p != ' ') ++p;
    if (*p) *p++ = '\0';
  }
  c.wordCount = n;
  return n;
}

int PlyReadHeader(PlyContext& c) {
  if (!ProbeTerminator(c) || PlyNextLine(c) <= 0 || !PlySplitWords(c) || !Is(c, "ply")) return 0;
  int line;
  while ((line = PlyNextLine(c)) > 0) {
    PlySplitWords(c);
    if (Is(c, "end_header")) break;
    if (Is(c, "format") && !TakeFormat(c)) return 0;
    if (Is(c, "element") && !TakeElement(c)) return 0;
    if (Is(c, "property") && !TakeProperty(c)) return 0;
  }
  if (line < 0) return 0;
  // Binary records end with the file, not with a line.
  c.source->endsLastLine = c.encoding == PLY_ASCII;
  // Without a format line the data cannot be read.
  return c.encoding != PLY_NO_ENCODING;
}

int PlyReadRecord(PlyContext& c, PlyVertexRecord& record, PlyListBuffer& list) {
  const PlyElementInfo& e = c.elements[c.current];
  list.length = 0;
  return c.encoding == PLY_ASCII ? ReadAsciiRecord(c, e, record, list) : ReadBinaryRecord(c, e, record, list);
}

void PlyBindProperty(PlyContext& c, const char* name, PlyTarget target) {
  for (PlyPropertyInfo& p : c.elements[c.current].properties)
    if (p.kind == PLY_SCALAR && std::strcmp(p.name, name) == 0) {
      p.target = target;
      return;
    }
}

int ReadPlySource(MeshObject* mesh, ImportSource& source, const TextPieceSizes& sizes) {
  PlyReadState s;
  s.sizes = sizes;
  s.context.source = &source;
  s.mesh = mesh;
  if (!ReserveList(s.list, 32) || !PlyReadHeader(s.context) || !ReadElements(s)) return 0;
  mesh->polygonCount = mesh->faceCount;
  mesh->lineCount = 0;
  ComputeNormals(mesh);
  ComputeBounds(mesh);
  ResetTextureCoordinates(mesh);
  return 1;
}

int ReadPlyFile(MeshObject* mesh, const std::string& path, const char* progressCaption) {
  const int ok = ReadNonEmptyImportFile(path, progressCaption, [&](ImportSource& source) { return ReadPlySource(mesh, source); });
  if (ok == 0) ShowMessageBox(OWNER_NONE, "error reading ply file", "error", ICON_NONE);
  return ok > 0;
}
