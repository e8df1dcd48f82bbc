#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "css_scope.hpp"

namespace tessel {
namespace counters {
namespace network {

// The layout of a composite graph: the true block, rows and columns 0 to
// netsize - 1, then one block per perceiver along the diagonal, perceiver
// k's ending at endpoints[k]. The one place that says where a block starts.
inline std::size_t css_start_of_block(std::size_t netsize,
                                      const std::vector<std::size_t>& endpoints, std::size_t k) {
  return k == 0 ? netsize : endpoints[k - 1];
}

// The cell (i, j) of a composite graph as the cell (a, b) of the network
// whose block holds it: block 0 the truth, block k + 1 perceiver k's
// picture, each `netsize` wide, `blocks` in all. False for a cell across
// blocks or past the last one. The one decoding of composite cells.
struct CssCell {
  std::size_t block, a, b;
};

inline bool css_block_cell(std::size_t netsize, std::size_t blocks, std::size_t i,
                           std::size_t j, CssCell& out) {
  if (netsize == 0) {
    return false;
  }
  const std::size_t block = i / netsize;
  if (block != j / netsize || block >= blocks) {
    return false;
  }
  out = {block, i % netsize, j % netsize};
  return true;
}

inline void check_css_endpoints(const std::vector<std::size_t>& endpoints) {
  for (std::size_t m = 1; m < endpoints.size(); ++m) {
    if (endpoints[m] < endpoints[m - 1]) {
      throw std::logic_error("Endpoints should be specified in order.");
    }
  }
}

// Refuses, before any cell is read, a layout that would send a read outside
// the array or mix up blocks: the true block and the perceiver's block must
// lie inside the array, and the perceiver's block must be `netsize` wide,
// after the true block.
template <typename Array_Type>
void check_css_block(const Array_Type& array, std::size_t netsize, std::size_t start,
                     std::size_t end) {
  // The block starts after the true block, so fitting the block fits both.
  if (start < netsize || end < start || end - start != netsize ||
      end > std::min(array.N, array.M)) {
    throw std::range_error("The network does not match the prescribed size.");
  }
}

// The checks of a study's layout, in the order in which a census would
// meet them: the order of the endpoints, perceivers at all, and every
// block inside the array. Reads nothing but its arguments.
template <typename Array_Type>
void check_css_blocks(const Array_Type& array, std::size_t netsize,
                      const std::vector<std::size_t>& endpoints) {
  check_css_endpoints(endpoints);
  if (endpoints.empty()) {
    throw std::logic_error("No counters added: Cannot count without knowning what to count!");
  }
  for (std::size_t k = 0; k < endpoints.size(); ++k) {
    check_css_block(array, netsize, css_start_of_block(netsize, endpoints, k), endpoints[k]);
  }
}

// The checks of a census request, made before anything is registered: the
// layout, then the scope (the counter type).
template <typename Array_Type>
void check_css_request(const Array_Type& array, std::size_t netsize,
                       const std::vector<std::size_t>& endpoints, std::size_t scope) {
  check_css_blocks(array, netsize, endpoints);
  check_css_counter_type(scope);
}

}  // namespace network
}  // namespace counters
}  // namespace tessel
