#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <utility>

#include "tessel/tessel.hpp"

namespace test_support {

using Position = std::pair<std::size_t, std::size_t>;

// Every cell by position with its address, read through the rows, after
// checking the row order and that the columns point at the same cells.
template <typename Array>
std::map<Position, const typename Array::cell_type*> cells_of(const Array& a) {
  std::map<Position, const typename Array::cell_type*> out;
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

}  // namespace test_support
