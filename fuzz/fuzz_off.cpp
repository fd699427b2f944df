// The OFF reader over arbitrary bytes.
#include "formats/import/OffReader.h"
#include "fuzz/ImportHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader(ReadOffSource, data, size);
  return 0;
}
