/*
 * Checks css_state_histogram, which sorts the dyads of a true network and of its perceivers'
 * pictures into 16 states, against slower counts of the same data. A seeded study is drawn as
 * separate n x n blocks, then handed over as one square array with the truth in the first diagonal
 * block and the pictures after it. The expected histogram is counted from the blocks, never from
 * the composite array, so an error in the offsets cannot cancel out. Further tests tie the states
 * to the census and reciprocity-error counters, and cover threads, a throwing callback, NA cells
 * and refused input.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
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
using Endpoints = std::vector<std::size_t>;
using test_support::expect_error;

// A seeded study: n actors, K perceivers, true ties with probability
// `density`, each picture flipping a cell with probability `flip`, and NA
// cells (truth and pictures) with probability `na`, kept apart as composite
// cells.
struct Study {
  std::size_t n;
  std::size_t k;
  // Cells are row-major: cell (i, j) of a block is at i * n + j. Block 0 is the truth, so
  // perceiver p's picture is block p + 1.
  std::vector<std::vector<char>> blocks;  // truth, then each picture; n x n
  std::vector<std::vector<char>> na;
  // Composite row and column of the NA cells, in parallel: a cell (i, j) of block b is stored as
  // (b * n + i, b * n + j).
  std::vector<int> na_source;
  std::vector<int> na_target;
  // Exclusive end of each picture's block. The truth's own end, n, is not listed: 4 actors and 2
  // perceivers give {8, 12}.
  Endpoints endpoints;

  // The cells of every block, row by row or, as an R array holds them,
  // column by column.
  std::pair<std::vector<std::size_t>, std::vector<std::size_t>> cells(bool by_column) const {
    std::vector<std::size_t> source;
    std::vector<std::size_t> target;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      for (std::size_t x = 0; x < n; ++x) {
        for (std::size_t y = 0; y < n; ++y) {
          // By column, the outer loop runs over columns, so targets never decrease over the whole
          // list, as later blocks also have larger columns. By row the same holds for sources.
          const std::size_t i = by_column ? y : x, j = by_column ? x : y;
          if (blocks[b][i * n + j]) {
            source.push_back(b * n + i);
            target.push_back(b * n + j);
          }
        }
      }
    }
    return {source, target};
  }

  Array array() const {
    const auto [source, target] = cells(false);
    return Array(n * (k + 1), n * (k + 1), source, target, true);
  }

  // The same cells as compact rows, from the cells column by column.
  std::unique_ptr<tessel::CompactRows<double>> rows() const {
    const auto [source, target] = cells(true);
    return std::make_unique<tessel::CompactRows<double>>(n * (k + 1), n * (k + 1), source,
                                                         target);
  }

  net::CssExclusions exclusions() const {
    return net::CssExclusions::from_cells(n, k, na_source.data(), na_target.data(),
                                          na_source.size());
  }
};

// The truth is drawn completely before the first picture, as the pictures are flips of it. Draws
// come from one generator, so changing their number or order changes every study drawn from a
// given seed.
Study random_study(std::size_t n, std::size_t k, double density, double flip, double na,
                   unsigned seed) {
  std::mt19937 rng(seed);
  std::bernoulli_distribution tie(density), flipped(flip), missing(na);
  Study s{n, k, {}, {}, {}, {}, {}};
  s.blocks.assign(k + 1, std::vector<char>(n * n, 0));
  s.na.assign(k + 1, std::vector<char>(n * n, 0));
  for (std::size_t c = 0; c < n * n; ++c) {
    // Cell c is (c / n, c % n); with n = 4, cell 6 is (1, 2). The diagonal stays 0 and uses up no
    // draw.
    s.blocks[0][c] = c / n != c % n && tie(rng);
  }
  for (std::size_t b = 0; b <= k; ++b) {
    for (std::size_t c = 0; c < n * n; ++c) {
      if (b > 0) {
        // The inequality acts as an exclusive or: a flip turns a true tie into 0 and a missing tie
        // into 1, and without a flip the truth is copied.
        s.blocks[b][c] = c / n != c % n && (s.blocks[0][c] != flipped(rng));
      }
      // NA is drawn for diagonal cells too, and leaves the cell's tie in place, so an exclusion
      // that is ignored shows up in the counts.
      if (missing(rng)) {
        s.na[b][c] = 1;
        s.na_source.push_back(static_cast<int>(b * n + c / n));
        s.na_target.push_back(static_cast<int>(b * n + c % n));
      }
    }
  }
  for (std::size_t b = 1; b <= k; ++b) {
    s.endpoints.push_back((b + 1) * n);
  }
  return s;
}

// The histogram dyad by dyad: perceiver p's dyads (a, b), a < b, of the
// counter type, less those with an NA cell in the truth or p's picture.
std::vector<double> reference_histogram(const Study& s, std::size_t type, bool exclude) {
  // Sixteen runs of k perceivers, one run per state: with k = 3, state 14 of perceiver 1 is entry
  // 14 * 3 + 1 = 43.
  std::vector<double> out(16 * s.k, 0.0);
  for (std::size_t p = 0; p < s.k; ++p) {
    const auto& t = s.blocks[0];
    const auto& seen = s.blocks[p + 1];
    for (std::size_t a = 0; a < s.n; ++a) {
      for (std::size_t b = a + 1; b < s.n; ++b) {
        if (!net::css_accepts(type, p, a, b)) continue;
        // An NA in either direction takes out the whole dyad.
        const auto na = [&](const std::vector<char>& m) { return m[a * s.n + b] || m[b * s.n + a]; };
        if (exclude && (na(s.na[0]) || na(s.na[p + 1]))) continue;
        // Bits from high to low: true a to b, true b to a, seen a to b, seen b to a. A mutual tie
        // of which just a to b is seen is 8 + 4 + 2 = 14.
        const int state = 8 * t[a * s.n + b] + 4 * t[b * s.n + a] + 2 * seen[a * s.n + b] +
                          seen[b * s.n + a];
        out[state * s.k + p] += 1;
      }
    }
  }
  return out;
}

template <typename Array_Type>
std::vector<double> histogram(const Array_Type& array, const Study& s, std::size_t type,
                              const net::CssExclusions& excluded) {
  // Filled with -1 so that an entry left unwritten, or added to without being reset, differs from
  // the reference.
  std::vector<double> out(16 * s.k, -1.0);
  std::size_t calls = 0;
  net::css_state_histogram(array, s.n, s.endpoints, type, excluded, out.data(),
                           [&] { ++calls; });
  EXPECT_GE(calls, 1u);  // at the end at least
  return out;
}

TEST(CssStates, HistogramMatchesTheDyadByDyadCount) {
  // Dense enough for bitmaps, sparse enough for rows, across word edges.
  struct Case {
    std::size_t n, k;
    double density, flip, na;
  };
  // Actor counts sit at 64 and beyond it. The case with NA at 0.5 keeps a dyad only if four cells
  // are clear, about one in 16. In the last case perceivers 5 and 6 have no matching actor.
  const std::vector<Case> cases = {
      {2, 2, 0.5, 0.5, 0.0},    {9, 4, 0.4, 0.3, 0.1},    {64, 3, 0.3, 0.1, 0.05},
      {70, 3, 0.2, 0.1, 0.02},  {130, 3, 0.005, 0.003, 0.002},
      {150, 2, 0.15, 0.15, 0.5}, {5, 7, 0.3, 0.2, 0.1}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    const Study s = random_study(c.n, c.k, c.density, c.flip, c.na, seed++);
    const Array array = s.array();
    const auto rows = s.rows();
    const net::CssExclusions excluded = s.exclusions();
    for (std::size_t type = 0; type < 3; ++type) {
      SCOPED_TRACE("n " + std::to_string(c.n) + ", type " + std::to_string(type));
      EXPECT_EQ(histogram(array, s, type, excluded), reference_histogram(s, type, true));
      EXPECT_EQ(histogram(array, s, type, net::CssExclusions{}),
                reference_histogram(s, type, false));
      EXPECT_EQ(histogram(*rows, s, type, excluded), reference_histogram(s, type, true));
      // The bits are built once from the same rows and passed by pointer, so they must outlive the
      // call. The result must not depend on whether they are supplied.
      const net::StudyBits bits(*rows, s.n, s.endpoints, 2);
      std::vector<double> out(16 * s.k, -1.0);
      net::css_state_histogram(*rows, s.n, s.endpoints, type, excluded, out.data(), [] {},
                               &bits, 2);
      EXPECT_EQ(out, reference_histogram(s, type, true));
    }
  }
}

TEST(CssStates, HistogramOnThreadsGivesTheHistogramOfOneThread) {
  // Dense and sparse pictures side by side, NA cells, enough perceivers for
  // the count to take threads and several rounds of them.
  Study s = random_study(70, 400, 0.2, 0.1, 0.01, 11);
  // Blanks the last 100 pictures; the + 1 skips the truth. This must come before array() so that
  // the array and the reference see the same blocks.
  for (std::size_t k = 300; k < 400; ++k) {
    std::fill(s.blocks[k + 1].begin(), s.blocks[k + 1].end(), 0);
  }
  const Array array = s.array();
  const net::CssExclusions excluded = s.exclusions();
  for (const std::size_t threads : {1, 3, 8}) {
    const net::StudyBits bits(array, s.n, s.endpoints, threads);
    for (std::size_t type = 0; type < 3; ++type) {
      std::vector<double> out(16 * s.k, -1.0);
      std::size_t rounds = 0;
      net::css_state_histogram(array, s.n, s.endpoints, type, excluded, out.data(),
                               [&] { ++rounds; }, &bits, threads);
      // Entries are whole counts, so exact equality is right whatever order the threads finish in.
      EXPECT_EQ(out, reference_histogram(s, type, true)) << threads << " threads, type " << type;
      EXPECT_GE(rounds, 1u);
    }
  }
}

TEST(CssStates, AFailureOnAThreadEndsTheHistogram) {
  const Study s = random_study(70, 400, 0.2, 0.1, 0.0, 12);
  const Array array = s.array();
  std::vector<double> out(16 * s.k);
  std::size_t rounds = 0;
  expect_error(
      [&] {
        net::css_state_histogram(array, s.n, s.endpoints, 0, net::CssExclusions{}, out.data(),
                                 [&] {
                                   // The first call returns normally, so the throw comes in the
                                   // middle of the count. The plain counter relies on the callback
                                   // not being run by two threads at once.
                                   if (++rounds == 2) throw std::runtime_error("stop");
                                 },
                                 nullptr, 4);
      },
      typeid(std::runtime_error), "stop");
  // No further callback may follow the one that threw.
  EXPECT_EQ(rounds, 2u);
}

TEST(CssStates, HistogramGivesTheCensusOfTheChangeFunctions) {
  const Study s = random_study(40, 5, 0.25, 0.2, 0.0, 7);
  const Array array = s.array();
  const auto& states = net::dyad_states();
  for (std::size_t type = 0; type < 3; ++type) {
    const std::vector<double> h = histogram(array, s, type, net::CssExclusions{});
    tessel::StatsCounter<Array, net::NetCounterData> census(&array);
    // Registration order fixes the layout of the counted vector: ten census categories first, then
    // five reciprocity errors, with s.k entries each.
    for (const auto& kind : net::css_census_kinds<Array>()) {
      kind.add(census.registry, s.n, s.endpoints, type);
    }
    for (const auto& kind : net::css_recip_error_kinds<Array>()) {
      kind.add(census.registry, s.n, s.endpoints, type);
    }
    const std::vector<double> counted = census.count_all_sparse();
    std::vector<double> from_states(15 * s.k, 0.0);
    for (std::size_t p = 0; p < s.k; ++p) {
      for (int state = 0; state < 16; ++state) {
        const double dyads = h[state * s.k + p];
        // A state belongs to one census category, so its dyads are added there once. State 14 goes
        // to category 8.
        from_states[states[state].category * s.k + p] += dyads;
        // RecipErrorKinds::size marks a state without a reciprocity error; using it as an index
        // would run past the 15 groups.
        if (states[state].recip_error < net::RecipErrorKinds::size) {
          from_states[(10 + states[state].recip_error) * s.k + p] += dyads;
        }
      }
    }
    EXPECT_EQ(from_states, counted) << "type " << type;
  }
}

TEST(CssStates, TableSortsEachStateByItsTrueAndPerceivedDyad) {
  const auto& states = net::dyad_states();
  for (int s = 0; s < 16; ++s) {
    const int t_ab = (s >> 3) & 1, t_ba = (s >> 2) & 1, p_ab = (s >> 1) & 1, p_ba = s & 1;
    const int t = t_ab + t_ba;
    const int p = p_ab + p_ba;
    // With one true and one perceived tie, direction decides: state 9 (true a to b, seen b to a)
    // is category 5, state 10 is category 4. No true tie gives 0 to 2, two give 7 to 9.
    const std::size_t expected = t == 0   ? p
                                 : t == 2 ? 7 + p
                                 : p == 0 ? 3
                                 : p == 2 ? 6
                                          : (p_ab == t_ab ? 4 : 5);
    EXPECT_EQ(states[s].category, expected) << "state " << s;
    EXPECT_EQ(states[s].hits, (t_ab & p_ab) + (t_ba & p_ba)) << "state " << s;
    EXPECT_EQ(states[s].hits + states[s].omissions, t) << "state " << s;
    EXPECT_EQ(states[s].hits + states[s].commissions, p) << "state " << s;
    // The truth and the picture agree exactly in these three: no tie, the same single tie, and
    // both ties.
    const bool accurate = expected == 0 || expected == 4 || expected == 9;
    EXPECT_EQ(states[s].recip_error == net::RecipErrorKinds::size, accurate) << "state " << s;
  }
}

TEST(CssStates, ExclusionsComeFromTheCellsOfTheBlocks) {
  // Truth NA (1, 0) and (0, 1) are one dyad; a diagonal cell is none.
  const std::vector<int> source = {1, 0, 2, 4, 7};
  const std::vector<int> target = {0, 1, 2, 5, 6};
  // With 3 actors, rows 0 to 2 are the truth, 3 to 5 the first picture and 6 to 8 the second. Cell
  // (4, 5) becomes dyad (1, 2) of perceiver 0, and (7, 6) becomes (0, 1) of perceiver 1, smaller
  // actor first.
  const auto excluded = net::CssExclusions::from_cells(3, 2, source.data(), target.data(), 5);
  EXPECT_EQ(excluded.truth, (std::vector<net::Dyad>{{0, 1}}));
  EXPECT_EQ(excluded.seen.at(0), (std::vector<net::Dyad>{{1, 2}}));
  EXPECT_EQ(excluded.seen.at(1), (std::vector<net::Dyad>{{0, 1}}));

  const std::string off = "NA cells must lie in the blocks of the array.";
  // Cell (0, 3) is inside the 9 x 9 array but joins two blocks; (9, 9) is just past the end; the
  // others are negative.
  for (const auto& cell : std::vector<std::pair<int, int>>{{0, 3}, {9, 9}, {-1, 0}, {2, -3}}) {
    expect_error([&] { net::CssExclusions::from_cells(3, 2, &cell.first, &cell.second, 1); },
                 typeid(std::range_error), off);
  }
}

TEST(CssStates, HistogramRefusesWhatTheCensusRefuses) {
  const Study s = random_study(4, 2, 0.5, 0.2, 0.0, 3);
  const Array array = s.array();
  std::vector<double> out(32);
  const auto run = [&](std::size_t netsize, Endpoints endpoints, std::size_t type) {
    // The size, endpoints and type are copied because the returned lambda runs after this call has
    // ended; the array and the output belong to the test.
    return [=, &array, &out] {
      net::css_state_histogram(array, netsize, endpoints, type, net::CssExclusions{},
                               out.data(), [] {});
    };
  };
  expect_error(run(4, {12, 8}, 0), typeid(std::logic_error),
               "Endpoints should be specified in order.");
  // Three blocks of 4 actors make 12 rows, so an endpoint of 13 lies beyond the array.
  expect_error(run(4, {8, 13}, 0), typeid(std::range_error),
               "The network does not match the prescribed size.");
  expect_error(run(4, {8, 12}, 3), typeid(std::range_error), "Counter type should be 0, 1, or 2.");
}

}  // namespace
