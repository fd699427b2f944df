// STL reader: binary and ASCII stereolithography files.
//
// A binary file is an 80-byte header, a u32 facet count and 50 bytes per
// facet (normal, three corners, a u16 attribute word); the kind is told
// from the file's size against that count, as binary headers often start
// with "solid" too. Corners at equal positions become one shared vertex, in
// the order first met. The normals in the file are not used. An attribute
// word with bit 15 set is a colour (blue in bits 0-4, green 5-9, red 10-14):
// the record has no face colours, so each vertex takes the colour of the
// first coloured facet that uses it, and the others stay white.
#pragma once

#include "formats/import/ImportSource.h"
#include "formats/import/TextPieces.h"
#include "mesh/MeshObject.h"

#include <string>

constexpr int STL_HEADER_SIZE = 80;
constexpr int STL_FACET_SIZE = 50;
constexpr int STL_LINE_SIZE = 1024;  // an ASCII line is shorter; the rest of a longer one is passed over

// With `fewestThreads` threads or more binary facets are read in windows of
// `window` facets, keyed and written in slices of `slice` facets side by
// side (with fewer the extra steps cost more than they give). With more
// than one thread ASCII facets are parsed in the windows and pieces of
// `text` and shared in those slices. The tests make them small.
struct StlPieceSizes {
  int64_t window = int64_t{1} << 18;
  int64_t slice = 2048;
  int fewestThreads = 6;
  TextPieceSizes text = {size_t{8} << 20, size_t{256} << 10};
};

// Reads `path` into the new, empty `mesh`; every failure shows
// "Cannot read NAME: REASON" with the caption "Error". 1 on success.
int ReadStlFile(MeshObject* mesh, const std::string& path, const char* progressCaption);
// The same from an open source, without messages or progress window; the
// reason for a failure goes to `problem` (left empty when memory ran out,
// which has its own message). Any thread count gives the same mesh.
int ReadStlSource(MeshObject* mesh, ImportSource& source, std::string* problem = nullptr,
                  const StlPieceSizes& sizes = {});

// Whether the first bytes of a file of `size` bytes make it a binary STL:
// its size is that of the facet count at byte 80, or it does not start
// with "solid" followed by text.
bool IsBinaryStl(const uint8_t* head, size_t headSize, int64_t size);
