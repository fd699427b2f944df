// Transparent huge pages for the large arrays: a fresh array is filled
// page by page on first touch, and with 2 MB pages instead of 4 KB ones a
// million-triangle load takes 512 times fewer page faults (a quarter to a
// third of a binary load's time on a 1M-triangle mesh). The kernel grants
// them only to memory advised so when it is set to "madvise", Debian's
// default.
#pragma once

#include <cstddef>

// Arrays of at least this size are advised; the arrays of a 1M-triangle
// mesh (8-24 MB) gain, smaller ones would round up to 2 MB for nothing.
constexpr size_t HUGE_PAGE_MIN_BYTES = size_t{4} << 20;

// Advises the whole 2 MB pages inside [block, block + size) when size is at
// least HUGE_PAGE_MIN_BYTES; a hint only, so nothing is reported.
void AdviseHugePages(void* block, size_t size);
