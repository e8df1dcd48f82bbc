#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <typeindex>
#include <vector>

#include "expect_error.hpp"
#include "tessel/tessel.hpp"

namespace {

namespace net = tessel::counters::network;
using Array = net::NetworkArray;
using Rows = tessel::CompactRows<double>;
using Endpoints = std::vector<std::size_t>;
using Cells = std::vector<std::tuple<std::size_t, std::size_t, double>>;
using test_support::expect_error;

Cells cells_of(const Rows& rows) {
  Cells cells;
  rows.each_cell([&](std::size_t i, std::size_t j, double v) { cells.emplace_back(i, j, v); });
  return cells;
}

Cells cells_of(const Array& array) {
  Cells cells;
  for (std::size_t i = 0; i < array.N; ++i) {
    for (const auto& [j, cell] : array.rows[i]) cells.emplace_back(i, j, cell.value);
  }
  return cells;
}

// A composite study in random order: the truth and each perceiver's block
// dense, some cells off the blocks, self-ties, and pairs listed twice.
struct Study {
  std::size_t netsize = 0, n = 0;
  Endpoints endpoints;
  std::vector<std::size_t> source, target;
};

Study random_study(std::mt19937& rng, std::size_t netsize, std::size_t perceivers) {
  Study s;
  s.netsize = netsize;
  s.n = netsize * (perceivers + 1);
  for (std::size_t k = 0; k < perceivers; ++k) s.endpoints.push_back(netsize * (k + 2));
  const unsigned density = 1 + rng() % 3;  // one in 2, 3 or 4 cells of a block
  for (std::size_t i = 0; i < s.n; ++i) {
    for (std::size_t j = 0; j < s.n; ++j) {
      const bool in_block = i / netsize == j / netsize;
      if (in_block ? rng() % (density + 1) == 0 : rng() % 16 == 0) {
        s.source.push_back(i);
        s.target.push_back(j);
        if (rng() % 10 == 0) {
          s.source.push_back(i);
          s.target.push_back(j);
        }
      }
    }
  }
  std::vector<std::size_t> order(s.source.size());
  for (std::size_t e = 0; e < order.size(); ++e) order[e] = e;
  std::shuffle(order.begin(), order.end(), rng);
  Study shuffled = s;
  for (std::size_t e = 0; e < order.size(); ++e) {
    shuffled.source[e] = s.source[order[e]];
    shuffled.target[e] = s.target[order[e]];
  }
  return shuffled;
}

// A census of all fifteen kinds, as the census entry points register it;
// with `per_cell`, also one record of each census kind without a family,
// counted cell by cell.
template <typename A>
struct Census {
  tessel::StatsCounter<A, net::NetCounterData> stats;
  std::vector<double> values;

  Census(const A& array, const Study& s, std::size_t type, bool per_cell, bool keep)
      : stats(&array) {
    for (const auto& kind : net::css_recip_error_kinds<A>()) {
      kind.add(stats.registry, s.netsize, s.endpoints, type);
    }
    for (const auto& kind : net::css_census_kinds<A>()) {
      kind.add(stats.registry, s.netsize, s.endpoints, type);
    }
    if (per_cell) add_per_cell(s.endpoints.size());
    stats.keep_counted_cells = keep;
    values = stats.count_all_sparse();
  }

  // The first perceiver's record of every kind once more, without its family.
  void add_per_cell(std::size_t perceivers) {
    const std::size_t records = stats.registry->size();
    for (std::size_t r = 0; r < records; r += perceivers) {
      const auto record = (*stats.registry)[r];
      stats.registry->add_counter(record.count_fn, record.init_fn, {}, record.data,
                                  record.name + " cell by cell", "");
    }
  }
};

TEST(CompactCount, CountsAsTheArrayOnRandomStudies) {
  std::mt19937 rng(20261225u);
  const std::vector<std::pair<std::size_t, std::size_t>> shapes = {
      {2, 1}, {3, 4}, {5, 2}, {7, 3}, {9, 5}, {12, 2}};
  for (const auto& [netsize, perceivers] : shapes) {
    const Study s = random_study(rng, netsize, perceivers);
    const Array array(s.n, s.n, s.source, s.target, true);
    const Rows rows(s.n, s.n, s.source, s.target);
    for (std::size_t type = 0; type < 3; ++type) {
      for (const bool per_cell : {false, true}) {
        for (const bool keep : {false, true}) {
          SCOPED_TRACE(testing::Message() << "netsize " << netsize << ", perceivers "
                                          << perceivers << ", type " << type << ", per cell "
                                          << per_cell << ", keep " << keep);
          const Census<Array> expected(array, s, type, per_cell, keep);
          const Census<Rows> actual(rows, s, type, per_cell, keep);
          EXPECT_EQ(actual.values, expected.values);
          EXPECT_EQ(actual.stats.registry->get_names(), expected.stats.registry->get_names());
          EXPECT_EQ(cells_of(actual.stats.working_array),
                    cells_of(expected.stats.working_array));
        }
      }
    }
  }
}

// A second count on the same counter starts again from an empty array.
TEST(CompactCount, CountingTwiceGivesTheSameStatistics) {
  std::mt19937 rng(7u);
  const Study s = random_study(rng, 6, 3);
  const Rows rows(s.n, s.n, s.source, s.target);
  Census<Rows> census(rows, s, 0, true, true);
  EXPECT_EQ(census.stats.count_all_sparse(), census.values);
  EXPECT_EQ(cells_of(census.stats.working_array), cells_of(rows));
}

TEST(CompactCount, WorkingArrayHasTheShapeAndTakesNoMemoryUntilItTakesCells) {
  std::mt19937 rng(11u);
  const Study s = random_study(rng, 8, 4);
  const Rows rows(s.n, s.n, s.source, s.target);
  tessel::StatsCounter<Rows, net::NetCounterData> stats(&rows);
  EXPECT_EQ(stats.working_array.N, rows.N);
  EXPECT_EQ(stats.working_array.M, rows.M);
  EXPECT_EQ(stats.working_array.cell_count, 0u);
  EXPECT_EQ(stats.working_array.bytes(), 0u);

  // Tallies alone, without keeping the cells, leave it so.
  net::css_census_kinds<Rows>()[0].add(stats.registry, s.netsize, s.endpoints, 0);
  stats.keep_counted_cells = false;
  stats.count_all_sparse();
  EXPECT_EQ(stats.working_array.bytes(), 0u);

  // Kept, the cells take what the source's take, and a soft clear keeps it.
  stats.keep_counted_cells = true;
  stats.count_all_sparse();
  EXPECT_EQ(cells_of(stats.working_array), cells_of(rows));
  EXPECT_EQ(stats.working_array.bytes(), rows.bytes());
  stats.working_array.clear(false);
  EXPECT_EQ(stats.working_array.cell_count, 0u);
  EXPECT_EQ(stats.working_array.bytes(), rows.bytes());
  stats.working_array.clear();
  EXPECT_EQ(stats.working_array.bytes(), 0u);
}

// Composite studies large enough to be built on threads: block by block in
// random order, with rows full of repeats, rows of about ten columns within
// 2000 or 6000, sorted and not; an edge outside is refused on threads too.
TEST(CompactRows, CompositeRowsBuiltOnThreadsAreTheRowsOfOneThread) {
  std::mt19937 rng(3u);
  for (const std::size_t netsize : {40, 2000, 6000}) {
    Study s;
    s.n = netsize * 6;
    for (std::size_t block = 0; block < 6; ++block) {
      for (std::size_t e = 0; e < std::max<std::size_t>(20000, netsize * 10); ++e) {
        s.source.push_back(block * netsize + rng() % netsize);
        s.target.push_back(block * netsize + rng() % netsize);
      }
    }
    std::vector<std::size_t> order(s.source.size());
    for (std::size_t e = 0; e < order.size(); ++e) order[e] = e;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::make_pair(s.source[a], s.target[a]) < std::make_pair(s.source[b], s.target[b]);
    });
    std::vector<std::size_t> sorted_source, sorted_target;
    for (std::size_t e : order) {
      if (!sorted_source.empty() && sorted_source.back() == s.source[e] &&
          sorted_target.back() == s.target[e]) {
        continue;
      }
      sorted_source.push_back(s.source[e]);
      sorted_target.push_back(s.target[e]);
    }
    const Array array(s.n, s.n, s.source, s.target, true);
    for (const std::size_t threads : {1, 3, 7}) {
      SCOPED_TRACE(testing::Message() << "netsize " << netsize << ", threads " << threads);
      EXPECT_EQ(cells_of(Rows(s.n, s.n, s.source, s.target, threads)), cells_of(array));
      EXPECT_EQ(cells_of(Rows(s.n, s.n, sorted_source, sorted_target, threads)),
                cells_of(Rows(s.n, s.n, sorted_source, sorted_target, 1)));
      std::vector<std::size_t> outside = s.target;
      outside[outside.size() / 2] = s.n;
      expect_error([&] { Rows(s.n, s.n, s.source, outside, threads); }, typeid(std::range_error),
                   "Either source or target point to an element outside of the range by (N,M).");
    }
  }
}

TEST(CompactRows, TakeNewCellsAfterEveryCellInRowMajorOrder) {
  const std::vector<std::size_t> none;
  const Rows shape(4, 5, none, none);
  Rows rows(shape, tessel::empty_shape);
  tessel::Cell<double> cell;
  rows.insert_cell(1, 2, cell);
  rows.insert_cell(1, 4, cell);
  cell.value = 3;
  rows.insert_cell(3, 0, cell);
  EXPECT_EQ(cells_of(rows), (Cells{{1, 2, 1.0}, {1, 4, 1.0}, {3, 0, 3.0}}));
  EXPECT_EQ(rows.cell_count, 3u);
  EXPECT_EQ(rows.get_cell(3, 0), 3.0);
  EXPECT_EQ(rows.get_cell(1, 3), 0.0);
  EXPECT_EQ(rows.get_cell(2, 2), 0.0);
  EXPECT_TRUE(rows.rows[0].empty());
  EXPECT_TRUE(rows.rows[2].empty());

  // A stored cell keeps its contents, or is an error when it must be new;
  // a new cell before the last one and a cell outside are refused. None
  // of them changes the rows.
  const Cells before = cells_of(rows);
  cell.value = 9;
  rows.insert_cell(1, 4, cell, true, false);
  expect_error([&] { rows.insert_cell(3, 0, cell); }, typeid(std::logic_error),
               "The cell already exists.");
  expect_error([&] { rows.insert_cell(1, 3, cell, false, false); }, typeid(std::logic_error),
               "Compact rows take a new cell only after every cell they hold, in row-major order.");
  expect_error([&] { rows.insert_cell(4, 0, cell, false); }, typeid(std::range_error),
               "The row is out of range.");
  expect_error([&] { rows.insert_cell(3, 5, cell); }, typeid(std::range_error),
               "The column is out of range.");
  expect_error([&] { (void)rows.get_cell(0, 5); }, typeid(std::range_error),
               "The column is out of range.");
  EXPECT_EQ(cells_of(rows), before);

  // Built rows take cells after their last one too, also in their last row.
  const std::vector<std::size_t> source = {2, 0}, target = {1, 3};
  Rows built(4, 4, source, target);
  built.insert_cell(2, 3, tessel::Cell<double>());
  built.insert_cell(3, 0, tessel::Cell<double>());
  EXPECT_EQ(cells_of(built), (Cells{{0, 3, 1.0}, {2, 1, 1.0}, {2, 3, 1.0}, {3, 0, 1.0}}));
  EXPECT_EQ(built.cell_count, 4u);
}

}  // namespace
