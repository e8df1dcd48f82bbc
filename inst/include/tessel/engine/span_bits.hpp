#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace tessel {
namespace detail {

// A bitmap of up to 4096 consecutive columns, all zeros between uses.
using SpanBits = std::array<std::uint64_t, 64>;

// The index of the lowest set bit of a word that is not zero.
inline unsigned lowest_bit(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
  return static_cast<unsigned>(__builtin_ctzll(word));
#else
  unsigned bit = 0;
  while ((word & 1u) == 0) {
    word >>= 1;
    ++bit;
  }
  return bit;
#endif
}

// Calls emit(key) for the keys[0..n) in increasing order, by way of a
// bitmap of their span, where they lie within 4096 of each other and are
// all distinct, as a row's columns within one network are: no comparisons.
// False, having emitted nothing, for other keys. Every key is read before
// the first is emitted, so emit may write over `keys`. `span` is all zeros
// before and after.
template <typename Key, typename Emit>
bool each_distinct_in_order(const Key* keys, std::size_t n, SpanBits& span, Emit&& emit) {
  if (n == 0) return true;
  const auto bounds = std::minmax_element(keys, keys + n);
  const std::size_t lo = *bounds.first;
  const std::size_t words = (std::size_t(*bounds.second) - lo) / 64 + 1;
  if (words > span.size()) return false;
  std::uint64_t* bits = span.data();
  std::uint64_t repeats = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t b = std::size_t(keys[k]) - lo;
    const std::uint64_t bit = std::uint64_t(1) << (b % 64);
    repeats |= bits[b / 64] & bit;
    bits[b / 64] |= bit;
  }
  if (repeats != 0) {
    std::fill(bits, bits + words, std::uint64_t(0));
    return false;
  }
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t word = bits[w];
    bits[w] = 0;
    for (std::uint64_t x = word; x != 0; x &= x - 1) {
      emit(static_cast<Key>(lo + 64 * w + lowest_bit(x)));
    }
  }
  return true;
}

}  // namespace detail
}  // namespace tessel
