// Placeholder until the readers land: every file is refused.
#include "formats/import/MeshImport.h"

#include "formats/FileNames.h"

int LoadMeshFile(ShellOwner, MeshObject*, const std::string& path, std::string& fileTitle, int) {
  fileTitle = NamePart(path);
  return 0;
}
