#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "block_pool.hpp"

namespace tessel {
namespace detail {

// Fills an array of N rows and M columns, which holds no cell yet, from an
// edge list. Every row's and column's block is a slice of the array's row
// or column pool.
template <typename Array>
class EdgeListBuild {
 public:
  using cell_type = typename Array::cell_type;
  using row_map = typename Array::row_map;
  using col_map = typename Array::col_map;
  using slot_type = typename Array::slot_type;
  using col_entry_type = typename Array::col_entry_type;

  explicit EdgeListBuild(Array& array)
      : N(array.N),
        M(array.M),
        rows(array.rows),
        cols(array.cols),
        cell_count(array.cell_count),
        rows_in_use(array.rows_in_use_),
        row_pool(array.row_pool),
        col_pool(array.col_pool),
        new_cell_mark(array.new_cell_mark) {}

  // The most memory that building an N x M array from `edges` edges takes:
  // the rows and columns with a count for each, and for each edge a slot, a
  // column entry and a block header of each kind.
  static double bytes(std::size_t N, std::size_t M, std::size_t edges) {
    return double(N) * double(sizeof(row_map) + sizeof(std::size_t)) +
           double(M) * double(sizeof(col_map) + sizeof(std::size_t)) +
           double(edges) * double(sizeof(slot_type) + sizeof(row_block) +
                                  sizeof(col_entry_type) + sizeof(col_block));
  }

  // Gives the array its rows and columns and fills them from the edges.
  // The edge lists are of equal length.
  template <typename Indices>
  void run(const Indices& source, const Indices& target, bool add) {
    ask_for_memory(source.size());
    rows = std::vector<row_map>(N);
    cols = std::vector<col_map>(M);
    build(source, target, add);
  }

 private:
  using Cell_Type = decltype(cell_type::value);
  using row_block = typename row_map::Block;
  using col_block = typename col_map::Block;

  const std::size_t N;
  const std::size_t M;
  std::vector<row_map>& rows;
  std::vector<col_map>& cols;
  std::size_t& cell_count;
  std::size_t& rows_in_use;
  block_ptr& row_pool;
  block_ptr& col_pool;
  const bool new_cell_mark;

  // Asks for the memory of the whole build from an edge list at once, and
  // gives it back: a build too large for memory then fails here, as an
  // allocation failure, rather than later, when the system runs out of
  // the pages it promised to the parts of the build one by one.
  void ask_for_memory(std::size_t edges) const {
    if (N > rows.max_size() || M > cols.max_size()) {
      return;  // the rows or columns fail with their length error
    }
    const double need = bytes(N, M, edges);
    if (!(need < double(std::size_t(-1) / 2))) {
      throw std::bad_alloc();
    }
    void* p = std::malloc(static_cast<std::size_t>(need));
    if (p == nullptr) {
      throw std::bad_alloc();
    }
    std::free(p);
  }

  template <typename Indices>
  static std::size_t index_at(const Indices& v, std::size_t e) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(v[e]));
  }

  // The first edge, among the first `limit`, that repeats an earlier one;
  // `limit` if none does.
  template <typename Indices>
  static std::size_t first_repeat(const Indices& source, const Indices& target,
                                  std::size_t limit) {
    std::vector<std::size_t> order(limit);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return source[a] != source[b] ? source[a] < source[b] : target[a] < target[b];
    });
    std::size_t first = limit;
    for (std::size_t k = 1; k < order.size(); ++k) {
      const std::size_t a = order[k - 1];
      const std::size_t b = order[k];
      if (source[a] == source[b] && target[a] == target[b]) {
        first = std::min(first, b);
      }
    }
    return first;
  }

  // Fills the rows from the edges, once they are known to lie inside the
  // array (and, without `add`, to name each pair once). Each row gets a
  // block with a slot per edge; the edges' columns are scattered by row
  // into the last third of the blocks' slots (a column takes a third of a
  // slot's bytes), sorted there, and folded into slots from the front, each
  // run of one column one cell valued by its length. Each row's cells then
  // go into their columns, whose room was counted with the rows.
  template <typename Indices>
  void build(const Indices& source, const Indices& target, bool add) {
    static_assert(sizeof(slot_type) == 3 * sizeof(std::size_t), "a column is a third of a slot");
    const std::size_t edges = source.size();
    // Edges per row, then the byte offset of row i's next column; edges per
    // column, then the byte offset of column j's block, made when the
    // column takes its first cell, so that it is written while in cache.
    std::vector<std::size_t> at(N, 0);
    std::vector<std::size_t> col_at(M + 1, 0);
    std::size_t outside = edges;
    for (std::size_t e = 0; e < edges; ++e) {
      const std::size_t i = index_at(source, e);
      const std::size_t j = index_at(target, e);
      if (i >= N || j >= M) {
        outside = e;
        break;
      }
      ++at[i];
      ++col_at[j + 1];
    }
    if (!add && first_repeat(source, target, outside) < outside) {
      throw std::logic_error("The value already exists. Use 'add = true'.");
    }
    if (outside < edges) {
      throw std::range_error(
          "Either source or target point to an element outside of the range by (N,M).");
    }
    for (std::size_t j = 1; j <= M; ++j) {
      const std::size_t room = col_at[j];
      col_at[j] = col_at[j - 1] + (room == 0 ? 0 : col_map::block_bytes(room));
    }
    col_pool = detail::new_bytes(col_at[M]);
    unsigned char* col_pool_at = col_pool.get();
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < N; ++i) {
      const std::size_t room = at[i];
      at[i] = bytes + sizeof(row_block) + 2 * sizeof(std::size_t) * room;
      bytes += room == 0 ? 0 : row_map::block_bytes(room);
    }
    row_pool = detail::new_bytes(bytes);
    unsigned char* pool = row_pool.get();
    for (std::size_t e = 0; e < edges; ++e) {
      std::size_t& next = at[index_at(source, e)];
      *reinterpret_cast<std::size_t*>(pool + next) = index_at(target, e);
      next += sizeof(std::size_t);
    }
    std::size_t offset = 0;
    for (std::size_t i = 0; i < N; ++i) {
      const std::size_t start = offset;
      const std::size_t size = fold_row(i, offset, at[i]);
      if (size == 0) {
        continue;
      }
      slot_type* slots = slots_at(start);
      for (std::size_t k = 0; k < size; ++k) {
        const std::size_t j = slots[k].first;
        if (cols[j].capacity() == 0) {
          const std::size_t room = (col_at[j + 1] - col_at[j] - sizeof(col_block)) /
                                   sizeof(col_entry_type);
          cols[j].assign_block(col_pool_at + col_at[j], room);
        }
        cols[j].append(i, &slots[k].second);
      }
      cell_count += size;
      rows_in_use = i + 1;
    }
  }

  // The slots of the row block at byte `offset` of the row pool.
  slot_type* slots_at(std::size_t offset) const {
    return reinterpret_cast<slot_type*>(row_pool.get() + offset + sizeof(row_block));
  }

  // Folds the columns that the scatter left in row i's block, which starts
  // at byte `offset` of the row pool and ends at `end`, into the row's
  // slots, and gives the row its block; the number of cells. A row without
  // edges has `end` right after a header's room, and keeps no block. Moves
  // `offset` to the end of the row's block.
  std::size_t fold_row(std::size_t i, std::size_t& offset, std::size_t end) {
    unsigned char* pool = row_pool.get();
    const std::size_t first = offset + sizeof(row_block);
    if (end == first) {
      return 0;
    }
    const std::size_t room = (end - first) / sizeof(slot_type);
    slot_type* slots = slots_at(offset);
    auto* keys = reinterpret_cast<std::size_t*>(pool + first) + 2 * room;
    const std::size_t size = fold_columns(keys, room, slots);
    rows[i].assign_block(pool + offset, room, size);
    offset = end;
    return size;
  }

  // Sorts the n columns at `keys` and writes one slot per distinct column
  // from `slots` on, valued by the column's number of occurrences; the
  // number of slots. The keys are the last third of the n slots' bytes, so
  // that slot k, written once key k and all before it are read, ends before
  // the next key to read.
  std::size_t fold_columns(std::size_t* keys, std::size_t n, slot_type* slots) const {
    if (n <= 16) {
      for (std::size_t k = 1; k < n; ++k) {
        const std::size_t x = keys[k];
        std::size_t h = k;
        for (; h > 0 && x < keys[h - 1]; --h) {
          keys[h] = keys[h - 1];
        }
        keys[h] = x;
      }
    } else {
      std::sort(keys, keys + n);
    }
    std::size_t size = 0;
    std::size_t k = 0;
    while (k < n) {
      const std::size_t j = keys[k];
      std::size_t run = 1;
      while (k + run < n && keys[k + run] == j) {
        ++run;
      }
      k += run;
      new (slots + size++) slot_type{j, cell_type{Cell_Type(run), new_cell_mark, true}};
    }
    return size;
  }
};

}  // namespace detail
}  // namespace tessel
