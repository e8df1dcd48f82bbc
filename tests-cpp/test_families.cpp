/*
 * Checks how family records share tallies, how the interrupt hook is paced and when the working
 * array gets filled. The first tests register probe records by hand and follow the calls through a
 * log reached by a global pointer, which each of them sets before counting and clears at its end.
 * The later tests run the perception counters twice on the same graph, once with their family
 * tally and once with the families removed so that the change functions do the work, and demand
 * exactly equal results.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessel/tessel.hpp"

namespace {

namespace net = tessel::counters::network;
using Array = net::NetworkArray;
using Cell = tessel::Cell<double>;

// Equality of `id` is what makes two family records count as having the same data, so that they
// can share a tally.
struct Probe {
  int id = 0;
  bool operator==(const Probe& o) const { return id == o.id; }
};
using ProbeStats = tessel::StatsCounter<Array, Probe>;
using ProbeFamily = tessel::Family<Array, Probe>;

// A tally that logs its calls and gives slot s the value 10 * id + s.
std::vector<int>* tally_log = nullptr;
std::size_t logging_tally(const Array&, const Probe& p, tessel::TallyScratch&, double* out) {
  // Any count that reaches this tally needs `tally_log` to point at a live vector; the pointer is
  // null except while a test has set it.
  tally_log->push_back(p.id);
  for (int s = 0; s < 3; ++s) {
    out[s] = 10.0 * p.id + s;
  }
  // The work reported for pacing the interrupt hook: a fixed figure, whatever the array holds.
  return 5;
}

TEST(Families, RecordsWithEqualDataShareOneTallyAndTakeTheirSlot) {
  const Array source(3, 3, {0, 1}, {1, 2});
  ProbeStats counter(&source);
  std::vector<int> log;
  tally_log = &log;
  const auto init = [](const Array&, std::size_t, std::size_t, Probe&) { return 0.5; };
  const auto per_cell = [](const Array&, std::size_t, std::size_t, Probe&) { return 1.0; };
  auto& registry = *counter.registry;
  // The init value is added on top of the tally: slot 2 of probe 1 is 10 * 1 + 2 = 12, and with
  // 0.5 the record ends at 12.5.
  registry.add_counter({}, init, {}, Probe{1}, "1 slot 2", "", ProbeFamily{logging_tally, 3, 2});
  registry.add_counter({}, {}, {}, Probe{2}, "2 slot 0", "", ProbeFamily{logging_tally, 3, 0});
  registry.add_counter(per_cell, init, {}, Probe{1}, "every cell", "");
  // Another record stands between this one and the first with id 1, yet it still takes its 10 from
  // the tally already made, so the log holds a single 1.
  registry.add_counter({}, {}, {}, Probe{1}, "1 slot 0", "", ProbeFamily{logging_tally, 3, 0});
  // A slot beyond the tally's width is no member: counted cell by cell.
  registry.add_counter(per_cell, {}, {}, Probe{1}, "1 slot 3", "", ProbeFamily{logging_tally, 3, 3});
  // The third value is 0.5 plus 1.0 for each of the two cells; the last is the same sum without an
  // init value.
  EXPECT_EQ(counter.count_all_sparse(), (std::vector<double>{12.5, 20, 2.5, 10, 2}));
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
  tally_log = nullptr;
}

TEST(Families, InterruptHookRunsEveryIntervalAndCanAbandonTheCount) {
  const Array source(3, 3, {0, 0, 1, 1, 2, 2, 2}, {0, 1, 0, 2, 0, 1, 2});
  const auto one = [](const Array&, std::size_t, std::size_t, Probe&) { return 1.0; };
  struct Case {
    std::size_t interval;
    std::size_t calls;
  };
  // Over 7 cells the hook runs 7 / interval times, rounded down: interval 3 fires twice, 8 is not
  // reached, and 0 turns the hook off.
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

  // Tallies pace the hook by the work they report, 5 cells each.
  std::vector<int> log;
  tally_log = &log;
  ProbeStats tallied(&source);
  for (int id = 0; id < 4; ++id) {
    // The ids differ so that no tally is shared and four of them run.
    tallied.registry->add_counter({}, {}, {}, Probe{id}, "t", "", ProbeFamily{logging_tally, 3, 0});
  }
  std::size_t calls = 0;
  tallied.interrupt_hook = [&calls] { ++calls; };
  // The work adds up to 5, 10, 15, 20: the interval of 9 is passed at the second tally and again
  // at the fourth, hence two calls.
  tallied.interrupt_interval = 9;
  tallied.count_all_sparse();
  EXPECT_EQ(calls, 2u);

  tallied.interrupt_hook = [] { throw std::runtime_error("interrupted"); };
  // Drops the four ids of the count before. The hook now throws after the second tally, so probes
  // 2 and 3 are not reached.
  log.clear();
  EXPECT_THROW(tallied.count_all_sparse(), std::runtime_error);
  EXPECT_EQ(log, (std::vector<int>{0, 1}));
  tally_log = nullptr;

  ProbeStats counter(&source);
  counter.registry->add_counter(one, {}, {}, Probe{}, "cells", "");
  counter.interrupt_interval = 2;
  counter.interrupt_hook = [] { throw std::runtime_error("interrupted"); };
  EXPECT_THROW(counter.count_all_sparse(), std::runtime_error);
  // The hook runs once the cell that completes the interval is in place, and the exception leaves
  // the working array partly filled, with two of the seven cells.
  EXPECT_EQ(counter.working_array.cell_count, 2u);
}

TEST(Families, ACountOfTalliesAloneCopiesTheCellsUnlessTheyNeedNotBeKept) {
  const Array source(50, 50, {0, 1}, {1, 2});
  std::vector<int> log;
  tally_log = &log;
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    ProbeStats counter(&source);
    counter.keep_counted_cells = keep;
    counter.registry->add_counter({}, {}, {}, Probe{}, "t", "", ProbeFamily{logging_tally, 3, 1});
    // Slot 1 of probe 0 is 10 * 0 + 1 = 1, whether the cells are kept or not.
    EXPECT_EQ(counter.count_all_sparse(), std::vector<double>{1});
    EXPECT_EQ(counter.working_array.cell_count, keep ? 2u : 0u);
    EXPECT_EQ(counter.working_array.get_cell(1, 2), keep ? 1.0 : 0.0);
    // The shape stays even when no cell is copied, so rows and columns up to 49 can still be
    // indexed.
    EXPECT_EQ(counter.working_array.rows.size(), 50u);
    EXPECT_EQ(counter.working_array.cols.size(), 50u);
  }
  EXPECT_EQ(log, (std::vector<int>{0, 0}));
  // A record counted cell by cell needs the cells, kept or not.
  ProbeStats counter(&source);
  counter.keep_counted_cells = false;
  const auto one = [](const Array&, std::size_t, std::size_t, Probe&) { return 1.0; };
  counter.registry->add_counter(one, {}, {}, Probe{}, "cells", "");
  EXPECT_EQ(counter.count_all_sparse(), std::vector<double>{2});
  EXPECT_EQ(counter.working_array.cell_count, 2u);
  tally_log = nullptr;
}

// The perception counters with their family tally, and with every record
// counted cell by cell through its change function, on random composite
// graphs: self-ties, repeated edges, values that are no ties, cells off the
// blocks, perceivers beyond the network; sparse and dense blocks, and
// networks wider than one word of a bitmap.
using CssRegistry = tessel::Counters<Array, net::NetCounterData>;
using CssStats = tessel::StatsCounter<Array, net::NetCounterData>;

struct CssRequest {
  std::size_t netsize;
  std::vector<std::size_t> endpoints;
  std::size_t type;
};

// Kind numbers run through `recip` first and go on into `census`, so number recip.size() is the
// first census kind.
std::vector<double> css_count(const Array& graph, const CssRequest& r, bool tallied,
                              const std::vector<std::size_t>& kinds) {
  CssStats counter(&graph);
  const auto& census = net::css_census_kinds<Array>();
  const auto& recip = net::css_recip_error_kinds<Array>();
  for (std::size_t kind : kinds) {
    const auto add = kind < recip.size() ? recip[kind].add : census[kind - recip.size()].add;
    add(counter.registry, r.netsize, r.endpoints, r.type);
  }
  if (!tallied) {
    // Only the family is cleared, after registration; the change functions stay, so the same
    // records are counted cell by cell.
    for (std::size_t k = 0; k < counter.registry->size(); ++k) {
      (*counter.registry)[k].family = {};
    }
  }
  return counter.count_all_sparse();
}

// Fills `graph`, of netsize * (perceivers + 1) rows and columns.
void random_graph(std::mt19937& rng, std::size_t netsize, std::size_t perceivers, double density,
                  Array& graph) {
  const std::size_t size = netsize * (perceivers + 1);
  std::bernoulli_distribution tie(density);
  std::vector<std::size_t> source;
  std::vector<std::size_t> target;
  for (std::size_t block = 0; block <= perceivers; ++block) {
    for (std::size_t a = 0; a < netsize; ++a) {
      for (std::size_t b = 0; b < netsize; ++b) {
        // A drawn tie is stored once or twice, and `a` may equal `b`, which gives the self-ties.
        for (int copies = tie(rng) ? 1 + rng() % 2 : 0; copies > 0; --copies) {
          source.push_back(block * netsize + a);
          target.push_back(block * netsize + b);
        }
      }
    }
  }
  for (int stray = 0; stray < 3; ++stray) {  // off the diagonal blocks
    source.push_back(rng() % netsize);
    // Needs at least one perceiver: with none, `size` equals `netsize` and the remainder would be
    // taken by zero. The row lies in block 0 and the column past it.
    target.push_back(netsize + rng() % (size - netsize));
  }
  graph.~Array();
  new (&graph) Array(size, size, source, target);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Of these, 2.0, -1.0 and 3.0 count as ties, having a magnitude of at least 1; 0.5 and NaN do
  // not. Their positions are drawn over the whole array, on or off the blocks.
  const std::vector<double> odd_values = {2.0, 0.5, -1.0, nan, 3.0};
  for (int odd = 0; odd < 4; ++odd) {
    graph.insert_cell(rng() % size, rng() % size, Cell{odd_values[rng() % odd_values.size()]},
                      true, false);
  }
}

TEST(CssTally, GivesWhatTheChangeFunctionsAddUp) {
  std::mt19937 rng(7);
  struct Shape {
    std::size_t netsize;
    double density;
  };
  const std::vector<Shape> shapes = {{2, 0.3}, {3, 0.2}, {5, 0.5}, {6, 0.05}, {7, 0.9},
                                     {64, 0.1}, {65, 0.02}, {70, 0.3}, {130, 0.004}, {130, 0.05}};
  std::vector<std::size_t> all(15);
  for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
  for (const Shape& shape : shapes) {
    // Networks below 8 actors get more perceivers than actors: for netsize 2 the sum is 1 + (0 to
    // 3) + 2, so 3 to 6. Larger ones get 1 to 4.
    const std::size_t perceivers = 1 + rng() % 4 + (shape.netsize < 8 ? shape.netsize : 0);
    const std::size_t size = shape.netsize * (perceivers + 1);
    Array graph(size, size, {}, {});
    random_graph(rng, shape.netsize, perceivers, shape.density, graph);
    std::vector<std::size_t> endpoints;
    for (std::size_t k = 1; k <= perceivers; ++k) {
      // Each endpoint is where a perceiver's block ends; block 0 is not listed. Netsize 2 with
      // three perceivers gives 4, 6, 8, the last being `size`.
      endpoints.push_back(shape.netsize * (k + 1));
    }
    for (std::size_t type = 0; type < 3; ++type) {
      SCOPED_TRACE(testing::Message() << "netsize " << shape.netsize << ", density "
                                      << shape.density << ", type " << type);
      const CssRequest request{shape.netsize, endpoints, type};
      EXPECT_EQ(css_count(graph, request, true, all), css_count(graph, request, false, all));
      // A registry with some kinds only, one of them twice.
      const std::vector<std::size_t> some = {14, 0, 14, 7};
      EXPECT_EQ(css_count(graph, request, true, some), css_count(graph, request, false, some));
    }
  }
}

// Every dyad state, alone in a network of two and of a hundred actors,
// adds to its kinds what the change functions add up.
TEST(CssTally, EachDyadStateCountsOnce) {
  for (std::size_t n : {2u, 100u}) {
    for (int state = 1; state < 16; ++state) {
      SCOPED_TRACE(testing::Message() << "n " << n << ", state " << state);
      std::vector<std::size_t> source;
      std::vector<std::size_t> target;
      const std::size_t a = n - 2;
      const std::size_t b = n - 1;
      const std::size_t cells[4][2] = {{a, b}, {b, a}, {n + a, n + b}, {n + b, n + a}};
      for (int bit = 0; bit < 4; ++bit) {
        // The highest bit belongs to the first cell: state 8 sets only (a, b), while state 5 sets
        // (b, a) and (n + b, n + a).
        if ((state >> (3 - bit)) & 1) {
          source.push_back(cells[bit][0]);
          target.push_back(cells[bit][1]);
        }
      }
      const Array graph(2 * n, 2 * n, source, target);
      std::vector<std::size_t> all(15);
      for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
      const CssRequest request{n, {2 * n}, 0};
      EXPECT_EQ(css_count(graph, request, true, all), css_count(graph, request, false, all));
    }
  }
}

}  // namespace
