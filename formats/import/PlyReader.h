// Stanford PLY reader: ASCII, binary big-endian and binary little-endian.
//
// The header gives elements and their properties; the elements are read in
// header order. "vertex" gives positions and vertex colours, "face" the
// polygons, a "tristrips" element of one record triangle strips; any other
// element is read and discarded. Normals in the file are not used.
#pragma once

#include "formats/import/ImportSource.h"
#include "formats/import/TextPieces.h"
#include "mesh/MeshObject.h"

#include <memory>
#include <string>
#include <vector>

constexpr int PLY_MAX_ELEMENTS = 64;
constexpr int PLY_MAX_PROPERTIES = 64;  // per element
constexpr int PLY_NAME_SIZE = 31;       // element and property names of at most 30 characters
constexpr int PLY_LINE_SIZE = 4096;     // a header or ASCII record line is shorter, terminator included
constexpr int PLY_MAX_WORDS = 256;

enum PlyEncoding { PLY_NO_ENCODING, PLY_ASCII, PLY_BINARY_BIG_ENDIAN, PLY_BINARY_LITTLE_ENDIAN };

// Value types; PLY_INVALID reads as 0 and takes no bytes in binary data.
enum PlyType { PLY_INVALID, PLY_INT8, PLY_INT16, PLY_INT32, PLY_UINT8, PLY_UINT16, PLY_UINT32, PLY_FLOAT32, PLY_FLOAT64 };

enum PlyKind { PLY_SCALAR, PLY_LIST, PLY_STRING };

// The fields of the vertex record a scalar can be bound to.
enum PlyTarget { PLY_UNBOUND = -1, PLY_X, PLY_Y, PLY_Z, PLY_RED, PLY_GREEN, PLY_BLUE, PLY_ALPHA };

struct PlyPropertyInfo {
  char name[PLY_NAME_SIZE];
  PlyType type;       // of a scalar, or of a list's items
  PlyKind kind;
  PlyType countType;  // of a list's item count
  PlyTarget target;   // where a bound scalar is stored
  int size;           // binary bytes of the scalar or of one item
  int countSize;      // binary bytes of a list's count
  int offset;         // of a scalar within a binary record of fixed size
};

struct PlyElementInfo {
  char name[PLY_NAME_SIZE];
  int32_t count;  // records
  std::vector<PlyPropertyInfo> properties;
  int recordSize;  // bytes of a binary record of scalars only; -1 with lists or strings
};

// Positions stored as floats, colour channels as integers, and channels of
// float type as floats too, to be scaled once the record is read. Not
// cleared between records: a component the element lacks keeps its last
// value.
struct PlyVertexRecord {
  float position[3];
  int32_t color[4];  // red, green, blue, alpha
  float shade[4];    // the same, of float type
};

// The items of the last list property of a record.
struct PlyListBuffer {
  std::unique_ptr<int32_t[]> items;
  int64_t capacity = 0;
  int64_t length = 0;
};

struct PlyContext {
  ImportSource* source = nullptr;
  PlyEncoding encoding = PLY_NO_ENCODING;
  uint8_t terminator = '\n';
  std::vector<PlyElementInfo> elements;
  int current = -1;  // the element being read
  char line[PLY_LINE_SIZE];
  char* words[PLY_MAX_WORDS];
  int wordCount = 0;
};

// Reads `path` into the new, empty `mesh`. A file that cannot be opened or
// is empty gets the shared open message (ReadNonEmptyImportFile); a header
// or data failure shows
// "error reading ply file" with the caption "error". 1 on success.
int ReadPlyFile(MeshObject* mesh, const std::string& path, const char* progressCaption);
// The same from an open source, without messages or progress window. With
// more than one thread ASCII records are read in pieces of `sizes`; any
// thread count gives the same mesh.
int ReadPlySource(MeshObject* mesh, ImportSource& source, const TextPieceSizes& sizes = {});

// The header up to "end_header" (or the end of the data). 1 when understood.
int PlyReadHeader(PlyContext& context);
// One record of the current element; bound scalars go into `record`, the
// last list into `list`. 0 on a short read, a bad list count or an
// allocation failure.
int PlyReadRecord(PlyContext& context, PlyVertexRecord& record, PlyListBuffer& list);
// Binds the current element's first property called `name` to `target`.
void PlyBindProperty(PlyContext& context, const char* name, PlyTarget target);
// The next line that is not blank, with LF, CR and tab turned into spaces,
// into context.line: 1, or 0 at the end of the data, or -1 for a line of
// 4096 bytes or more.
int PlyNextLine(PlyContext& context);
// Splits context.line into context.words: at spaces, a word in double
// quotes running to the closing quote. At most 256 words.
int PlySplitWords(PlyContext& context);
