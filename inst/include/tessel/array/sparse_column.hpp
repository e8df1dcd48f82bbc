#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "sparse_entry.hpp"

namespace tessel {

// One column of a BArray: the addresses of the column's cells, sorted by
// row. The cells themselves live in the rows; entries here may move when
// others arrive, the cells they point at never do.
template <typename Cell_Ptr>
class SparseColumn {
 public:
  using entry_type = SparseEntry<std::size_t, Cell_Ptr>;
  using const_iterator = typename std::vector<entry_type>::const_iterator;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  std::size_t capacity() const noexcept { return entries_.capacity(); }
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }

  const_iterator find(std::size_t i) const {
    const auto it = lower(i);
    return it != entries_.end() && it->first == i ? it : entries_.end();
  }

  std::size_t count(std::size_t i) const { return find(i) == end() ? 0 : 1; }

  const Cell_Ptr& at(std::size_t i) const {
    const auto it = find(i);
    if (it == end()) {
      throw std::out_of_range("No cell in this row of the column.");
    }
    return it->second;
  }

  void reserve(std::size_t n) { entries_.reserve(n); }

  // Adds row i, which the column does not hold yet. Rows arriving in
  // ascending order are appended.
  void insert(std::size_t i, Cell_Ptr cell) {
    if (entries_.empty() || entries_.back().first < i) {
      entries_.push_back({i, cell});
    } else {
      entries_.insert(lower(i), {i, cell});
    }
  }

  void erase(std::size_t i) {
    const auto it = lower(i);
    if (it != entries_.end() && it->first == i) {
      entries_.erase(it);
    }
  }

  // Empties the column and keeps its storage.
  void clear() noexcept { entries_.clear(); }

 private:
  std::vector<entry_type> entries_;

  typename std::vector<entry_type>::const_iterator lower(std::size_t i) const {
    return std::lower_bound(entries_.begin(), entries_.end(), i,
                            [](const entry_type& e, std::size_t key) { return e.first < key; });
  }
  typename std::vector<entry_type>::iterator lower(std::size_t i) {
    return std::lower_bound(entries_.begin(), entries_.end(), i,
                            [](const entry_type& e, std::size_t key) { return e.first < key; });
  }
};

}  // namespace tessel
