#include "tests/support/TestMesh.h"

#include <stdexcept>

MeshPtr MakeMesh(const std::vector<Vec3>& points, const std::vector<std::vector<uint32_t>>& faces) {
  MeshPtr mesh(CreateMeshObject("test"));
  const int32_t V = static_cast<int32_t>(points.size()), F = static_cast<int32_t>(faces.size());
  if (!mesh || !GrowVertices(mesh.get(), V + 1) || !GrowUvs(mesh.get(), V + 1) || !GrowFaces(mesh.get(), F + 1))
    throw std::runtime_error("no memory for a test mesh");
  for (int32_t i = 0; i < V; ++i) {
    mesh->vertices[i].position = points[i];
    mesh->vertices[i].color = 0xFFFFFFFFu;
    mesh->uvs[i] = {0.0f, 0.0f};
  }
  for (int32_t f = 0; f < F; ++f)
    for (int k = 0; k < 4; ++k) {
      const bool present = k < static_cast<int>(faces[f].size());
      mesh->faceVerts[f][k] = present ? faces[f][k] : NO_CORNER;
      mesh->faceUv[f][k] = present ? faces[f][k] : 0;
    }
  mesh->vertexCount = mesh->uvCount = V;
  mesh->faceCount = mesh->polygonCount = F;
  return mesh;
}
