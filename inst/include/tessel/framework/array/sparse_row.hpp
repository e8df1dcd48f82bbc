#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <new>
#include <stdexcept>
#include <utility>

#include "line_block.hpp"
#include "sparse_entry.hpp"

namespace tessel {

// One row of a BArray, which owns the row's cells. A row is a single
// pointer, null while it has no room for a cell, to a block: a small header
// and then slots sorted by column, filled from the front and never moved.
// Cells that arrive out of order or after the slots are full go to an
// ordered map that the header points at. Neither kind of storage ever moves
// a stored cell. Iteration merges both by ascending column.
//
// Most blocks are slices of one allocation that the array hands out to its
// rows (the array frees it, after the rows); a row that takes a cell
// without room of its own allocates a block of its own.
template <typename Cell_T>
class SparseRow {
 public:
  using slot_type = SparseEntry<std::size_t, Cell_T>;
  using overflow_type = std::map<std::size_t, Cell_T>;

  struct Block {
    std::uint32_t size;  // slots in use
    std::uint32_t room;  // slots in all, with owned_bit when the row owns the block
    overflow_type* overflow;

    slot_type* slots() noexcept { return reinterpret_cast<slot_type*>(this + 1); }
    const slot_type* slots() const noexcept {
      return reinterpret_cast<const slot_type*>(this + 1);
    }
  };

  static constexpr std::size_t max_room = max_block_room;

  // Bytes of a block with room for n entries.
  static std::size_t block_bytes(std::size_t n) {
    return tessel::block_bytes<Block, slot_type>(n);
  }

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
  SparseRow(SparseRow&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
  SparseRow& operator=(SparseRow&& o) noexcept {
    if (this != &o) {
      release();
      block_ = o.block_;
      o.block_ = nullptr;
    }
    return *this;
  }
  ~SparseRow() { release(); }

  std::size_t size() const noexcept {
    if (block_ == nullptr) {
      return 0;
    }
    return block_->size + (block_->overflow ? block_->overflow->size() : 0);
  }
  bool empty() const noexcept { return size() == 0; }

  iterator begin() {
    overflow_type& m = overflow();
    return iterator(slots(), slots() + slot_count(), m.begin(), m.end());
  }
  iterator end() {
    overflow_type& m = overflow();
    slot_type* last = slots() + slot_count();
    return iterator(last, last, m.end(), m.end());
  }
  const_iterator begin() const {
    const overflow_type& m = overflow();
    return const_iterator(slots(), slots() + slot_count(), m.begin(), m.end());
  }
  const_iterator end() const {
    const overflow_type& m = overflow();
    const slot_type* last = slots() + slot_count();
    return const_iterator(last, last, m.end(), m.end());
  }

  // The cell in column j, or null.
  const Cell_T* find_cell(std::size_t j) const {
    if (block_ == nullptr) {
      return nullptr;
    }
    const slot_type* end = block_->slots() + block_->size;
    const slot_type* it = lower(j);
    if (it != end && it->first == j) {
      return &it->second;
    }
    if (block_->overflow) {
      const auto m = block_->overflow->find(j);
      if (m != block_->overflow->end()) {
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
    if (fits_at_end(j) && block_->overflow == nullptr) {
      return {append(j, v), true};
    }
    if (Cell_T* stored = find_cell(j)) {
      return {stored, false};
    }
    if (fits_at_end(j)) {
      return {append(j, v), true};
    }
    if (block_ == nullptr) {
      block_ = new_block(0);
      block_->room |= owned_bit;
    }
    if (block_->overflow == nullptr) {
      block_->overflow = new overflow_type();
    }
    return {&block_->overflow->emplace(j, v).first->second, true};
  }

  // Takes back the cell that the last emplace stored in column j.
  void erase_new(std::size_t j) {
    if (block_ == nullptr) {
      return;
    }
    if (block_->size > 0 && block_->slots()[block_->size - 1].first == j) {
      --block_->size;
    } else if (block_->overflow) {
      block_->overflow->erase(j);
    }
  }

  // Makes the row's block, which the array owns, at `where`: room for
  // `room` slots (at most max_room), of which the first `filled` already
  // hold cells sorted by column. A block of the row's own is released.
  void assign_block(void* where, std::size_t room, std::size_t filled = 0) noexcept {
    release();
    block_ = new (where)
        Block{static_cast<std::uint32_t>(filled), static_cast<std::uint32_t>(room), nullptr};
  }

  // Removes every cell and keeps the room of the slots.
  void clear() noexcept {
    if (block_ != nullptr) {
      block_->size = 0;
      delete block_->overflow;
      block_->overflow = nullptr;
    }
  }

 private:
  static constexpr std::uint32_t owned_bit = owned_block_bit;

  Block* block_ = nullptr;

  static Block* new_block(std::size_t room) {
    void* p = std::malloc(block_bytes(room));
    if (p == nullptr) {
      throw std::bad_alloc();
    }
    return new (p) Block{0, static_cast<std::uint32_t>(room), nullptr};
  }

  void release() noexcept {
    if (block_ == nullptr) {
      return;
    }
    delete block_->overflow;
    if ((block_->room & owned_bit) != 0) {
      std::free(block_);
    }
    block_ = nullptr;
  }

  std::size_t slot_count() const noexcept { return block_ == nullptr ? 0 : block_->size; }
  slot_type* slots() noexcept { return block_ == nullptr ? nullptr : block_->slots(); }
  const slot_type* slots() const noexcept {
    return block_ == nullptr ? nullptr : block_->slots();
  }
  overflow_type& overflow() {
    return block_ != nullptr && block_->overflow ? *block_->overflow : no_overflow();
  }
  const overflow_type& overflow() const {
    return block_ != nullptr && block_->overflow ? *block_->overflow : no_overflow();
  }

  bool fits_at_end(std::size_t j) const noexcept {
    return block_ != nullptr && block_->size < (block_->room & ~owned_bit) &&
           (block_->size == 0 || block_->slots()[block_->size - 1].first < j);
  }

  Cell_T* append(std::size_t j, const Cell_T& v) {
    slot_type* slot = new (block_->slots() + block_->size) slot_type{j, v};
    ++block_->size;
    return &slot->second;
  }

  // The first slot whose column is not below j. Short rows are counted
  // through, without a branch on the comparisons, which a search would
  // mispredict; long rows are searched.
  const slot_type* lower(std::size_t j) const {
    const slot_type* first = block_->slots();
    const std::size_t size = block_->size;
    if (size <= 32) {
      std::size_t below = 0;
      for (std::size_t k = 0; k < size; ++k) {
        below += first[k].first < j ? 1 : 0;
      }
      return first + below;
    }
    return std::lower_bound(first, first + size, j,
                            [](const slot_type& s, std::size_t key) { return s.first < key; });
  }

  // Stands in for the overflow map of a row that has none; never written.
  static overflow_type& no_overflow() {
    static overflow_type empty;
    return empty;
  }
};

}  // namespace tessel
