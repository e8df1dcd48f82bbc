#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../counting/counters.hpp"
#include "css_categories.hpp"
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

// Counter types: every dyad, the dyads that involve the perceiver, or the
// dyads among the perceiver's alters.
enum css_counter_types : std::size_t { css_all = 0, css_only_perceiver = 1, css_only_alters = 2 };

inline void check_css_counter_type(std::size_t counter_type) {
  if (counter_type > css_only_alters) {
    throw std::range_error("Counter type should be 0, 1, or 2.");
  }
}

inline bool css_accepts(std::size_t counter_type, std::size_t perceiver, std::size_t a,
                        std::size_t b) {
  switch (counter_type) {
    case css_only_perceiver:
      return a == perceiver || b == perceiver;
    case css_only_alters:
      return a != perceiver && b != perceiver;
    default:
      return true;
  }
}

// Unordered pairs among m actors.
inline double css_pairs(double m) {
  return m < 2 ? 0.0 : m * (m - 1) * 0.5;
}

// How many dyads a counter type counts. A perceiver numbered `netsize` or
// more is no actor of the network: it is in no dyad, and all dyads are
// among its alters.
inline double css_dyad_count(std::size_t netsize, std::size_t counter_type,
                             std::size_t perceiver) {
  const double n = static_cast<double>(netsize);
  const bool is_actor = perceiver < netsize;
  switch (counter_type) {
    case css_only_perceiver:
      return is_actor ? n - 1 : 0.0;
    case css_only_alters:
      return css_pairs(is_actor ? n - 1 : n);
    default:
      return css_pairs(n);
  }
}

inline std::string css_counter_name(const std::string& base, std::size_t perceiver,
                                    std::size_t counter_type) {
  const char* scope = counter_type == css_only_perceiver ? " (only perceiver)"
                      : counter_type == css_only_alters  ? " (only alters)"
                                                         : "";
  // Built in place: a census names every one of its counters.
  const std::string number = std::to_string(perceiver);
  std::string name;
  name.reserve(base.size() + number.size() + 3 + std::char_traits<char>::length(scope));
  name.append(base).append(" (").append(number).append(")").append(scope);
  return name;
}

// A stored cell is one tie, whatever multiplicity it holds.
template <typename Array_Type>
double css_tie(const Array_Type& array, std::size_t i, std::size_t j) {
  return array.get_cell(i, j, false) != 0 ? 1.0 : 0.0;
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

// The checks of a census request, in the order in which the census would
// meet them, made before anything is registered: the order of the
// endpoints, perceivers at all, every block inside the array and the
// counter type. Reads nothing but its arguments.
template <typename Array_Type>
void check_css_request(const Array_Type& array, std::size_t netsize,
                       const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  for (std::size_t m = 1; m < endpoints.size(); ++m) {
    if (endpoints[m] < endpoints[m - 1]) {
      throw std::logic_error("Endpoints should be specified in order.");
    }
  }
  if (endpoints.empty()) {
    throw std::logic_error("No counters added: Cannot count without knowning what to count!");
  }
  for (std::size_t k = 0; k < endpoints.size(); ++k) {
    const std::size_t start = k == 0 ? netsize : endpoints[k - 1];
    check_css_block(array, netsize, start, endpoints[k]);
  }
  check_css_counter_type(counter_type);
}

}  // namespace network
}  // namespace counters
}  // namespace tessel
