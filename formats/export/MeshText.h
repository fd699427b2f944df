// The statements the OBJ and Poser prop texts share: point lines, texture
// coordinate lines and the corner list of a face.
#pragma once

#include "formats/export/ExportShell.h"
#include "formats/export/TextOutput.h"
#include "mesh/MeshObject.h"

// One line `prefix` "x y z " per vertex, with `decimals` decimals.
void PutVertexLines(TextOutput& out, const MeshObject* mesh, const char* prefix, int decimals,
                    SaveProgress& progress);
// One line `prefix` "u v " for each of the first `count` texture
// coordinates, with six decimals.
void PutUvLines(TextOutput& out, const MeshObject* mesh, int32_t count, const char* prefix, SaveProgress& progress);
// " v" for each corner of face f up to the first NO_CORNER, or " v/t" with
// the texture index; both 1-based.
void PutCorners(TextOutput& out, const MeshObject* mesh, uint32_t f, bool withUvs);
