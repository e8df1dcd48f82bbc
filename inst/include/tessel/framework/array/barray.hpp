#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "../../printer.hpp"
#include "block_pool.hpp"
#include "../../cell.hpp"
#include "edge_list_build.hpp"
#include "entries.hpp"
#include "../../shape_tags.hpp"
#include "sparse_column.hpp"
#include "sparse_row.hpp"

namespace tessel {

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
    detail::EdgeListBuild<BArray>(*this).run(source, target, add);
  }

  // The most memory that building an N x M array from `edges` edges takes.
  static double build_bytes(std::size_t N, std::size_t M, std::size_t edges) {
    return detail::EdgeListBuild<BArray>::bytes(N, M, edges);
  }

  // Copies the cells of `other`. Its data record is deep-copied and owned
  // when `copy_data` is true, and shared without ownership otherwise.
  BArray(const BArray& other, bool copy_data)
      : N(other.N), M(other.M), rows(other.N), cols(other.M) {
    slice_like(other);
    copy_rows(other.rows);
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

  // An array of `source.size()` rows and M columns with the cells of
  // `source`, whose element i lists row i's cells as entries {column, cell}
  // in increasing column order, each column once. Every row and column gets
  // the room of its cells and no more; a column of M or more is refused.
  template <typename Rows>
  BArray(const Rows& source, std::size_t M_, sorted_rows_t)
      : N(source.size()), M(M_), rows(source.size()), cols(M_) {
    {
      std::vector<std::size_t> in_column(M, 0);
      for (std::size_t i = 0; i < N; ++i) {
        for (const auto& entry : source[i]) {
          if (entry.first >= M) {
            throw std::range_error("The column is out of range.");
          }
          ++in_column[entry.first];
        }
      }
      detail::slice_lines(cols, col_pool, [&](std::size_t j) { return in_column[j]; });
    }
    detail::slice_lines(rows, row_pool, [&](std::size_t i) { return source[i].size(); });
    copy_rows(source);
  }

  // An array of other's size without cells, that shares other's data record
  // without owning it. Its rows and columns have no room for cells until
  // they take one, or until reserve_like() gives them room.
  BArray(const BArray& other, empty_shape_t)
      : N(other.N), M(other.M), rows(other.N), cols(other.M) {
    new_cell_mark = other.new_cell_mark;
    data = other.data;
  }

  // Gives an array without cells, and without room reserved yet, as much
  // room in every row and column as `other` has cells there, so that taking
  // other's cells in row-major order allocates nothing; does nothing
  // otherwise. `other` must be of the same size.
  void reserve_like(const BArray& other) {
    if (cell_count != 0 || row_pool != nullptr) {
      return;
    }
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
      print_row(rows[i], c);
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

  template <typename Array>
  friend class detail::EdgeListBuild;

  // One past the last row that holds a cell; 0 without cells.
  std::size_t rows_in_use_ = 0;

  // Room in every row and column for as many cells as `shape`, of the same
  // size, has there.
  void slice_like(const BArray& shape) {
    detail::slice_lines(rows, row_pool, [&](std::size_t i) { return shape.rows[i].size(); });
    detail::slice_lines(cols, col_pool, [&](std::size_t j) { return shape.cols[j].size(); });
  }

  // Copies the cells of `source`, rows that read as a BArray's do, into
  // rows and columns that have room for them, and enters every cell into
  // its column, in row order.
  template <typename Rows>
  void copy_rows(const Rows& source) {
    for (std::size_t i = 0; i < N; ++i) {
      for (const auto& entry : source[i]) {
        rows[i].emplace(entry.first, entry.second);
      }
      if (!rows[i].empty()) {
        cell_count += rows[i].size();
        rows_in_use_ = i + 1;
      }
    }
    for (std::size_t i = 0; i < rows_in_use_; ++i) {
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
