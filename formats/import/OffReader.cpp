#include "formats/import/OffReader.h"

#include "base/Feedback.h"
#include "base/ThreadPool.h"
#include "formats/import/NumberScan.h"
#include "mesh/DerivedData.h"
#include "mesh/PolygonTriangulation.h"
#include "mesh/TextureCoordinates.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr int32_t OFF_SPARE_SLOTS = 1024;
constexpr int PROGRESS_INTERVAL = 10000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// ReadOffLine without the progress bar, for the pieces too.
bool NextOffLine(ImportSource& source, char (&buffer)[OFF_LINE_SIZE]) {
  for (;;) {
    int n = ReadImportLine(source, buffer, OFF_LINE_SIZE);
    if (n < 0) return false;
    while (n > 0 && (IsBlank(buffer[n - 1]) || buffer[n - 1] == '\r' || buffer[n - 1] == '\n')) --n;
    buffer[n] = '\0';
    if (n == 0) continue;
    int lead = 0;
    while (IsBlank(buffer[lead])) ++lead;
    if (lead) std::memmove(buffer, buffer + lead, static_cast<size_t>(n - lead + 1));
    if (buffer[0] != '#') return true;
  }
}

// Every index on a line takes a digit and a blank at least.
constexpr int OFF_MOST_CORNERS = OFF_LINE_SIZE / 2;

// "n i1 .. in": the polygon's corners; their number n, or 0 for a line to
// drop: n below 3, fewer than n indices, or an index out of range or
// repeated. Numbers after the indices (a colour) are not looked at.
int ParseOffFace(const char* line, int32_t vertexCount, int32_t (&corners)[OFF_MOST_CORNERS]) {
  int32_t n;
  if (!ScanInt(line, &n) || n < 3 || n > OFF_MOST_CORNERS || ScanInts(line, corners, n) < n) return 0;
  for (int i = 0; i < n; ++i) {
    if (corners[i] < 0 || corners[i] >= vertexCount) return 0;
    for (int j = 0; j < i; ++j)
      if (corners[i] == corners[j]) return 0;
  }
  return n;
}

// A triangle or quad as record `f`.
void PutOffFace(MeshObject* mesh, int32_t f, const int32_t* corners, int n) {
  for (int k = 0; k < 4; ++k) mesh->faceVerts[f][k] = k < n ? static_cast<uint32_t>(corners[k]) : NO_CORNER;
  mesh->faceAttr[f] = 0;
}

// The face of n corners as one record, or as the n - 2 triangles of
// TriangulatePolygon for n >= 5. False when memory ran out.
bool AddOffFace(MeshObject* mesh, int32_t& faces, const int32_t* corners, int n, PolygonTriangles& work) {
  const int records = n <= 4 ? 1 : n - 2;
  if (faces + records > mesh->faceCapacity &&
      !GrowFaces(mesh, std::max({mesh->faceCapacity, OFF_SPARE_SLOTS, records})))
    return false;
  if (n <= 4) {
    PutOffFace(mesh, faces++, corners, n);
    return true;
  }
  if (!TriangulatePolygon(work, mesh->vertices, corners, n, 0)) return false;
  for (const std::array<int, 3>& t : work.triangles) {
    for (int k = 0; k < 3; ++k) mesh->faceVerts[faces][k] = static_cast<uint32_t>(corners[t[k]]);
    mesh->faceVerts[faces][3] = NO_CORNER;
    mesh->faceAttr[faces++] = 0;
  }
  return true;
}

void StoreOffVertex(MeshObject* mesh, int32_t i, const char* line) {
  float p[3];
  ScanPoint(line, p, 3);
  mesh->vertices[i] = {{p[0], p[1], p[2]}, 0xFFFFFFFFu, {0.0f, 0.0f, 0.0f}};
}

// The vertex lines and up to `faceLines` face lines read in pieces, each
// face from the slot of its line on, then closed up over the lines
// dropped. False when they are to be read in turn: a polygon of five
// corners or more (its triangles need every vertex), fewer lines than the
// counts, anything unusual.
bool ReadOffPieces(MeshObject* mesh, ImportSource& source, int32_t vertexCount, int32_t faceLines,
                   const TextPieceSizes& sizes, int32_t* faces) {
  const LineRecordFormat format{'\n', OFF_LINE_SIZE - 1, '#'};
  const auto read = [&](LinePiece& piece) {
    ImportSource text;
    OpenImportMemory(text, piece.text.begin, piece.text.size);
    char line[OFF_LINE_SIZE];
    int32_t corners[OFF_MOST_CORNERS];
    const int64_t firstFace = std::max<int64_t>(piece.first, vertexCount) - vertexCount;
    for (int64_t r = piece.first; r < piece.first + piece.records; ++r) {
      if (!NextOffLine(text, line)) return false;
      if (r < vertexCount) {
        StoreOffVertex(mesh, static_cast<int32_t>(r), line);
        continue;
      }
      const int n = ParseOffFace(line, vertexCount, corners);
      if (n > 4) return false;
      if (n > 0) PutOffFace(mesh, static_cast<int32_t>(firstFace + piece.kept++), corners, n);
    }
    return true;
  };
  std::vector<LinePiece> pieces;
  if (!ReadLineRecords(source, int64_t(vertexCount) + faceLines, format, sizes, read, pieces)) return false;
  const int64_t closed = CloseUpLinePieceFaces(mesh, 0, pieces, vertexCount);
  if (closed < 0) return false;
  *faces = static_cast<int32_t>(closed);
  return true;
}

// The vertex and face lines in turn, the progress count going on from
// `counter`; false when the vertex lines end early, or memory ran out.
bool ReadOffLines(MeshObject* mesh, ImportSource& source, int32_t vertexCount, int32_t faceLines, int counter,
                  int32_t* faces) {
  char line[OFF_LINE_SIZE];
  for (int32_t i = 0; i < vertexCount; ++i) {
    if (!ReadOffLine(source, line, counter)) return false;
    StoreOffVertex(mesh, i, line);
  }
  int32_t done = 0;
  int32_t corners[OFF_MOST_CORNERS];
  PolygonTriangles triangles;
  for (int32_t i = 0; i < faceLines && ReadOffLine(source, line, counter); ++i) {
    const int n = ParseOffFace(line, vertexCount, corners);
    if (n > 0 && !AddOffFace(mesh, done, corners, n, triangles)) return false;
  }
  *faces = done;
  return true;
}
}  // namespace

int ReadOffLine(ImportSource& source, char (&buffer)[OFF_LINE_SIZE], int& counter) {
  if (!NextOffLine(source, buffer)) return 0;
  if (++counter == PROGRESS_INTERVAL) {
    counter = 0;
    ProgressStep(ImportFraction(source));
  }
  return 1;
}

int ReadOffSource(MeshObject* mesh, ImportSource& source, const TextPieceSizes& sizes) {
  char line[OFF_LINE_SIZE];
  int counter = 0;
  int32_t counts[2];
  if (source.size == 0 || !ReadOffLine(source, line, counter) || std::strcmp(line, "OFF") != 0) return 0;
  if (!ReadOffLine(source, line, counter) || ScanInts(line, counts, 2) < 2 || counts[0] < 0 || counts[1] < 0)
    return 0;
  const int32_t vertexCount = counts[0];
  // Every line takes a byte at least: counts beyond the bytes left cannot
  // be met, and are not allocated for.
  const int64_t bytesLeft = source.size - ImportPosition(source);
  if (vertexCount > bytesLeft) return 0;
  const int64_t vertexSlots = int64_t(vertexCount) + OFF_SPARE_SLOTS;
  const int64_t faceSlots = std::min<int64_t>(counts[1], bytesLeft) + OFF_SPARE_SLOTS;
  if (!GrowVertices(mesh, static_cast<int32_t>(std::min<int64_t>(vertexSlots, INT32_MAX))) ||
      !GrowFaces(mesh, static_cast<int32_t>(std::min<int64_t>(faceSlots, INT32_MAX))))
    return 0;
  // The lines read in pieces, or in turn from where they start.
  const int64_t body = ImportPosition(source);
  int32_t faces = 0;
  const bool pieces = ThreadCount() > 1;
  if (!pieces || !ReadOffPieces(mesh, source, vertexCount, counts[1], sizes, &faces)) {
    if (pieces && !ReturnToPosition(source, body)) return 0;
    if (!ReadOffLines(mesh, source, vertexCount, counts[1], counter, &faces)) return 0;
  }
  mesh->vertexCount = vertexCount;
  mesh->faceCount = mesh->polygonCount = faces;
  mesh->lineCount = 0;
  ComputeNormals(mesh);
  ComputeBounds(mesh);
  ResetTextureCoordinates(mesh);
  return 1;
}

int ReadOffFile(MeshObject* mesh, const std::string& path, const char* progressCaption) {
  const int ok = ReadImportFile(path, progressCaption, [&](ImportSource& source) { return ReadOffSource(mesh, source); });
  if (!ok) ShowMessageBox(OWNER_NONE, "Error readin file", path.c_str(), ICON_STOP);
  return ok > 0;
}
