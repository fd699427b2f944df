// The 3DS reader over arbitrary bytes, with the keyframe pivots applied.
#include "formats/import/ThreeDsReader.h"
#include "fuzz/ImportHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader([](MeshObject* mesh, ImportSource& source) { return Read3dsSource(mesh, source, true); }, data, size);
  return 0;
}
