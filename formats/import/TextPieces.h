// Text read in pieces side by side. The data is taken a window of whole
// lines at a time and cut at line ends into pieces; a reader of one record
// per line counts each piece's lines to know where its records go, then
// reads every piece into its place. Anything unusual in a piece (a line
// that is not one record) leaves the whole to the reader's one-thread path.
#pragma once

#include "formats/import/ImportSource.h"
#include "mesh/MeshObject.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// With more than one thread the text is read in windows of about `window`
// bytes, cut into pieces of about `piece` bytes; the tests make them small.
struct TextPieceSizes {
  size_t window = size_t{8} << 20;
  size_t piece = size_t{256} << 10;
};

// The bytes that end a line: either of two (the same twice for one).
struct LineEnds {
  uint8_t first = '\n';
  uint8_t second = '\n';
};

struct TextPiece {
  const uint8_t* begin = nullptr;
  size_t size = 0;
};

// The current block widened to about `window` bytes of whole lines: the
// number of bytes from `source.next` through the last line end among them,
// or all that are left when they reach the end of the input; 0 when no line
// ends in them.
size_t WholeLinesWindow(ImportSource& source, size_t window, LineEnds ends);

// Cuts `size` bytes at `bytes` into pieces of about `pieceBytes`, each but
// the last ending just after a line end. False when memory ran out.
bool CutTextPieces(std::vector<TextPiece>& pieces, const uint8_t* bytes, size_t size, size_t pieceBytes,
                   LineEnds ends);

// How the records of a line-per-record format are written: lines end at
// `terminator`; a line is one record unless it is blank (nothing but
// spaces, tabs, CR and LF), longer than `longest` bytes with its
// terminator, or starts with `comment` after spaces and tabs (0: none).
struct LineRecordFormat {
  uint8_t terminator = '\n';
  size_t longest = 0;
  char comment = 0;
};

// A piece of line records: its text, its first record and the number of
// its records, and what its reader counted (the faces it kept).
struct LinePiece {
  TextPiece text;
  int64_t first = 0;
  int64_t records = 0;
  int64_t lines = 0;           // lines in the text; a last one without terminator counts
  int64_t firstUnusual = 0;    // the first line that is no record, `lines` when none
  int64_t kept = 0;
};

// Reads `count` line records from the source's position in pieces: reads
// each piece with `read` side by side (false for a record it does not take
// in pieces), and returns true with the source after the last record and
// `pieces` holding every piece in file order. False, with the source left
// anywhere, when the records are not all plain lines, the data ends before
// the count, a piece's reader declined or memory ran out: the caller then
// reads them in turn from where they start.
bool ReadLineRecords(ImportSource& source, int64_t count, const LineRecordFormat& format,
                     const TextPieceSizes& sizes, const std::function<bool(LinePiece&)>& read,
                     std::vector<LinePiece>& pieces);

// Back to `position` of the input, to read from there again. False when the
// file cannot seek.
bool ReturnToPosition(ImportSource& source, int64_t position);

// Faces written in pieces, piece k's `kept[k]` faces from slot
// `first + starts[k]`, closed up over the slots between them (the faces
// dropped); the number of faces from `first` on.
int64_t CloseUpFaces(MeshObject* mesh, int32_t first, const std::vector<int64_t>& starts,
                     const std::vector<int64_t>& kept);
// The same for line pieces whose records from `firstFace` on are faces,
// each piece's kept faces written from the slot of its first face record;
// -1 when memory ran out.
int64_t CloseUpLinePieceFaces(MeshObject* mesh, int32_t first, const std::vector<LinePiece>& pieces,
                              int64_t firstFace);
