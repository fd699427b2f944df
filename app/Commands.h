// Menu and tool-panel commands.
#pragma once

#include "mesh/MeshObject.h"

// Tool-panel controls.
constexpr int ID_CHECK_WIREFRAME = 1050;
constexpr int ID_CHECK_BACKCULLED = 1051;
constexpr int ID_CHECK_TEXTURED = 1052;
constexpr int ID_CHECK_SHADOWS = 1053;
constexpr int ID_CHECK_VERTEX_COLOR = 1054;
constexpr int ID_BUTTON_INVERT = 1055;
constexpr int ID_CHECK_ROUGH = 1056;
constexpr int ID_CHECK_METALLIC = 1057;
constexpr int ID_CHECK_MOON = 1058;
constexpr int ID_STAT_VERT = 1060;
constexpr int ID_STAT_UV = 1061;
constexpr int ID_STAT_FACES = 1062;
constexpr int ID_STAT_LINES = 1063;
constexpr int ID_STAT_GROUPS = 1064;
constexpr int ID_STAT_MATS = 1065;
constexpr int ID_GROUP_LIST = 1066;
constexpr int ID_CHECK_BY_GROUP = 1067;
constexpr int ID_BUTTON_WELD = 1068;
constexpr int ID_BUTTON_LUX_EXPORT = 1069;
constexpr int ID_BUTTON_SPLIT = 1070;
constexpr int ID_BUTTON_FIX_NORMALS = 1071;
constexpr int ID_BUTTON_DUP_FACES = 1072;
constexpr int ID_BUTTON_TRI = 1073;
constexpr int ID_BUTTON_QUAD = 1074;

// Refills the group/material list: "All Groups", the group names,
// "All Materials", the material names; selects entry 0, clears the filter
// choice and unticks "By Group". Nothing without a mesh.
void FillGroupMaterialList(const MeshObject* mesh);
// Writes the six counts of the current mesh into the statistics fields.
void ShowStatistics();
// The tool panel's own initialisation: check boxes from renderFlags, the
// list and the statistics.
void InitToolPanel();
