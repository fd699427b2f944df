#include "mesh/MeshObject.h"

#include "app/shell/HeadlessShell.h"
#include "mesh/AllocTable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
class MeshObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadless();
    Headless().echo = false;
  }
  void TearDown() override { SetAllocationFailureAfter(-1); }
};

TEST_F(MeshObjectTest, NewRecordHasDefaultsButNoCounts) {
  MeshObject* m = CreateMeshObject("prop");
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->name, "prop");
  EXPECT_STREQ(m->materialNames[0], "Preview");
  EXPECT_STREQ(m->groupNames[0], "default");
  EXPECT_EQ(m->materialCount, 0);
  EXPECT_EQ(m->groupCount, 0);
  EXPECT_EQ(m->vertices, nullptr);
  for (const Material& mat : {m->materials[0], m->materials[511]}) {
    EXPECT_EQ(mat.shininess, 10);
    EXPECT_EQ(mat.diffuseExponent, 1);
    EXPECT_EQ(mat.specularColor[2], 0.5f);
    EXPECT_EQ(mat.diffuseColor[0], 1.0f);
    EXPECT_EQ(mat.transparency, 0.0f);
  }
  FreeMeshObject(m);
}

TEST_F(MeshObjectTest, NamesAreCutToTheirSlots) {
  const std::string longName(100, 'x');
  MeshObject* m = CreateMeshObject(longName.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::strlen(m->name), 63u);
  FreeMeshObject(m);
}

TEST_F(MeshObjectTest, GrowKeepsContentsAndAddsToTheCapacity) {
  MeshObject* m = CreateMeshObject("m");
  EXPECT_EQ(GrowFaces(m, 0), 1);
  EXPECT_EQ(m->faceVerts, nullptr);
  ASSERT_EQ(GrowFaces(m, 10), 1);
  EXPECT_EQ(m->faceCapacity, 10);
  for (int f = 0; f < 10; ++f) m->faceAttr[f] = static_cast<uint32_t>(f + 1);
  ASSERT_EQ(GrowFaces(m, 10), 1);
  EXPECT_EQ(m->faceCapacity, 20);
  for (int f = 0; f < 10; ++f) EXPECT_EQ(m->faceAttr[f], static_cast<uint32_t>(f + 1));
  EXPECT_EQ(m->faceAttr[15], 0u);
  EXPECT_EQ(m->faceCount, 0);
  FreeMeshObject(m);
}

TEST_F(MeshObjectTest, VertexGrowthFailingOnTheWorkArrayDropsBothArrays) {
  MeshObject* m = CreateMeshObject("m");
  SetAllocationFailureAfter(1);  // vertices succeed, vertexAux fails
  EXPECT_EQ(GrowVertices(m, 100), 0);
  SetAllocationFailureAfter(-1);
  EXPECT_EQ(m->vertices, nullptr);
  EXPECT_EQ(m->vertexAux, nullptr);
  EXPECT_EQ(m->vertexCapacity, 0);
  ASSERT_FALSE(Headless().messageBoxes.empty());
  EXPECT_EQ(Headless().messageBoxes.back(), "[Error] Out of memory");
  FreeMeshObject(m);
}

TEST_F(MeshObjectTest, CreateReportsOutOfMemory) {
  SetAllocationFailureAfter(0);
  EXPECT_EQ(CreateMeshObject("m"), nullptr);
  ASSERT_EQ(Headless().messageBoxes.size(), 1u);
  EXPECT_EQ(Headless().messageBoxes[0], "[Error] Out of memory");
}

TEST_F(MeshObjectTest, ClearSceneFreesEveryArray) {
  const int before = [] {
    int live = 0;
    for (int i = 0; i < gAllocTable.highWater; ++i) live += gAllocTable.blocks[i] != nullptr;
    return live;
  }();
  Scene scene{};
  ClearScene(&scene);  // empty: nothing happens
  EXPECT_EQ(scene.objectCount, 0);
  MeshObject* m = CreateMeshObject("m");
  ASSERT_TRUE(GrowVertices(m, 4) && GrowUvs(m, 4) && GrowFaces(m, 4));
  scene.objectCount = 1;
  scene.objects[0] = m;
  ClearScene(&scene);
  EXPECT_EQ(scene.objectCount, 0);
  EXPECT_EQ(scene.objects[0], nullptr);
  int live = 0;
  for (int i = 0; i < gAllocTable.highWater; ++i) live += gAllocTable.blocks[i] != nullptr;
  EXPECT_EQ(live, before);
}
}  // namespace
