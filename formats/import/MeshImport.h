// Import dispatch: the open dialog, and the reader chosen by the path's
// three-letter extension.
#pragma once

#include "app/shell/ShellServices.h"
#include "mesh/MeshObject.h"

#include <string>

// Loads `path` into the new, empty `mesh` with the reader its three-letter
// extension names; `fileTitle` receives the name part of the path. With
// showErrors 0 an unknown extension is refused without a message; the
// readers always show their own messages. 1 on success.
int LoadMeshFile(ShellOwner owner, MeshObject* mesh, const std::string& path, std::string& fileTitle, int showErrors);

// The open dialog of "Open mesh File": on a choice, `path` and `fileTitle`
// receive the file's path and name part and the file is loaded into `mesh`
// as by LoadMeshFile with showErrors 1. 0 when cancelled or not loaded.
int OpenMeshFileDialog(ShellOwner owner, MeshObject* mesh, std::string& fileTitle, std::string& path);
