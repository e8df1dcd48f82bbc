#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "array_cells.hpp"
#include "expect_error.hpp"
#include "tessel/tessel.hpp"

namespace {

using Array = tessel::BArray<double>;
using Rows = tessel::CompactRows<double>;
using Cells = std::vector<std::tuple<std::size_t, std::size_t, double>>;
using test_support::expect_error;

// Every cell of the rows, row by row, as the rows yield them.
Cells cells_of(const Rows& rows) {
  Cells cells;
  for (std::size_t i = 0; i < rows.N; ++i) {
    for (const auto& entry : rows.rows[i]) cells.emplace_back(i, entry.first, entry.second.value);
  }
  return cells;
}

Cells cells_of(const Array& array) {
  Cells cells;
  // The three vectors of the entries run in parallel, so index e names the same cell in each.
  const auto entries = array.get_entries();
  for (std::size_t e = 0; e < entries.source.size(); ++e) {
    cells.emplace_back(entries.source[e], entries.target[e], entries.value[e]);
  }
  return cells;
}

TEST(CompactRows, HoldTheCellsOfTheArrayBuiltFromTheSameEdges) {
  // Sorted edges, shuffled ones, and shuffled ones with pairs listed twice
  // or more, whose cells count them. An array made from the rows is the
  // array built from the edges.
  struct Case {
    const char* name;
    bool shuffle;
    std::size_t repeats;
  };
  // One generator runs through all three cases, so each case draws its own edges, and the fixed
  // seed repeats them on the next run.
  std::mt19937 rng(3);
  for (const Case& c : {Case{"sorted", false, 0}, Case{"shuffled", true, 0},
                        Case{"repeated", true, 40}}) {
    SCOPED_TRACE(c.name);
    const std::size_t n = 70, m = 130;
    std::vector<std::size_t> source, target;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < m; ++j) {
        if (std::bernoulli_distribution(0.2)(rng)) {
          source.push_back(i);
          target.push_back(j);
        }
      }
    }
    for (std::size_t r = 0; r < c.repeats; ++r) {
      // The draw is over the growing list, so a copy can be copied again and a cell can reach 3 or
      // more.
      const std::size_t e = rng() % source.size();
      source.push_back(source[e]);
      target.push_back(target[e]);
    }
    if (c.shuffle) {
      // Both vectors are swapped at the same two indices, which keeps each source with its target.
      // The start index would wrap on an empty list, but 70 x 130 positions at 0.2 give about 1820
      // edges.
      for (std::size_t e = source.size() - 1; e > 0; --e) {
        const std::size_t f = rng() % (e + 1);
        std::swap(source[e], source[f]);
        std::swap(target[e], target[f]);
      }
    }
    const Rows rows(n, m, source, target);
    const Array array(n, m, source, target, true);
    EXPECT_EQ(rows.cell_count, array.cell_count);
    EXPECT_EQ(cells_of(rows), cells_of(array));
    const Array copied(rows.rows, m, tessel::sorted_rows);
    EXPECT_EQ(copied.N, n);
    EXPECT_EQ(cells_of(copied), cells_of(array));
    // The qualified helper maps positions to cell addresses, unlike the tuple overloads above, so
    // its size counts distinct positions.
    EXPECT_EQ(test_support::cells_of(copied).size(), array.cell_count);
    Cells visited;
    rows.each_cell([&](std::size_t i, std::size_t j, double v) { visited.emplace_back(i, j, v); });
    EXPECT_EQ(visited, cells_of(array));
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(rows.rows[i].size(), array.rows[i].size());
      EXPECT_EQ(rows.rows[i].empty(), array.rows[i].empty());
      for (std::size_t j = 0; j < m; ++j) {
        const auto* got = rows.rows[i].find_cell(j);
        const auto* want = array.rows[i].find_cell(j);
        // Absent columns are looked up too, and both sides must then give null. A mismatch ends
        // the test here, so want is not null when it is read below.
        ASSERT_EQ(got == nullptr, want == nullptr) << i << ", " << j;
        if (got != nullptr) {
          EXPECT_EQ(got->value, want->value);
        }
      }
    }
  }
}

TEST(CompactRows, RowsSortedOnThreadsAreTheRowsOfOneThread) {
  std::mt19937 rng(5);
  const std::size_t n = 400;
  std::vector<std::size_t> source, target;
  // 90000 draws over 400 x 400 = 160000 positions repeat many pairs, so the threaded builds must
  // also add up repeats alike. The single-threaded rows are checked against the array at the end,
  // which ties the other builds to it.
  for (std::size_t e = 0; e < 90000; ++e) {
    source.push_back(rng() % n);
    target.push_back(rng() % n);
  }
  const Rows one(n, n, source, target, 1);
  for (std::size_t threads : {2, 7}) {
    const Rows many(n, n, source, target, threads);
    EXPECT_EQ(cells_of(many), cells_of(one)) << threads << " threads";
  }
  EXPECT_EQ(cells_of(one), cells_of(Array(n, n, source, target, true)));
}

TEST(CompactRows, RowsAreTheSameWhateverThreadsStart) {
  // Rows 0-99 in the first half of the edges, 100-199 in the second: each
  // half's rows are counted by one share alone, and must be placed by one
  // thread alone, also where the placing gets more threads than the count.
  std::mt19937 rng(7);
  const std::size_t n = 5000, edges = 200000;
  std::vector<std::size_t> source, target;
  for (std::size_t e = 0; e < edges; ++e) {
    source.push_back(rng() % 100 + (e < edges / 2 ? 0 : 100));
    target.push_back(rng() % n);
  }
  const Cells one = cells_of(Rows(n, n, source, target, 1));
  for (long refused : {1, 2, 3}) {
    tessel::detail::stop_worker_pool();
    tessel::detail::thread_start_fault().arm(refused);
    const Rows many(n, n, source, target, 4);
    tessel::detail::thread_start_fault().arm(0);
    EXPECT_EQ(cells_of(many), one) << "thread start " << refused << " refused";
  }
}

TEST(CompactRows, RefuseWhatTheArrayRefuses) {
  // Signed indices let -1 be passed. For a 3 x 3 shape, 3 is the first index outside.
  const std::vector<int> one = {0}, two = {0, 1}, outside = {3}, negative = {-1};
  expect_error([&] { Rows(3, 3, one, two); }, typeid(std::length_error),
               "-source- and -target- don't match on length.");
  const char* range = "Either source or target point to an element outside of the range by (N,M).";
  expect_error([&] { Rows(3, 3, outside, one); }, typeid(std::range_error), range);
  expect_error([&] { Rows(3, 3, one, negative); }, typeid(std::range_error), range);
  // The row count is the largest std::size_t and must end in a length error, although the edge (0,
  // 0) itself would fit. The text is that of libstdc++'s std::vector.
  expect_error([&] { Rows(std::size_t(-1), 3, one, one); }, typeid(std::length_error),
               "cannot create std::vector larger than max_size()");
  const Rows empty(0, 0, std::vector<int>{}, std::vector<int>{});
  EXPECT_EQ(empty.cell_count, 0u);
}

TEST(CompactRows, TakeRowsLaidOutAndRefuseRowsThatAreNot) {
  using Starts = std::vector<std::size_t>;
  using Cols = std::vector<std::uint32_t>;
  // Row i owns the columns from starts[i] up to, but not including, starts[i + 1], so N rows need
  // N + 1 starts. Here row 0 holds columns 1 and 3, row 1 is empty because its starts are 2 and 2,
  // and row 2 holds column 0.
  const Rows laid(3, 4, Starts{0, 2, 2, 3}, Cols{1, 3, 0});
  const std::vector<std::size_t> source = {0, 0, 2}, target = {1, 3, 0};
  EXPECT_EQ(cells_of(laid), cells_of(Rows(3, 4, source, target)));
  EXPECT_EQ(laid.cell_count, 3u);
  // Three starts are one too few for three rows; in the next case the last start is 2 but only one
  // column is given.
  expect_error([&] { Rows(3, 4, Starts{0, 2, 3}, Cols{1, 3, 0}); }, typeid(std::length_error),
               "-starts- and -cols- don't match the rows.");
  expect_error([&] { Rows(2, 4, Starts{0, 1, 2}, Cols{1}); }, typeid(std::length_error),
               "-starts- and -cols- don't match the rows.");
  const char* order = "A row's columns must increase and lie inside M.";
  expect_error([&] { Rows(1, 4, Starts{0, 2}, Cols{3, 1}); }, typeid(std::invalid_argument),
               order);
  expect_error([&] { Rows(1, 4, Starts{0, 2}, Cols{1, 1}); }, typeid(std::invalid_argument),
               order);
  expect_error([&] { Rows(1, 4, Starts{0, 1}, Cols{4}); }, typeid(std::invalid_argument), order);
  // Row 1 would run from 2 back to 1. The number of starts and the last start are right, so only
  // the falling start can be refused.
  expect_error([&] { Rows(3, 4, Starts{0, 2, 1, 2}, Cols{1, 2}); },
               typeid(std::invalid_argument), "Rows must not overlap.");
}

}  // namespace
