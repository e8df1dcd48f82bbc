#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <vector>

#include "../printer.hpp"
#include "cell.hpp"
#include "entries.hpp"

namespace tessel {

// A sparse N x M array that stores only its non-empty cells: one ordered map
// per row owns the cells, one ordered map per column points at them. Cells
// never move once stored, and both kinds of map iterate in ascending index
// order, so a walk over `rows` visits the cells in row-major order.
template <typename Cell_Type = double, typename Data_Type = bool>
class BArray {
 public:
  using cell_type = Cell<Cell_Type>;
  using row_map = std::map<std::size_t, cell_type>;
  using col_map = std::map<std::size_t, cell_type*>;

  std::size_t N = 0;
  std::size_t M = 0;
  std::size_t cell_count = 0;
  std::vector<row_map> rows;
  std::vector<col_map> cols;
  Data_Type* data = nullptr;
  bool owns_data = false;
  bool new_cell_mark = false;

  // Builds an N x M array from an edge list. With `add`, a pair listed more
  // than once becomes one cell whose value counts its occurrences.
  BArray(std::size_t N_, std::size_t M_, const std::vector<std::size_t>& source,
         const std::vector<std::size_t>& target, bool add = true) {
    if (source.size() != target.size()) {
      throw std::length_error("-source- and -target- don't match on length.");
    }
    N = N_;
    M = M_;
    rows = std::vector<row_map>(N);
    cols = std::vector<col_map>(M);
    for (std::size_t e = 0; e < source.size(); ++e) {
      add_edge(source[e], target[e], add);
    }
  }

  // Copies the cells of `other`. Its data record is deep-copied and owned
  // when `copy_data` is true, and shared without ownership otherwise.
  BArray(const BArray& other, bool copy_data)
      : N(other.N), M(other.M), rows(other.rows), cols(other.M) {
    for (std::size_t i = 0; i < N; ++i) {
      for (auto& [j, cell] : rows[i]) {
        cols[j].emplace_hint(cols[j].end(), i, &cell);
      }
    }
    cell_count = other.cell_count;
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

  // Column maps hold addresses of cells, so a member-wise copy would alias
  // another array's cells: copies are made only through the constructor above.
  BArray(const BArray&) = delete;
  BArray& operator=(const BArray&) = delete;

  ~BArray() {
    if (owns_data && data != nullptr) {
      delete data;
    }
  }

  void check_range(std::size_t i, std::size_t j) const {
    if (i >= N) {
      throw std::range_error("The row is out of range.");
    }
    if (j >= M) {
      throw std::range_error("The column is out of range.");
    }
  }

  // Stores a copy of `v` at (i, j). A cell already stored keeps its contents;
  // with `check_exists` that is an error instead.
  void insert_cell(std::size_t i, std::size_t j, const cell_type& v,
                   bool check_bounds = true, bool check_exists = true) {
    if (check_bounds) {
      check_range(i, j);
    }
    auto [it, inserted] = rows[i].try_emplace(j, v);
    if (!inserted) {
      if (check_exists) {
        throw std::logic_error("The cell already exists.");
      }
      return;
    }
    link_cell(i, it);
  }

  // The value at (i, j), or 0 where no cell is stored.
  Cell_Type get_cell(std::size_t i, std::size_t j, bool check_bounds = true) const {
    if (check_bounds) {
      check_range(i, j);
    }
    const row_map& row = rows[i];
    const auto it = row.find(j);
    return it == row.end() ? Cell_Type(0) : it->second.value;
  }

  void attach_data(Data_Type* d, bool owns) {
    if (data != nullptr && owns_data) {
      delete data;
    }
    data = d;
    owns_data = owns;
  }

  // Removes every cell and keeps the dimensions and the data record. A hard
  // clear rebuilds the maps; a soft one empties them in place.
  void clear(bool hard = true) {
    if (hard) {
      std::vector<col_map>(M).swap(cols);
      std::vector<row_map>(N).swap(rows);
      cell_count = 0;
      return;
    }
    for (std::size_t i = 0; i < N; ++i) {
      row_map& row = rows[i];
      for (const auto& entry : row) {
        cols[entry.first].erase(i);
      }
      cell_count -= row.size();
      row.clear();
    }
  }

  Entries<Cell_Type> get_entries() const {
    Entries<Cell_Type> entries;
    entries.source.reserve(cell_count);
    entries.target.reserve(cell_count);
    entries.value.reserve(cell_count);
    for (std::size_t i = 0; i < N; ++i) {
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
  void add_edge(std::size_t s, std::size_t t, bool add) {
    if (s >= N || t >= M) {
      throw std::range_error(
          "Either source or target point to an element outside of the range by (N,M).");
    }
    auto [it, inserted] = rows[s].try_emplace(t, cell_type{1, new_cell_mark, true});
    if (inserted) {
      link_cell(s, it);
    } else if (add) {
      it->second.value += 1;
    } else {
      throw std::logic_error("The value already exists. Use 'add = true'.");
    }
  }

  // Enters a cell just stored in row i into its column map.
  void link_cell(std::size_t i, typename row_map::iterator it) {
    try {
      cols[it->first].emplace(i, &it->second);
    } catch (...) {
      rows[i].erase(it);
      throw;
    }
    ++cell_count;
  }

  static void print_row(const row_map& row, std::size_t ncol) {
    auto it = row.begin();
    for (std::size_t j = 0; j < ncol; ++j) {
      while (it != row.end() && it->first < j) {
        ++it;
      }
      if (it != row.end() && it->first == j) {
        print(" %.2f ", static_cast<double>(it->second.value));
      } else {
        print("    . ");
      }
    }
    print("\n");
  }
};

}  // namespace tessel
