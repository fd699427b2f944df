#include "formats/import/TextPieces.h"

#include "base/Feedback.h"
#include "base/ThreadPool.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
bool IsLineEnd(uint8_t c, LineEnds ends) { return c == ends.first || c == ends.second; }

const uint8_t* FindLineEnd(const uint8_t* p, const uint8_t* end, LineEnds ends) {
  while (p != end && !IsLineEnd(*p, ends)) ++p;
  return p;
}

// The bytes up to and including the last line end among `size` bytes at
// `bytes`; 0 when there is none.
size_t ThroughLastLineEnd(const uint8_t* bytes, size_t size, LineEnds ends) {
  while (size > 0 && !IsLineEnd(bytes[size - 1], ends)) --size;
  return size;
}

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the line from `p` to `next` (past its terminator, if any) is one
// record; `length` counts the terminator the input serves after a last
// line without one.
bool IsRecordLine(const uint8_t* p, const uint8_t* next, size_t length, const LineRecordFormat& format) {
  if (length > format.longest) return false;
  while (p != next && (*p == ' ' || *p == '\t')) ++p;
  const uint8_t* q = p;
  while (q != next && IsBlank(*q)) ++q;
  return q != next && (format.comment == 0 || *p != static_cast<uint8_t>(format.comment));
}

void CountLines(LinePiece& piece, const LineRecordFormat& format) {
  const uint8_t* p = piece.text.begin;
  const uint8_t* end = p + piece.text.size;
  int64_t lines = 0, unusual = -1;
  while (p != end) {
    const void* stop = std::memchr(p, format.terminator, static_cast<size_t>(end - p));
    const uint8_t* next = stop ? static_cast<const uint8_t*>(stop) + 1 : end;
    if (unusual < 0 && !IsRecordLine(p, next, static_cast<size_t>(next - p) + (stop ? 0 : 1), format))
      unusual = lines;
    ++lines;
    p = next;
  }
  piece.lines = lines;
  piece.firstUnusual = unusual < 0 ? lines : unusual;
}

// Past the first `lines` lines of the piece.
const uint8_t* AfterLines(const TextPiece& piece, int64_t lines, uint8_t terminator) {
  const uint8_t* p = piece.begin;
  const uint8_t* end = p + piece.size;
  for (int64_t k = 0; k < lines && p != end; ++k) {
    const void* stop = std::memchr(p, terminator, static_cast<size_t>(end - p));
    p = stop ? static_cast<const uint8_t*>(stop) + 1 : end;
  }
  return p;
}

// The records of one window: its pieces counted side by side, numbered in
// turn from record `done` and read side by side. The records the window
// gave, or -1 when they are to be read in turn.
int64_t ReadWindow(std::vector<LinePiece>& window, int64_t done, int64_t count, const LineRecordFormat& format,
                   const std::function<bool(LinePiece&)>& read) {
  const int64_t n = int64_t(window.size());
  ParallelFor(n, 1, [&](int64_t p, int64_t, int64_t) { CountLines(window[p], format); });
  int64_t first = done;
  size_t used = 0;
  for (LinePiece& piece : window) {
    if (first == count) break;
    piece.first = first;
    piece.records = std::min(piece.lines, count - first);
    if (piece.firstUnusual < piece.records) return -1;
    first += piece.records;
    ++used;
  }
  window.resize(used);
  std::vector<char> taken(used, 0);
  ParallelFor(int64_t(used), 1, [&](int64_t p, int64_t, int64_t) { taken[p] = read(window[p]); });
  if (!std::all_of(taken.begin(), taken.end(), [](char t) { return t != 0; })) return -1;
  return first - done;
}
}  // namespace

size_t WholeLinesWindow(ImportSource& source, size_t window, LineEnds ends) {
  const int64_t at = ImportPosition(source);
  const size_t have = std::min(WidenImportBlock(source, window), window);
  return at + int64_t(have) >= source.size ? have : ThroughLastLineEnd(source.next, have, ends);
}

bool CutTextPieces(std::vector<TextPiece>& pieces, const uint8_t* bytes, size_t size, size_t pieceBytes,
                   LineEnds ends) {
  const uint8_t* end = bytes + size;
  pieceBytes = std::max<size_t>(pieceBytes, 1);
  pieces.clear();
  try {
    for (const uint8_t* p = bytes; p != end;) {
      const uint8_t* cut = end;
      if (size_t(end - p) > pieceBytes) {
        cut = FindLineEnd(p + pieceBytes - 1, end, ends);
        if (cut != end) ++cut;
      }
      pieces.push_back({p, static_cast<size_t>(cut - p)});
      p = cut;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool ReadLineRecords(ImportSource& source, int64_t count, const LineRecordFormat& format,
                     const TextPieceSizes& sizes, const std::function<bool(LinePiece&)>& read,
                     std::vector<LinePiece>& pieces) {
  const LineEnds ends{format.terminator, format.terminator};
  std::vector<TextPiece> cut;
  std::vector<LinePiece> window;
  pieces.clear();
  try {
    for (int64_t done = 0; done < count;) {
      const size_t size = WholeLinesWindow(source, sizes.window, ends);
      if (size == 0 || !CutTextPieces(cut, source.next, size, sizes.piece, ends)) return false;
      window.assign(cut.size(), LinePiece{});
      for (size_t p = 0; p < cut.size(); ++p) window[p].text = cut[p];
      const int64_t records = ReadWindow(window, done, count, format, read);
      if (records < 0) return false;
      const LinePiece& last = window.back();
      source.next = AfterLines(last.text, last.records, format.terminator);
      done += records;
      pieces.insert(pieces.end(), window.begin(), window.end());
      ProgressStep(ImportFraction(source));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool ReturnToPosition(ImportSource& source, int64_t position) {
  return RewindImportSource(source) && SkipImportBytes(source, position);
}

int64_t CloseUpFaces(MeshObject* mesh, int32_t first, const std::vector<int64_t>& starts,
                     const std::vector<int64_t>& kept) {
  int64_t f = first;
  for (size_t k = 0; k < kept.size(); ++k) {
    const int64_t from = first + starts[k];
    if (from != f && kept[k] > 0) {
      std::memmove(mesh->faceVerts[f], mesh->faceVerts[from], size_t(kept[k]) * sizeof(FaceCorners));
      std::memmove(mesh->faceAttr + f, mesh->faceAttr + from, size_t(kept[k]) * sizeof(uint32_t));
    }
    f += kept[k];
  }
  return f - first;
}

int64_t CloseUpLinePieceFaces(MeshObject* mesh, int32_t first, const std::vector<LinePiece>& pieces,
                              int64_t firstFace) {
  std::vector<int64_t> starts, kept;
  try {
    for (const LinePiece& piece : pieces) {
      starts.push_back(std::max(piece.first, firstFace) - firstFace);
      kept.push_back(piece.kept);
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return CloseUpFaces(mesh, first, starts, kept);
}
