// OFF reader, plain text form: "OFF", the vertex and face counts, one line
// per vertex, one line per face starting with its corner count. A polygon
// of five corners or more is cut into triangles; colours after the indices
// are ignored. A file without faces is a mesh of points.
#pragma once

#include "formats/import/ImportSource.h"
#include "formats/import/TextPieces.h"
#include "mesh/MeshObject.h"

#include <string>

constexpr int OFF_LINE_SIZE = 4096;  // lines of at most 4095 characters are read

// Reads `path` into the new, empty `mesh`. A file that cannot be opened gets
// the shared open message (ReadImportFile); one that cannot be read shows
// "Error readin file" with the path as caption. 1 on success.
int ReadOffFile(MeshObject* mesh, const std::string& path, const char* progressCaption);
// The same from an open source, without messages or progress window. With
// more than one thread the lines are read in pieces of `sizes`; any thread
// count gives the same mesh.
int ReadOffSource(MeshObject* mesh, ImportSource& source, const TextPieceSizes& sizes = {});

// The next line that is neither blank nor a '#' comment, without its
// leading and trailing blanks. Of a longer line only the first 4095
// characters are kept. Every 10000 lines it moves the progress bar, with
// `counter` keeping the count. 0 at the end of the data.
int ReadOffLine(ImportSource& source, char (&buffer)[OFF_LINE_SIZE], int& counter);
