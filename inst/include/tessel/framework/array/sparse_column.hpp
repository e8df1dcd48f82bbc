#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "line_block.hpp"
#include "sparse_entry.hpp"

namespace tessel {

// One column of a BArray: the addresses of the column's cells, sorted by
// row. The cells themselves live in the rows; entries here may move when
// others arrive, the cells they point at never do. A column is a single
// pointer, null while it has no room, to a block: a small header and then
// the entries. Most blocks are slices of one allocation that the array
// hands out to its columns; a column that outgrows its slice moves to a
// block of its own.
template <typename Cell_Ptr>
class SparseColumn {
 public:
  using entry_type = SparseEntry<std::size_t, Cell_Ptr>;
  using const_iterator = const entry_type*;

  struct Block {
    std::uint32_t size;  // entries in use
    std::uint32_t room;  // entries in all, with owned_bit when the column owns the block

    entry_type* entries() noexcept { return reinterpret_cast<entry_type*>(this + 1); }
    const entry_type* entries() const noexcept {
      return reinterpret_cast<const entry_type*>(this + 1);
    }
  };

  static constexpr std::size_t max_room = max_block_room;

  // Bytes of a block with room for n entries.
  static std::size_t block_bytes(std::size_t n) {
    return tessel::block_bytes<Block, entry_type>(n);
  }

  SparseColumn() = default;
  SparseColumn(SparseColumn&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
  SparseColumn& operator=(SparseColumn&& o) noexcept {
    if (this != &o) {
      release();
      block_ = o.block_;
      o.block_ = nullptr;
    }
    return *this;
  }
  ~SparseColumn() { release(); }

  std::size_t size() const noexcept { return block_ == nullptr ? 0 : block_->size; }
  bool empty() const noexcept { return size() == 0; }
  std::size_t capacity() const noexcept {
    return block_ == nullptr ? 0 : block_->room & ~owned_bit;
  }
  const_iterator begin() const noexcept {
    return block_ == nullptr ? nullptr : block_->entries();
  }
  const_iterator end() const noexcept { return begin() + size(); }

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

  // Makes the column's block, which the array owns, at `where`, with room
  // for `room` entries (at most max_room), the first `filled` of them in
  // use. A block of the column's own is released.
  void assign_block(void* where, std::size_t room, std::size_t filled = 0) noexcept {
    release();
    block_ = new (where)
        Block{static_cast<std::uint32_t>(filled), static_cast<std::uint32_t>(room)};
  }

  // Adds row i, which the column does not hold yet. Rows arriving in
  // ascending order are appended.
  void insert(std::size_t i, Cell_Ptr cell) {
    if (size() == capacity()) {
      move_to(size() == 0 ? 1 : std::min(2 * size(), max_room));
    }
    entry_type* first = block_->entries();
    entry_type* at = first + block_->size;
    if (block_->size != 0 && first[block_->size - 1].first > i) {
      at = lower(i);
      std::copy_backward(at, first + block_->size, first + block_->size + 1);
    }
    *at = entry_type{i, cell};
    ++block_->size;
  }

  // The same for a row i after every row the column holds, into room the
  // column is known to have.
  void append(std::size_t i, Cell_Ptr cell) noexcept {
    block_->entries()[block_->size++] = entry_type{i, cell};
  }

  void erase(std::size_t i) {
    entry_type* it = lower(i);
    if (it != end() && it->first == i) {
      std::copy(it + 1, block_->entries() + block_->size, it);
      --block_->size;
    }
  }

  // Empties the column and keeps its storage.
  void clear() noexcept {
    if (block_ != nullptr) {
      block_->size = 0;
    }
  }

 private:
  static_assert(std::is_trivially_copyable<entry_type>::value,
                "entries are moved as bytes and released without destruction");

  static constexpr std::uint32_t owned_bit = owned_block_bit;

  Block* block_ = nullptr;

  void release() noexcept {
    if (block_ != nullptr && (block_->room & owned_bit) != 0) {
      std::free(block_);
    }
    block_ = nullptr;
  }

  // Moves the entries to a block of the column's own with room for n.
  void move_to(std::size_t n) {
    if (n <= capacity()) {
      throw std::bad_alloc();  // a column at max_room cannot grow
    }
    auto* block = static_cast<Block*>(std::malloc(block_bytes(n)));
    if (block == nullptr) {
      throw std::bad_alloc();
    }
    const std::size_t size = this->size();
    if (size != 0) {
      std::copy(block_->entries(), block_->entries() + size, block->entries());
    }
    release();
    block_ = block;
    block_->size = static_cast<std::uint32_t>(size);
    block_->room = static_cast<std::uint32_t>(n) | owned_bit;
  }

  const entry_type* lower(std::size_t i) const {
    return std::lower_bound(begin(), end(), i,
                            [](const entry_type& e, std::size_t key) { return e.first < key; });
  }
  entry_type* lower(std::size_t i) {
    return const_cast<entry_type*>(static_cast<const SparseColumn&>(*this).lower(i));
  }
};

}  // namespace tessel
