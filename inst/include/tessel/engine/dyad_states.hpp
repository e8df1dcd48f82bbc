#pragma once

#include <array>
#include <cstddef>

#include "../css_categories.hpp"

namespace tessel {
namespace counters {
namespace network {

// A dyad {a, b} has one of 16 states, 8 t_ab + 4 t_ba + 2 p_ab + p_ba, each
// tie 0 or 1 (t: the truth, p: the perceiver's picture). The table below is
// the one place that says which census category and which reciprocity error
// each state is in, as positions in CensusKinds and RecipErrorKinds;
// `no_recip_error` is a state without one. The C++ tests check it against
// the categories' change formulas.
constexpr std::size_t no_recip_error = RecipErrorKinds::size;

struct DyadStateRow {
  int t_ab, t_ba, p_ab, p_ba;
  std::size_t category;
  std::size_t recip_error;
};

// clang-format off
inline constexpr DyadStateRow dyad_state_rows[16] = {
  // truth     picture    category                               reciprocity error
  {0, 0,      0, 0,      0 /* (01) Accurate null */,             no_recip_error},
  {0, 0,      0, 1,      1 /* (02) Partial false positive (null) */, 1 /* Partially false recip (comission) */},
  {0, 0,      1, 0,      1 /* (02) Partial false positive (null) */, 1 /* Partially false recip (comission) */},
  {0, 0,      1, 1,      2 /* (03) Complete false positive (null) */, 3 /* Completely false recip (comission) */},
  {0, 1,      0, 0,      3 /* (04) Partial false negative (assym) */, 0 /* Partially false recip (omission) */},
  {0, 1,      0, 1,      4 /* (05) Accurate assym */,            no_recip_error},
  {0, 1,      1, 0,      5 /* (06) Mixed assym */,               4 /* Mixed reciprocity errors */},
  {0, 1,      1, 1,      6 /* (07) Partial false positive (assym) */, 1 /* Partially false recip (comission) */},
  {1, 0,      0, 0,      3 /* (04) Partial false negative (assym) */, 0 /* Partially false recip (omission) */},
  {1, 0,      0, 1,      5 /* (06) Mixed assym */,               4 /* Mixed reciprocity errors */},
  {1, 0,      1, 0,      4 /* (05) Accurate assym */,            no_recip_error},
  {1, 0,      1, 1,      6 /* (07) Partial false positive (assym) */, 1 /* Partially false recip (comission) */},
  {1, 1,      0, 0,      7 /* (08) Complete false negative (full) */, 2 /* Completely false recip (omission) */},
  {1, 1,      0, 1,      8 /* (09) Partial false negative (full) */, 0 /* Partially false recip (omission) */},
  {1, 1,      1, 0,      8 /* (09) Partial false negative (full) */, 0 /* Partially false recip (omission) */},
  {1, 1,      1, 1,      9 /* (10) Accurate full */,             no_recip_error},
};
// clang-format on

// What a dyad adds to each kind, by its state: the census, then the errors
// (see css_slot), 1 for the kinds it is in, less 1 for the category that
// holds every dyad of an empty graph, where the counts start.
struct DyadStateTable {
  double change[16][css_kind_count];

  DyadStateTable() {
    for (int state = 0; state < 16; ++state) {
      const DyadStateRow& row = dyad_state_rows[state];
      for (std::size_t kind = 0; kind < css_kind_count; ++kind) {
        change[state][kind] = 0;
      }
      change[state][row.category] += 1;
      if (row.recip_error != no_recip_error) {
        change[state][CensusKinds::size + row.recip_error] += 1;
      }
      CensusKinds::each([&](auto kind) {
        using Kind = decltype(kind);
        if (Kind::starts_full) change[state][css_slot<Kind>()] -= 1;
      });
    }
  }

  static const DyadStateTable& get() {
    static const DyadStateTable table;
    return table;
  }
};

// What each dyad state is: its census category and reciprocity error, as
// in the table, and its ordered pairs a -> b and b -> a by kind.
struct DyadState {
  std::size_t category;
  std::size_t recip_error;
  int hits;         // true ties seen
  int omissions;    // true ties not seen
  int commissions;  // ties seen that are not there
  int correct_absences;
  bool seen_mutual;
};

inline const std::array<DyadState, 16>& dyad_states() {
  static const std::array<DyadState, 16> states = [] {
    std::array<DyadState, 16> out{};
    for (int state = 0; state < 16; ++state) {
      const DyadStateRow& row = dyad_state_rows[state];
      DyadState& d = out[state];
      d.category = row.category;
      d.recip_error = row.recip_error;
      const int t[2] = {row.t_ab, row.t_ba};
      const int p[2] = {row.p_ab, row.p_ba};
      for (int c = 0; c < 2; ++c) {
        d.hits += t[c] & p[c];
        d.omissions += t[c] & (1 - p[c]);
        d.commissions += (1 - t[c]) & p[c];
        d.correct_absences += (1 - t[c]) & (1 - p[c]);
      }
      d.seen_mutual = p[0] == 1 && p[1] == 1;
    }
    return out;
  }();
  return states;
}

}  // namespace network
}  // namespace counters
}  // namespace tessel
