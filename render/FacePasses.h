// The face passes of a frame: which faces are drawn in which order, their
// materials, the per-frame vertex lighting cache, per-corner texture
// coordinates, and the hand-over to the triangle and line drawers.
#pragma once

#include "mesh/MeshObject.h"
#include "render/FrameBuffer.h"
#include "render/RenderSettings.h"

#include <cstdint>
#include <functional>

constexpr uint32_t SIDE_FRONT = 0x80000000u;  // FACE_FRONT set
constexpr uint32_t SIDE_BACK = 0;

// Front opaque; back opaque unless culling; then, when a front face had a
// transparent material or is filled with a picture that has transparent
// texels, back transparent (unless culling) and front transparent.
void DrawFaces(const RenderSettings& settings, FrameBuffer* frameBuffer, MeshObject* object);
// Draws the faces of one side (SIDE_FRONT or SIDE_BACK) that are opaque
// (opaquePass 1) or transparent (0). Returns 1 when a face of that side it
// looked at is transparent (by its material or its picture's texels). The
// vertices must have been projected in this frame. With RF_WIREFRAME the lines rely on what a
// frame guarantees: no face is filled, so the depth under them is the 0
// that clearing left.
int DrawFacePass(const RenderSettings& settings, FrameBuffer* frameBuffer, MeshObject* object, uint32_t side,
                 int opaquePass);
// Below this many faces the passes of a banded frame cost more than the
// bands save (the 4096-face built-in model took 0.45 ms in bands on 15
// threads against 0.33 on one, shadowed 1.5 against 0.7).
constexpr int32_t BAND_MIN_FACES = 100000;
// Whether a frame's faces are drawn in bands: more than one thread in the
// pool and at least BAND_MIN_FACES faces.
bool FacesInBands(const MeshObject* object);
// DrawFaces split into bands of rows drawn on the worker pool, with the
// same pixels and polygon count; after(band) then draws into each band's
// frame buffer (its rows only) once its faces are done. With `classify`
// the faces get the classes of ClassifyFaces on the way.
void DrawFacesInBands(const RenderSettings& settings, FrameBuffer* frameBuffer, MeshObject* object, bool classify,
                      const std::function<void(FrameBuffer*)>& after);
