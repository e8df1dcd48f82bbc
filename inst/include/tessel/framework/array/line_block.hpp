#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace tessel {

// A row or a column of a BArray keeps its entries in a block: a header
// with 32-bit counts, then the entries. The top bit of the room tells a
// block the line owns from a slice of one the array owns.
inline constexpr std::size_t max_block_room = 0x7fffffffu;
inline constexpr std::uint32_t owned_block_bit = 0x80000000u;

// Bytes of a block with header `Header` and room for n entries of `Entry`.
template <typename Header, typename Entry>
std::size_t block_bytes(std::size_t n) {
  static_assert(sizeof(Header) % alignof(Entry) == 0, "entries follow the header");
  static_assert(std::is_trivially_destructible<Entry>::value,
                "blocks are released without destroying their entries");
  if (n > max_block_room) {
    throw std::bad_alloc();
  }
  return sizeof(Header) + n * sizeof(Entry);
}

}  // namespace tessel
