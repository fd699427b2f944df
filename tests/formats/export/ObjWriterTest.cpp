// The OBJ and MTL writer: the exact text, the dialog and the failures.
#include "formats/export/ObjWriter.h"

#include "app/shell/HeadlessShell.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {
// Two groups and two materials whose faces interleave in index order, a
// hidden face, a deleted face and a line record of one segment.
MeshPtr MixedMesh() {
  MeshPtr mesh = MakeMesh({{0.0f, 0.0f, 0.0f}, {1.5f, -2.25f, 0.001953125f}, {-1e-9f, 123.456789f, 0.1f},
                           {0.3333333f, -7.123456785f, 2.5e-9f}},
                          {{0, 1, 2}, {0, 2, 3}, {0, 1, 2, 3}, {1, 3}, {1, 2, 3}});
  const TexCoord uvs[] = {{0.0f, 0.0f}, {1.0f, 0.5f}, {0.25f, 0.75f}, {0.0000015f, 0.9f}};
  std::copy(std::begin(uvs), std::end(uvs), mesh->uvs);
  mesh->faceAttr[0] = MakeFaceAttr(0, 1);
  mesh->faceAttr[1] = MakeFaceAttr(1, 0);
  mesh->faceAttr[2] = MakeFaceAttr(0, 0) | FACE_HIDDEN;
  mesh->faceAttr[3] = MakeFaceAttr(1, 1) | FACE_LINE;
  mesh->faceAttr[4] = MakeFaceAttr(0, 0) | FACE_DELETED;
  mesh->groupCount = 2;
  CopyName(mesh->groupNames[0], "front");
  CopyName(mesh->groupNames[1], "back");
  mesh->materialCount = 2;
  CopyName(mesh->materialNames[0], "red");
  CopyName(mesh->materialNames[1], "blue glass");
  Material& red = mesh->materials[0];
  red.ambientStrength = 0.5f;
  red.ambientColor[0] = 1.0f;
  red.ambientColor[1] = 0.5f;
  red.diffuseColor[1] = red.diffuseColor[2] = 0.1f;
  red.transparency = 0.25f;
  CopyName(mesh->textureMapNames[0], "wood grain.jpg");
  Material& blue = mesh->materials[1];
  blue.shininess = 40;
  blue.specularStrength = 0.5f;
  CopyName(mesh->opacityMapNames[1], "mask.png");
  return mesh;
}

class ObjWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadless();
    Headless().echo = false;
  }
};

TEST_F(ObjWriterTest, WritesSortedElementsAndTheLibrary) {
  const std::string folder = TempFolder("obj_mixed");
  MeshPtr mesh = MixedMesh();
  ASSERT_EQ(SaveObjFile(OWNER_MAIN_WINDOW, mesh.get(), folder + "model.obj"), 1);
  EXPECT_EQ(ReadFileText(folder + "model.obj"), Crlf("#vertices  4\n"
                                                     "#tvertices 4\n"
                                                     "#faces     4\n"
                                                     "#groups    2\n"
                                                     "#materials 2\n"
                                                     "v 0.00000000 0.00000000 0.00000000 \n"
                                                     "v 1.50000000 -2.25000000 0.00195312 \n"
                                                     "v -0.00000000 123.45678711 0.10000000 \n"
                                                     "v 0.33333331 -7.12345695 0.00000000 \n"
                                                     "vt 0.000000 0.000000 \n"
                                                     "vt 1.000000 0.500000 \n"
                                                     "vt 0.250000 0.750000 \n"
                                                     "vt 0.000002 0.900000 \n"
                                                     "mtllib model.mtl\n"
                                                     "g front\n"
                                                     "usemtl red\n"
                                                     "f 1/1 2/2 3/3 4/4\n"
                                                     "usemtl blue glass\n"
                                                     "f 1/1 3/3 4/4\n"
                                                     "g back\n"
                                                     "usemtl red\n"
                                                     "f 1/1 2/2 3/3\n"
                                                     "usemtl blue glass\n"
                                                     "l 2/2 4/4\n"));
  EXPECT_EQ(ReadFileText(folder + "model.mtl"), Crlf("newmtl red\n"
                                                     "Ns 10\n"
                                                     "Ka 0.500000 0.250000 0.000000\n"
                                                     "Kd 1.000000 0.100000 0.100000\n"
                                                     "Ks 0.500000 0.500000 0.500000\n"
                                                     "d 0.750000\n"
                                                     "map_Kd wood grain.jpg\n"
                                                     "newmtl blue glass\n"
                                                     "Ns 40\n"
                                                     "Ka 0.000000 0.000000 0.000000\n"
                                                     "Kd 1.000000 1.000000 1.000000\n"
                                                     "Ks 0.250000 0.250000 0.250000\n"
                                                     "d 1.000000\n"
                                                     "map_d mask.png\n"));
  EXPECT_TRUE(Headless().messageBoxes.empty());
  EXPECT_FALSE(Headless().progressOpen);
  EXPECT_EQ(Headless().progressCaption, "SAVING.....");
}

TEST_F(ObjWriterTest, PlaceholderCoordinateNoGroupsAndNoMaterialsWriteBareFaces) {
  const std::string folder = TempFolder("obj_bare");
  MeshPtr mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
  mesh->uvCount = 1;  // the (0, 0) placeholder
  for (int f = 0; f < 2; ++f)
    for (uint32_t& uv : mesh->faceUv[f]) uv = 0;
  ASSERT_EQ(SaveObjFile(OWNER_MAIN_WINDOW, mesh.get(), folder + "bare.obj"), 1);
  EXPECT_EQ(ReadFileText(folder + "bare.obj"), Crlf("#vertices  4\n"
                                                    "#tvertices 0\n"
                                                    "#faces     2\n"
                                                    "#groups    0\n"
                                                    "#materials 0\n"
                                                    "v 0.00000000 0.00000000 0.00000000 \n"
                                                    "v 1.00000000 0.00000000 0.00000000 \n"
                                                    "v 0.00000000 1.00000000 0.00000000 \n"
                                                    "v 1.00000000 1.00000000 0.00000000 \n"
                                                    "f 1 2 3\n"
                                                    "f 3 2 4\n"));
  EXPECT_FALSE(FileExists(folder + "bare.mtl"));
}

TEST_F(ObjWriterTest, DialogProposesTheNameAndKeepsTheChosenOne) {
  const std::string folder = TempFolder("obj_dialog");
  MeshPtr mesh = MixedMesh();
  char currentFileName[512] = "mesh.old.3ds";
  Headless().dialogAnswers.push_back(folder + "other");  // typed without extension
  ASSERT_EQ(WriteObjFile(OWNER_MAIN_WINDOW, mesh.get(), currentFileName, sizeof currentFileName), 1);
  ASSERT_EQ(Headless().dialogs.size(), 1u);
  const HeadlessDialogRecord& d = Headless().dialogs[0];
  EXPECT_TRUE(d.save);
  EXPECT_EQ(d.proposedName, "mesh.old.obj");
  EXPECT_EQ(d.filterText, "wavefront obj files");
  EXPECT_EQ(d.filterPattern, "*.obj");
  EXPECT_EQ(d.title, "save mesh");
  EXPECT_EQ(d.defaultExtension, "obj");
  EXPECT_TRUE(d.overwritePrompt);
  EXPECT_TRUE(d.hideReadOnly);
  EXPECT_STREQ(currentFileName, "other.obj");
  EXPECT_NE(ReadFileText(folder + "other.obj").find("\r\nmtllib other.mtl\r\n"), std::string::npos);
  EXPECT_TRUE(FileExists(folder + "other.mtl"));

  // Cancelled: nothing written, the name kept.
  EXPECT_EQ(WriteObjFile(OWNER_MAIN_WINDOW, mesh.get(), currentFileName, sizeof currentFileName), 0);
  EXPECT_STREQ(currentFileName, "other.obj");
  EXPECT_TRUE(Headless().messageBoxes.empty());
}

TEST_F(ObjWriterTest, EveryFileThatCannotBeWrittenIsReported) {
  const bool full = HaveFullDevice();
  const struct Case {
    const char* name;
    const char* objName;     // in the case's folder, or an absolute path
    const char* blockedMtl;  // made a folder ("dir") or a link to /dev/full ("full")
    const char* failedName;  // the path in the message
    bool needsFullDevice;
  } cases[] = {
      {"missing folder", "no/such/model.obj", nullptr, "no/such/model.obj", false},
      {"obj write fails", "/dev/full", nullptr, "/dev/full", true},
      {"mtl cannot be created", "model.obj", "dir", "model.mtl", false},
      {"mtl write fails", "model.obj", "full", "model.mtl", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsFullDevice && !full) continue;
    ResetHeadless();
    Headless().echo = false;
    const std::string folder = TempFolder("obj_fail");
    if (c.blockedMtl && std::strcmp(c.blockedMtl, "dir") == 0) std::filesystem::create_directory(folder + "model.mtl");
    if (c.blockedMtl && std::strcmp(c.blockedMtl, "full") == 0)
      std::filesystem::create_symlink("/dev/full", folder + "model.mtl");
    const auto inFolder = [&](const char* name) { return name[0] == '/' ? std::string(name) : folder + name; };
    MeshPtr mesh = MixedMesh();
    EXPECT_EQ(SaveObjFile(OWNER_MAIN_WINDOW, mesh.get(), inFolder(c.objName)), 0);
    ASSERT_EQ(Headless().messageBoxes.size(), 1u);
    EXPECT_EQ(Headless().messageBoxes[0], "[Error cannot create] " + inFolder(c.failedName));
    EXPECT_EQ(Headless().messageIcons[0], ICON_STOP);
    EXPECT_FALSE(Headless().progressOpen);
  }
}
}  // namespace
