// Items sorted into a few groups by a key, each group in index order, so
// that a step whose items meet only items of their own group can walk the
// groups on several threads and still see every item after the earlier
// ones it may depend on. The counting and the placing run in slices.
#pragma once

#include "base/ThreadPool.h"
#include "mesh/AllocTable.h"

#include <cstdint>

constexpr int KEY_GROUPS_MAX = 256;
constexpr int KEY_GROUPS_MAX_SLICES = 64;

struct KeyGroups {
  int32_t* order;  // the items of group 0, then of group 1, ...; a scratch block
  int64_t starts[KEY_GROUPS_MAX + 1];  // group g is order[starts[g]] .. order[starts[g + 1] - 1]
  int groups;
};

// The size of the slices a loop over `count` items is cut into with
// `threads` threads: one slice with a single thread, a few per thread
// (KEY_GROUPS_MAX_SLICES at most) otherwise.
int64_t SliceGrain(int64_t count, int threads);

// Fills `out` with the items 0..count-1 whose groupOf(i) is not negative
// (it is below `groups`, at most KEY_GROUPS_MAX). False when memory ran out.
// groupOf is called twice per item, from several threads.
template <typename GroupOf>
bool GroupByKey(int64_t count, int groups, GroupOf groupOf, KeyGroups* out) {
  out->groups = groups;
  const int64_t grain = SliceGrain(count, ThreadCount());
  const int64_t slices = PieceCount(count, grain);
  // counts[s * groups + g]: items of group g in slice s, then where they go.
  auto* counts = static_cast<int64_t*>(AllocScratch(sizeof(int64_t) * static_cast<size_t>(slices * groups)));
  out->order = counts ? static_cast<int32_t*>(AllocScratch(sizeof(int32_t) * static_cast<size_t>(count))) : nullptr;
  if (!out->order) {
    FreeScratch(counts);
    return false;
  }
  ParallelFor(count, grain, [&](int64_t slice, int64_t begin, int64_t end) {
    int64_t* mine = counts + slice * groups;
    for (int64_t i = begin; i < end; ++i) {
      const int g = groupOf(i);
      if (g >= 0) ++mine[g];
    }
  });
  int64_t at = 0;
  for (int g = 0; g < groups; ++g) {
    out->starts[g] = at;
    for (int64_t s = 0; s < slices; ++s) {
      const int64_t n = counts[s * groups + g];
      counts[s * groups + g] = at;
      at += n;
    }
  }
  out->starts[groups] = at;
  ParallelFor(count, grain, [&](int64_t slice, int64_t begin, int64_t end) {
    int64_t* next = counts + slice * groups;
    for (int64_t i = begin; i < end; ++i) {
      const int g = groupOf(i);
      if (g >= 0) out->order[next[g]++] = static_cast<int32_t>(i);
    }
  });
  FreeScratch(counts);
  return true;
}
