#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "sparse_entry.hpp"

namespace tessel {

// One column of a BArray: the addresses of the column's cells, sorted by
// row. The cells themselves live in the rows; entries here may move when
// others arrive, the cells they point at never do. A column keeps its
// entries in a slice of a block that the array hands out to all its columns
// at once, or, once it outgrows the slice, in a block of its own.
template <typename Cell_Ptr>
class SparseColumn {
 public:
  using entry_type = SparseEntry<std::size_t, Cell_Ptr>;
  using const_iterator = const entry_type*;

  SparseColumn() = default;
  SparseColumn(SparseColumn&& o) noexcept
      : entries_(o.entries_), size_(o.size_), room_(o.room_) {
    o.entries_ = nullptr;
    o.size_ = o.room_ = 0;
  }
  SparseColumn& operator=(SparseColumn&& o) noexcept {
    if (this != &o) {
      release();
      entries_ = o.entries_;
      size_ = o.size_;
      room_ = o.room_;
      o.entries_ = nullptr;
      o.size_ = o.room_ = 0;
    }
    return *this;
  }
  ~SparseColumn() { release(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return room_ & ~owned_bit; }
  const_iterator begin() const noexcept { return entries_; }
  const_iterator end() const noexcept { return entries_ + size_; }

  const_iterator find(std::size_t i) const {
    const entry_type* it = lower(i);
    return it != end() && it->first == i ? it : end();
  }

  std::size_t count(std::size_t i) const { return find(i) == end() ? 0 : 1; }

  const Cell_Ptr& at(std::size_t i) const {
    const auto it = find(i);
    if (it == end()) {
      throw std::out_of_range("No cell in this row of the column.");
    }
    return it->second;
  }

  void reserve(std::size_t n) {
    if (n > capacity()) {
      move_to(n);
    }
  }

  // Hands the column `capacity` entries of a block owned by the array; the
  // column must be empty.
  void assign_slice(entry_type* entries, std::size_t capacity) noexcept {
    release();
    entries_ = entries;
    size_ = 0;
    room_ = capacity;
  }

  // Adds row i, which the column does not hold yet. Rows arriving in
  // ascending order are appended.
  void insert(std::size_t i, Cell_Ptr cell) {
    if (size_ == capacity()) {
      move_to(size_ == 0 ? 1 : 2 * size_);
    }
    entry_type* at = entries_ + size_;
    if (size_ != 0 && entries_[size_ - 1].first > i) {
      at = lower(i);
      std::copy_backward(at, entries_ + size_, entries_ + size_ + 1);
    }
    *at = entry_type{i, cell};
    ++size_;
  }

  void erase(std::size_t i) {
    entry_type* it = lower(i);
    if (it != end() && it->first == i) {
      std::copy(it + 1, entries_ + size_, it);
      --size_;
    }
  }

  // Empties the column and keeps its storage.
  void clear() noexcept { size_ = 0; }

 private:
  static_assert(std::is_trivially_copyable<entry_type>::value,
                "entries are moved as bytes and released without destruction");

  // The capacity, with its top bit set when the column owns its block
  // rather than a slice of the array's.
  static constexpr std::size_t owned_bit = ~(~std::size_t(0) >> 1);

  entry_type* entries_ = nullptr;
  std::size_t size_ = 0;
  std::size_t room_ = 0;

  void release() noexcept {
    if ((room_ & owned_bit) != 0) {
      std::free(entries_);
    }
    entries_ = nullptr;
    size_ = room_ = 0;
  }

  // Moves the entries to a block of the column's own with room for n.
  void move_to(std::size_t n) {
    if (n > (~owned_bit) / sizeof(entry_type)) {
      throw std::bad_alloc();
    }
    auto* block = static_cast<entry_type*>(std::malloc(n * sizeof(entry_type)));
    if (block == nullptr) {
      throw std::bad_alloc();
    }
    std::copy(entries_, entries_ + size_, block);
    const std::size_t size = size_;
    release();
    entries_ = block;
    size_ = size;
    room_ = n | owned_bit;
  }

  const entry_type* lower(std::size_t i) const {
    return std::lower_bound(entries_, entries_ + size_, i,
                            [](const entry_type& e, std::size_t key) { return e.first < key; });
  }
  entry_type* lower(std::size_t i) {
    return const_cast<entry_type*>(static_cast<const SparseColumn&>(*this).lower(i));
  }
};

}  // namespace tessel
