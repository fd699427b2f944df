// Placeholder until the renderer lands: frames draw nothing.
#include "render/FramePipeline.h"

#include "app/AppState.h"
#include "render/FrameBuffer.h"

FrameBuffer gFrameBuffer;

void RenderFrame(Scene*) {}

void ResetViewRotation(float degrees) {
  MatIdentity(&gApp.view.viewRotation);
  MatIdentity(&gApp.view.spinRotation);
  Vec3 axis = {1.0f, 0.0f, 0.0f};
  Normalize(&axis);
  MatRotationAxisAngle(degrees * 3.141592f / 180.0f, axis.x, axis.y, axis.z, &gApp.view.viewRotation);
}

int CreateFrameBuffer() { return 1; }
void BlitRect(int, int, int, int, int) {}
void DestroyFrameBuffer() {}
