// Wavefront OBJ reader with its MTL material library.
//
// Read: "v", "vt", "f"/"fo", "l", "g", "usemtl", "mtllib"; from the library
// "newmtl", "Ns", "Ka", "Kd", "Ks", "d", "map_Kd", "map_d". Everything else
// is skipped. Normals are always computed, never read.
#pragma once

#include "formats/import/ImportSource.h"
#include "mesh/MeshObject.h"

#include <string>

constexpr int OBJ_STATEMENT_SIZE = 2048;  // argument text of at most 2047 characters
constexpr int OBJ_MAX_CORNERS = 32;       // corners of one "f" or "l" statement

enum ObjStatement {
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
// `progressCaption` is the progress window's caption. On failure shows
// "Error: failed to open" with the path as caption and returns 0; the mesh
// is then to be freed by the caller.
int ReadObjFile(MeshObject* mesh, const std::string& path, const char* progressCaption);
// The same from an open source, without messages or progress window: the
// geometry, normals, bounds and texture coordinates. `libraryName` receives
// the argument of the last "mtllib" ("" without one).
int ReadObjSource(MeshObject* mesh, ImportSource& source, std::string& libraryName);

// The next statement: its kind, and its argument text NUL-terminated in
// `buffer`. Lines of other keywords are passed over. A statement that the
// data ends inside, or whose argument is longer than 2047 characters, gives
// OBJ_END.
ObjStatement NextObjStatement(ImportSource& source, char (&buffer)[OBJ_STATEMENT_SIZE]);

// The corners of an "f" or "l" argument: space-separated tokens "v", "v/t",
// "v/t/n" or "v//n". `vertexCount` and `uvCount` are the vertices and
// texture coordinates read so far; negative indices count back from them.
// Fills the 1-based vertex and texture indices (a texture index is always at
// least 1) and returns the number of corners left after repeated vertices
// are dropped, or 0 when the statement is to be rejected: a vertex index out
// of range, a field that is not an integer, or more than 32 corners.
int ParseFaceIndices(const char* text, int32_t vertexCount, int32_t uvCount, int32_t (&vertexIndices)[OBJ_MAX_CORNERS],
                     int32_t (&uvIndices)[OBJ_MAX_CORNERS]);

// Fills the materials named in the library file `libraryPath` (used as
// given) from slot `materialCount` on; nothing when the name is empty or the
// file cannot be opened. Never reports an error.
void ReadMtlFile(MeshObject* mesh, const std::string& libraryPath);
// The same from an open source.
void ReadMtlSource(MeshObject* mesh, ImportSource& source);
