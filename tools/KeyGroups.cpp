#include "tools/KeyGroups.h"

#include <algorithm>

int64_t SliceGrain(int64_t count, int threads) {
  if (threads <= 1) return std::max<int64_t>(count, 1);
  // Small slices cost more in handing out than they save.
  constexpr int64_t SMALLEST = 4096;
  const int64_t slices = std::min(4 * threads, KEY_GROUPS_MAX_SLICES);
  return std::max((count + slices - 1) / slices, SMALLEST);
}
