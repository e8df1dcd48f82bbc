#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "../../shape_tags.hpp"
#include "../../tie.hpp"
#include "counters.hpp"
#include "families.hpp"

namespace tessel {

// Computes every registered statistic of one array from its stored cells
// alone. Each statistic starts at its init value on an empty copy of the
// array. Records of a family (see Family) then add what their family's
// tally gives, one call per family; every other record is counted by
// putting the cells back into the copy one at a time, in row-major order,
// and adding its change after each insertion. After a count the copy holds
// every cell of the array that counts as a tie (see counts_as_tie), also
// when only tallies counted, unless keep_counted_cells is off.
template <typename Array_Type, typename Data_Type>
class StatsCounter {
 public:
  using registry_type = Counters<Array_Type, Data_Type>;

  const Array_Type* source_array;
  // Of the source's size, without cells, and without room for them until a
  // count puts cells back.
  Array_Type working_array;
  std::vector<double> statistics;
  registry_type* registry;
  bool registry_borrowed = false;

  // Whether a count leaves the counted cells in the working array when no
  // record needs them there. A caller that reads nothing but the statistics
  // and the names may turn it off and spare a copy of the source's cells.
  bool keep_counted_cells = true;

  // Called, when set, every `interrupt_interval` re-inserted cells, or cells
  // read by tallies, and while the records are sorted out; it may throw to
  // abandon the count, which leaves the counter fit only for destruction.
  std::function<void()> interrupt_hook;
  std::size_t interrupt_interval = 4096;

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
    const Families<Array_Type, Data_Type> families(*registry, interrupt_hook);
    tally(families);
    if (!families.per_cell.empty() || keep_counted_cells) {
      reinsert_cells(families.per_cell);
    }
    return statistics;
  }

 private:
  void tally(const Families<Array_Type, Data_Type>& families) {
    TallyScratch scratch;
    std::vector<double> out(families.widest);
    std::size_t work = 0;
    for (const auto& group : families.groups) {
      work += group.family.tally(*source_array, *group.data, scratch, out.data());
      for (std::size_t m = group.first; m < group.first + group.count; ++m) {
        const auto& member = families.members[m];
        statistics[member.counter] = out[member.slot] + statistics[member.counter];
      }
      if (interrupt_hook && interrupt_interval != 0 && work >= interrupt_interval) {
        work = 0;
        interrupt_hook();
      }
    }
  }

  // Puts the cells that count as ties back, calling `records` after each.
  void reinsert_cells(const std::vector<std::size_t>& records) {
    // Room for every cell, so that putting them back allocates nothing.
    working_array.reserve_like(*source_array);
    std::uint64_t cell = 0;
    const auto& rows = source_array->rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (const auto& entry : rows[i]) {
        const std::size_t j = entry.first;
        if (!counts_as_tie(entry.second.value)) {
          continue;
        }
        working_array.insert_cell(i, j, entry.second, false, false);
        for (std::size_t k : records) {
          statistics[k] = (*registry)[k].count(working_array, i, j) + statistics[k];
        }
        if (interrupt_hook && interrupt_interval != 0 && ++cell % interrupt_interval == 0) {
          interrupt_hook();
        }
      }
    }
  }
};

}  // namespace tessel
