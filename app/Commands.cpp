#include "app/Commands.h"

#include "app/AppState.h"
#include "app/shell/ShellServices.h"

#include <cstdio>

void FillGroupMaterialList(const MeshObject* mesh) {
  if (!mesh) return;
  PanelListClear(ID_GROUP_LIST);
  int index = 0;
  PanelListInsert(ID_GROUP_LIST, index++, "All Groups");
  for (int g = 0; g < mesh->groupCount; ++g) PanelListInsert(ID_GROUP_LIST, index++, mesh->groupNames[g]);
  PanelListInsert(ID_GROUP_LIST, index++, "All Materials");
  for (int m = 0; m < mesh->materialCount; ++m) PanelListInsert(ID_GROUP_LIST, index++, mesh->materialNames[m]);
  PanelListSelect(ID_GROUP_LIST, 0);
  gApp.filterSelection = 0;
  gApp.byGroup = false;
  PanelSetCheck(ID_CHECK_BY_GROUP, false);
}

void ShowStatistics() {
  const MeshObject* mesh = CurrentMesh();
  if (!mesh) return;
  const struct {
    int id;
    long count;
  } fields[] = {{ID_STAT_VERT, mesh->vertexCount},   {ID_STAT_UV, mesh->uvCount},
                {ID_STAT_FACES, mesh->polygonCount}, {ID_STAT_LINES, mesh->lineCount},
                {ID_STAT_GROUPS, mesh->groupCount},  {ID_STAT_MATS, mesh->materialCount}};
  for (const auto& field : fields) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", field.count);
    PanelSetText(field.id, text);
  }
}

void InitToolPanel() {
  const struct {
    int id;
    uint32_t flag;
  } boxes[] = {{ID_CHECK_WIREFRAME, RF_WIREFRAME},
               {ID_CHECK_BACKCULLED, RF_BACKFACE_CULL},
               {ID_CHECK_TEXTURED, RF_TEXTURED},
               {ID_CHECK_VERTEX_COLOR, RF_VERTEX_COLOR},
               {ID_CHECK_SHADOWS, RF_SHADOWS}};
  for (const auto& box : boxes) PanelSetCheck(box.id, (gApp.renderFlags & box.flag) != 0);
  FillGroupMaterialList(CurrentMesh());
  ShowStatistics();
}
