// Table indices. The effects count in int, because their arithmetic mixes indices with
// coordinates, angles and differences that may go below zero, and index tables by size_t;
// index() is the one conversion between the two, for counts that are never negative.
#pragma once
#include <cassert>
#include <cstddef>

namespace gfx {

constexpr std::size_t index(int i) {
  assert(i >= 0);
  return static_cast<std::size_t>(i);
}

}  // namespace gfx
