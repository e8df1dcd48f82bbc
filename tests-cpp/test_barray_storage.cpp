#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "array_cells.hpp"
#include "tessel/tessel.hpp"

namespace {

using Array = tessel::counters::network::NetworkArray;
using Cell = tessel::Cell<double>;
using tessel::counters::network::NetworkData;
using test_support::cells_of;
using test_support::Position;

// Rows hold their cells in blocks filled from the front and take cells
// that arrive out of order or beyond the block elsewhere; these tests mix
// both kinds in one row.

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

TEST(BArrayStorage, EmptyShapeTakesTheCellsBackAndMore) {
  Array source(4, 4, {0, 0, 2, 3, 3}, {1, 3, 2, 0, 3});
  source.insert_cell(0, 0, Cell{});  // out of order in row 0
  source.attach_data(new NetworkData(), true);
  {
    Array work(source, tessel::empty_shape);
    work.reserve_like(source);
    EXPECT_EQ(work.N, 4u);
    EXPECT_EQ(work.M, 4u);
    EXPECT_EQ(work.rows.size(), 4u);
    EXPECT_EQ(work.cols.size(), 4u);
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

TEST(BArrayStorage, ArrayFromSortedRowsHasTheirCellsAndRefusesAColumnOutside) {
  // Rows of an array whose cells arrived out of order, with marks.
  Array source(3, 5, {2, 0, 2}, {4, 1, 0});
  source.insert_cell(0, 0, Cell{3.0, true, false});
  source.insert_cell(2, 2, Cell{});
  Array copy(source.rows, 5, tessel::sorted_rows);
  EXPECT_EQ(copy.N, 3u);
  EXPECT_EQ(copy.get_entries().target, source.get_entries().target);
  EXPECT_EQ(copy.get_entries().value, source.get_entries().value);
  const auto cells = cells_of(copy);
  EXPECT_TRUE(cells.at({0, 0})->mark);
  EXPECT_FALSE(cells.at({0, 0})->enabled);
  EXPECT_EQ(copy.data, nullptr);
  copy.insert_cell(1, 1, Cell{});  // a row without room takes a cell as any other
  EXPECT_EQ(cells_of(copy).size(), 6u);

  EXPECT_THROW(Array(source.rows, 4, tessel::sorted_rows), std::range_error);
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
