// Arrays of the tools' large temporary tables that leave new elements
// unset: each is written in full right after it is made, and setting it
// first would cost a pass of its own. Large blocks get huge pages, since
// these tables are mostly read and written out of order.
#pragma once

#include "base/HugePages.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

template <typename T>
struct UnsetAllocator : std::allocator<T> {
  UnsetAllocator() = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    T* block = std::allocator<T>::allocate(n);
    AdviseHugePages(block, sizeof(T) * n);
    return block;
  }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using UnsetArray = std::vector<T, UnsetAllocator<T>>;
