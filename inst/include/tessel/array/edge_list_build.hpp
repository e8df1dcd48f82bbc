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
#include "span_bits.hpp"
#include "workers.hpp"

namespace tessel {
namespace detail {

// Fills an array of N rows and M columns, which holds no cell yet, from an
// edge list: on one thread (build), or, for a large list whose edges come
// in runs of nearby rows, as the networks of a composite graph do, on
// several (build_in_parts). The array is the same either way. Every row's
// and column's block is a slice of the array's row or column pool.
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

  // Gives the array its rows and columns and fills them from the edges, on
  // up to `threads` threads where they are to be added up and there are
  // enough of them. The edge lists are of equal length.
  template <typename Indices>
  void run(const Indices& source, const Indices& target, bool add, std::size_t threads) {
    ask_for_memory(source.size());
    rows = std::vector<row_map>(N);
    cols = std::vector<col_map>(M);
    const std::size_t parts = build_parts(source.size(), threads);
    if (!(add && parts > 1 && build_in_parts(source, target, parts))) {
      build(source, target, add);
    }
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
    SpanBits span{};
    std::size_t offset = 0;
    for (std::size_t i = 0; i < N; ++i) {
      const std::size_t start = offset;
      const std::size_t size = fold_row(i, offset, at[i], span);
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

  // Edges below which a thread of its own does not pay for its start.
  static constexpr std::size_t min_part_edges = std::size_t(1) << 14;

  // Parts to build `edges` edges in on up to `threads` threads.
  static std::size_t build_parts(std::size_t edges, std::size_t threads) {
    return std::max<std::size_t>(
        1, std::min({threads, edges / min_part_edges, detail::max_workers}));
  }

  // A run of the edge list and the rows its edges lie in, [lo, hi); `next`
  // holds a number for each of those rows: its edges in the run, then the
  // byte offset in the row pool where the run's next column of the row goes.
  struct EdgeRun {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t lo = 0;
    std::size_t hi = 0;
    bool inside = true;
    std::size_t* next = nullptr;
  };

  // A run of rows, [first, last), whose row block starts at byte `offset`
  // of the row pool, and the columns its cells lie in, [lo, hi); `next`
  // holds a number for each of those columns: the run's cells in the
  // column, then the byte offset in the column pool of the run's next entry.
  struct RowRun {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t offset = 0;
    std::size_t cells = 0;
    std::size_t in_use = 0;
    std::size_t lo = 0;
    std::size_t hi = 0;
    std::size_t* next = nullptr;
  };

  // Builds the array as build() does, on up to `parts` threads, for edges
  // that are known to name each pair once or that are to be added up. The
  // edge list is cut into runs of equal length; each run counts and
  // scatters its edges into the rows, by counts over the rows it touches
  // alone, which pays when the runs have few rows in common. Then each of
  // as many runs of rows with as many edges folds its rows, and puts its
  // cells into the columns by counts over the columns it touches, or one
  // run of all rows does where the runs' columns overlap much. Gives false,
  // having changed nothing, where the runs' rows overlap much or an edge
  // lies outside the array: build() then takes over.
  template <typename Indices>
  bool build_in_parts(const Indices& source, const Indices& target, std::size_t parts) {
    const std::size_t edges = source.size();
    std::vector<EdgeRun> runs(parts);
    std::vector<RowRun> row_runs(parts);
    std::size_t col_parts = 0;
    detail::block_ptr counts;
    // Row i's edges, then the byte offset of its first column, then the end
    // of its block, as in build(). Column j's cells, then the byte offset of
    // its block; the byte offset of column j's next entry.
    std::vector<std::size_t> at;
    std::vector<std::size_t> col_at;
    std::vector<std::size_t> col_next;
    return detail::run_team(parts, [&](detail::Team& team) {
      EdgeRun& run = runs[team.t];
      RowRun& rows_run = row_runs[team.t];
      find_rows(run, source, target, detail::share_start(edges, team.parts, team.t),
                detail::share_start(edges, team.parts, team.t + 1));
      if (!team.serial([&] { return make_row_counts(runs, team.parts, counts); })) {
        return;
      }
      std::fill(run.next, run.next + (run.hi - run.lo), std::size_t(0));
      for (std::size_t e = run.first; e < run.last; ++e) {
        ++run.next[index_at(source, e) - run.lo];
      }
      if (!team.serial([&] { return lay_out_rows(runs, row_runs, team.parts, edges, at); })) {
        return;
      }
      unsigned char* pool = row_pool.get();
      for (std::size_t e = run.first; e < run.last; ++e) {
        std::size_t& next = run.next[index_at(source, e) - run.lo];
        *reinterpret_cast<std::size_t*>(pool + next) = index_at(target, e);
        next += sizeof(std::size_t);
      }
      team.sync();
      fold_rows(rows_run, at);
      const bool counted = team.serial(
          [&] { return make_column_counts(row_runs, team.parts, col_parts, counts); });
      if (!counted) {
        return;
      }
      if (team.t < col_parts) {
        const RowRun& cells_run = row_runs[team.t];
        std::fill(cells_run.next, cells_run.next + (cells_run.hi - cells_run.lo), std::size_t(0));
        for_each_new_cell(cells_run, at, [&](std::size_t, slot_type& slot) {
          ++cells_run.next[slot.first - cells_run.lo];
        });
      }
      if (!team.serial([&] { return lay_out_columns(row_runs, col_parts, col_at, col_next); })) {
        return;
      }
      if (team.t < col_parts) {
        fill_columns(row_runs[team.t], at, col_at);
      }
    });
  }

  // The rows of edges [first, last) of the list, or the run's mark that one
  // of them lies outside the array.
  template <typename Indices>
  void find_rows(EdgeRun& run, const Indices& source, const Indices& target, std::size_t first,
                 std::size_t last) const {
    run.first = first;
    run.last = last;
    std::size_t lo = N;
    std::size_t hi = 0;
    for (std::size_t e = first; e < last; ++e) {
      const std::size_t i = index_at(source, e);
      if (i >= N || index_at(target, e) >= M) {
        run.inside = false;
        return;
      }
      lo = std::min(lo, i);
      hi = std::max(hi, i + 1);
    }
    run.lo = std::min(lo, hi);
    run.hi = hi;
  }

  // Room for the counts of the edge runs, each over its rows; false where
  // an edge lies outside or the runs' rows overlap much.
  bool make_row_counts(std::vector<EdgeRun>& runs, std::size_t parts,
                       detail::block_ptr& counts) const {
    std::size_t touched = 0;
    for (std::size_t t = 0; t < parts; ++t) {
      if (!runs[t].inside) {
        return false;
      }
      touched += runs[t].hi - runs[t].lo;
    }
    if (touched > 2 * N) {
      return false;
    }
    give_counts(runs, parts, touched, counts);
    return true;
  }

  // Gives each of the first `parts` runs its slice of one block of
  // `touched` numbers, one for each of the run's lines [lo, hi).
  template <typename Run>
  static void give_counts(std::vector<Run>& runs, std::size_t parts, std::size_t touched,
                          detail::block_ptr& counts) {
    counts = detail::new_bytes(touched * sizeof(std::size_t));
    std::size_t* next = reinterpret_cast<std::size_t*>(counts.get());
    for (std::size_t t = 0; t < parts; ++t) {
      runs[t].next = next;
      next += runs[t].hi - runs[t].lo;
    }
  }

  // Adds the runs' counts of line k to total[k].
  template <typename Run>
  static void add_counts(const std::vector<Run>& runs, std::size_t parts, std::size_t* total) {
    for (std::size_t t = 0; t < parts; ++t) {
      const Run& run = runs[t];
      for (std::size_t k = run.lo; k < run.hi; ++k) {
        total[k] += run.next[k - run.lo];
      }
    }
  }

  // Turns the runs' counts of line k into byte offsets, run after run from
  // next[k] on, each number `bytes` long, and moves next[k] past them.
  template <typename Run>
  static void counts_to_offsets(const std::vector<Run>& runs, std::size_t parts,
                                std::size_t* next, std::size_t bytes) {
    for (std::size_t t = 0; t < parts; ++t) {
      const Run& run = runs[t];
      for (std::size_t k = run.lo; k < run.hi; ++k) {
        const std::size_t count = run.next[k - run.lo];
        run.next[k - run.lo] = next[k];
        next[k] += count * bytes;
      }
    }
  }

  // Lays out the row blocks from the edge runs' counts, cuts the rows into
  // runs with as many edges each, turns the edge runs' counts into offsets
  // and allocates the row pool.
  bool lay_out_rows(std::vector<EdgeRun>& runs, std::vector<RowRun>& row_runs,
                    std::size_t parts, std::size_t edges, std::vector<std::size_t>& at) {
    at.assign(N, 0);
    add_counts(runs, parts, at.data());
    std::size_t bytes = 0;
    std::size_t seen = 0;
    std::size_t t = 1;
    std::size_t goal = detail::share_start(edges, parts, t);
    for (std::size_t i = 0; i < N; ++i) {
      for (; t < parts && seen >= goal; goal = detail::share_start(edges, parts, ++t)) {
        row_runs[t - 1].last = row_runs[t].first = i;
        row_runs[t].offset = bytes;
      }
      const std::size_t room = at[i];
      at[i] = bytes + sizeof(row_block) + 2 * sizeof(std::size_t) * room;
      bytes += room == 0 ? 0 : row_map::block_bytes(room);
      seen += room;
    }
    for (; t < parts; ++t) {
      row_runs[t - 1].last = row_runs[t].first = N;
      row_runs[t].offset = bytes;
    }
    row_runs[parts - 1].last = N;
    counts_to_offsets(runs, parts, at.data(), sizeof(std::size_t));
    row_pool = detail::new_bytes(bytes);
    return true;
  }

  // Folds the rows of a run and notes its cells and the columns they lie in.
  void fold_rows(RowRun& run, const std::vector<std::size_t>& at) {
    SpanBits span{};
    std::size_t offset = run.offset;
    std::size_t lo = M;
    std::size_t hi = 0;
    std::size_t cells = 0;
    std::size_t in_use = 0;
    for (std::size_t i = run.first; i < run.last; ++i) {
      const std::size_t start = offset;
      const std::size_t size = fold_row(i, offset, at[i], span);
      if (size != 0) {
        const slot_type* slots = slots_at(start);
        lo = std::min(lo, slots[0].first);
        hi = std::max(hi, slots[size - 1].first + 1);
        cells += size;
        in_use = i + 1;
      }
    }
    run.cells = cells;
    run.in_use = in_use;
    run.lo = std::min(lo, hi);
    run.hi = hi;
  }

  // Counts the cells, and makes room for the counts of the runs of rows,
  // each over its columns, or, where their columns overlap much, for one run
  // of all rows over all of them: `col_parts` is the number of runs.
  bool make_column_counts(std::vector<RowRun>& runs, std::size_t parts, std::size_t& col_parts,
                          detail::block_ptr& counts) {
    std::size_t touched = 0;
    RowRun all;
    all.last = N;
    all.lo = M;
    for (std::size_t t = 0; t < parts; ++t) {
      const RowRun& run = runs[t];
      cell_count += run.cells;
      rows_in_use = std::max(rows_in_use, run.in_use);
      touched += run.hi - run.lo;
      if (run.hi > run.lo) {
        all.lo = std::min(all.lo, run.lo);
        all.hi = std::max(all.hi, run.hi);
      }
    }
    col_parts = parts;
    if (touched > 2 * M) {
      all.lo = std::min(all.lo, all.hi);
      runs[0] = all;
      col_parts = 1;
      touched = all.hi - all.lo;
    }
    give_counts(runs, col_parts, touched, counts);
    return true;
  }

  // Lays out the column blocks from the runs' counts, turns the counts into
  // offsets and allocates the column pool.
  bool lay_out_columns(std::vector<RowRun>& runs, std::size_t parts,
                       std::vector<std::size_t>& col_at, std::vector<std::size_t>& col_next) {
    col_at.assign(M + 1, 0);
    add_counts(runs, parts, col_at.data() + 1);
    for (std::size_t j = 1; j <= M; ++j) {
      const std::size_t room = col_at[j];
      col_at[j] = col_at[j - 1] + (room == 0 ? 0 : col_map::block_bytes(room));
    }
    col_next.resize(M);
    for (std::size_t j = 0; j < M; ++j) {
      col_next[j] = col_at[j] + sizeof(col_block);
    }
    counts_to_offsets(runs, parts, col_next.data(), sizeof(col_entry_type));
    col_pool = detail::new_bytes(col_at[M]);
    return true;
  }

  // Enters the cells of a run of rows into their columns. A column's block
  // is made by the run that holds its first cell; the other runs write only
  // its entries.
  void fill_columns(const RowRun& run, const std::vector<std::size_t>& at,
                    const std::vector<std::size_t>& col_at) {
    unsigned char* pool = col_pool.get();
    for_each_new_cell(run, at, [&](std::size_t i, slot_type& slot) {
      const std::size_t j = slot.first;
      std::size_t& entry = run.next[j - run.lo];
      if (entry == col_at[j] + sizeof(col_block)) {
        const std::size_t room = (col_at[j + 1] - entry) / sizeof(col_entry_type);
        cols[j].assign_block(pool + col_at[j], room, room);
      }
      new (pool + entry) col_entry_type{i, &slot.second};
      entry += sizeof(col_entry_type);
    });
  }

  // Calls f(i, slot) for every cell of a run of rows just folded, in
  // row-major order, from the row pool (the blocks of rows [first, last)
  // follow each other from `offset` on, and row i's ends at at[i]).
  template <typename F>
  void for_each_new_cell(const RowRun& run, const std::vector<std::size_t>& at, F&& f) {
    std::size_t offset = run.offset;
    for (std::size_t i = run.first; i < run.last; ++i) {
      if (at[i] == offset + sizeof(row_block)) {
        continue;
      }
      slot_type* slots = slots_at(offset);
      const std::size_t size = rows[i].size();
      for (std::size_t k = 0; k < size; ++k) {
        f(i, slots[k]);
      }
      offset = at[i];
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
  std::size_t fold_row(std::size_t i, std::size_t& offset, std::size_t end, SpanBits& span) {
    unsigned char* pool = row_pool.get();
    const std::size_t first = offset + sizeof(row_block);
    if (end == first) {
      return 0;
    }
    const std::size_t room = (end - first) / sizeof(slot_type);
    slot_type* slots = slots_at(offset);
    auto* keys = reinterpret_cast<std::size_t*>(pool + first) + 2 * room;
    const std::size_t size = fold_columns(keys, room, slots, span);
    rows[i].assign_block(pool + offset, room, size);
    offset = end;
    return size;
  }

  // Sorts the n columns at `keys` and writes one slot per distinct column
  // from `slots` on, valued by the column's number of occurrences; the
  // number of slots. The keys are the last third of the n slots' bytes, so
  // that slot k, written once key k and all before it are read, ends before
  // the next key to read.
  std::size_t fold_columns(std::size_t* keys, std::size_t n, slot_type* slots,
                           SpanBits& span) const {
    const std::size_t distinct = fold_distinct_columns(keys, n, slots, span);
    if (distinct != 0) {
      return distinct;
    }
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

  // The same for columns that lie within 4096 of each other and are all
  // distinct, as a row's columns within one network are, by way of a bitmap
  // of their span (see each_distinct_in_order): the slots come out in
  // order. Gives 0, having written nothing, for other columns.
  std::size_t fold_distinct_columns(const std::size_t* keys, std::size_t n, slot_type* slots,
                                    SpanBits& span) const {
    if (n < 2) {
      return 0;
    }
    std::size_t size = 0;
    const bool done = each_distinct_in_order(keys, n, span, [&](std::size_t j) {
      new (slots + size++) slot_type{j, cell_type{Cell_Type(1), new_cell_mark, true}};
    });
    return done ? size : 0;
  }
};

}  // namespace detail
}  // namespace tessel
