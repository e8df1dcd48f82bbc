#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "expect_error.hpp"
#include "tessel/tessel.hpp"

namespace {

namespace net = tessel::counters::network;
using Array = net::NetworkArray;
using Registry = tessel::Counters<Array, net::NetCounterData>;
using Stats = tessel::StatsCounter<Array, net::NetCounterData>;
using Endpoints = std::vector<std::size_t>;
using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
using Register = void (*)(Registry*, std::size_t, const Endpoints&, std::size_t);
using Row = std::vector<double>;
using test_support::expect_error;

// The ten census counters, then the five reciprocity errors.
const std::vector<Register> all_counters = [] {
  std::vector<Register> all;
  for (const auto& kind : net::css_census_kinds<Array>()) all.push_back(kind.add);
  for (const auto& kind : net::css_recip_error_kinds<Array>()) all.push_back(kind.add);
  return all;
}();

// Built in place: an array holding cells cannot be moved.
Array array_of(std::size_t n, const Pairs& cells) {
  std::vector<std::size_t> source;
  std::vector<std::size_t> target;
  for (const auto& [i, j] : cells) {
    source.push_back(i);
    target.push_back(j);
  }
  return Array(n, n, source, target, true);
}

// Counts with all fifteen counters; row k holds perceiver k's counts in the
// order of all_counters.
std::vector<Row> count_all(const Array& a, std::size_t netsize, const Endpoints& endpoints,
                           std::size_t counter_type) {
  Stats stats(&a);
  for (const Register add : all_counters) {
    add(stats.registry, netsize, endpoints, counter_type);
  }
  const std::vector<double> flat = stats.count_all_sparse();
  const std::size_t perceivers = endpoints.size();
  std::vector<Row> rows(perceivers, Row(all_counters.size()));
  for (std::size_t c = 0; c < all_counters.size(); ++c) {
    for (std::size_t k = 0; k < perceivers; ++k) {
      rows[k][c] = flat.at(c * perceivers + k);
    }
  }
  return rows;
}

// Census category (1..10) of a dyad from its true and perceived ties.
int category(bool t_ab, bool t_ba, bool p_ab, bool p_ba) {
  const int t = t_ab + t_ba;
  const int p = p_ab + p_ba;
  if (t == 0) return 1 + p;
  if (t == 2) return 8 + p;
  if (p == 0) return 4;
  if (p == 2) return 7;
  return p_ab == t_ab ? 5 : 6;
}

// The fifteen counts, in the order of all_counters, from a list of dyad
// categories.
Row tally(const std::vector<int>& categories) {
  Row row(all_counters.size(), 0.0);
  for (const int c : categories) {
    row[static_cast<std::size_t>(c - 1)] += 1;
  }
  row[10] = row[3] + row[8];  // partial omission: (04) + (09)
  row[11] = row[1] + row[6];  // partial commission: (02) + (07)
  row[12] = row[7];           // complete omission: (08)
  row[13] = row[2];           // complete commission: (03)
  row[14] = row[5];           // mixed: (06)
  return row;
}

// Registration

TEST(CssRegistration, EachPerceiverGetsItsBlockAndName) {
  Registry registry;
  net::counter_css_census01<Array>(&registry, 3, {6, 9, 12}, 2);
  ASSERT_EQ(registry.size(), 3u);
  const std::vector<std::vector<std::size_t>> params = {
      {3, 3, 6, 2, 0}, {3, 6, 9, 2, 1}, {3, 9, 12, 2, 2}};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(testing::Message() << "perceiver " << k);
    EXPECT_EQ(registry[k].data.index_params, params[k]);
    EXPECT_TRUE(registry[k].data.real_params.empty());
    EXPECT_TRUE(registry[k].count_fn);
    EXPECT_TRUE(registry[k].init_fn);
    EXPECT_FALSE(registry[k].hash_fn);
    EXPECT_EQ(registry[k].name, "(01) Accurate null (" + std::to_string(k) + ") (only alters)");
  }

  Endpoints thirteen;
  for (std::size_t k = 0; k < 13; ++k) thirteen.push_back(4 + 2 * k);
  struct Case {
    Register add;
    Endpoints endpoints;
    std::size_t counter_type;
    std::string last_name;
  };
  const std::vector<Case> cases = {
      {&net::counter_css_census01<Array>, {4}, 0, "(01) Accurate null (0)"},
      {&net::counter_css_census05<Array>, thirteen, 1,
       "(05) Accurate assym (12) (only perceiver)"},
      {&net::counter_css_mixed_recip<Array>, {4, 6, 8, 10}, 2,
       "Mixed reciprocity errors (3) (only alters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_name);
    Registry r;
    c.add(&r, 2, c.endpoints, c.counter_type);
    ASSERT_EQ(r.size(), c.endpoints.size());
    EXPECT_EQ(r.get_names().back(), c.last_name);
  }
}

TEST(CssRegistration, EndpointsOutOfOrderRegisterNothing) {
  Registry registry;
  registry.add_counter({}, {}, {}, net::NetCounterData{}, "already there", "");
  expect_error([&] { net::counter_css_census03<Array>(&registry, 3, {6, 9, 8}, 0); },
               typeid(std::logic_error), "Endpoints should be specified in order.");
  EXPECT_EQ(registry.get_names(), std::vector<std::string>{"already there"});

  // Equal endpoints are in order; such a layout is refused only when counting.
  net::counter_css_census03<Array>(&registry, 3, {6, 6, 9}, 0);
  EXPECT_EQ(registry.size(), 4u);
}

// Init values and layout errors

TEST(CssInit, OnlyAccurateNullStartsWithTheDyadsCounted) {
  struct Case {
    std::size_t netsize;
    std::size_t counter_type;
    double dyads;
  };
  const std::vector<Case> cases = {
      {5, 0, 10}, {5, 1, 4}, {5, 2, 6}, {1, 0, 0}, {1, 1, 0}, {1, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "netsize " << c.netsize << ", type " << c.counter_type);
    const Array empty = array_of(2 * c.netsize, {});
    Row expected(all_counters.size(), 0.0);
    expected[0] = c.dyads;
    EXPECT_EQ(count_all(empty, c.netsize, {2 * c.netsize}, c.counter_type),
              std::vector<Row>{expected});
  }
}

TEST(CssInit, LayoutThatDoesNotFitIsRefused) {
  const std::string message = "The network does not match the prescribed size.";
  struct Case {
    const char* name;
    std::size_t rows;
    std::size_t cols;
    std::size_t netsize;
    Endpoints endpoints;
  };
  const std::vector<Case> cases = {
      {"last block past the array", 11, 11, 3, {6, 9, 12}},
      {"block ends before it starts", 24, 24, 12, {11}},
      {"empty block, 9 x 9", 9, 9, 3, {6, 6, 9}},
      {"empty block, 12 x 12", 12, 12, 3, {6, 6, 9}},
      {"block wider than the network", 12, 12, 3, {7}},
      {"block fits the columns, not the rows", 5, 6, 3, {6}},
      {"block fits the rows, not the columns", 6, 5, 3, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Array a(c.rows, c.cols, {0}, {1});
    expect_error([&] { count_all(a, c.netsize, c.endpoints, 0); }, typeid(std::range_error),
                 message);
    // A counter checks its layout before its type. (With several perceivers
    // an earlier one with a good layout would report the type first.)
    if (c.endpoints.size() == 1) {
      expect_error([&] { count_all(a, c.netsize, c.endpoints, 7); }, typeid(std::range_error),
                   message);
    }
  }
  // A non-square array is fine when both sides hold the blocks.
  EXPECT_NO_THROW(count_all(Array(7, 6, {0}, {1}), 3, {6}, 0));
}

TEST(CssInit, UnknownCounterTypeIsRefused) {
  for (const std::size_t counter_type : {std::size_t{3}, std::size_t{7}, SIZE_MAX}) {
    SCOPED_TRACE(testing::Message() << "type " << counter_type);
    for (const Register add : all_counters) {
      const Array empty = array_of(9, {});
      Stats stats(&empty);
      add(stats.registry, 3, {6, 9}, counter_type);  // registration does not check
      expect_error([&] { stats.count_all_sparse(); }, typeid(std::range_error),
                   "Counter type should be 0, 1, or 2.");
    }
  }
}

// Counting on hand-built arrays

// netsize 3, perceivers 0 and 1. True: 0 <-> 1, 1 -> 2. Perceiver 0 sees
// 0 -> 1, 2 -> 1, 0 <-> 2; perceiver 1 sees the truth.
const Pairs worked_cells = {{0, 1}, {1, 0}, {1, 2},          // true
                            {3, 4}, {5, 4}, {3, 5}, {5, 3},  // perceiver 0
                            {6, 7}, {7, 6}, {7, 8}};         // perceiver 1
const Endpoints worked_endpoints = {6, 9};

// worked_counts[type][perceiver]: census (01)..(10), then partial omission,
// partial commission, complete omission, complete commission, mixed.
const std::vector<std::vector<Row>> worked_counts = {
    {{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, /**/ 1, 0, 0, 1, 1},
     {1, 0, 0, 0, 1, 0, 0, 0, 0, 1, /**/ 0, 0, 0, 0, 0}},
    {{0, 0, 1, 0, 0, 0, 0, 0, 1, 0, /**/ 1, 0, 0, 1, 0},
     {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, /**/ 0, 0, 0, 0, 0}},
    {{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 1},
     {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0}},
};

TEST(CssCount, WorkedExample) {
  const Array a = array_of(9, worked_cells);
  for (std::size_t type = 0; type < 3; ++type) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    EXPECT_EQ(count_all(a, 3, worked_endpoints, type), worked_counts[type]);
  }
}

TEST(CssCount, CellsOutsideTheCountedDyadsChangeNothing) {
  struct Case {
    const char* name;
    Pairs extra;
    std::vector<std::size_t> unchanged;  // perceivers whose counts must stay
  };
  const std::vector<Case> cases = {
      {"self-ties in every block", {{0, 0}, {2, 2}, {4, 4}, {8, 8}}, {0, 1}},
      {"off the diagonal blocks", {{0, 4}, {4, 0}, {2, 8}, {7, 1}, {3, 7}, {8, 5}}, {0, 1}},
      {"in perceiver 1's block", {{6, 8}, {8, 6}, {8, 7}}, {0}},
      {"in perceiver 0's block", {{4, 3}, {4, 5}}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pairs cells = worked_cells;
    cells.insert(cells.end(), c.extra.begin(), c.extra.end());
    const Array a = array_of(9, cells);
    for (std::size_t type = 0; type < 3; ++type) {
      SCOPED_TRACE(testing::Message() << "type " << type);
      const std::vector<Row> counts = count_all(a, 3, worked_endpoints, type);
      for (const std::size_t k : c.unchanged) {
        EXPECT_EQ(counts[k], worked_counts[type][k]) << "perceiver " << k;
      }
    }
  }
}

// A stored value of 2 is still one tie: 0 <-> 1 is mutual, perceived empty.
TEST(CssCount, CellValueAboveOneIsOneTie) {
  const Array a = array_of(4, {{0, 1}, {0, 1}, {1, 0}});
  ASSERT_EQ(a.get_cell(0, 1), 2.0);
  const Row expected = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(count_all(a, 2, {4}, 0), std::vector<Row>{expected});
}

// With netsize 2 and three perceivers, perceiver 2 is no actor: no dyad
// involves it and the one dyad {0, 1} is among its alters.
TEST(CssCount, PerceiverOutsideTheNetwork) {
  const Endpoints endpoints = {4, 6, 8};
  Row only_null(all_counters.size(), 0.0);
  only_null[0] = 1;
  const Row zeros(all_counters.size(), 0.0);
  EXPECT_EQ(count_all(array_of(8, {}), 2, endpoints, 1)[2], zeros);
  EXPECT_EQ(count_all(array_of(8, {}), 2, endpoints, 2)[2], only_null);

  // True 0 -> 1, perceiver 2 sees 0 <-> 1: category (07).
  const Array a = array_of(8, {{0, 1}, {6, 7}, {7, 6}});
  EXPECT_EQ(count_all(a, 2, endpoints, 1)[2], zeros);
  EXPECT_EQ(count_all(a, 2, endpoints, 2)[2], tally({7}));
}

// Every count against a classification of each dyad, on random composite
// arrays with self-ties and cells off the diagonal blocks.
TEST(CssCount, MatchesDyadByDyadClassification) {
  struct Config {
    std::size_t netsize;
    std::size_t perceivers;
  };
  const std::vector<Config> configs = {{2, 3}, {3, 2}, {4, 3}, {5, 1}, {6, 2}};
  std::mt19937 rng(20240611u);
  for (const Config& cfg : configs) {
    for (int rep = 0; rep < 4; ++rep) {
      const std::size_t ns = cfg.netsize;
      const std::size_t n = ns * (cfg.perceivers + 1);
      SCOPED_TRACE(testing::Message() << "netsize " << ns << ", perceivers " << cfg.perceivers
                                      << ", rep " << rep);
      // Block 0 is the truth, block k + 1 perceiver k's view.
      std::vector<std::vector<bool>> tie(n, std::vector<bool>(n, false));
      Pairs cells;
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
          const bool same_block = i / ns == j / ns;
          if (same_block ? rng() % 2 == 0 : rng() % 8 == 0) {
            tie[i][j] = true;
            cells.emplace_back(i, j);
          }
        }
      }
      const Array a = array_of(n, cells);
      Endpoints endpoints;
      for (std::size_t k = 0; k < cfg.perceivers; ++k) endpoints.push_back(ns * (k + 2));

      for (std::size_t type = 0; type < 3; ++type) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const std::vector<Row> counts = count_all(a, ns, endpoints, type);
        for (std::size_t k = 0; k < cfg.perceivers; ++k) {
          const std::size_t o = ns * (k + 1);
          std::vector<int> categories;
          for (std::size_t x = 0; x < ns; ++x) {
            for (std::size_t y = x + 1; y < ns; ++y) {
              const bool has_perceiver = x == k || y == k;
              if ((type == 1 && !has_perceiver) || (type == 2 && has_perceiver)) continue;
              categories.push_back(
                  category(tie[x][y], tie[y][x], tie[o + x][o + y], tie[o + y][o + x]));
            }
          }
          EXPECT_EQ(counts[k], tally(categories)) << "perceiver " << k;
        }
      }
    }
  }
}

// The change formulas of every category, for each state of the dyad before
// a tie a -> b appears, against the change of its indicator. Counting only
// reaches the true-tie formulas with no perceived tie stored yet, so the
// other states are checked here.
template <typename Category>
void expect_formulas(int number) {
  SCOPED_TRACE(Category::name);
  for (int bits = 0; bits < 8; ++bits) {
    const bool x = bits & 1, y = bits & 2, z = bits & 4;
    const auto in = [number](bool t_ab, bool t_ba, bool p_ab, bool p_ba) {
      return category(t_ab, t_ba, p_ab, p_ba) == number ? 1.0 : 0.0;
    };
    // true_tie(t_ba, p_ab, p_ba) and perceived_tie(t_ab, t_ba, p_ba)
    EXPECT_EQ(Category::true_tie(x, y, z), in(true, x, y, z) - in(false, x, y, z))
        << "t_ba " << x << ", p_ab " << y << ", p_ba " << z;
    EXPECT_EQ(Category::perceived_tie(x, y, z), in(x, y, true, z) - in(x, y, false, z))
        << "t_ab " << x << ", t_ba " << y << ", p_ba " << z;
  }
  EXPECT_EQ(Category::starts_full, number == 1);
}

TEST(CssCategories, ChangeFormulasMatchTheClassification) {
  // Category (01) comes first in the list, so its number is its position + 1.
  net::CensusKinds::each([](auto kind) {
    using Category = decltype(kind);
    expect_formulas<Category>(static_cast<int>(net::CensusKinds::index_of<Category>()) + 1);
  });
}

}  // namespace
