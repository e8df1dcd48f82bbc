#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tessel {
namespace detail {

struct free_block {
  void operator()(void* p) const { std::free(p); }
};
using block_ptr = std::unique_ptr<unsigned char[], free_block>;

inline block_ptr new_bytes(std::size_t n) {
  if (n == 0) {
    return nullptr;
  }
  void* p = std::malloc(n);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return block_ptr(static_cast<unsigned char*>(p));
}

// The two allocations from which an array hands out the blocks of its rows
// and of its columns. A base class, so that they outlive the rows and
// columns, which read their blocks' headers when they go.
struct ArrayPools {
  block_ptr row_pool;
  block_ptr col_pool;
};

// Gives every row or column k with room(k) > 0 a block with that room,
// all slices of one new allocation kept in `pool`. Whatever the lines
// held before goes, before the allocation it may lie in.
template <typename Line, typename Room>
void slice_lines(std::vector<Line>& lines, block_ptr& pool, Room&& room) {
  std::size_t bytes = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::size_t r = room(k);
    bytes += r == 0 ? 0 : Line::block_bytes(r);
  }
  block_ptr fresh = new_bytes(bytes);
  for (Line& line : lines) {
    line = Line();
  }
  pool = std::move(fresh);
  unsigned char* next = pool.get();
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::size_t r = room(k);
    if (r != 0) {
      lines[k].assign_block(next, r);
      next += Line::block_bytes(r);
    }
  }
}

}  // namespace detail
}  // namespace tessel
