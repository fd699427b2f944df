// The PLY reader over arbitrary bytes.
#include "formats/import/PlyReader.h"
#include "fuzz/ImportHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader([](MeshObject* mesh, ImportSource& source) { return ReadPlySource(mesh, source, HARNESS_TEXT_PIECES); },
             data, size);
  return 0;
}
