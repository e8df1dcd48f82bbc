#pragma once

#include <algorithm>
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

// A sparse N x M array that stores only its non-empty cells. The rows own
// the cells, in flat blocks of slots sorted by column (see SparseRow); each
// column holds the addresses of its cells, sorted by row. A stored cell never
// moves, and a walk over `rows` visits the cells in row-major order.
template <typename Cell_Type = double, typename Data_Type = bool>
class BArray {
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
    rows = std::vector<row_map>(N);
    cols = std::vector<col_map>(M);
    const std::size_t outside = first_outside(source, target);
    if (!add && first_repeat(source, target, outside) < outside) {
      throw std::logic_error("The value already exists. Use 'add = true'.");
    }
    if (outside < source.size()) {
      throw std::range_error(
          "Either source or target point to an element outside of the range by (N,M).");
    }
    build(source, target);
  }

  // Copies the cells of `other`. Its data record is deep-copied and owned
  // when `copy_data` is true, and shared without ownership otherwise.
  BArray(const BArray& other, bool copy_data)
      : N(other.N), M(other.M), rows(other.N), cols(other.M) {
    pool_ = new_pool(other.cell_count);
    slot_type* next = pool_.get();
    for (std::size_t i = 0; i < other.rows.size(); ++i) {
      slot_type* first = next;
      for (const auto& [j, cell] : other.rows[i]) {
        new (next++) slot_type{j, cell};
      }
      rows[i].assign_slots(first, next - first, next - first);
    }
    cell_count = other.cell_count;
    rows_in_use_ = other.rows_in_use_;
    slice_columns(other);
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
    if (cell_count != 0 || pool_ != nullptr) {
      return;
    }
    make_rows();
    pool_ = new_pool(other.cell_count);
    slot_type* next = pool_.get();
    for (std::size_t i = 0; i < other.rows.size(); ++i) {
      const std::size_t room = other.rows[i].size();
      rows[i].assign_slots(next, room, 0);
      next += room;
    }
    slice_columns(other);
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
      pool_.reset();
      col_pool_.reset();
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

  struct free_pool {
    void operator()(void* p) const { std::free(p); }
  };
  template <typename T>
  using pool_ptr = std::unique_ptr<T[], free_pool>;
  // The slots of every row built by a constructor, in row order. Raw
  // storage: a slot is constructed when a cell is put in it.
  pool_ptr<slot_type> pool_;
  // The entries of every column, in column order, each column a slice; a
  // column that outgrows its slice moves to a block of its own.
  pool_ptr<col_entry_type> col_pool_;
  // One past the last row that holds a cell; 0 without cells.
  std::size_t rows_in_use_ = 0;

  template <typename T = slot_type>
  static pool_ptr<T> new_pool(std::size_t n) {
    static_assert(std::is_trivially_destructible<T>::value,
                  "pooled entries are released without destruction");
    if (n == 0) {
      return nullptr;
    }
    if (n > std::size_t(-1) / sizeof(T)) {
      throw std::bad_alloc();
    }
    void* p = std::malloc(n * sizeof(T));
    if (p == nullptr) {
      throw std::bad_alloc();
    }
    return pool_ptr<T>(static_cast<T*>(p));
  }

  // Rows and columns for an array made by the empty_shape constructor.
  void make_rows() {
    if (rows.size() != N) {
      rows = std::vector<row_map>(N);
      cols = std::vector<col_map>(M);
    }
  }

  void note_rows_in_use() {
    rows_in_use_ = 0;
    for (std::size_t i = N; i > 0; --i) {
      if (!rows[i - 1].empty()) {
        rows_in_use_ = i;
        break;
      }
    }
  }

  template <typename Indices>
  static std::size_t index_at(const Indices& v, std::size_t e) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(v[e]));
  }

  template <typename Indices>
  std::size_t first_outside(const Indices& source, const Indices& target) const {
    for (std::size_t e = 0; e < source.size(); ++e) {
      if (index_at(source, e) >= N || index_at(target, e) >= M) {
        return e;
      }
    }
    return source.size();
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

  // Fills the rows from edges known to lie inside the array: the edges are
  // bucketed by row and sorted by column, and each distinct pair becomes one
  // slot of a single block, valued by its number of occurrences.
  template <typename Indices>
  void build(const Indices& source, const Indices& target) {
    std::vector<std::size_t> start(N + 1, 0);
    for (std::size_t e = 0; e < source.size(); ++e) {
      ++start[index_at(source, e) + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::size_t> by_row(source.size());
    {
      std::vector<std::size_t> next(start.begin(), start.end() - 1);
      for (std::size_t e = 0; e < source.size(); ++e) {
        by_row[next[index_at(source, e)]++] = index_at(target, e);
      }
    }
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < N; ++i) {
      const auto first = by_row.begin() + start[i];
      const auto last = by_row.begin() + start[i + 1];
      std::sort(first, last);
      distinct += (first == last) ? 0 : 1 + count_steps(first, last);
    }
    pool_ = new_pool(distinct);
    std::vector<std::size_t> per_col(M, 0);
    slot_type* next = pool_.get();
    for (std::size_t i = 0; i < N; ++i) {
      slot_type* row_first = next;
      for (std::size_t e = start[i]; e < start[i + 1]; ++e) {
        if (next != row_first && (next - 1)->first == by_row[e]) {
          (next - 1)->second.value += 1;
        } else {
          new (next++) slot_type{by_row[e], cell_type{1, new_cell_mark, true}};
          ++per_col[by_row[e]];
        }
      }
      rows[i].assign_slots(row_first, next - row_first, next - row_first);
    }
    cell_count = distinct;
    note_rows_in_use();
    slice_columns(per_col, distinct);
    link_columns();
  }

  template <typename It>
  static std::size_t count_steps(It first, It last) {
    std::size_t steps = 0;
    for (It it = first + 1; it != last; ++it) {
      steps += *it != *(it - 1) ? 1 : 0;
    }
    return steps;
  }

  // Gives the columns, which must be empty, one block of `total` entries,
  // column j a slice of per_col[j] of them.
  void slice_columns(const std::vector<std::size_t>& per_col, std::size_t total) {
    col_pool_ = new_pool<col_entry_type>(total);
    col_entry_type* next = col_pool_.get();
    for (std::size_t j = 0; j < per_col.size(); ++j) {
      cols[j].assign_slice(next, per_col[j]);
      next += per_col[j];
    }
  }

  // The same with room in every column for as many cells as `shape`, of
  // the same size, has there.
  void slice_columns(const BArray& shape) {
    std::vector<std::size_t> per_col(M, 0);
    std::size_t total = 0;
    for (std::size_t j = 0; j < shape.cols.size(); ++j) {
      per_col[j] = shape.cols[j].size();
      total += per_col[j];
    }
    slice_columns(per_col, total);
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
