#include "formats/export/MeshText.h"

void PutVertexLines(TextOutput& out, const MeshObject* mesh, const char* prefix, int decimals,
                    SaveProgress& progress) {
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    const Vec3& p = mesh->vertices[i].position;
    PutText(out, prefix);
    PutFixedList(out, {p.x, p.y, p.z}, decimals);
    PutText(out, " \r\n");
    progress.LineWritten();
  }
}

void PutUvLines(TextOutput& out, const MeshObject* mesh, int32_t count, const char* prefix, SaveProgress& progress) {
  for (int32_t i = 0; i < count; ++i) {
    PutText(out, prefix);
    PutFixedList(out, {mesh->uvs[i].u, mesh->uvs[i].v}, 6);
    PutText(out, " \r\n");
    progress.LineWritten();
  }
}

void PutCorners(TextOutput& out, const MeshObject* mesh, uint32_t f, bool withUvs) {
  const FaceCorners& corners = mesh->faceVerts[f];
  for (int k = 0, n = CornerCount(corners); k < n; ++k) {
    PutText(out, " ");
    PutInteger(out, int64_t{corners[k]} + 1);
    if (withUvs) {
      PutText(out, "/");
      PutInteger(out, int64_t{mesh->faceUv[f][k]} + 1);
    }
  }
}
