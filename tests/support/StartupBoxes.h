// The tool panel's check boxes and whether each is ticked right after
// start-up, for the core and the desktop tests alike.
#pragma once

#include "app/Commands.h"

struct StartupBox {
  int id;
  bool ticked;
};

inline constexpr StartupBox kStartupBoxes[] = {
    {ID_CHECK_WIREFRAME, false}, {ID_CHECK_BACKCULLED, true}, {ID_CHECK_TEXTURED, false},
    {ID_CHECK_SHADOWS, false},   {ID_CHECK_VERTEX_COLOR, true}, {ID_CHECK_BY_GROUP, false},
    {ID_CHECK_ROUGH, false},     {ID_CHECK_METALLIC, false},    {ID_CHECK_MOON, false}};
