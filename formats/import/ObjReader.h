// Wavefront OBJ reader with its MTL material library.
//
// Read: "v" (with a colour after the position), "vt", "f"/"fo", "l", "g",
// "usemtl", "mtllib"; from the library "newmtl", "Ns", "Ka", "Kd", "Ks",
// "d", "map_Kd", "map_d". Everything else is skipped. Normals are always
// computed, never read.
#pragma once

#include "formats/import/ImportSource.h"
#include "formats/import/TextPieces.h"
#include "mesh/MeshObject.h"
#include "mesh/PolygonTriangulation.h"

#include <string>

constexpr int OBJ_STATEMENT_SIZE = 2048;  // argument text of at most 2047 characters
// Every corner of a statement takes a digit and a separator at least, so
// no statement has more corners than this.
constexpr int OBJ_MAX_CORNERS = OBJ_STATEMENT_SIZE / 2;
constexpr int OBJ_MAX_LINE_POINTS = 32;  // points of one "l" statement

enum class ObjStatement {
  OBJ_END,       // the data ended, or a statement was too long
  OBJ_EMPTY,     // a keyword with nothing after it
  OBJ_VERTEX,    // "v"
  OBJ_TEXCOORD,  // "vt"
  OBJ_FACE,      // "f", "fo"
  OBJ_GROUP,     // "g"
  OBJ_MATERIAL,  // "usemtl"
  OBJ_LIBRARY,   // "mtllib"
  OBJ_LINE,      // "l"
};

// Reads `path` into the new, empty `mesh`, then its material library from
// the folder of `path` (a library name that is absolute is used as is).
// A file of vertices without faces is a mesh of points.
// `progressCaption` is the progress window's caption. A file that cannot be
// opened gets the shared open message (ReadImportFile); any other failure
// shows "Error: failed to open" with the path as caption. 0 on failure; the
// mesh is then to be freed by the caller.
int ReadObjFile(MeshObject* mesh, const std::string& path, const char* progressCaption);
// With more than one thread the statements are read in windows of about
// `window` bytes, cut at line ends into pieces of about `piece` bytes that
// are read side by side; the tests make them small.
using ObjPieceSizes = TextPieceSizes;

// The same from an open source, without messages or progress window: the
// geometry, normals, bounds and texture coordinates. `libraryName` receives
// the argument of the last "mtllib" ("" without one). Any thread count
// gives the same mesh.
int ReadObjSource(MeshObject* mesh, ImportSource& source, std::string& libraryName, const ObjPieceSizes& sizes = {});

// The next statement: its kind, and its argument text NUL-terminated in
// `buffer`, without trailing blanks. Lines of other keywords are passed
// over. A statement whose argument is longer than 2047 characters gives
// OBJ_END; the end of the data ends the last statement.
ObjStatement NextObjStatement(ImportSource& source, char (&buffer)[OBJ_STATEMENT_SIZE]);

// The corners of an "f" or "l" argument: tokens "v", "v/t", "v/t/n" or
// "v//n" separated by blanks or tabs. `vertexCount` and `uvCount` are the
// vertices and texture coordinates read so far; negative indices count back
// from them. Fills the 1-based vertex and texture indices (a texture index
// is always at least 1) and returns the number of corners left after
// repeated vertices are dropped, or 0 when the statement is to be rejected:
// a vertex index out of range, a field that is not an integer, or more than
// `mostCorners` corners.
int ParseFaceIndices(const char* text, int32_t vertexCount, int32_t uvCount, int32_t (&vertexIndices)[OBJ_MAX_CORNERS],
                     int32_t (&uvIndices)[OBJ_MAX_CORNERS], int mostCorners = OBJ_MAX_CORNERS);
// ParseFaceIndices in its two steps, for reading a statement before the
// counts it refers to are known: the corners as written (a texture index of
// 0 for none), their number or -1 for a statement rejected whatever the
// counts; then the written corners turned into indices in place, the
// result ParseFaceIndices gives (the lists hold `taken` corners).
int ScanFaceIndices(const char* text, int32_t (&vertexIndices)[OBJ_MAX_CORNERS], int32_t (&uvIndices)[OBJ_MAX_CORNERS],
                    int mostCorners);
int ResolveFaceIndices(int taken, int32_t vertexCount, int32_t uvCount, int32_t* vertexIndices, int32_t* uvIndices);

// The records of a face of n >= 3 corners from the 1-based index lists,
// written from record `face` on: one triangle or quad, or for n >= 5 the
// triangles of TriangulatePolygon over the mesh's vertices (a fan round
// corner 0 for a convex polygon). Returns the number of records (1 or
// n - 2), or 0 when memory ran out.
int PutFaceRecords(MeshObject* mesh, int32_t face, const int32_t* vertexIndices, const int32_t* uvIndices, int n,
                   uint32_t attr, PolygonTriangles& work);
// The records of a polyline of n >= 2 points: one of up to four points with
// n in bits 18-26 of its attribute, then continuation records that repeat
// the previous record's last point and take three more. All carry
// FACE_LINE. Returns the number of records.
int PutLineRecords(MeshObject* mesh, int32_t face, const int32_t* vertexIndices, const int32_t* uvIndices, int n,
                   uint32_t attr);

// "g" and "usemtl": makes the entry of a 512-name table called `text` (cut
// to 63 characters) current. The first name replaces the default entry 0;
// a new name is appended while the table has room, else ignored.
void SelectName(char (*table)[NAME_SIZE], int32_t& count, uint32_t& current, const char* text);

// Fills the materials named in the library file `libraryPath` (used as
// given) from slot `materialCount` on; nothing when the name is empty or the
// file cannot be opened. Never reports an error.
void ReadMtlFile(MeshObject* mesh, const std::string& libraryPath);
// The same from an open source.
void ReadMtlSource(MeshObject* mesh, ImportSource& source);
