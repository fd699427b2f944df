// The frame: clearing, view set-up, passes, presentation and the title.
#pragma once

#include "mesh/MeshObject.h"

// Draws the current mesh of the scene into the frame buffer and presents it.
void RenderFrame(Scene* scene);
// Both rotations to identity, then viewRotation to a turn of `degrees`
// about the x axis.
void ResetViewRotation(float degrees);
// The frame buffer for the current view size; 0 when it cannot be made.
int CreateFrameBuffer();
void DestroyFrameBuffer();
