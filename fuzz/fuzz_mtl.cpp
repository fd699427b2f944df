// The MTL reader over arbitrary bytes, for a mesh whose OBJ file used three
// materials.
#include "formats/import/ObjReader.h"
#include "fuzz/ImportHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader(
      [](MeshObject* mesh, ImportSource& source) {
        ReadMtlSource(mesh, source);
        return 1;
      },
      data, size,
      [] {
        MeshObject* mesh = CreateMeshObject("object");
        const char* names[] = {"red", "green", "blue"};
        for (const char* name : names) CopyName(mesh->materialNames[mesh->materialCount++], name);
        return mesh;
      });
  return 0;
}
