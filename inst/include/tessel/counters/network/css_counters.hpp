#pragma once

#include <cstddef>
#include <vector>

#include "css_categories.hpp"
#include "css_frame.hpp"

namespace tessel {
namespace counters {
namespace network {

// One function per perception counter: each registers one counter per
// perceiver into `counters`, for the blocks that `netsize` and `endpoints`
// describe, counting the dyads that `counter_type` selects.

template <typename Array_Type>
void counter_css_census01(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                          const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<Census01>(counters, netsize, endpoints, counter_type);
}

template <typename Array_Type>
void counter_css_census02(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                          const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<Census02>(counters, netsize, endpoints, counter_type);
}

template <typename Array_Type>
void counter_css_census03(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                          const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<Census03>(counters, netsize, endpoints, counter_type);
}

template <typename Array_Type>
void counter_css_census04(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                          const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<Census04>(counters, netsize, endpoints, counter_type);
}

template <typename Array_Type>
void counter_css_census05(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                          const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<Census05>(counters, netsize, endpoints, counter_type);
}

template <typename Array_Type>
void counter_css_census06(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                          const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<Census06>(counters, netsize, endpoints, counter_type);
}

template <typename Array_Type>
void counter_css_census07(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                          const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<Census07>(counters, netsize, endpoints, counter_type);
}

template <typename Array_Type>
void counter_css_census08(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                          const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<Census08>(counters, netsize, endpoints, counter_type);
}

template <typename Array_Type>
void counter_css_census09(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                          const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<Census09>(counters, netsize, endpoints, counter_type);
}

// A new tie changes this count by 0 or +1: it adds 1 only when the dyad's other three cells are
// already 1.
template <typename Array_Type>
void counter_css_census10(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                          const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<Census10>(counters, netsize, endpoints, counter_type);
}

template <typename Array_Type>
void counter_css_mixed_recip(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                             const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<MixedRecip>(counters, netsize, endpoints, counter_type);
}

// Sums the changes of Census07 and Census02. In an empty dyad the first perceived tie gives +1 and
// the second gives -1, since the dyad then counts as a complete false positive instead.
template <typename Array_Type>
void counter_css_partially_false_recip_commi(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                                             const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<PartiallyFalseRecipCommi>(counters, netsize, endpoints, counter_type);
}

template <typename Array_Type>
void counter_css_partially_false_recip_omiss(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                                             const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<PartiallyFalseRecipOmiss>(counters, netsize, endpoints, counter_type);
}

// CompletelyFalseRecipOmiss sums Census08 alone, so its changes equal those of
// counter_css_census08, but it has its own name and its own slot, 12.
template <typename Array_Type>
void counter_css_completely_false_recip_omiss(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                                              const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<CompletelyFalseRecipOmiss>(counters, netsize, endpoints, counter_type);
}

template <typename Array_Type>
void counter_css_completely_false_recip_comiss(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                                               const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  add_css_counters<CompletelyFalseRecipComiss>(counters, netsize, endpoints, counter_type);
}

}  // namespace network
}  // namespace counters
}  // namespace tessel
