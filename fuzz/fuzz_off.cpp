// The OFF reader over arbitrary bytes.
#include "formats/import/OffReader.h"
#include "fuzz/ImportHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader([](MeshObject* mesh, ImportSource& source) { return ReadOffSource(mesh, source, HARNESS_TEXT_PIECES); },
             data, size);
  return 0;
}
