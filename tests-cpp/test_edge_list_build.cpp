#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <random>
#include <vector>

#include "array_cells.hpp"
#include "tessel/tessel.hpp"

namespace {

using Array = tessel::counters::network::NetworkArray;
using Cell = tessel::Cell<double>;
using test_support::cells_of;
using test_support::Position;

TEST(EdgeListBuild, ShuffledRowsBuildCountedSortedCells) {
  // Rows of up to 60 edges take the long-row sort, short ones the insertion
  // sort; few columns make repeats.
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

}  // namespace
