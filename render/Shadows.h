// Per-vertex shadows from light 1: a 1024 x 1024 map of depths seen from
// the light, filled with the faces turned towards it, and a test of every
// vertex against the map at its own position.
#pragma once

#include "mesh/MeshObject.h"
#include "render/FrameBuffer.h"

#include <cstdint>

// Sets all size x size entries to 0 (empty).
void ClearShadowMap(uint16_t* map, int size);
// Light-space column, row and depth of every vertex into its ScreenVertex
// (words 0 and the low half of 1); clears the in-shadow marks.
void ProjectToLight(MeshObject* object);
// Fills the map with every face neither hidden nor deleted that has
// FACE_LIGHT1, whatever its material; quads as two triangles.
void ShadowPass(FrameBuffer* frameBuffer, MeshObject* object);
// Fills one triangle of light-space corners into the map, keeping the
// depth nearest the light. Same coverage as the screen triangles; nothing
// outside the map is written.
void ShadowTriangle(FrameBuffer* frameBuffer, const ScreenVertex* a, const ScreenVertex* b, const ScreenVertex* c);
// Marks a vertex in shadow when the map holds a depth strictly nearer the
// light at its position (held within the map); clears the mark otherwise.
void ShadowTest(FrameBuffer* frameBuffer, MeshObject* object);
