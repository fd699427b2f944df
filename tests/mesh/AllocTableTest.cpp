#include "mesh/AllocTable.h"

#include "app/shell/HeadlessShell.h"

#include <gtest/gtest.h>

#include "base/HugePages.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
class AllocTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHeadless();
    Headless().echo = false;
    saved_ = gAllocTable;
    std::memset(&gAllocTable, 0, sizeof gAllocTable);
  }
  void TearDown() override {
    for (int i = 0; i < gAllocTable.highWater; ++i) TableFree(gAllocTable.blocks[i]);
    gAllocTable = saved_;
    SetAllocationFailureAfter(-1);
  }
  AllocTable saved_;
};

bool AllZero(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

TEST_F(AllocTableTest, SizeZeroGivesNothingAndNoMessage) {
  EXPECT_EQ(TableAlloc(0), nullptr);
  EXPECT_EQ(gAllocTable.highWater, 0);
  EXPECT_TRUE(Headless().messageBoxes.empty());
}

TEST_F(AllocTableTest, BlocksAreZeroFilled) {
  void* p = TableAlloc(4096);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(AllZero(p, 4096));
}

TEST_F(AllocTableTest, FreedEntryIsReusedBeforeHighWaterGrows) {
  void* a = TableAlloc(16);
  void* b = TableAlloc(16);
  ASSERT_TRUE(a && b);
  TableFree(a);
  void* c = TableAlloc(32);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(gAllocTable.highWater, 2);
  EXPECT_EQ(gAllocTable.blocks[0], c);
}

TEST_F(AllocTableTest, TableFullCountsEntriesEverUsedNotLiveOnes) {
  std::vector<void*> blocks;
  for (int i = 0; i < ALLOC_TABLE_ENTRIES; ++i) blocks.push_back(TableAlloc(8));
  TableFree(blocks[10]);
  EXPECT_EQ(TableAlloc(8), nullptr);
  ASSERT_EQ(Headless().messageBoxes.size(), 1u);
  EXPECT_EQ(Headless().messageBoxes[0], "[Error] Malloc Table Full");
}

TEST_F(AllocTableTest, ReallocKeepsBytesAndZeroesTheRest) {
  auto* p = static_cast<unsigned char*>(TableAlloc(8));
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(i + 1);
  auto* q = static_cast<unsigned char*>(TableRealloc(p, 64));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(q[i], i + 1);
  EXPECT_TRUE(AllZero(q + 8, 56));
  auto* r = static_cast<unsigned char*>(TableRealloc(q, 4));
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i], i + 1);
  EXPECT_EQ(gAllocTable.sizes[0], 4u);
}

TEST_F(AllocTableTest, ReallocOfForeignBlockChangesNothing) {
  void* scratch = AllocScratch(16);
  EXPECT_EQ(TableRealloc(scratch, 32), nullptr);
  EXPECT_EQ(gAllocTable.highWater, 0);
  TableFree(scratch);  // ignored: not in the table
  FreeScratch(scratch);
}

TEST_F(AllocTableTest, ReallocToZeroFreesTheEntry) {
  void* p = TableAlloc(16);
  EXPECT_EQ(TableRealloc(p, 0), nullptr);
  EXPECT_EQ(gAllocTable.blocks[0], nullptr);
}

TEST_F(AllocTableTest, FailedReallocLeavesTheOldBlock) {
  auto* p = static_cast<unsigned char*>(TableAlloc(8));
  p[0] = 42;
  SetAllocationFailureAfter(0);
  EXPECT_EQ(TableRealloc(p, 1 << 20), nullptr);
  SetAllocationFailureAfter(-1);
  EXPECT_EQ(gAllocTable.blocks[0], p);
  EXPECT_EQ(gAllocTable.sizes[0], 8u);
  EXPECT_EQ(p[0], 42);
}

TEST_F(AllocTableTest, ScratchFailureReportsOutOfMemory) {
  SetAllocationFailureAfter(0);
  EXPECT_EQ(AllocScratch(16), nullptr);
  ASSERT_EQ(Headless().messageBoxes.size(), 1u);
  EXPECT_EQ(Headless().messageBoxes[0], "[Error] Out of memory");
  EXPECT_EQ(Headless().messageIcons[0], ICON_STOP);
}
}  // namespace

namespace {
// The VmFlags of the mapping holding `address` in /proc/self/smaps, or ""
// when it is not found.
std::string MappingFlags(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> begin >> dash >> end && dash == '-' && line.find(' ') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      inside = begin <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return "";
}

struct AdviceCase {
  size_t size;
  bool advised;
};

class HugePageAdviceTest : public AllocTableTest, public ::testing::WithParamInterface<AdviceCase> {};

TEST_P(HugePageAdviceTest, OnlyLargeBlocksAskForHugePages) {
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no transparent huge pages";
  const AdviceCase c = GetParam();
  auto* block = static_cast<unsigned char*>(TableAlloc(c.size));
  ASSERT_NE(block, nullptr);
  // A byte in the middle lies in a whole 2 MB page of a large block.
  const std::string flags = MappingFlags(block + c.size / 2);
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(flags.find(" hg") != std::string::npos, c.advised) << flags;
}

INSTANTIATE_TEST_SUITE_P(Sizes, HugePageAdviceTest,
                         ::testing::Values(AdviceCase{HUGE_PAGE_MIN_BYTES * 4, true},
                                           AdviceCase{HUGE_PAGE_MIN_BYTES, true}, AdviceCase{65536, false}),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.size); });
}  // namespace
