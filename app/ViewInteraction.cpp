#include "app/ViewInteraction.h"

#include "app/AppState.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kNearlyPi = 3.141592f;
constexpr float kMinimumAxisLength = 0.0001f;
constexpr float kSpinThreshold = 0.017f;  // radians, about one degree

Vec3 Midpoint(const Vec3& a, const Vec3& b) {
  return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}

// The trackball's rotation between two lifted points, about the axis
// to × from (left in spinAxis); `previous` tells an obtuse turn. Gives the
// identity and angle 0 when the points are too close to give an axis.
float RotationBetween(const Vec3& to, const Vec3& from, const Vec3& previous, Matrix4* rotation) {
  Vec3& axis = gApp.trackball.spinAxis;
  CrossProduct(&to, &from, &axis);
  const float length = Normalize(&axis);
  if (!(length > kMinimumAxisLength)) {
    MatIdentity(rotation);
    return 0.0f;
  }
  // Rounding can leave the sine of two perpendicular unit vectors a little
  // above 1, where the arcsine has no value.
  float angle = static_cast<float>(std::asin(static_cast<double>(std::min(length, 1.0f))));
  if (DotProduct(&to, &previous) < 0.0f) angle = kNearlyPi - angle;
  MatRotationAxisAngle(angle, axis.x, axis.y, axis.z, rotation);
  return angle;
}
}  // namespace

Vec3 LiftPoint(int x, int y) {
  const TrackballState& t = gApp.trackball;
  const float px = static_cast<float>(x) - t.trackCentreX;
  const float py = t.trackCentreY - static_cast<float>(y);
  const float pz = (t.trackRadius * t.trackRadius2) / ((px * px + t.trackRadius2) + py * py);
  Vec3 p = {px, py, pz};
  Normalize(&p);
  return p;
}

void TrackballPress(int x, int y) {
  TrackballState& t = gApp.trackball;
  t.leftDrag = true;
  t.trackCentreX = static_cast<float>(gApp.viewWidth) * 0.5f;
  t.trackCentreY = static_cast<float>(gApp.viewHeight) * 0.5f;
  t.trackRadius = gApp.viewWidth >= gApp.viewHeight ? t.trackCentreX : t.trackCentreY;
  t.trackRadius2 = t.trackRadius * t.trackRadius;
  if (t.trackRadius2 == 0.0f) t.trackRadius2 = 0.001f;
  t.startPoint = t.prevPoint = t.curPoint = LiftPoint(x, y);
  MatCopy(&t.dragStartRotation, &gApp.view.viewRotation);
  gApp.view.spinning = false;
}

void TrackballMove(int x, int y) {
  TrackballState& t = gApp.trackball;
  if (!t.leftDrag) return;
  t.prevPoint = Midpoint(t.curPoint, t.prevPoint);
  t.curPoint = LiftPoint(x, y);
  Matrix4& view = gApp.view.viewRotation;
  RotationBetween(t.curPoint, t.startPoint, t.prevPoint, &view);
  MatMultiply(&view, &view, &t.dragStartRotation);
  gApp.view.redrawPending = true;
}

void TrackballRelease(int x, int y) {
  TrackballState& t = gApp.trackball;
  if (!t.leftDrag) return;
  t.prevPoint = Midpoint(t.curPoint, t.prevPoint);
  Normalize(&t.prevPoint);
  t.curPoint = LiftPoint(x, y);
  Matrix4& spin = gApp.view.spinRotation;
  const float angle = RotationBetween(t.curPoint, t.prevPoint, t.prevPoint, &spin);
  MatMultiply(&gApp.view.viewRotation, &spin, &gApp.view.viewRotation);
  gApp.view.spinning = angle > kSpinThreshold;
  gApp.view.redrawPending = true;
}

void ZoomPress(int y) {
  gApp.trackball.rightDrag = true;
  gApp.trackball.zoomBase = static_cast<float>(y) * gApp.view.zoom;
}

void ZoomMove(int y) {
  if (!gApp.trackball.rightDrag) return;
  if (y > 0) gApp.view.zoom = gApp.trackball.zoomBase / static_cast<float>(y);
  if (gApp.view.zoom < 1.0f) gApp.view.zoom = 1.0f;
  gApp.view.redrawPending = true;
}

void ZoomRelease() {
  gApp.trackball.rightDrag = false;
  gApp.view.redrawPending = true;
}

void OnDisplayMouse(DisplayMouseEvent event, int x, int y, bool leftHeld, bool rightHeld) {
  switch (event) {
    case MOUSE_LEFT_PRESS:
      TrackballPress(x, y);
      break;
    case MOUSE_LEFT_RELEASE:
      TrackballRelease(x, y);
      break;
    case MOUSE_RIGHT_PRESS:
      gApp.view.spinning = false;
      ZoomPress(y);
      break;
    case MOUSE_RIGHT_RELEASE:
      ZoomRelease();
      break;
    case MOUSE_MOVE:
      if (leftHeld)
        TrackballMove(x, y);
      else if (rightHeld)
        ZoomMove(y);
      break;
  }
}
