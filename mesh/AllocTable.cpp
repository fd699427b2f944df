#include "mesh/AllocTable.h"

#include "base/Feedback.h"
#include "base/HugePages.h"

#include <cstdlib>
#include <cstring>

AllocTable gAllocTable;

namespace {
int gFailureAfter = -1;

void* ObtainZeroed(size_t size) {
  if (gFailureAfter == 0) return nullptr;
  void* block = std::calloc(1, size);
  AdviseHugePages(block, size);
  if (block && gFailureAfter > 0) --gFailureAfter;
  return block;
}

int FindEntry(const void* block) {
  for (int i = 0; i < gAllocTable.highWater; ++i)
    if (gAllocTable.blocks[i] == block) return i;
  return -1;
}
}  // namespace

void SetAllocationFailureAfter(int allowed) { gFailureAfter = allowed < 0 ? -1 : allowed; }

void* TableAlloc(size_t size) {
  if (size == 0) return nullptr;
  if (gAllocTable.highWater >= ALLOC_TABLE_ENTRIES) {
    ShowMessageBox(OWNER_NONE, "Malloc Table Full", "Error", ICON_NONE);
    return nullptr;
  }
  int entry = FindEntry(nullptr);
  if (entry < 0) entry = gAllocTable.highWater++;
  void* block = ObtainZeroed(size);
  if (!block) return nullptr;
  gAllocTable.blocks[entry] = block;
  gAllocTable.sizes[entry] = size;
  return block;
}

void* TableRealloc(void* block, size_t size) {
  if (!block) return TableAlloc(size);
  const int entry = FindEntry(block);
  if (entry < 0) return nullptr;
  if (size == 0) {
    TableFree(block);
    return nullptr;
  }
  // realloc can move large blocks by remapping pages instead of copying.
  // A grown block is not advised again: the readers that grow their arrays
  // in steps (OBJ, DXF) were slower with it than with fresh pages.
  if (gFailureAfter == 0) return nullptr;
  void* fresh = std::realloc(block, size);
  if (!fresh) return nullptr;
  if (gFailureAfter > 0) --gFailureAfter;
  const size_t old = gAllocTable.sizes[entry];
  if (size > old) std::memset(static_cast<char*>(fresh) + old, 0, size - old);
  gAllocTable.blocks[entry] = fresh;
  gAllocTable.sizes[entry] = size;
  return fresh;
}

void TableFree(void* block) {
  if (!block) return;
  const int entry = FindEntry(block);
  if (entry < 0) return;
  std::free(block);
  gAllocTable.blocks[entry] = nullptr;
  gAllocTable.sizes[entry] = 0;
}

size_t TableBlockSize(const void* block) {
  if (!block) return 0;
  const int entry = FindEntry(block);
  return entry < 0 ? 0 : gAllocTable.sizes[entry];
}

int ReportOutOfMemory() {
  ShowMessageBox(OWNER_NONE, "Out of memory", nullptr, ICON_STOP);
  return 0;
}

void* AllocScratch(size_t size) {
  void* block = ObtainZeroed(size ? size : 1);
  if (!block) ReportOutOfMemory();
  return block;
}

void FreeScratch(void* block) { std::free(block); }
