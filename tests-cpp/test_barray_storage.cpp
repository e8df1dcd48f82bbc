#include <gtest/gtest.h>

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
