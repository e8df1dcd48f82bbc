#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../../css_categories.hpp"
#include "../../../css_layout.hpp"
#include "../../../css_scope.hpp"
#include "../../counting/counters.hpp"
#include "net_counter_data.hpp"

namespace tessel {
namespace counters {
namespace network {

// What every perception counter holds in NetCounterData::index_params.
enum css_slot : std::size_t {
  css_netsize = 0,      // number of actors, the width of every block
  css_block_start = 1,  // first row and column of the perceiver's block
  css_block_end = 2,    // end (exclusive) of the perceiver's block
  css_counter_type = 3, // which dyads count, see css_accepts()
  css_perceiver = 4     // the perceiver's number, also its actor index
};

// A stored cell is one tie, whatever multiplicity it holds.
template <typename Array_Type>
double css_tie(const Array_Type& array, std::size_t i, std::size_t j) {
  return array.get_cell(i, j, false) != 0 ? 1.0 : 0.0;
}

template <typename Array_Type>
void check_css_layout(const Array_Type& array, const NetCounterData& data) {
  check_css_block(array, data.index_params.at(css_netsize),
                  data.index_params.at(css_block_start), data.index_params.at(css_block_end));
}

// The init function: the number of the perceiver's dyads in the category
// when no cell is stored. Only the null-null category has any.
template <typename Array_Type, typename Category>
double css_init(const Array_Type& array, std::size_t, std::size_t, NetCounterData& data) {
  check_css_layout(array, data);
  const std::size_t counter_type = data.index_params.at(css_counter_type);
  check_css_counter_type(counter_type);
  if (!Category::starts_full) {
    return 0.0;
  }
  return css_dyad_count(data.index_params[css_netsize], counter_type,
                        data.index_params.at(css_perceiver));
}

// The change function: how the tie (i, j), just inserted, moves one of the
// perceiver's dyads into or out of the category. Only the true block and the
// perceiver's own block matter. A self-tie is no dyad and changes nothing.
template <typename Array_Type, typename Category>
double css_change(const Array_Type& array, std::size_t i, std::size_t j,
                  NetCounterData& data) {
  const std::vector<std::size_t>& p = data.index_params;
  const std::size_t counter_type = p[css_counter_type];
  check_css_counter_type(counter_type);
  if (i == j) {
    return 0.0;
  }
  const std::size_t netsize = p[css_netsize];
  const std::size_t start = p[css_block_start];
  const std::size_t end = p[css_block_end];
  const std::size_t perceiver = p[css_perceiver];

  if (i < netsize && j < netsize) {
    if (!css_accepts(counter_type, perceiver, i, j)) {
      return 0.0;
    }
    return Category::true_tie(css_tie(array, j, i), css_tie(array, start + i, start + j),
                              css_tie(array, start + j, start + i));
  }
  if (start <= i && i < end && start <= j && j < end) {
    const std::size_t a = i - start;
    const std::size_t b = j - start;
    if (!css_accepts(counter_type, perceiver, a, b)) {
      return 0.0;
    }
    return Category::perceived_tie(css_tie(array, a, b), css_tie(array, b, a),
                                   css_tie(array, j, i));
  }
  return 0.0;
}

}  // namespace network
}  // namespace counters
}  // namespace tessel
