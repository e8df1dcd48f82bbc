#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "sparse_entry.hpp"

namespace tessel {

// One row of a BArray, which owns the row's cells. Cells live in a block of
// slots that the array hands to the row (sorted by column, filled from the
// front, never moved or reallocated), and, for cells that arrive out of
// order or after the block is full, in an ordered map. Neither kind of
// storage ever moves a stored cell. Iteration merges both by ascending
// column.
template <typename Cell_T>
class SparseRow {
 public:
  using slot_type = SparseEntry<std::size_t, Cell_T>;
  using overflow_type = std::map<std::size_t, Cell_T>;

  template <bool Const>
  class basic_iterator {
   public:
    using cell_ref = std::conditional_t<Const, const Cell_T&, Cell_T&>;
    using slot_ptr = std::conditional_t<Const, const slot_type*, slot_type*>;
    using map_iter = std::conditional_t<Const, typename overflow_type::const_iterator,
                                        typename overflow_type::iterator>;
    using iterator_category = std::forward_iterator_tag;
    using value_type = SparseEntry<std::size_t, cell_ref>;
    using reference = value_type;
    using pointer = void;
    using difference_type = std::ptrdiff_t;

    basic_iterator(slot_ptr slot, slot_ptr slot_end, map_iter map, map_iter map_end)
        : slot_(slot), slot_end_(slot_end), map_(map), map_end_(map_end) {}

    reference operator*() const {
      if (from_slots()) {
        return {slot_->first, slot_->second};
      }
      return {map_->first, map_->second};
    }
    basic_iterator& operator++() {
      if (from_slots()) {
        ++slot_;
      } else {
        ++map_;
      }
      return *this;
    }
    basic_iterator operator++(int) {
      basic_iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const basic_iterator& o) const {
      return slot_ == o.slot_ && map_ == o.map_;
    }
    bool operator!=(const basic_iterator& o) const { return !(*this == o); }

   private:
    slot_ptr slot_;
    slot_ptr slot_end_;
    map_iter map_;
    map_iter map_end_;

    bool from_slots() const {
      return slot_ != slot_end_ && (map_ == map_end_ || slot_->first < map_->first);
    }
  };
  using iterator = basic_iterator<false>;
  using const_iterator = basic_iterator<true>;

  SparseRow() = default;
  SparseRow(SparseRow&&) noexcept = default;
  SparseRow& operator=(SparseRow&&) noexcept = default;

  std::size_t size() const noexcept { return size_ + (overflow_ ? overflow_->size() : 0); }
  bool empty() const noexcept { return size() == 0; }

  iterator begin() {
    overflow_type& m = overflow_ ? *overflow_ : no_overflow();
    return iterator(slots_, slots_ + size_, m.begin(), m.end());
  }
  iterator end() {
    overflow_type& m = overflow_ ? *overflow_ : no_overflow();
    return iterator(slots_ + size_, slots_ + size_, m.end(), m.end());
  }
  const_iterator begin() const {
    const overflow_type& m = overflow_ ? *overflow_ : no_overflow();
    return const_iterator(slots_, slots_ + size_, m.begin(), m.end());
  }
  const_iterator end() const {
    const overflow_type& m = overflow_ ? *overflow_ : no_overflow();
    return const_iterator(slots_ + size_, slots_ + size_, m.end(), m.end());
  }

  // The cell in column j, or null.
  const Cell_T* find_cell(std::size_t j) const {
    const slot_type* end = slots_ + size_;
    const slot_type* it = lower(j);
    if (it != end && it->first == j) {
      return &it->second;
    }
    if (overflow_) {
      const auto m = overflow_->find(j);
      if (m != overflow_->end()) {
        return &m->second;
      }
    }
    return nullptr;
  }
  Cell_T* find_cell(std::size_t j) {
    return const_cast<Cell_T*>(static_cast<const SparseRow&>(*this).find_cell(j));
  }

  std::size_t count(std::size_t j) const { return find_cell(j) == nullptr ? 0 : 1; }

  const Cell_T& at(std::size_t j) const {
    const Cell_T* cell = find_cell(j);
    if (cell == nullptr) {
      throw std::out_of_range("No cell in this column of the row.");
    }
    return *cell;
  }
  Cell_T& at(std::size_t j) {
    return const_cast<Cell_T&>(static_cast<const SparseRow&>(*this).at(j));
  }

  // Stores a copy of v in column j unless a cell is there already; returns
  // the cell in column j and whether it is new.
  std::pair<Cell_T*, bool> emplace(std::size_t j, const Cell_T& v) {
    // Cells put back in row-major order take this path: after every stored
    // column, so not stored yet.
    if (!overflow_ && size_ < capacity_ && (size_ == 0 || slots_[size_ - 1].first < j)) {
      new (slots_ + size_) slot_type{j, v};
      return {&slots_[size_++].second, true};
    }
    if (Cell_T* stored = find_cell(j)) {
      return {stored, false};
    }
    if (size_ < capacity_ && (size_ == 0 || slots_[size_ - 1].first < j)) {
      new (slots_ + size_) slot_type{j, v};
      return {&slots_[size_++].second, true};
    }
    if (!overflow_) {
      overflow_ = std::make_unique<overflow_type>();
    }
    return {&overflow_->emplace(j, v).first->second, true};
  }

  // Takes back the cell that the last emplace stored in column j.
  void erase_new(std::size_t j) {
    if (size_ > 0 && slots_[size_ - 1].first == j) {
      --size_;
    } else if (overflow_) {
      overflow_->erase(j);
    }
  }

  // Hands the row a block of `capacity` slots, of which the first `filled`
  // already hold cells sorted by column. The array owns the block.
  void assign_slots(slot_type* slots, std::size_t capacity, std::size_t filled) {
    slots_ = slots;
    capacity_ = capacity;
    size_ = filled;
  }

  // Removes every cell and keeps the block of slots.
  void clear() noexcept {
    size_ = 0;
    overflow_.reset();
  }

 private:
  slot_type* slots_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::unique_ptr<overflow_type> overflow_;

  // The first slot whose column is not below j. Short rows are counted
  // through, without a branch on the comparisons, which a search would
  // mispredict; long rows are searched.
  const slot_type* lower(std::size_t j) const {
    if (size_ <= 32) {
      std::size_t below = 0;
      for (std::size_t k = 0; k < size_; ++k) {
        below += slots_[k].first < j ? 1 : 0;
      }
      return slots_ + below;
    }
    return std::lower_bound(slots_, slots_ + size_, j,
                            [](const slot_type& s, std::size_t key) { return s.first < key; });
  }

  // Stands in for the overflow map of a row that has none; never written.
  static overflow_type& no_overflow() {
    static overflow_type empty;
    return empty;
  }
};

}  // namespace tessel
