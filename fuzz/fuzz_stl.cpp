// The STL reader over arbitrary bytes.
#include "formats/import/StlReader.h"
#include "fuzz/ImportHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Windows and slices of a few facets, and ASCII pieces of a few lines, with threads.
  FuzzReader(
      [](MeshObject* mesh, ImportSource& source) { return ReadStlSource(mesh, source, nullptr, {5, 2, 2, {256, 40}}); },
      data, size);
  return 0;
}
