#include "formats/export/FaceBuckets.h"

FaceBuckets BucketFaces(const std::vector<uint32_t>& keys, uint32_t keyCount) {
  FaceBuckets buckets;
  buckets.start.assign(static_cast<size_t>(keyCount) + 1, 0);
  for (uint32_t key : keys)
    if (key < keyCount) ++buckets.start[key + 1];
  for (uint32_t k = 0; k < keyCount; ++k) buckets.start[k + 1] += buckets.start[k];
  buckets.faces.resize(buckets.start[keyCount]);
  std::vector<uint32_t> next(buckets.start.begin(), buckets.start.end() - 1);
  for (uint32_t f = 0; f < keys.size(); ++f)
    if (keys[f] < keyCount) buckets.faces[next[keys[f]]++] = f;
  return buckets;
}
