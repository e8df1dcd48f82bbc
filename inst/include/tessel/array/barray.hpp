#pragma once

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "../printer.hpp"
#include "cell.hpp"
#include "entries.hpp"
#include "sparse_column.hpp"
#include "sparse_row.hpp"

namespace tessel {

// Tag of the BArray constructor that makes an empty array shaped after
// another one, ready to take the other's cells back without allocating.
struct empty_copy_t {};
inline constexpr empty_copy_t empty_copy{};

// Tag of the BArray constructor that makes an empty array of another one's
// size, which allocates nothing for its rows and columns until it takes a
// cell.
struct empty_shape_t {};
inline constexpr empty_shape_t empty_shape{};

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

}  // namespace detail

// A sparse N x M array that stores only its non-empty cells. The rows own
// the cells, in blocks of slots sorted by column (see SparseRow); each
// column holds the addresses of its cells, sorted by row. A stored cell never
// moves, and a walk over `rows` visits the cells in row-major order.
template <typename Cell_Type = double, typename Data_Type = bool>
class BArray : private detail::ArrayPools {
 public:
  using cell_type = Cell<Cell_Type>;
  using row_map = SparseRow<cell_type>;
  using col_map = SparseColumn<cell_type*>;
  using slot_type = typename row_map::slot_type;
  using col_entry_type = typename col_map::entry_type;

  std::size_t N = 0;
  std::size_t M = 0;
  std::size_t cell_count = 0;
  std::vector<row_map> rows;
  std::vector<col_map> cols;
  Data_Type* data = nullptr;
  bool owns_data = false;
  bool new_cell_mark = false;

  // Builds an N x M array from an edge list. With `add`, a pair listed more
  // than once becomes one cell whose value counts its occurrences. The
  // indices may be held by any indexable container with a size(); signed
  // ones are widened by sign extension, so a negative index lies outside.
  template <typename Indices = std::vector<std::size_t>>
  BArray(std::size_t N_, std::size_t M_, const Indices& source, const Indices& target,
         bool add = true) {
    if (source.size() != target.size()) {
      throw std::length_error("-source- and -target- don't match on length.");
    }
    N = N_;
    M = M_;
    ask_for_build(source.size());
    rows = std::vector<row_map>(N);
    cols = std::vector<col_map>(M);
    build(source, target, add);
  }

  // The most memory that building an N x M array from `edges` edges takes:
  // the rows and columns with a count for each, and for each edge a slot, a
  // column entry and a block header of each kind.
  static double build_bytes(std::size_t N, std::size_t M, std::size_t edges) {
    return double(N) * double(sizeof(row_map) + sizeof(std::size_t)) +
           double(M) * double(sizeof(col_map) + sizeof(std::size_t)) +
           double(edges) * double(sizeof(slot_type) + sizeof(typename row_map::Block) +
                                  sizeof(col_entry_type) + sizeof(typename col_map::Block));
  }

  // Copies the cells of `other`. Its data record is deep-copied and owned
  // when `copy_data` is true, and shared without ownership otherwise.
  BArray(const BArray& other, bool copy_data)
      : N(other.N), M(other.M), rows(other.N), cols(other.M) {
    slice_like(other);
    for (std::size_t i = 0; i < other.rows.size(); ++i) {
      for (const auto& [j, cell] : other.rows[i]) {
        rows[i].emplace(j, cell);
      }
    }
    cell_count = other.cell_count;
    rows_in_use_ = other.rows_in_use_;
    link_columns();
    new_cell_mark = other.new_cell_mark;
    if (other.data == nullptr) {
      return;
    }
    if (copy_data) {
      data = new Data_Type(*other.data);
      owns_data = true;
    } else {
      data = other.data;
    }
  }

  // An array without cells, of the size of `other`, that shares other's
  // data record without owning it. Every row and column has room for as
  // many cells as other's, so putting other's cells back in row-major order
  // allocates nothing.
  BArray(const BArray& other, empty_copy_t) : BArray(other, empty_shape) {
    reserve_like(other);
  }

  // The same without the room: an array of other's size that holds no cell
  // and allocates its rows and columns only when it takes a cell, or room
  // for other's cells (reserve_like). It reads as empty until then.
  BArray(const BArray& other, empty_shape_t) : N(other.N), M(other.M) {
    new_cell_mark = other.new_cell_mark;
    data = other.data;
  }

  // Gives an array without cells, and without room reserved yet, as much
  // room in every row and column as `other` has cells there; does nothing
  // otherwise. `other` must be of the same size.
  void reserve_like(const BArray& other) {
    if (cell_count != 0 || row_pool != nullptr) {
      return;
    }
    make_rows();
    slice_like(other);
  }

  // Columns hold addresses of cells, so a member-wise copy would alias
  // another array's cells: copies are made only through the constructors above.
  BArray(const BArray&) = delete;
  BArray& operator=(const BArray&) = delete;

  ~BArray() {
    if (owns_data && data != nullptr) {
      delete data;
    }
  }

  void check_range(std::size_t i, std::size_t j) const {
    if (i >= N || j >= M) {
      out_of_range(i);
    }
  }

  // Stores a copy of `v` at (i, j). A cell already stored keeps its contents;
  // with `check_exists` that is an error instead.
  void insert_cell(std::size_t i, std::size_t j, const cell_type& v,
                   bool check_bounds = true, bool check_exists = true) {
    if (check_bounds) {
      check_range(i, j);
    }
    make_rows();
    auto [cell, inserted] = rows[i].emplace(j, v);
    if (!inserted) {
      if (check_exists) {
        throw std::logic_error("The cell already exists.");
      }
      return;
    }
    try {
      cols[j].insert(i, cell);
    } catch (...) {
      rows[i].erase_new(j);
      throw;
    }
    ++cell_count;
    rows_in_use_ = std::max(rows_in_use_, i + 1);
  }

  // The value at (i, j), or 0 where no cell is stored.
  Cell_Type get_cell(std::size_t i, std::size_t j, bool check_bounds = true) const {
    if (check_bounds) {
      check_range(i, j);
    }
    // Rows past the last one holding a cell are empty: a count that puts
    // cells back row by row reads many of them.
    if (i >= rows_in_use_) {
      return Cell_Type(0);
    }
    const cell_type* cell = rows[i].find_cell(j);
    return cell == nullptr ? Cell_Type(0) : cell->value;
  }

  void attach_data(Data_Type* d, bool owns) {
    if (data != nullptr && owns_data) {
      delete data;
    }
    data = d;
    owns_data = owns;
  }

  // Removes every cell and keeps the dimensions and the data record. A hard
  // clear also gives back the storage; a soft one keeps it for reuse.
  void clear(bool hard = true) {
    if (hard) {
      std::vector<col_map>(M).swap(cols);
      std::vector<row_map>(N).swap(rows);
      row_pool.reset();
      col_pool.reset();
      cell_count = 0;
      rows_in_use_ = 0;
      return;
    }
    if (cell_count == 0) {
      return;
    }
    for (row_map& row : rows) {
      row.clear();
    }
    for (col_map& col : cols) {
      col.clear();
    }
    cell_count = 0;
    rows_in_use_ = 0;
  }

  Entries<Cell_Type> get_entries() const {
    Entries<Cell_Type> entries;
    entries.source.reserve(cell_count);
    entries.target.reserve(cell_count);
    entries.value.reserve(cell_count);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (const auto& [j, cell] : rows[i]) {
        entries.source.push_back(i);
        entries.target.push_back(j);
        entries.value.push_back(cell.value);
      }
    }
    return entries;
  }

  // Prints the top-left nrow x ncol corner, preceded by `fmt` (printf-style,
  // may be null) and followed by a note of the rows and columns left out.
  void print_n(std::size_t nrow, std::size_t ncol, const char* fmt = nullptr, ...) const {
    const std::size_t r = std::min(N, nrow);
    const std::size_t c = std::min(M, ncol);
    if (fmt != nullptr) {
      std::va_list args;
      va_start(args, fmt);
      vprint(fmt, args);
      va_end(args);
    }
    for (std::size_t i = 0; i < r; ++i) {
      if (i < rows.size()) {
        print_row(rows[i], c);
      } else {
        print_row(row_map(), c);
      }
    }
    if (r < N) {
      print("Skipping %i rows. ", static_cast<int>(N - r));
    }
    if (c < M) {
      print("Skipping %i columns. ", static_cast<int>(M - c));
    }
    if (r < N || c < M) {
      print("\n");
    }
  }

 private:
  [[noreturn]] void out_of_range(std::size_t i) const {
    if (i >= N) {
      throw std::range_error("The row is out of range.");
    }
    throw std::range_error("The column is out of range.");
  }

  using row_block = typename row_map::Block;
  using SpanBits = std::array<std::uint64_t, 64>;
  using col_block = typename col_map::Block;

  // One past the last row that holds a cell; 0 without cells.
  std::size_t rows_in_use_ = 0;

  // Asks for the memory of the whole build from an edge list at once, and
  // gives it back: a build too large for memory then fails here, as an
  // allocation failure, rather than later, when the system runs out of
  // the pages it promised to the parts of the build one by one.
  void ask_for_build(std::size_t edges) const {
    if (N > rows.max_size() || M > cols.max_size()) {
      return;  // the rows or columns fail with their length error
    }
    const double bytes = build_bytes(N, M, edges);
    if (!(bytes < double(std::size_t(-1) / 2))) {
      throw std::bad_alloc();
    }
    void* p = std::malloc(static_cast<std::size_t>(bytes));
    if (p == nullptr) {
      throw std::bad_alloc();
    }
    std::free(p);
  }

  // Rows and columns for an array made by the empty_shape constructor.
  void make_rows() {
    if (rows.size() != N) {
      rows = std::vector<row_map>(N);
      cols = std::vector<col_map>(M);
    }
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
      const std::size_t first = offset + sizeof(row_block);
      if (at[i] == first) {
        continue;  // no edge in row i
      }
      const std::size_t room = (at[i] - first) / sizeof(slot_type);
      auto* slots = reinterpret_cast<slot_type*>(pool + first);
      auto* keys = reinterpret_cast<std::size_t*>(pool + first) + 2 * room;
      const std::size_t size = fold_columns(keys, room, slots, span);
      rows[i].assign_block(pool + offset, room, size);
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
      rows_in_use_ = i + 1;
      offset = at[i];
    }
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
  // of their span: no comparisons, and the slots come out in order. Gives 0,
  // having written nothing, for other columns. `span` is all zeros before
  // and after.
  std::size_t fold_distinct_columns(const std::size_t* keys, std::size_t n, slot_type* slots,
                                    SpanBits& span) const {
    constexpr std::size_t max_words = std::tuple_size<SpanBits>::value;
    if (n < 2) {
      return 0;
    }
    std::size_t lo = keys[0];
    std::size_t hi = keys[0];
    for (std::size_t k = 1; k < n; ++k) {
      lo = std::min(lo, keys[k]);
      hi = std::max(hi, keys[k]);
    }
    const std::size_t words = (hi - lo) / 64 + 1;
    if (words > max_words) {
      return 0;
    }
    std::uint64_t* bits = span.data();
    std::uint64_t repeats = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t b = keys[k] - lo;
      const std::uint64_t bit = std::uint64_t(1) << (b % 64);
      repeats |= bits[b / 64] & bit;
      bits[b / 64] |= bit;
    }
    if (repeats != 0) {
      std::fill(bits, bits + words, std::uint64_t(0));
      return 0;
    }
    std::size_t size = 0;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t word = bits[w];
      bits[w] = 0;
      for (std::uint64_t x = word; x != 0; x &= x - 1) {
        const std::size_t j = lo + 64 * w + static_cast<std::size_t>(__builtin_ctzll(x));
        new (slots + size++) slot_type{j, cell_type{Cell_Type(1), new_cell_mark, true}};
      }
    }
    return size;
  }

  // Gives every row or column k with room(k) > 0 a block with that room,
  // all slices of one new allocation kept in `pool`. Whatever the lines
  // held before goes, before the allocation it may lie in.
  template <typename Line, typename Room>
  static void slice(std::vector<Line>& lines, detail::block_ptr& pool, Room&& room) {
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::size_t r = room(k);
      bytes += r == 0 ? 0 : Line::block_bytes(r);
    }
    detail::block_ptr fresh = detail::new_bytes(bytes);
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

  // Room in every row and column for as many cells as `shape`, of the same
  // size, has there.
  void slice_like(const BArray& shape) {
    slice(rows, row_pool, [&](std::size_t i) { return shape.rows[i].size(); });
    slice(cols, col_pool, [&](std::size_t j) { return shape.cols[j].size(); });
  }

  // Enters every cell of the rows into its column, in row order.
  void link_columns() {
    for (std::size_t i = 0; i < N; ++i) {
      for (const auto& [j, cell] : rows[i]) {
        cols[j].insert(i, &cell);
      }
    }
  }

  static void print_row(const row_map& row, std::size_t ncol) {
    auto it = row.begin();
    const auto end = row.end();
    for (std::size_t j = 0; j < ncol; ++j) {
      while (it != end && (*it).first < j) {
        ++it;
      }
      if (it != end && (*it).first == j) {
        print(" %.2f ", static_cast<double>((*it).second.value));
      } else {
        print("    . ");
      }
    }
    print("\n");
  }
};

}  // namespace tessel
