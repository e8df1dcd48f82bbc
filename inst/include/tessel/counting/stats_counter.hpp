#pragma once

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "counters.hpp"

namespace tessel {

// Whether a stored cell is re-inserted by the counting pass: values strictly
// between -1 and 1 are passed over. Written without a cast to an integer so
// that huge values stay ties and NaN is passed over, rather than undefined.
template <typename Cell_Type>
bool counts_as_tie(const Cell_Type& value) {
  return std::fabs(static_cast<double>(value)) >= 1.0;
}

// Computes every registered statistic of one array from its stored cells
// alone: each statistic starts at its init value on an empty copy of the
// array, and the cells are put back into that copy one at a time, in
// row-major order, adding every statistic's change after each insertion.
template <typename Array_Type, typename Data_Type>
class StatsCounter {
 public:
  using registry_type = Counters<Array_Type, Data_Type>;

  const Array_Type* source_array;
  Array_Type working_array;
  std::vector<double> statistics;
  registry_type* registry;
  bool registry_borrowed = false;

  // The working array shares the source's data record without owning it,
  // so `array` must outlive the counter.
  explicit StatsCounter(const Array_Type* array)
      : source_array(array), working_array(*array, false), registry(new registry_type()) {
    working_array.clear(false);
  }

  StatsCounter(const StatsCounter&) = delete;
  StatsCounter& operator=(const StatsCounter&) = delete;

  ~StatsCounter() {
    if (!registry_borrowed) {
      delete registry;
    }
  }

  std::vector<double> count_all_sparse() {
    const std::size_t n = registry->size();
    if (n == 0) {
      throw std::logic_error("No counters added: Cannot count without knowning what to count!");
    }
    // Emptied first: a previous count leaves its cells in the working array,
    // and the init functions must see an array without cells.
    working_array.clear(false);
    statistics.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      statistics[k] = (*registry)[k].init(working_array, 0, 0);
    }

    const auto& rows = source_array->rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (const auto& [j, cell] : rows[i]) {
        if (!counts_as_tie(cell.value)) {
          continue;
        }
        working_array.insert_cell(i, j, cell, false, false);
        for (std::size_t k = 0; k < n; ++k) {
          statistics[k] += (*registry)[k].count(working_array, i, j);
        }
      }
    }
    return statistics;
  }
};

}  // namespace tessel
