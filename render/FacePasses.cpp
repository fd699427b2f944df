#include "render/FacePasses.h"

#include "app/AppState.h"
#include "render/FramePipeline.h"
#include "render/Lines.h"
#include "render/Shading.h"
#include "render/TriangleRaster.h"

#include <algorithm>

namespace {
uint32_t TexCoordWord(TexCoord uv) {
  const float u = uv.u < 0.0f ? 0.0f : uv.u, v = uv.v < 0.0f ? 0.0f : uv.v;
  return (static_cast<uint32_t>(TruncToInt(u * 32767.0f)) << 16) |
         (static_cast<uint32_t>(TruncToInt(v * 32767.0f)) & 0xFFFFu);
}

// Open polyline through the corners, closed when `closed`.
void DrawOutline(FrameBuffer* fb, ScreenVertex* const corner[4], int n, bool closed) {
  for (int k = 0; k + 1 < n; ++k) DrawLine(fb, corner[k]->position, corner[k + 1]->position, corner[k]->litColor);
  if (closed) DrawLine(fb, corner[n - 1]->position, corner[0]->position, corner[n - 1]->litColor);
}
}  // namespace

void DrawFaces(FrameBuffer* frameBuffer, MeshObject* object) {
  const bool cull = (gApp.renderFlags & RF_BACKFACE_CULL) != 0;
  const int anyTransparent = DrawFacePass(frameBuffer, object, SIDE_FRONT, 1);
  if (!cull) DrawFacePass(frameBuffer, object, SIDE_BACK, 1);
  if (!anyTransparent) return;
  if (!cull) DrawFacePass(frameBuffer, object, SIDE_BACK, 0);
  DrawFacePass(frameBuffer, object, SIDE_FRONT, 0);
}

int DrawFacePass(FrameBuffer* frameBuffer, MeshObject* object, uint32_t side, int opaquePass) {
  const uint32_t flags = gApp.renderFlags;
  const bool shadows = (flags & RF_SHADOWS) != 0, metallic = (flags & RF_METALLIC) != 0;
  const bool meshUvs = (flags & RF_TEXTURED) && !metallic;
  const bool wireframe = (flags & RF_WIREFRAME) != 0;
  const float sign = side == SIDE_FRONT ? 1.0f : -1.0f;
  const Material* material = &gApp.currentMaterial;
  uint32_t index = 0;
  int anyTransparent = 0;
  ScreenVertex* sv = object->vertexAux;
  for (int32_t f = 0; f < object->faceCount; ++f) {
    const uint32_t attr = object->faceAttr[f];
    if ((attr & (FACE_HIDDEN | FACE_DELETED)) || (attr & FACE_FRONT) != side) continue;
    if (gApp.propMaterials) {
      index = FaceMaterial(attr);
      material = &object->materials[index];
    }
    const int transparent = material->transparency > 0.0f;
    anyTransparent |= transparent;
    if (transparent == opaquePass) continue;
    const uint32_t key = (index << 16) | SCREEN_LIGHTING_VALID | (side == SIDE_FRONT ? SCREEN_LIT_FRONT : 0);

    const FaceCorners& verts = object->faceVerts[f];
    const int n = CornerCount(verts);
    ScreenVertex* corner[4];
    bool visible = true;
    for (int k = 0; k < n; ++k) {
      corner[k] = &sv[verts[k]];
      visible = visible && !(corner[k]->depthFlags & SCREEN_OFFSCREEN);
    }
    if (!visible) continue;

    const int32_t t8 = std::clamp(TruncToInt(material->transparency * 255.0f), 0, 255);
    const uint32_t alphaPacked = static_cast<uint32_t>(t8) * 0x010101u;
    for (int k = 0; k < n; ++k) {
      ScreenVertex& s = *corner[k];
      if ((s.depthFlags & SCREEN_FLAGS_MASK) != key) {
        const Vertex& vertex = object->vertices[verts[k]];
        const int inShadow = shadows && (s.depthFlags & SCREEN_IN_SHADOW);
        Vec3 normal;
        TransformPoint(&normal, &gRenderer.NormalMatrix, &vertex.normal);
        normal = {normal.x * sign, normal.y * sign, normal.z * sign};
        s.litColor = LightVertex(&vertex, &normal, material, inShadow);
        s.depthFlags = (s.depthFlags & 0xFFFFu) | key;
        if (metallic) s.texCoord = ReflectionUV(&normal);
      }
      if (meshUvs) {
        const uint32_t uv = object->faceUv[f][k];
        s.texCoord = object->uvCount > 0 && uv < static_cast<uint32_t>(object->uvCount) ? TexCoordWord(object->uvs[uv]) : 0;
      }
    }

    const bool line = (attr & FACE_LINE) != 0;
    if (line && n >= 2) {
      DrawOutline(frameBuffer, corner, n, false);
    } else if (n == 4 && wireframe) {
      DrawOutline(frameBuffer, corner, 4, true);
    } else if (n == 4) {
      DrawTriangle(frameBuffer, corner[0], corner[2], corner[3], alphaPacked);
      DrawTriangle(frameBuffer, corner[0], corner[1], corner[2], alphaPacked);
      ++gRenderer.framePolygons;
    } else if (n == 3 && wireframe) {
      DrawOutline(frameBuffer, corner, 3, true);
    } else if (n == 3) {
      DrawTriangle(frameBuffer, corner[0], corner[1], corner[2], alphaPacked);
    } else {
      continue;  // a lone corner, or two corners that are no line element
    }
    ++gRenderer.framePolygons;
  }
  return anyTransparent;
}
