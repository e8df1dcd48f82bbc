#pragma once

#include <tessel/tessel.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Each perceiver's own column of a study's handle: for picture b (from 1)
// of n actors, whose perceiver is actor b - 1 of the handle, which rows of
// block b hold column b - 1, that is who the perceiver says names them.
// The locally aggregated consensus rules read them; found in a handle's
// rows, they take one look-up in each row of every picture, scattered over
// all its cells. One byte a row, so that the threads of a build, which
// share out the rows, write apart.
struct OwnColumns {
  std::size_t netsize = 0, pictures = 0;
  std::vector<std::uint8_t> ties;  // picture b's row i at (b - 1) * netsize + i

  void resize(std::size_t n, std::size_t k) {
    netsize = n;
    pictures = k;
    ties.assign(n * k, 0);
  }
  bool fits(std::size_t n, std::size_t k) const {
    return n > 0 && netsize == n && pictures == k && ties.size() == n * k;
  }
  std::uint8_t* of(std::size_t b) { return ties.data() + (b - 1) * netsize; }
  const std::uint8_t* of(std::size_t b) const { return ties.data() + (b - 1) * netsize; }
};

// Whether `row` holds column j of the block whose columns start at `first`
// and number n: looked for from where j would sit were the row's columns
// spread evenly over the block, then step by step, so that the rows of a
// block are read at independent places a few cells apart.
inline std::size_t guess_of(std::size_t size, std::size_t j, std::size_t first, std::size_t n) {
  return j < first || size == 0 ? 0 : std::min(size - 1, (j - first) * size / n);
}

template <typename Row>
bool holds_column(const Row& row, std::size_t j, std::size_t first, std::size_t n) {
  const std::size_t size = row.size();
  if (size == 0) return false;
  const std::uint32_t* column = row.columns();
  std::size_t at = guess_of(size, j, first, n);
  if (column[at] < j) {
    while (++at < size && column[at] < j) {}
    return at < size && column[at] == j;
  }
  while (at > 0 && column[at - 1] >= j) --at;
  return column[at] == j;
}

// Asks for the cache line where holds_column() will first look in `row`.
template <typename Row>
void prefetch_column(const Row& row, std::size_t j, std::size_t first, std::size_t n) {
  if (row.size() > 0) __builtin_prefetch(row.columns() + guess_of(row.size(), j, first, n));
}

// Whether looking up the own columns of k pictures of n actors pays on
// threads.
inline bool own_columns_threaded(std::size_t n, std::size_t k) {
  return n * k >= (std::size_t(1) << 15);
}

// The own columns of the k pictures of n actors in `rows`, block b from row
// b * n, found by a look-up in each of their rows, the pictures shared out
// among `threads` threads.
template <typename Rows>
void find_own_columns(const Rows& rows, std::size_t n, std::size_t k, std::size_t threads,
                      OwnColumns& own) {
  own.resize(n, k);
  tessel::detail::run_team(threads, [&](tessel::detail::Team& t) {
    const std::size_t end = tessel::detail::share_start(k, t.parts, t.t + 1);
    for (std::size_t b = tessel::detail::share_start(k, t.parts, t.t) + 1; b <= end; ++b) {
      const std::size_t first = b * n, j = first + b - 1;
      std::uint8_t* out = own.of(b);
      constexpr std::size_t ahead = 32;
      for (std::size_t i = 0; i < n; ++i) {
        if (i + ahead < n) prefetch_column(rows.row(first + i + ahead), j, first, n);
        out[i] = holds_column(rows.row(first + i), j, first, n);
      }
    }
  });
}
