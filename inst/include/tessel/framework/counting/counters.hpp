#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "counter.hpp"

namespace tessel {

// The ordered registry of statistics. Records are only ever appended, so a
// record's position is its place in the statistic vector and in get_names().
template <typename Array_Type, typename Data_Type>
class Counters {
 public:
  using counter_type = Counter<Array_Type, Data_Type>;

  // Copies every argument into a new record at the end of the registry. On
  // failure (memory only) the registry is left as it was.
  void add_counter(Counter_fun_type<Array_Type, Data_Type> count_fn,
                   Counter_fun_type<Array_Type, Data_Type> init_fn,
                   Hasher_fun_type<Array_Type, Data_Type> hash_fn, Data_Type data,
                   std::string name, std::string description) {
    records.emplace_back(std::move(count_fn), std::move(init_fn), std::move(hash_fn),
                         std::move(data), std::move(name), std::move(description));
  }

  // The same, for a record counted by its family's tally (see Family).
  void add_counter(Counter_fun_type<Array_Type, Data_Type> count_fn,
                   Counter_fun_type<Array_Type, Data_Type> init_fn,
                   Hasher_fun_type<Array_Type, Data_Type> hash_fn, Data_Type data,
                   std::string name, std::string description,
                   Family<Array_Type, Data_Type> family) {
    records.emplace_back(std::move(count_fn), std::move(init_fn), std::move(hash_fn),
                         std::move(data), std::move(name), std::move(description), family);
  }

  // Makes room for n records in all, so that adding them moves none.
  void reserve(std::size_t n) { records.reserve(n); }

  std::vector<std::string> get_names() const {
    std::vector<std::string> names;
    names.reserve(records.size());
    for (const counter_type& record : records) {
      names.push_back(record.name);
    }
    return names;
  }

  std::size_t size() const noexcept { return records.size(); }
  counter_type& operator[](std::size_t k) { return records[k]; }
  const counter_type& operator[](std::size_t k) const { return records[k]; }

 private:
  std::vector<counter_type> records;
};

}  // namespace tessel
