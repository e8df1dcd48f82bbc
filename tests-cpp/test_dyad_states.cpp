#include <gtest/gtest.h>

#include <cstddef>

#include "tessel/tessel.hpp"

namespace {

namespace net = tessel::counters::network;

// What the change formulas add up to for a dyad of `state` as its ties
// appear one by one from an empty graph: true a -> b, true b -> a,
// perceived a -> b, perceived b -> a (a tie b -> a is a tie a -> b of the
// dyad seen from b), plus 1 for the category that holds every dyad of an
// empty graph. This is what the cell by cell count gives for one dyad.
template <typename Kind>
double in_kind_by_formulas(int state) {
  const double t_ab = (state >> 3) & 1;
  const double t_ba = (state >> 2) & 1;
  const double p_ab = (state >> 1) & 1;
  const double p_ba = state & 1;
  double sum = Kind::starts_full ? 1 : 0;
  if (t_ab != 0) sum += Kind::true_tie(0, 0, 0);
  if (t_ba != 0) sum += Kind::true_tie(t_ab, 0, 0);
  if (p_ab != 0) sum += Kind::perceived_tie(t_ab, t_ba, 0);
  if (p_ba != 0) sum += Kind::perceived_tie(t_ba, t_ab, p_ab);
  return sum;
}

TEST(DyadStateTable, EachRowIsWhatTheChangeFormulasGiveForItsState) {
  const net::DyadStateTable& table = net::DyadStateTable::get();
  for (int state = 0; state < 16; ++state) {
    SCOPED_TRACE(state);
    const net::DyadStateRow& row = net::dyad_state_rows[state];
    EXPECT_EQ(8 * row.t_ab + 4 * row.t_ba + 2 * row.p_ab + row.p_ba, state);
    std::size_t categories = 0;
    std::size_t errors = 0;
    const auto check = [&](auto kind) {
      using Kind = decltype(kind);
      constexpr std::size_t slot = net::css_slot<Kind>();
      const double by_formulas = in_kind_by_formulas<Kind>(state);
      const bool is_category = slot < net::CensusKinds::size;
      const bool in_row = is_category ? row.category == slot
                                      : row.recip_error == slot - net::CensusKinds::size;
      EXPECT_EQ(by_formulas, in_row ? 1.0 : 0.0) << Kind::name;
      EXPECT_EQ(table.change[state][slot], by_formulas - (Kind::starts_full ? 1 : 0))
          << Kind::name;
      (is_category ? categories : errors) += by_formulas == 1.0;
    };
    net::CensusKinds::each(check);
    net::RecipErrorKinds::each(check);
    EXPECT_EQ(categories, 1u);
    EXPECT_LE(errors, 1u);
  }
}

TEST(DyadStateTable, StatesCountTheirPairsByKind) {
  for (int state = 0; state < 16; ++state) {
    SCOPED_TRACE(state);
    const net::DyadState& d = net::dyad_states()[state];
    const net::DyadStateRow& row = net::dyad_state_rows[state];
    EXPECT_EQ(d.category, row.category);
    EXPECT_EQ(d.recip_error, row.recip_error);
    EXPECT_EQ(d.hits, (row.t_ab & row.p_ab) + (row.t_ba & row.p_ba));
    EXPECT_EQ(d.hits + d.omissions, row.t_ab + row.t_ba);
    EXPECT_EQ(d.hits + d.commissions, row.p_ab + row.p_ba);
    EXPECT_EQ(d.hits + d.omissions + d.commissions + d.correct_absences, 2);
    EXPECT_EQ(d.seen_mutual, row.p_ab == 1 && row.p_ba == 1);
  }
}

}  // namespace
