#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../../css_categories.hpp"
#include "../../../engine/css_states.hpp"
#include "../../../engine/dyad_states.hpp"
#include "../../counting/counter.hpp"
#include "css_frame.hpp"
#include "net_counter_data.hpp"

namespace tessel {
namespace counters {
namespace network {

// The family tally of one perceiver's counters: every dyad of the true
// block and the perceiver's block that the counter type counts, sorted by
// its state (the four cells t_ab, t_ba, p_ab, p_ba, each a tie or not) and
// turned into the changes of all fifteen kinds through DyadStateTable. The
// blocks are read as bitmaps where they are dense enough (the true block's
// kept in `scratch` for the next perceiver), and row by row otherwise.
template <typename Array_Type>
std::size_t css_tally(const Array_Type& array, const NetCounterData& data, TallyScratch& scratch,
                      double* out) {
  check_css_layout(array, data);
  const std::vector<std::size_t>& p = data.index_params;
  const std::size_t n = p[css_netsize];
  const std::size_t start = p[css_block_start];
  const std::size_t type = p[css_counter_type];
  const std::size_t perceiver = p[css_perceiver];
  check_css_counter_type(type);

  std::uint64_t states[16];
  const std::size_t read =
      css_dyad_states(array, n, start, type, perceiver, scratch, nullptr, nullptr, states);

  const DyadStateTable& table = DyadStateTable::get();
  std::fill(out, out + css_kind_count, 0.0);
  for (int state = 1; state < 16; ++state) {
    if (states[state] == 0) {
      continue;
    }
    const double dyads = static_cast<double>(states[state]);
    for (std::size_t kind = 0; kind < css_kind_count; ++kind) {
      out[kind] += dyads * table.change[state][kind];
    }
  }
  return read;
}

}  // namespace network
}  // namespace counters
}  // namespace tessel
