// Data computed from a mesh: face planes, vertex normals, bounds, the
// group/material filter, and face inversion.
#pragma once

#include "mesh/MeshObject.h"

// Newell normal of every face record (any kind), its plane, and the vertex
// normals as the normalised sum of the face normals around each vertex.
void ComputeNormals(MeshObject* object);
// Box, centre and radius over all vertices; 0 (nothing changed) without any.
int ComputeBounds(MeshObject* object);
// Box over the corners of faces neither hidden nor deleted; a small box
// round the origin when there are none.
void ComputeVisibleBounds(MeshObject* object);
// Reverses one face's corner order, in its vertex and texture indices alike.
void InvertFace(FaceCorners& verts, FaceCorners& uvs);
// Inverts every face neither hidden nor deleted, then the normals.
void InvertMesh(MeshObject* object);
// Shows the faces matching the tool panel's list entry `selection` and hides
// the others (0 shows all); beeps and shows all when none matches.
void ApplyGroupFilter(MeshObject* object, int selection);
