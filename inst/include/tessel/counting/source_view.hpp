#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "counter.hpp"
#include "tie.hpp"

namespace tessel {

// The ties of a source array, for shared changes that read the source
// instead of the working array (see SharedChange). Blocks handed to
// add_block() are answered from a dense bitmap of their ties, built when
// first read, as long as the bitmap is small next to the cells the block
// holds; every other cell is looked up in the array. The view tells ties
// wherever they are; which of them the pass has put back is for the caller.
template <typename Array_Type>
class SourceView {
 public:
  explicit SourceView(const Array_Type& source) : source_(source) {}
  SourceView(const SourceView&) = delete;
  SourceView& operator=(const SourceView&) = delete;

  const Array_Type& array() const noexcept { return source_; }

  // Offers a block for a bitmap; blocks already offered are ignored. Blocks
  // are offered before the first read.
  void add_block(const CellBlock& block) {
    for (const Image& image : images_) {
      if (image.block == block) {
        return;
      }
    }
    if (block.row_begin < block.row_end && block.col_begin < block.col_end &&
        block.row_end <= source_.N && block.col_end <= source_.M) {
      images_.push_back(Image{block, {}, false});
    }
  }

  // Whether the source holds a tie at (x, y).
  bool tie(std::size_t x, std::size_t y) const {
    for (std::size_t r = 0; r < recent_count; ++r) {
      const Image* image = recent_[r];
      if (image->block.contains(x, y)) {
        if (r != 0) {
          std::swap(recent_[0], recent_[r]);
        }
        return image->bits.empty() ? sparse_tie(x, y) : image->test(x, y);
      }
    }
    for (Image& image : images_) {
      if (image.block.contains(x, y)) {
        if (!image.built) {
          build(image);
        }
        recent_[1] = recent_[0];
        recent_[0] = &image;
        return image.bits.empty() ? sparse_tie(x, y) : image.test(x, y);
      }
    }
    return sparse_tie(x, y);
  }

 private:
  static constexpr std::size_t recent_count = 2;
  // A bitmap is kept only where it needs at most this many bytes per
  // stored cell of its block, and at most 64 MB.
  static constexpr std::size_t bytes_per_cell = 32;
  static constexpr std::size_t max_bits = std::size_t(1) << 29;

  struct Image {
    CellBlock block;
    std::vector<std::uint64_t> bits;  // empty: the block is looked up sparsely
    bool built;

    std::size_t width() const { return block.col_end - block.col_begin; }
    bool test(std::size_t x, std::size_t y) const {
      const std::size_t k = (x - block.row_begin) * width() + (y - block.col_begin);
      return (bits[k >> 6] >> (k & 63)) & 1u;
    }
  };

  const Array_Type& source_;
  mutable std::vector<Image> images_;
  // The blocks last read from, most recent first; never null, as they
  // start at a block that contains no cell.
  mutable const Image* recent_[recent_count] = {&none_, &none_};
  Image none_{CellBlock{}, {}, true};

  bool sparse_tie(std::size_t x, std::size_t y) const {
    const auto* cell = source_.rows[x].find_cell(y);
    return cell != nullptr && counts_as_tie(cell->value);
  }

  // Fills the bitmap of a block, or leaves it empty where it would be too
  // big for the cells it holds.
  void build(Image& image) const {
    image.built = true;
    const CellBlock& b = image.block;
    std::size_t cells = 0;
    for (std::size_t x = b.row_begin; x < b.row_end; ++x) {
      cells += source_.rows[x].size();
    }
    const std::size_t height = b.row_end - b.row_begin;
    if (height > max_bits / image.width()) {
      return;
    }
    const std::size_t n_bits = height * image.width();
    if (n_bits / 8 > bytes_per_cell * cells) {
      return;
    }
    image.bits.assign((n_bits + 63) / 64, 0);
    for (std::size_t x = b.row_begin; x < b.row_end; ++x) {
      for (const auto& [y, cell] : source_.rows[x]) {
        if (b.col_begin <= y && y < b.col_end && counts_as_tie(cell.value)) {
          const std::size_t k = (x - b.row_begin) * image.width() + (y - b.col_begin);
          image.bits[k >> 6] |= std::uint64_t(1) << (k & 63);
        }
      }
    }
  }
};

}  // namespace tessel
