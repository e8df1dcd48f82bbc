#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "../../../css_categories.hpp"
#include "css_frame.hpp"
#include "css_tally.hpp"

namespace tessel {
namespace counters {
namespace network {

// One function per perception counter: each registers one counter per
// perceiver into `counters`, for the blocks that `netsize` and `endpoints`
// describe, counting the dyads that `counter_type` selects.

// Registers one counter of `Category` per perceiver, perceivers in order.
// The counters of one perceiver are one family, counted by css_tally; their
// change function css_change gives the same numbers cell by cell.
template <typename Category, typename Array_Type>
void add_css_counters(Counters<Array_Type, NetCounterData>* counters, std::size_t netsize,
                      const std::vector<std::size_t>& endpoints, std::size_t counter_type) {
  check_css_endpoints(endpoints);
  const Counter_fun_type<Array_Type, NetCounterData> count_fn = css_change<Array_Type, Category>;
  const Counter_fun_type<Array_Type, NetCounterData> init_fn = css_init<Array_Type, Category>;
  const Family<Array_Type, NetCounterData> family{css_tally<Array_Type>, css_kind_count,
                                                  css_slot<Category>()};
  for (std::size_t k = 0; k < endpoints.size(); ++k) {
    const std::size_t start = css_start_of_block(netsize, endpoints, k);
    counters->add_counter(count_fn, init_fn, {},
                          NetCounterData({netsize, start, endpoints[k], counter_type, k}, {}),
                          css_counter_name(Category::name, k, counter_type), "", family);
  }
}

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

// A kind of perception counter as the census entry points and tests use it:
// its base name and the function that registers it.
template <typename Array_Type>
struct CssKind {
  const char* name;
  void (*add)(Counters<Array_Type, NetCounterData>*, std::size_t, const std::vector<std::size_t>&,
              std::size_t);
};

template <typename Array_Type, typename List>
struct css_kind_table;

template <typename Array_Type, typename... Kinds>
struct css_kind_table<Array_Type, KindList<Kinds...>> {
  static constexpr std::array<CssKind<Array_Type>, sizeof...(Kinds)> kinds = {
      CssKind<Array_Type>{Kinds::name, add_css_counters<Kinds, Array_Type>}...};
};

// The census kinds and the reciprocity errors, each in the order of a
// result's rows, taken from CensusKinds and RecipErrorKinds.
template <typename Array_Type>
constexpr const auto& css_census_kinds() {
  return css_kind_table<Array_Type, CensusKinds>::kinds;
}

template <typename Array_Type>
constexpr const auto& css_recip_error_kinds() {
  return css_kind_table<Array_Type, RecipErrorKinds>::kinds;
}

}  // namespace network
}  // namespace counters
}  // namespace tessel
