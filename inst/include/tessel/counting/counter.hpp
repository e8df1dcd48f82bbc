#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tessel {

// The function types of a statistic. A change function gets the array right
// after cell (i, j) was added to it and returns the change of the statistic;
// the same type serves as the init function, which returns the value on an
// array without cells. Both receive the counter's own data record.
template <typename Array_Type, typename Data_Type>
using Counter_fun_type =
    std::function<double(const Array_Type&, std::size_t, std::size_t, Data_Type&)>;

template <typename Array_Type, typename Data_Type>
using Hasher_fun_type = std::function<std::vector<double>(const Array_Type&, Data_Type*)>;

// The cells [row_begin, row_end) x [col_begin, col_end) of an array.
struct CellBlock {
  std::size_t row_begin = 0;
  std::size_t row_end = 0;
  std::size_t col_begin = 0;
  std::size_t col_end = 0;

  bool contains(std::size_t i, std::size_t j) const {
    return row_begin <= i && i < row_end && col_begin <= j && j < col_end;
  }
  bool operator==(const CellBlock& o) const {
    return row_begin == o.row_begin && row_end == o.row_end && col_begin == o.col_begin &&
           col_end == o.col_end;
  }
};

// The change of several statistics computed in one call, for statistics
// that read the same cells to find their changes. `fn` gets the array right
// after cell (i, j) was added and returns `width` changes, written to
// `scratch` (which has room for them) or kept elsewhere, or null when all of
// them are 0; the statistic's own change is element `slot`. Statistics whose
// records have the same `fn` and `width`, the same declared cells and equal
// data share one call per cell.
//
// A shared change may set `source_fn` instead of `fn`: it reads the cells
// from a view of the source array (see SourceView) rather than from the
// working array. It promises to read only cells at or before (i, j) in
// row-major order and to take them the way the working array holds them
// then: a cell there is a tie (see counts_as_tie) of the source that comes
// no later than (i, j). The pass fills the working array only for records
// that read it.
template <typename Array_Type>
class SourceView;

template <typename Array_Type, typename Data_Type>
struct SharedChange {
  using fun_type = const double* (*)(const Array_Type&, std::size_t, std::size_t,
                                     const Data_Type&, double* scratch);
  using source_fun_type = const double* (*)(const SourceView<Array_Type>&, std::size_t,
                                            std::size_t, const Data_Type&, double* scratch);
  fun_type fn = nullptr;
  std::size_t width = 0;
  std::size_t slot = 0;
  source_fun_type source_fn = nullptr;

  bool shares() const noexcept { return fn != nullptr || source_fn != nullptr; }
};

// A statistic as a record of functions. Any member may be empty: an empty
// function contributes 0.
//
// Two optional members let the counting pass skip work. `cells` declares
// where the statistic can change: a record that declares cells promises
// that count_fn returns 0 for every cell outside them, so the pass calls it
// only for cells inside. A record without cells is called for every cell.
// `shared` computes the same changes as count_fn, jointly with the records
// that read the same cells; it is used only together with `cells`.
template <typename Array_Type, typename Data_Type>
struct Counter {
  Counter_fun_type<Array_Type, Data_Type> count_fn;
  Counter_fun_type<Array_Type, Data_Type> init_fn;
  Hasher_fun_type<Array_Type, Data_Type> hash_fn;
  Data_Type data;
  std::string name;
  std::string description;
  std::vector<CellBlock> cells;
  SharedChange<Array_Type, Data_Type> shared;

  Counter(Counter_fun_type<Array_Type, Data_Type> count_fn_,
          Counter_fun_type<Array_Type, Data_Type> init_fn_,
          Hasher_fun_type<Array_Type, Data_Type> hash_fn_, Data_Type data_,
          std::string name_, std::string description_,
          std::vector<CellBlock> cells_ = {}, SharedChange<Array_Type, Data_Type> shared_ = {})
      : count_fn(std::move(count_fn_)),
        init_fn(std::move(init_fn_)),
        hash_fn(std::move(hash_fn_)),
        data(std::move(data_)),
        name(std::move(name_)),
        description(std::move(description_)),
        cells(std::move(cells_)),
        shared(shared_) {}

  double count(const Array_Type& array, std::size_t i, std::size_t j) {
    return count_fn ? count_fn(array, i, j, data) : 0.0;
  }

  double init(const Array_Type& array, std::size_t i, std::size_t j) {
    return init_fn ? init_fn(array, i, j, data) : 0.0;
  }
};

}  // namespace tessel
