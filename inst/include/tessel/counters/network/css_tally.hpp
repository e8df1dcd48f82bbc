#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../counting/counter.hpp"
#include "../../counting/tie.hpp"
#include "css_categories.hpp"
#include "css_frame.hpp"
#include "net_counter_data.hpp"

namespace tessel {
namespace counters {
namespace network {

namespace detail {

// A block of an array as rows of bits, and the same block transposed: bit b
// of row a is the tie a -> b of the block (in actor coordinates).
struct BlockBits {
  std::size_t n = 0;
  std::size_t words = 0;  // per row
  std::uint64_t* rows = nullptr;
  std::uint64_t* cols = nullptr;

  bool tie(std::size_t a, std::size_t b) const { return (rows[a * words + b / 64] >> (b % 64)) & 1u; }
  void set(std::size_t a, std::size_t b) {
    rows[a * words + b / 64] |= std::uint64_t(1) << (b % 64);
    cols[b * words + a / 64] |= std::uint64_t(1) << (a % 64);
  }
};

// Calls f(b) for the ties a -> b of a block whose rows start at `start`:
// row start + a of the array, columns start to start + n, as actors.
template <typename Array_Type, typename F>
std::size_t each_tie(const Array_Type& array, std::size_t start, std::size_t n, std::size_t a,
                     F&& f) {
  std::size_t read = 0;
  for (const auto& entry : array.rows[start + a]) {
    ++read;
    if (entry.first < start) {
      continue;
    }
    if (entry.first >= start + n) {
      break;
    }
    if (counts_as_tie(entry.second.value)) {
      f(entry.first - start);
    }
  }
  return read;
}

template <typename Array_Type>
std::size_t fill_bits(const Array_Type& array, std::size_t start, BlockBits& bits) {
  std::size_t read = 0;
  for (std::size_t a = 0; a < bits.n; ++a) {
    read += each_tie(array, start, bits.n, a, [&](std::size_t b) { bits.set(a, b); });
  }
  return read;
}

template <typename Array_Type>
std::size_t block_cells(const Array_Type& array, std::size_t start, std::size_t n) {
  std::size_t cells = 0;
  for (std::size_t a = 0; a < n; ++a) {
    cells += array.rows[start + a].size();
  }
  return cells;
}

template <typename Array_Type>
bool sparse_tie(const Array_Type& array, std::size_t x, std::size_t y) {
  const auto* cell = array.rows[x].find_cell(y);
  return cell != nullptr && counts_as_tie(cell->value);
}

// The dyads {a, b}, a < b, that a counter type counts, as a mask over the
// word of row a that holds columns 64 w to 64 w + 63.
struct DyadMask {
  std::size_t type;
  std::size_t perceiver;
  std::size_t n;

  std::uint64_t operator()(std::size_t a, std::size_t w) const {
    const std::size_t low = 64 * w;
    std::uint64_t mask = ~std::uint64_t(0);
    if (a + 1 > low) {  // columns up to a are no dyads of row a
      mask = a + 1 - low >= 64 ? 0 : mask << (a + 1 - low);
    }
    if (n - low < 64) {
      mask &= (std::uint64_t(1) << (n - low)) - 1;
    }
    const bool p_in_word = perceiver >= low && perceiver - low < 64;
    const std::uint64_t p_bit = p_in_word ? std::uint64_t(1) << (perceiver - low) : 0;
    switch (type) {
      case css_only_perceiver:
        return a == perceiver ? mask : mask & p_bit;
      case css_only_alters:
        return a == perceiver ? 0 : mask & ~p_bit;
      default:
        return mask;
    }
  }
};

// The bits set in x, inline: without a popcount instruction in the target,
// the builtin is a library call, which costs more than these few steps.
inline int popcount(std::uint64_t x) {
#if defined(__POPCNT__)
  return __builtin_popcountll(x);
#else
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
#endif
}

// Dyads by state (see DyadStateTable) from the bitmaps of both blocks. The
// dyads of a word are split cell by cell, tie or no tie, skipping empty
// parts; state 0, no tie anywhere, is not counted.
inline void count_dense(const BlockBits& t, const BlockBits& p, const DyadMask& dyads,
                        std::uint64_t* states) {
  for (std::size_t a = 0; a < t.n; ++a) {
    for (std::size_t w = a / 64; w < t.words; ++w) {
      const std::uint64_t mask = dyads(a, w);
      const std::size_t at = a * t.words + w;
      const std::uint64_t x[4] = {t.rows[at] & mask, t.cols[at] & mask, p.rows[at] & mask,
                                  p.cols[at] & mask};
      if ((x[0] | x[1] | x[2] | x[3]) == 0) {
        continue;
      }
      for (int s0 = 0; s0 < 2; ++s0) {
        const std::uint64_t m0 = s0 ? x[0] : mask & ~x[0];
        for (int s1 = 0; s1 < 2 && m0 != 0; ++s1) {
          const std::uint64_t m1 = s1 ? m0 & x[1] : m0 & ~x[1];
          for (int s2 = 0; s2 < 2 && m1 != 0; ++s2) {
            const std::uint64_t m2 = s2 ? m1 & x[2] : m1 & ~x[2];
            if (m2 == 0) {
              continue;
            }
            const int state = 8 * s0 + 4 * s1 + 2 * s2;
            const std::uint64_t with = m2 & x[3];
            if (with != 0) {
              states[state + 1] += popcount(with);
            }
            if (state != 0) {
              states[state] += popcount(m2 & ~x[3]);
            }
          }
        }
      }
    }
  }
}

// The same from the rows of the array: the ties of row a of both blocks,
// merged, each dyad seen from its first tie.
template <typename Array_Type>
std::size_t count_sparse(const Array_Type& array, std::size_t n, std::size_t start,
                         std::size_t type, std::size_t perceiver, std::uint64_t* states) {
  std::size_t read = 0;
  std::vector<std::size_t> t_row;
  std::vector<std::size_t> p_row;
  for (std::size_t a = 0; a < n; ++a) {
    if (array.rows[a].empty() && array.rows[start + a].empty()) {
      continue;  // no dyad is seen from a row without ties
    }
    t_row.clear();
    p_row.clear();
    read += each_tie(array, 0, n, a, [&](std::size_t b) { t_row.push_back(b); });
    read += each_tie(array, start, n, a, [&](std::size_t b) { p_row.push_back(b); });
    std::size_t ti = 0;
    std::size_t pi = 0;
    while (ti < t_row.size() || pi < p_row.size()) {
      const std::size_t b = std::min(ti < t_row.size() ? t_row[ti] : n, pi < p_row.size() ? p_row[pi] : n);
      const bool t_ab = ti < t_row.size() && t_row[ti] == b;
      const bool p_ab = pi < p_row.size() && p_row[pi] == b;
      ti += t_ab;
      pi += p_ab;
      if (b == a || !css_accepts(type, perceiver, a, b)) {
        continue;
      }
      const bool t_ba = sparse_tie(array, b, a);
      const bool p_ba = sparse_tie(array, start + b, start + a);
      read += 2;
      if (b < a && (t_ba || p_ba)) {
        continue;  // seen from row b
      }
      ++states[8 * t_ab + 4 * t_ba + 2 * p_ab + p_ba];
    }
  }
  return read;
}

// Bitmaps pay where they take at most this many words per stored cell of
// the two blocks, and at most 32 MB each.
constexpr std::size_t words_per_cell = 2;
constexpr std::size_t max_words = std::size_t(1) << 22;

}  // namespace detail

// The family tally of one perceiver's counters: every dyad of the true
// block and the perceiver's block that the counter type counts, sorted by
// its state (the four cells t_ab, t_ba, p_ab, p_ba, each a tie or not) and
// turned into the changes of all fifteen kinds through DyadStateTable. The
// blocks are read as bitmaps where they are dense enough (the true block's
// kept in `scratch` for the next perceiver), and row by row otherwise.
template <typename Array_Type>
std::size_t css_tally(const Array_Type& array, const NetCounterData& data, TallyScratch& scratch,
                      double* out) {
  check_css_layout(array, data);
  const std::vector<std::size_t>& p = data.index_params;
  const std::size_t n = p[css_netsize];
  const std::size_t start = p[css_block_start];
  const std::size_t type = p[css_counter_type];
  const std::size_t perceiver = p[css_perceiver];
  check_css_counter_type(type);

  std::uint64_t states[16] = {0};
  std::size_t read = n;
  const std::size_t words = (n + 63) / 64;
  const std::size_t map_words = n * words;
  const std::size_t cells = detail::block_cells(array, 0, n) + detail::block_cells(array, start, n);
  if (n >= 2 && map_words <= detail::max_words && map_words <= detail::words_per_cell * cells) {
    // The true block's maps, then this perceiver's, side by side.
    const std::size_t key = n + 1;
    if (scratch.key != key) {
      scratch.words.assign(4 * map_words, 0);
      scratch.key = key;
      detail::BlockBits t{n, words, scratch.words.data(), scratch.words.data() + map_words};
      read += detail::fill_bits(array, 0, t);
    }
    std::uint64_t* base = scratch.words.data();
    detail::BlockBits t{n, words, base, base + map_words};
    detail::BlockBits seen{n, words, base + 2 * map_words, base + 3 * map_words};
    std::fill(seen.rows, seen.rows + 2 * map_words, 0);
    read += detail::fill_bits(array, start, seen);
    detail::count_dense(t, seen, detail::DyadMask{type, perceiver, n}, states);
    read += map_words / 8;
  } else {
    read += detail::count_sparse(array, n, start, type, perceiver, states);
  }

  const DyadStateTable& table = DyadStateTable::get();
  std::fill(out, out + css_kind_count, 0.0);
  for (int state = 1; state < 16; ++state) {
    if (states[state] == 0) {
      continue;
    }
    const double dyads = static_cast<double>(states[state]);
    for (std::size_t kind = 0; kind < css_kind_count; ++kind) {
      out[kind] += dyads * table.change[state][kind];
    }
  }
  return read;
}

}  // namespace network
}  // namespace counters
}  // namespace tessel
