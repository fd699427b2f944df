#include "render/Shading.h"

#include "app/AppState.h"

#include <cmath>
#include <cstring>

namespace {
float Clamp01(float t) { return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f; }  // not a number: 0

// The monotonic cubic that maps -1..1 onto 0..1.
float SphereMap(float t) { return ((t * t + 1.0f) * t + 2.0f) * 0.25f; }

bool SignBitSet(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  return (bits >> 31) != 0;
}
}  // namespace

float Power(float x, int32_t n, float k) {
  if (SignBitSet(x)) return 0.0f;
  if (n <= 0) return k;
  uint32_t bits = static_cast<uint32_t>(n);
  float result = (bits & 1u) ? k * x : k;
  for (bits >>= 1; bits; bits >>= 1) {
    x *= x;
    if (bits & 1u) result *= x;
  }
  return result;
}

uint32_t PackColor(const float values[4], uint32_t mask) {
  uint32_t packed = 0;
  for (int i = 0; i < 4; ++i) {
    const float scale = static_cast<float>((mask >> (8 * i)) & 0xFFu);
    float v = scale * values[i];
    v = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
    packed |= static_cast<uint32_t>(std::nearbyint(v)) << (8 * i);
  }
  return packed;
}

uint32_t LightVertex(const Vertex* vertex, const Vec3* n, const Material* material, int inShadow) {
  const bool moon = (gApp.renderFlags & RF_MOON) != 0;
  float colour[3];
  for (int c = 0; c < 3; ++c) colour[c] = material->ambientStrength * material->ambientColor[c];
  float alpha = 0.0f, opacity = 1.0f;
  if (material->transparency > 0.0f) {
    alpha = 1.0f;
    opacity = 1.0f - material->transparency;
    for (float& c : colour) c *= opacity;
  }
  for (int i = 0; i < LIGHT_COUNT; ++i) {
    const Light& light = gLights[i];
    const float shade = inShadow && i == 0 ? SHADOW_SHADE : 1.0f;
    if (!light.enabled) continue;
    const float NL = DotProduct(&light.direction, n);
    float d = 0.0f;
    if (moon) {
      const float s = std::fabs(n->z) + NL;
      if (NL > 0.0f && s > 0.0f) d = shade * opacity * material->diffuseStrength * 2.0f * NL / s;
    } else {
      const float h = (1.0f + NL) * (1.0f + NL) * 0.25f;
      d = Power(h, material->diffuseExponent, material->diffuseStrength) * shade * opacity;
    }
    float lit[3];
    for (int c = 0; c < 3; ++c) lit[c] = d * material->diffuseColor[c];
    const float RV = 2.0f * NL * n->z - light.direction.z;
    if (RV > 0.0f) {
      const float specular = Power(RV, material->shininess, material->specularStrength) * shade;
      for (int c = 0; c < 3; ++c) lit[c] += specular * material->specularColor[c];
    }
    const float lc[3] = {light.colour.x, light.colour.y, light.colour.z};
    for (int c = 0; c < 3; ++c) colour[c] += lit[c] * lc[c];
  }
  const uint32_t mask = (gApp.renderFlags & RF_VERTEX_COLOR) ? vertex->color | 0xFF000000u : 0xFFFFFFFFu;
  const float values[4] = {colour[2], colour[1], colour[0], alpha};
  return PackColor(values, mask);
}

uint32_t ReflectionUV(const Vec3* n) {
  const float k = 2.0f * n->z;
  const Vec3 r = {k * n->x, k * n->y, k * n->z - 1.0f};
  const float m = std::sqrt(r.x * r.x + r.z * r.z);
  const float V = Clamp01(SphereMap(r.y));
  const float U = m != 0.0f ? Clamp01(SphereMap(r.x / m)) : 0.5f;
  return (static_cast<uint32_t>(TruncToInt(32767.0f * U)) << 16) |
         (static_cast<uint32_t>(TruncToInt(32767.0f * V)) & 0xFFFFu);
}
