#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../counting/counters.hpp"
#include "../../counting/source_view.hpp"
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
  std::string name = base + " (" + std::to_string(perceiver) + ")";
  if (counter_type == css_only_perceiver) {
    name += " (only perceiver)";
  } else if (counter_type == css_only_alters) {
    name += " (only alters)";
  }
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
void check_css_layout(const Array_Type& array, const NetCounterData& data) {
  const std::size_t netsize = data.index_params.at(css_netsize);
  const std::size_t start = data.index_params.at(css_block_start);
  const std::size_t end = data.index_params.at(css_block_end);
  // The block starts after the true block, so fitting the block fits both.
  if (start < netsize || end < start || end - start != netsize ||
      end > std::min(array.N, array.M)) {
    throw std::range_error("The network does not match the prescribed size.");
  }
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

// A tie of the source that the pass has put back by the time it reaches
// another cell: `before` says that (x, y) comes earlier in row-major order.
template <typename Array_Type>
bool css_tie_before(const SourceView<Array_Type>& source, bool before, std::size_t x,
                    std::size_t y) {
  return before && source.tie(x, y);
}

// All the changes of one perceiver's counters in one call: the change
// function above for every category at once, on one read of the three
// cells. Each cell reads as 0 or 1, so the changes are a row of the table
// of the formulas' values; null where the cell changes nothing.
//
// The cells are read from the source array as the pass would have put them
// back by (i, j). The true block comes before every perceiver's block, so
// for a true tie a -> b the perceived cells are still empty and (b, a) is
// back when b < a; for a perceived tie a -> b the true cells are all back
// and the perceived (b, a) is back when b < a.
template <typename Array_Type>
const double* css_changes(const SourceView<Array_Type>& source, std::size_t i, std::size_t j,
                          const NetCounterData& data, double*) {
  const std::vector<std::size_t>& p = data.index_params;
  const std::size_t netsize = p[css_netsize];
  const std::size_t start = p[css_block_start];
  const std::size_t end = p[css_block_end];
  const std::size_t counter_type = p[css_counter_type];
  const std::size_t perceiver = p[css_perceiver];

  if (i == j) {
    return nullptr;
  }
  if (i < netsize && j < netsize) {
    if (!css_accepts(counter_type, perceiver, i, j)) {
      return nullptr;
    }
    return CategoryTable::get().true_tie[css_tie_before(source, j < i, j, i) ? 4 : 0];
  }
  if (start <= i && i < end && start <= j && j < end) {
    const std::size_t a = i - start;
    const std::size_t b = j - start;
    if (!css_accepts(counter_type, perceiver, a, b)) {
      return nullptr;
    }
    const std::size_t state = (css_tie_before(source, true, a, b) ? 4 : 0) +
                              (css_tie_before(source, true, b, a) ? 2 : 0) +
                              (css_tie_before(source, b < a, j, i) ? 1 : 0);
    return CategoryTable::get().perceived_tie[state];
  }
  return nullptr;
}

// Registers one counter of `Category` per perceiver, perceivers in order.
// Each declares the only cells that can change it, the true block and its
// perceiver's block, and shares the reads of those with the perceiver's
// other counters.
template <typename Category, typename Array_Type>
void add_css_counters(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                      const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  for (std::size_t m = 1; m < endpoints.size(); ++m) {
    if (endpoints[m] < endpoints[m - 1]) {
      throw std::logic_error("Endpoints should be specified in order.");
    }
  }
  const Counter_fun_type<Array_Type, NetCounterData> count_fn = css_change<Array_Type, Category>;
  const Counter_fun_type<Array_Type, NetCounterData> init_fn = css_init<Array_Type, Category>;
  SharedChange<Array_Type, NetCounterData> shared;
  shared.source_fn = css_changes<Array_Type>;
  shared.width = AllCategories::size;
  shared.slot = Category::slot;
  for (std::size_t k = 0; k < endpoints.size(); ++k) {
    const std::size_t start = k == 0 ? netsize : endpoints[k - 1];
    counters->add_counter(count_fn, init_fn, {},
                          NetCounterData({netsize, start, endpoints[k], counter_type, k}, {}),
                          css_counter_name(Category::name, k, counter_type), "",
                          {CellBlock{0, netsize, 0, netsize},
                           CellBlock{start, endpoints[k], start, endpoints[k]}},
                          shared);
  }
}

}  // namespace network
}  // namespace counters
}  // namespace tessel
