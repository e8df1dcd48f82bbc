#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "array_cells.hpp"
#include "tessel/tessel.hpp"

namespace {

using Array = tessel::counters::network::NetworkArray;
using Cell = tessel::Cell<double>;
using test_support::cells_of;
using test_support::Position;

TEST(EdgeListBuild, ShuffledRowsBuildCountedSortedCells) {
  // Rows of up to 60 edges take the long-row sort; few columns make
  // repeats; distinct columns within 4096 of each other are folded by
  // bitmap, wider ones sorted.
  struct Case {
    const char* name;
    std::size_t rows;
    std::size_t columns;
    std::size_t edges;
    bool distinct;
  };
  const std::vector<Case> cases = {
      {"long rows, 3 columns", 7, 3, 400, false},
      {"long rows, 40 columns", 7, 40, 400, false},
      {"long rows, distinct columns", 7, 4096, 400, true},
      {"short rows, distinct columns", 100, 300, 500, true},
      {"rows wider than the bitmap", 7, 100000, 400, true},
      {"short rows wider than the bitmap", 100, 1000000, 300, true},
  };
  std::mt19937 rng(20261222);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> source;
    std::vector<std::size_t> target;
    std::map<Position, double> expected;
    while (source.size() < c.edges) {
      const std::size_t i = rng() % c.rows;
      const std::size_t j = rng() % c.columns;
      if (c.distinct && expected.count({i, j}) != 0) {
        continue;
      }
      source.push_back(i);
      target.push_back(j);
      expected[{i, j}] += 1;
    }
    Array a(c.rows, c.columns, source, target);
    const auto cells = cells_of(a);
    ASSERT_EQ(cells.size(), expected.size());
    for (const auto& [pos, value] : expected) {
      EXPECT_EQ(cells.at(pos)->value, value);
    }
    // A cell inserted into a built row keeps the others where they are.
    a.insert_cell(0, c.columns - 1, Cell{7.0}, true, false);
    a.insert_cell(c.rows - 1, 0, Cell{8.0}, true, false);
    for (const auto& [pos, address] : cells) {
      EXPECT_EQ(cells_of(a).at(pos), address);
    }
  }
}

TEST(EdgeListBuild, BuildOnThreadsGivesTheArrayOfOneThread) {
  // Lists long enough to be cut into parts. Blocks of nearby rows and
  // columns are built in parts throughout; columns spread over the whole
  // array are entered by one run of rows; rows spread over it leave the
  // build to the one-thread path.
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t block;     // rows and columns of an edge lie in one block
    bool spread_columns;   // or columns anywhere
    bool spread_rows;      // or rows anywhere
    std::size_t repeats;   // each edge listed this often
  };
  const std::vector<Case> cases = {
      {"networks", 60000, 120, false, false, 1},
      {"networks, repeated pairs", 30000, 60, false, false, 3},
      {"rows in networks, columns anywhere", 60000, 120, true, false, 1},
      {"rows anywhere", 60000, 120, false, true, 1},
      {"one network of a few long rows", 70000, 70000, false, false, 1},
  };
  std::mt19937 rng(20261223);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> source;
    std::vector<std::size_t> target;
    const std::size_t blocks = c.size / c.block;
    const std::size_t rows = c.block == c.size ? 5 : c.block;
    for (std::size_t b = 0; b < blocks; ++b) {
      std::vector<Position> pairs;
      for (std::size_t e = 0; e < 150000 / blocks / c.repeats + 1; ++e) {
        const std::size_t i = b * c.block + rng() % rows;
        const std::size_t j = b * c.block + rng() % c.block;
        for (std::size_t r = 0; r < c.repeats; ++r) {
          pairs.push_back({c.spread_rows ? rng() % c.size : i,
                           c.spread_columns ? rng() % c.size : j});
        }
      }
      std::shuffle(pairs.begin(), pairs.end(), rng);
      for (const Position& p : pairs) {
        source.push_back(p.first);
        target.push_back(p.second);
      }
    }
    const Array one(c.size, c.size, source, target, true, 1);
    const auto expected = one.get_entries();
    const auto cells = cells_of(one);
    for (std::size_t threads : {2, 3, 7}) {
      SCOPED_TRACE(threads);
      Array many(c.size, c.size, source, target, true, threads);
      EXPECT_EQ(cells_of(many).size(), cells.size());
      const auto entries = many.get_entries();
      EXPECT_EQ(entries.source, expected.source);
      EXPECT_EQ(entries.target, expected.target);
      EXPECT_EQ(entries.value, expected.value);
      for (std::size_t j = 0; j < c.size; ++j) {
        for (std::size_t k = 1; k < many.cols[j].size(); ++k) {
          ASSERT_LT(many.cols[j].begin()[k - 1].first, many.cols[j].begin()[k].first);
        }
      }
      // A full column of the built array grows as any other.
      const std::size_t j = target[0];
      std::size_t i = 0;
      while (many.get_cell(i, j) != 0) {
        ++i;
      }
      many.insert_cell(i, j, Cell{5.0});
      EXPECT_EQ(many.cols[j].size(), one.cols[j].size() + 1);
      cells_of(many);
    }
  }
  // An edge outside the array is refused as on one thread.
  std::vector<std::size_t> source(200000);
  std::vector<std::size_t> target(200000);
  for (std::size_t e = 0; e < source.size(); ++e) {
    source[e] = e / 10;
    target[e] = e % 10;
  }
  target.back() = 30000;
  EXPECT_THROW(Array(20000, 20000, source, target, true, 4), std::range_error);
}

}  // namespace
