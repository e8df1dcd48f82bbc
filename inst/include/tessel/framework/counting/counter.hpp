#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../../engine/tally_scratch.hpp"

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


// A family of statistics that count their blocks in one go. `tally` reads
// the source array and writes `width` values to `out`: for each member, the
// sum of every change its count_fn would give over the cells of the array,
// so that init plus that value is the statistic. It returns a measure of
// the work done (cells read), which paces the interrupt checks. Records
// with the same tally and width and equal data are one family, tallied by
// one call; a record's own value is element `slot`.
template <typename Array_Type, typename Data_Type>
struct Family {
  using tally_type = std::size_t (*)(const Array_Type& source, const Data_Type& data,
                                     TallyScratch& scratch, double* out);
  tally_type tally = nullptr;
  std::size_t width = 0;
  std::size_t slot = 0;

  bool tallies() const noexcept { return tally != nullptr && slot < width; }
};

// A statistic as a record of functions. Any member may be empty: an empty
// function contributes 0. A record whose `family` tallies is counted by its
// family's tally; every other record is called for every cell.
template <typename Array_Type, typename Data_Type>
struct Counter {
  Counter_fun_type<Array_Type, Data_Type> count_fn;
  Counter_fun_type<Array_Type, Data_Type> init_fn;
  Hasher_fun_type<Array_Type, Data_Type> hash_fn;
  Data_Type data;
  std::string name;
  std::string description;
  Family<Array_Type, Data_Type> family;

  Counter(Counter_fun_type<Array_Type, Data_Type> count_fn_,
          Counter_fun_type<Array_Type, Data_Type> init_fn_,
          Hasher_fun_type<Array_Type, Data_Type> hash_fn_, Data_Type data_,
          std::string name_, std::string description_,
          Family<Array_Type, Data_Type> family_ = {})
      : count_fn(std::move(count_fn_)),
        init_fn(std::move(init_fn_)),
        hash_fn(std::move(hash_fn_)),
        data(std::move(data_)),
        name(std::move(name_)),
        description(std::move(description_)),
        family(family_) {}

  double count(const Array_Type& array, std::size_t i, std::size_t j) {
    return count_fn ? count_fn(array, i, j, data) : 0.0;
  }

  double init(const Array_Type& array, std::size_t i, std::size_t j) {
    return init_fn ? init_fn(array, i, j, data) : 0.0;
  }
};

}  // namespace tessel
