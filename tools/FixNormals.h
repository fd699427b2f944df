// "Fix Normals": turns faces over so that faces sharing an edge run along it
// in opposite directions, each connected piece following its first face.
#pragma once

#include "mesh/MeshObject.h"

// 1 when the tool ran, whether or not it turned anything over; 0 (mesh
// unchanged) when memory ran out or the edge table overflowed.
int FixNormals(MeshObject* object);
