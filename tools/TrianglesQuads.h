// "Quad" joins pairs of neighbouring triangles across the longest edge of
// the first; "TRI" splits every quad along its shorter diagonal and drops
// the records marked deleted.
#pragma once

#include "mesh/MeshObject.h"

// 1 when the tool ran, 0 when the edge table could not be built (mesh
// unchanged).
int ConvertToQuads(MeshObject* object);
// 1 when the tool ran (also with nothing to do), 0 when memory ran out
// (mesh unchanged).
int ConvertToTriangles(MeshObject* object);
