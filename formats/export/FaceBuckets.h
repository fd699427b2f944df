// Face records put in the order a writer lists them: by a key such as the
// material, and in index order within one key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FaceBuckets {
  std::vector<uint32_t> faces;  // face indices, by key, then by index
  std::vector<uint32_t> start;  // key k owns faces[start[k]] .. faces[start[k + 1] - 1]
};

// keys[f] is face f's key; faces whose key is not below keyCount are left
// out. A stable counting sort: linear in the faces and the keys.
FaceBuckets BucketFaces(const std::vector<uint32_t>& keys, uint32_t keyCount);
