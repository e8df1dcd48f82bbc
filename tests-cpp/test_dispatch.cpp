/*
 * Checks that the shortcuts of the sparse count leave its results unchanged. A record may declare
 * blocks of cells, outside which it is not called, and records may share one computed change, from
 * which each reads its own slot. Logging counters show which calls are made for which cells, and
 * other tests pin down the order of floating-point additions and the interrupt hook. Last, the
 * perception counters run on random graphs with their declarations and with these removed, and
 * both runs must agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tessel/tessel.hpp"

namespace {

namespace net = tessel::counters::network;
using Array = net::NetworkArray;
using Cell = tessel::Cell<double>;
using tessel::CellBlock;

// Records that declare their cells, or share a change, are only a faster
// road to the same numbers; these tests compare the roads.

struct Probe {
  int id = 0;
  // Equality of the data is what lets two records share a call, so the id alone decides the
  // grouping in these tests.
  bool operator==(const Probe& o) const { return id == o.id; }
};
using ProbeStats = tessel::StatsCounter<Array, Probe>;
using ProbeShared = tessel::SharedChange<Array, Probe>;
using Visit = std::tuple<std::string, std::size_t, std::size_t>;

// A shared change that logs its calls and gives slot s the value s + 1.
std::vector<Visit>* shared_log = nullptr;
// A plain function has no captures, so it finds the log through shared_log, which must point to a
// live vector before a count starts.
const double* logging_shared(const Array&, std::size_t i, std::size_t j, const Probe& p,
                             double* out) {
  shared_log->emplace_back("shared " + std::to_string(p.id), i, j);
  out[0] = 1;
  out[1] = 2;
  return out;
}

// The log is captured by reference and must outlive the counting; the name is copied. As each call
// returns 1, a statistic equals the number of calls made for it.
tessel::Counter_fun_type<Array, Probe> logging(std::vector<Visit>& log, std::string name) {
  return [&log, name](const Array&, std::size_t i, std::size_t j, Probe&) {
    log.emplace_back(name, i, j);
    return 1.0;
  };
}

// 4 x 4 with a cell in every quarter and one on the diagonal.
Array quarters() { return Array(4, 4, {0, 0, 1, 2, 3, 3}, {1, 3, 1, 0, 2, 3}); }

TEST(Dispatch, DeclaredCellsLimitTheCallsAndOverlapsCountOnce) {
  const Array source = quarters();
  ProbeStats counter(&source);
  std::vector<Visit> log;
  // The top-left quarter, declared twice over in overlapping blocks.
  counter.registry->add_counter(logging(log, "top-left"), {}, {}, Probe{}, "a", "",
                                {CellBlock{0, 2, 0, 2}, CellBlock{0, 1, 0, 4}});
  counter.registry->add_counter(logging(log, "everywhere"), {}, {}, Probe{}, "b", "");
  counter.registry->add_counter(logging(log, "bottom"), {}, {}, Probe{}, "c", "",
                                {CellBlock{2, 4, 0, 4}});
  // Blocks are half-open, rows then columns. The first record takes (0, 1), (0, 3) and (1, 1); (0,
  // 1) is in both of its blocks yet adds 1. The last takes the three cells of rows 2 and 3.
  EXPECT_EQ(counter.count_all_sparse(), (std::vector<double>{3, 6, 3}));

  // Cells come row by row. Within a cell, records with declared blocks go before the one without,
  // so "bottom" precedes "everywhere" though it was registered later.
  const std::vector<Visit> expected = {
      {"top-left", 0, 1},  {"everywhere", 0, 1}, {"top-left", 0, 3},
      {"everywhere", 0, 3}, {"top-left", 1, 1},  {"everywhere", 1, 1},
      {"bottom", 2, 0},    {"everywhere", 2, 0}, {"bottom", 3, 2},
      {"everywhere", 3, 2}, {"bottom", 3, 3},    {"everywhere", 3, 3},
  };
  EXPECT_EQ(log, expected);
}

TEST(Dispatch, RecordsWithEqualDataShareOneCallAndReadTheirOwnSlot) {
  const Array source = quarters();
  ProbeStats counter(&source);
  std::vector<Visit> log;
  shared_log = &log;
  const std::vector<CellBlock> left = {CellBlock{0, 4, 0, 2}};
  // The fields are the function, the number of slots it fills and the slot this record reads.
  const ProbeShared slot0{logging_shared, 2, 0};
  const ProbeShared slot1{logging_shared, 2, 1};
  auto& registry = *counter.registry;
  // The counting function is left empty, so the values can come from the shared change alone.
  registry.add_counter({}, {}, {}, Probe{1}, "1 first", "", left, slot0);
  registry.add_counter({}, {}, {}, Probe{2}, "2 second", "", left, slot1);
  registry.add_counter({}, {}, {}, Probe{1}, "1 second", "", left, slot1);
  registry.add_counter({}, {}, {}, Probe{1}, "1 first again", "", left, slot0);
  // Equal data but other cells: a call of its own.
  registry.add_counter({}, {}, {}, Probe{1}, "1 right", "", {CellBlock{0, 4, 2, 4}}, slot0);
  // Three cells lie left and three right. Slot 0 adds 1 per cell and gives 3; slot 1 adds 2 and
  // gives 6.
  EXPECT_EQ(counter.count_all_sparse(), (std::vector<double>{3, 6, 6, 3, 3}));
  // The log is local to this test, so the global pointer must not keep its address.
  shared_log = nullptr;

  // Cells (0,1), (1,1) and (2,0) lie left; (0,3), (3,2) and (3,3) right.
  std::vector<Visit> expected;
  for (const auto& [i, j] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 1}, {0, 3}, {1, 1}, {2, 0}, {3, 2}, {3, 3}}) {
    if (j < 2) {
      // Three records with id 1 read from this one call, two of them the same slot. Over the six
      // cells that makes 3 * 2 + 3 = 9 calls.
      expected.emplace_back("shared 1", i, j);
      expected.emplace_back("shared 2", i, j);
    } else {
      expected.emplace_back("shared 1", i, j);
    }
  }
  // The order of shared calls within a cell is left open: both lists are compared by row, column
  // and name.
  std::sort(log.begin(), log.end(), [](const Visit& a, const Visit& b) {
    return std::tie(std::get<1>(a), std::get<2>(a), std::get<0>(a)) <
           std::tie(std::get<1>(b), std::get<2>(b), std::get<0>(b));
  });
  EXPECT_EQ(log, expected);
}

TEST(Dispatch, SharedGroupsKeepTheAdditionOrderOfEachStatistic) {
  // Changes that are not whole numbers: the sum depends on the order of
  // the additions, which must be init, then cell after cell.
  const Array source(1, 3, {0, 0, 0}, {0, 1, 2});
  const std::vector<double> steps = {1e16, 1.0, -1e16};
  // A static can be used by a lambda without captures. It points to a local vector, so it is valid
  // only while this test runs.
  static const std::vector<double>* shared_steps = nullptr;
  shared_steps = &steps;
  // Returns the address of the step and leaves the buffer untouched, so the count has to read
  // through the returned pointer.
  const auto step_fn = [](const Array&, std::size_t, std::size_t j, const Probe&,
                          double*) -> const double* { return &(*shared_steps)[j]; };
  const auto step_count = [&steps](const Array&, std::size_t, std::size_t j, Probe&) {
    return steps[j];
  };
  const auto init = [](const Array&, std::size_t, std::size_t, Probe&) { return 0.5; };
  ProbeStats counter(&source);
  counter.registry->add_counter(step_count, init, {}, Probe{}, "every cell", "");
  counter.registry->add_counter(step_count, init, {}, Probe{}, "shared", "",
                                {CellBlock{0, 1, 0, 3}}, ProbeShared{step_fn, 1, 0});
  const std::vector<double> values = counter.count_all_sparse();
  EXPECT_EQ(values[1], values[0]);
  // Doubles near 1e16 are 2 apart, so both 0.5 and 1.0 are lost and the sum is 0, not 1.5. Adding
  // init after the steps would give 0.5 instead.
  EXPECT_EQ(values[0], ((0.5 + 1e16) + 1.0) - 1e16);
}

TEST(Dispatch, InterruptHookRunsEveryIntervalAndCanAbandonTheCount) {
  const Array source(3, 3, {0, 0, 1, 1, 2, 2, 2}, {0, 1, 0, 2, 0, 1, 2});
  const auto one = [](const Array&, std::size_t, std::size_t, Probe&) { return 1.0; };
  struct Case {
    std::size_t interval;
    std::size_t calls;
  };
  // Seven cells give 7 / interval calls, rounded down: an interval of 3 calls after cells 3 and 6,
  // and 8 is never reached. An interval of 0 turns the hook off.
  for (const Case& c : std::vector<Case>{{1, 7}, {3, 2}, {7, 1}, {8, 0}, {0, 0}}) {
    SCOPED_TRACE(testing::Message() << "interval " << c.interval);
    ProbeStats counter(&source);
    counter.registry->add_counter(one, {}, {}, Probe{}, "cells", "");
    std::size_t calls = 0;
    counter.interrupt_hook = [&calls] { ++calls; };
    counter.interrupt_interval = c.interval;
    EXPECT_EQ(counter.count_all_sparse(), std::vector<double>{7});
    EXPECT_EQ(calls, c.calls);
  }

  ProbeStats counter(&source);
  counter.registry->add_counter(one, {}, {}, Probe{}, "cells", "", {CellBlock{0, 3, 0, 3}});
  counter.interrupt_interval = 2;
  counter.interrupt_hook = [] { throw std::runtime_error("interrupted"); };
  EXPECT_THROW(counter.count_all_sparse(), std::runtime_error);
  // The exception leaves the count at the first interval, with the two cells inserted so far still
  // in the working array.
  EXPECT_EQ(counter.working_array.cell_count, 2u);
}

// The perception counters, with and without their declarations, on random
// composite graphs with self-ties, repeated edges and values that are no
// ties, and perceivers beyond the network.
using CssRegistry = tessel::Counters<Array, net::NetCounterData>;
using CssStats = tessel::StatsCounter<Array, net::NetCounterData>;
using Register = void (*)(CssRegistry*, std::size_t, const std::vector<std::size_t>&, std::size_t);

// The five reciprocity errors come first, then the ten census categories; the test below picks
// entries by index, so the order matters.
const std::vector<Register> all_kinds = {
    &net::counter_css_partially_false_recip_omiss<Array>,
    &net::counter_css_partially_false_recip_commi<Array>,
    &net::counter_css_completely_false_recip_omiss<Array>,
    &net::counter_css_completely_false_recip_comiss<Array>,
    &net::counter_css_mixed_recip<Array>,
    &net::counter_css_census01<Array>, &net::counter_css_census02<Array>,
    &net::counter_css_census03<Array>, &net::counter_css_census04<Array>,
    &net::counter_css_census05<Array>, &net::counter_css_census06<Array>,
    &net::counter_css_census07<Array>, &net::counter_css_census08<Array>,
    &net::counter_css_census09<Array>, &net::counter_css_census10<Array>,
};

std::vector<double> css_count(const Array& graph, std::size_t netsize,
                              const std::vector<std::size_t>& endpoints, std::size_t type,
                              bool declared, const std::vector<Register>& kinds) {
  // A fresh counter for each call, so declarations cleared here cannot affect another count.
  CssStats counter(&graph);
  for (Register add : kinds) {
    add(counter.registry, netsize, endpoints, type);
  }
  if (!declared) {
    // With no cells and no shared change a record is called for every cell through its own
    // counting function, which gives the plain result to compare with.
    for (std::size_t k = 0; k < counter.registry->size(); ++k) {
      (*counter.registry)[k].cells.clear();
      (*counter.registry)[k].shared = {};
    }
  }
  return counter.count_all_sparse();
}

TEST(Dispatch, PerceptionCountsAreTheSameWithoutDeclarations) {
  std::mt19937 rng(7);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> odd_values = {2.0, 0.5, -1.0, nan, 3.0};
  for (int round = 0; round < 12; ++round) {
    const std::size_t netsize = 2 + rng() % 5;
    // From 1 to netsize + 2 perceivers, so some rounds have perceivers with no matching actor in
    // the network.
    const std::size_t perceivers = 1 + rng() % (netsize + 2);
    const std::size_t size = netsize * (perceivers + 1);
    std::vector<std::size_t> source;
    std::vector<std::size_t> target;
    for (std::size_t block = 0; block <= perceivers; ++block) {
      for (std::size_t a = 0; a < netsize; ++a) {
        for (std::size_t b = 0; b < netsize; ++b) {
          // About one pair in five gets an edge, listed once or twice. Pairs with a equal to b are
          // not skipped, which gives the self-ties.
          for (int copies = rng() % 5 == 0 ? 1 + rng() % 2 : 0; copies > 0; --copies) {
            source.push_back(block * netsize + a);
            target.push_back(block * netsize + b);
          }
        }
      }
    }
    for (int stray = 0; stray < 3; ++stray) {  // off the diagonal blocks
      // The row is in the truth's block and the column in a picture's, so the cell belongs to no
      // network.
      source.push_back(rng() % netsize);
      target.push_back(netsize + rng() % (size - netsize));
    }
    Array graph(size, size, source, target);
    // Positions are drawn from the whole array, so an odd value may land on an existing tie, on
    // the diagonal or between blocks.
    for (int odd = 0; odd < 4; ++odd) {
      graph.insert_cell(rng() % size, rng() % size, Cell{odd_values[rng() % odd_values.size()]},
                        true, false);
    }
    std::vector<std::size_t> endpoints;
    for (std::size_t k = 1; k <= perceivers; ++k) {
      endpoints.push_back(netsize * (k + 1));
    }
    for (std::size_t type = 0; type < 3; ++type) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", type " << type);
      const auto fast = css_count(graph, netsize, endpoints, type, true, all_kinds);
      // The comparison is exact, and as NaN equals nothing, a NaN cell that leaked into a
      // statistic would fail here even if both runs had it.
      EXPECT_EQ(fast, css_count(graph, netsize, endpoints, type, false, all_kinds));
      // A registry with some kinds only still gets each kind's own slot.
      const std::vector<Register> some = {all_kinds[14], all_kinds[0], all_kinds[14]};
      EXPECT_EQ(css_count(graph, netsize, endpoints, type, true, some),
                css_count(graph, netsize, endpoints, type, false, some));
    }
  }
}

}  // namespace
