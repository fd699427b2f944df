// Helpers of the reader tests: reading bytes through a reader's core (in
// one block and in small blocks, see fuzz/ImportHarness.h), looking at the
// faces as plain numbers, and files in a folder of the test's own.
#pragma once

#include "fuzz/ImportHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

struct MeshDeleter {
  void operator()(MeshObject* mesh) const { FreeMeshObject(mesh); }
};
using MeshPtr = std::unique_ptr<MeshObject, MeshDeleter>;

struct Imported {
  int result = 0;
  MeshPtr mesh;
  MeshObject* operator->() const { return mesh.get(); }
};

// Fails the calling test when the block size changes the outcome or the
// mesh is unsound.
inline Imported ReadBytes(const SourceReader& read, const std::string& bytes,
                          const std::function<MeshObject*()>& make = [] { return CreateMeshObject("object"); }) {
  HarnessRun run = RunReaderTwice(read, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), make);
  EXPECT_EQ(run.problem, "") << "input:\n" << bytes.substr(0, 400);
  return {run.result, MeshPtr(run.mesh)};
}

// Face corners as numbers, -1 for NO_CORNER.
using Corners = std::array<long long, 4>;
inline std::vector<Corners> FaceList(const MeshObject* mesh, const FaceCorners* array = nullptr) {
  const FaceCorners* source = array ? array : mesh->faceVerts;
  std::vector<Corners> faces;
  for (int f = 0; f < mesh->faceCount; ++f) {
    Corners c;
    for (int k = 0; k < 4; ++k) c[k] = source[f][k] == NO_CORNER ? -1 : static_cast<long long>(source[f][k]);
    faces.push_back(c);
  }
  return faces;
}

inline std::vector<Vec3> Positions(const MeshObject* mesh) {
  std::vector<Vec3> positions;
  for (int v = 0; v < mesh->vertexCount; ++v) positions.push_back(mesh->vertices[v].position);
  return positions;
}

inline bool operator==(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline std::ostream& operator<<(std::ostream& out, const Vec3& v) {
  return out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

// A folder of its own for a test's files, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("tessaloupe_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
             std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }
  std::string Path(const std::string& name = "") const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Quiet headless shell with a fresh model for every test.
class ImportTest : public testing::Test {
 protected:
  void SetUp() override {
    Headless().echo = false;
    ResetHeadless();
  }
};
