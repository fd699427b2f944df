// Import dispatch: the reader is chosen by the path's extension.
#pragma once

#include "app/shell/ShellServices.h"
#include "mesh/MeshObject.h"

#include <string>

// Loads `path` into the new, empty `mesh` with the reader its three-letter
// extension names; `fileTitle` receives the name part of the path. With
// showErrors 0 an unknown extension is refused without a message; the
// readers always show their own messages. 1 on success.
int LoadMeshFile(ShellOwner owner, MeshObject* mesh, const std::string& path, std::string& fileTitle, int showErrors);
