// "Weld" merges vertices that sit at the same place and drops vertices no
// face uses; "Dup Faces" marks every face that repeats the corners of an
// earlier face as deleted. Both report in the message popup.
#pragma once

#include "mesh/MeshObject.h"

// Largest coordinate difference that still merges with "Exact Weld" off.
constexpr float WELD_TOLERANCE = 1e-5f;

// 1 when the tool ran; 0 when the mesh has no vertices, when every vertex
// has the same weld key (nothing is done or shown then), or when memory ran
// out (mesh unchanged). Reads gApp.exactWeld.
int WeldVertices(MeshObject* object);
// 1, or 0 (mesh unchanged) when memory ran out.
int RemoveDuplicateFaces(MeshObject* object);
// 1 when every one of a's first three corners is among b's four and a's
// fourth corner is too (two triangles share NO_CORNER there).
int SameCornerSet(const FaceCorners& a, const FaceCorners& b);
