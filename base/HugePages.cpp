#include "base/HugePages.h"

#include <cstdint>

#include <sys/mman.h>

void AdviseHugePages(void* block, size_t size) {
  if (!block || size < HUGE_PAGE_MIN_BYTES) return;
  constexpr uintptr_t HUGE_PAGE = uintptr_t{2} << 20;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t begin = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const uintptr_t end = (start + size) & ~(HUGE_PAGE - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
