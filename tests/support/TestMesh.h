// Small meshes built in tests: a record made with CreateMeshObject and
// filled from lists of points and faces.
#pragma once

#include "mesh/MeshObject.h"

#include <initializer_list>
#include <memory>
#include <vector>

struct MeshDeleter {
  void operator()(MeshObject* m) const { FreeMeshObject(m); }
};
using MeshPtr = std::unique_ptr<MeshObject, MeshDeleter>;

// Faces list their corners (3 or 4); corners past the list are NO_CORNER.
// Texture indices equal the vertex indices, one coordinate per vertex.
MeshPtr MakeMesh(const std::vector<Vec3>& points, const std::vector<std::vector<uint32_t>>& faces);
