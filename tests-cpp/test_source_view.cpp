#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "tessel/tessel.hpp"

namespace {

namespace net = tessel::counters::network;
using Array = net::NetworkArray;
using View = tessel::SourceView<Array>;
using Stats = tessel::StatsCounter<Array, net::NetCounterData>;
using tessel::CellBlock;

// Fills a 6 x 6 array with ties and with values that are none.
void fill_mixed(Array& a) {
  a.insert_cell(0, 1, {1.0});
  a.insert_cell(1, 0, {0.5});
  a.insert_cell(2, 5, {-3.0});
  a.insert_cell(4, 4, {std::numeric_limits<double>::quiet_NaN()});
  a.insert_cell(5, 2, {2.0});
  a.insert_cell(3, 3, {1.0});
}

// The view answers the same for every cell whether a cell lies in a block
// with a bitmap, in a block too sparse for one, or in no block at all.
TEST(SourceView, TellsTheTiesOfTheSourceWhereverTheyAre) {
  Array a(6, 6, {}, {});
  fill_mixed(a);
  const std::vector<std::vector<CellBlock>> layouts = {
      {},
      {CellBlock{0, 3, 0, 3}},
      {CellBlock{0, 6, 0, 6}},
      {CellBlock{0, 3, 0, 3}, CellBlock{3, 6, 3, 6}, CellBlock{0, 3, 0, 3}},
      {CellBlock{2, 3, 5, 6}, CellBlock{0, 0, 0, 6}, CellBlock{4, 9, 0, 6}},
  };
  for (std::size_t l = 0; l < layouts.size(); ++l) {
    SCOPED_TRACE(testing::Message() << "layout " << l);
    View view(a);
    for (const CellBlock& b : layouts[l]) {
      view.add_block(b);
    }
    // Twice, so that blocks are read both before and after their bitmap.
    for (int round = 0; round < 2; ++round) {
      for (std::size_t x = 0; x < 6; ++x) {
        for (std::size_t y = 0; y < 6; ++y) {
          const bool tie = (x == 0 && y == 1) || (x == 2 && y == 5) || (x == 5 && y == 2) ||
                           (x == 3 && y == 3);
          EXPECT_EQ(view.tie(x, y), tie) << "cell (" << x << ", " << y << ")";
        }
      }
    }
  }
}

// A census that leaves the working array empty gives the same values as one
// that fills it; a record that reads the working array gets it filled.
TEST(SourceView, CensusWithoutWorkingArrayCountsTheSame) {
  const std::size_t n = 7;
  const std::size_t k = 3;
  std::mt19937 rng(11);
  std::bernoulli_distribution tie(0.3);
  std::vector<std::size_t> source;
  std::vector<std::size_t> target;
  for (std::size_t i = 0; i < n * (k + 1); ++i) {
    for (std::size_t j = (i / n) * n; j < (i / n + 1) * n; ++j) {
      if (tie(rng)) {
        source.push_back(i);
        target.push_back(j);
      }
    }
  }
  const Array a(n * (k + 1), n * (k + 1), source, target);
  const std::vector<std::size_t> endpoints = {2 * n, 3 * n, 4 * n};

  const auto count = [&](bool fill, bool with_generic) {
    Stats stats(&a);
    stats.fill_working_array = fill;
    net::counter_css_census05<Array>(stats.registry, n, endpoints, 0);
    net::counter_css_partially_false_recip_omiss<Array>(stats.registry, n, endpoints, 1);
    net::counter_css_census01<Array>(stats.registry, n, endpoints, 2);
    if (with_generic) {
      stats.registry->add_counter(
          [](const Array& w, std::size_t, std::size_t, net::NetCounterData&) {
            return static_cast<double>(w.cell_count);
          },
          {}, {}, net::NetCounterData{}, "cells so far", "");
    }
    std::vector<double> values = stats.count_all_sparse();
    values.push_back(static_cast<double>(stats.working_array.cell_count));
    return values;
  };
  const std::vector<double> filled = count(true, false);
  const std::vector<double> empty = count(false, false);
  EXPECT_EQ(filled.back(), static_cast<double>(a.cell_count));
  EXPECT_EQ(empty.back(), 0.0);
  EXPECT_EQ(std::vector<double>(filled.begin(), filled.end() - 1),
            std::vector<double>(empty.begin(), empty.end() - 1));

  const std::vector<double> generic = count(false, true);
  EXPECT_EQ(generic.back(), static_cast<double>(a.cell_count));
  EXPECT_EQ(std::vector<double>(generic.begin(), generic.begin() + filled.size() - 1),
            std::vector<double>(filled.begin(), filled.end() - 1));
}

}  // namespace
