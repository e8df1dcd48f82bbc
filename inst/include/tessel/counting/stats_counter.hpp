#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "counters.hpp"
#include "dispatch.hpp"
#include "source_view.hpp"
#include "tie.hpp"

namespace tessel {

// Computes every registered statistic of one array from its stored cells
// alone: each statistic starts at its init value on an empty copy of the
// array, and the cells are put back into that copy one at a time, in
// row-major order, adding every statistic's change after each insertion.
//
// A record that declares its cells (see Counter) is called only for cells
// inside them, and records that share a change get one call between them;
// records without cells are called for every cell, in registration order.
// Every call for a cell sees the array with that cell just added, so the
// statistics are the same as if every record were called for every cell.
// Shared changes that read the source (see SharedChange) are handed a view
// of the source array instead, which gives them the same cells.
template <typename Array_Type, typename Data_Type>
class StatsCounter {
 public:
  using registry_type = Counters<Array_Type, Data_Type>;

  const Array_Type* source_array;
  Array_Type working_array;
  std::vector<double> statistics;
  registry_type* registry;
  bool registry_borrowed = false;

  // Called, when set, every `interrupt_interval` re-inserted cells; it may
  // throw to abandon the count, which leaves the counter fit only for
  // destruction.
  std::function<void()> interrupt_hook;
  std::size_t interrupt_interval = 4096;

  // Whether the pass puts every cell back into the working array even when
  // no record reads it there. Cleared, the working array is filled only for
  // records that read it, and otherwise stays without cells and without
  // room reserved for them.
  bool fill_working_array = true;

  // The working array shares the source's data record without owning it,
  // so `array` must outlive the counter.
  explicit StatsCounter(const Array_Type* array)
      : source_array(array), working_array(*array, empty_shape), registry(new registry_type()) {}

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
    reinsert_cells();
    return statistics;
  }

 private:
  static void add_changes(double* __restrict sums, const double* __restrict change,
                          std::size_t n) {
    for (std::size_t m = 0; m < n; ++m) {
      sums[m] = change[m] + sums[m];
    }
  }

  using dispatch_type = Dispatch<Array_Type, Data_Type>;

  void reinsert_cells() {
    dispatch_type dispatch(*registry);
    const bool fill = fill_working_array || dispatch.reads_working_array;
    if (fill) {
      // Room for every cell, so that putting them back allocates nothing.
      working_array.reserve_like(*source_array);
    }
    SourceView<Array_Type> view(*source_array);
    for (const CellBlock& block : dispatch.source_blocks) {
      view.add_block(block);
    }
    std::vector<double> changes(dispatch.widest);
    // The statistics of shared groups are summed in one running value per
    // member, members of a group side by side, and written back at the end:
    // the same additions in the same order, on memory that stays close.
    std::vector<double> running(dispatch.members.size());
    for (std::size_t m = 0; m < running.size(); ++m) {
      running[m] = statistics[dispatch.members[m].counter];
    }
    const auto call = [&](std::size_t i, std::size_t j, typename dispatch_type::Group& g) {
      const std::size_t first = g.members - dispatch.members.data();
      if (!g.shared.shares()) {
        running[first] = (*registry)[g.members[0].counter].count(working_array, i, j) +
                         running[first];
        return;
      }
      const double* change = g.shared.source_fn != nullptr
                                 ? g.shared.source_fn(view, i, j, *g.data, changes.data())
                                 : g.shared.fn(working_array, i, j, *g.data, changes.data());
      if (change == nullptr) {
        return;
      }
      double* sums = running.data() + first;
      if (g.every_slot) {
        add_changes(sums, change, g.member_count);
        return;
      }
      for (std::size_t m = 0; m < g.member_count; ++m) {
        sums[m] = change[g.members[m].slot] + sums[m];
      }
    };

    std::uint64_t cell = 0;
    const auto& rows = source_array->rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].empty()) {
        continue;
      }
      dispatch.start_row(i);
      for (const auto& entry : rows[i]) {
        // A named copy rather than a structured binding: lambdas may not
        // capture bindings before C++20, and clang refuses them.
        const std::size_t j = entry.first;
        const auto& value = entry.second;
        if (!counts_as_tie(value.value)) {
          continue;
        }
        if (fill) {
          working_array.insert_cell(i, j, value, false, false);
        }
        const std::size_t col = j;
        dispatch.for_cell(col, ++cell, [&](auto& g) { call(i, col, g); });
        for (std::size_t k : dispatch.everywhere) {
          statistics[k] = (*registry)[k].count(working_array, i, j) + statistics[k];
        }
        if (interrupt_hook && interrupt_interval != 0 && cell % interrupt_interval == 0) {
          interrupt_hook();
        }
      }
    }
    for (std::size_t m = 0; m < running.size(); ++m) {
      statistics[dispatch.members[m].counter] = running[m];
    }
  }
};

}  // namespace tessel
