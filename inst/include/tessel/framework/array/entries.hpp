#pragma once

#include <cstddef>
#include <vector>

namespace tessel {

// The cells of an array as three parallel vectors, in row-major order.
template <typename Cell_Type = double>
struct Entries {
  std::vector<std::size_t> source;
  std::vector<std::size_t> target;
  std::vector<Cell_Type> value;
};

}  // namespace tessel
