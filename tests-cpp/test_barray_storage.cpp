#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "tessel/tessel.hpp"

namespace {

using Array = tessel::counters::network::NetworkArray;
using Cell = tessel::Cell<double>;
using tessel::counters::network::NetworkData;
using Position = std::pair<std::size_t, std::size_t>;

// Rows hold their cells in blocks filled from the front and take cells
// that arrive out of order or beyond the block elsewhere; these tests mix
// both kinds in one row.

// Every cell by position with its address, read through the rows, after
// checking the row order and that the columns point at the same cells.
std::map<Position, const Cell*> cells_of(const Array& a) {
  std::map<Position, const Cell*> out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.N; ++i) {
    bool first = true;
    std::size_t previous = 0;
    for (const auto& [j, cell] : a.rows[i]) {
      EXPECT_TRUE(first || previous < j) << "row " << i << " out of order at " << j;
      EXPECT_EQ(a.cols[j].at(i), &cell);
      EXPECT_EQ(a.get_cell(i, j), cell.value);
      out[{i, j}] = &cell;
      first = false;
      previous = j;
      ++count;
    }
  }
  std::size_t in_cols = 0;
  for (const auto& col : a.cols) in_cols += col.size();
  EXPECT_EQ(count, a.cell_count);
  EXPECT_EQ(in_cols, a.cell_count);
  return out;
}

TEST(BArrayStorage, CellsAroundStoredOnesKeepOrderAndAddresses) {
  Array a(3, 6, {1, 1, 1, 0}, {1, 3, 5, 2});
  const auto before = cells_of(a);
  const std::vector<Position> later = {{1, 0}, {1, 4}, {1, 2}, {0, 0}, {2, 5}, {0, 5}, {0, 3}};
  std::map<Position, const Cell*> seen = before;
  for (const Position& p : later) {
    a.insert_cell(p.first, p.second, Cell{double(10 * p.first + p.second), true, false});
    const auto now = cells_of(a);
    for (const auto& [pos, address] : seen) {
      EXPECT_EQ(now.at(pos), address) << "cell (" << pos.first << "," << pos.second << ") moved";
    }
    seen = now;
  }
  EXPECT_EQ(a.cell_count, 11u);
  EXPECT_EQ(a.get_cell(1, 4), 14.0);
  EXPECT_EQ(a.get_cell(1, 5), 1.0);
  EXPECT_TRUE(a.rows[1].at(2).mark);
  EXPECT_EQ(a.get_entries().target, (std::vector<std::size_t>{0, 2, 3, 5, 0, 1, 2, 3, 4, 5, 5}));

  a.clear(false);
  EXPECT_TRUE(cells_of(a).empty());
  a.insert_cell(1, 3, Cell{});
  a.insert_cell(1, 1, Cell{});
  EXPECT_EQ(cells_of(a).size(), 2u);
}

TEST(BArrayStorage, EmptyCopyTakesTheCellsBackAndMore) {
  Array source(4, 4, {0, 0, 2, 3, 3}, {1, 3, 2, 0, 3});
  source.insert_cell(0, 0, Cell{});  // out of order in row 0
  source.attach_data(new NetworkData(), true);
  {
    Array work(source, tessel::empty_copy);
    EXPECT_EQ(work.N, 4u);
    EXPECT_EQ(work.M, 4u);
    EXPECT_EQ(work.cell_count, 0u);
    EXPECT_EQ(work.data, source.data);
    EXPECT_FALSE(work.owns_data);
    EXPECT_TRUE(cells_of(work).empty());
    EXPECT_EQ(work.get_cell(3, 3), 0.0);

    for (std::size_t i = 0; i < source.N; ++i) {
      for (const auto& [j, cell] : source.rows[i]) {
        work.insert_cell(i, j, cell, false, false);
      }
    }
    const auto entries = work.get_entries();
    const auto expected = source.get_entries();
    EXPECT_EQ(entries.source, expected.source);
    EXPECT_EQ(entries.target, expected.target);
    EXPECT_EQ(entries.value, expected.value);

    work.insert_cell(1, 1, Cell{5.0});  // a row without room
    work.insert_cell(3, 1, Cell{6.0});  // between two cells of a full row
    EXPECT_EQ(work.get_cell(1, 1), 5.0);
    EXPECT_EQ(work.get_entries().target, (std::vector<std::size_t>{0, 1, 3, 1, 2, 0, 1, 3}));
    cells_of(work);
  }
  EXPECT_TRUE(source.data->flag);  // the copy left the record alone
}

TEST(BArrayStorage, ShuffledRowsBuildCountedSortedCells) {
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

TEST(BArrayStorage, BuildOnThreadsGivesTheArrayOfOneThread) {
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

TEST(BArrayStorage, RoomReservedAfterASoftClearReplacesTheRowsOwnBlocks) {
  Array source(3, 3, {0, 1, 2}, {1, 2, 0});
  Array work(source, tessel::empty_shape);
  work.insert_cell(1, 1, Cell{});  // rows without room take blocks of their own
  work.insert_cell(2, 2, Cell{});
  work.clear(false);
  work.reserve_like(source);  // the sanitizer's leak check sees the blocks go
  for (std::size_t i = 0; i < source.N; ++i) {
    for (const auto& [j, cell] : source.rows[i]) {
      work.insert_cell(i, j, cell, false, false);
    }
  }
  EXPECT_EQ(work.get_entries().target, source.get_entries().target);
  EXPECT_EQ(cells_of(work).size(), 3u);
}

}  // namespace
