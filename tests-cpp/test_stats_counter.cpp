/*
 * Checks what a count calls, in which order, and what the called functions see. Logging change
 * functions store each call with a snapshot of the working array, so a test can compare the whole
 * sequence and not just the totals. A count starts from an empty working array and takes the init
 * values, then inserts the source's ties one at a time in row-major order and runs the change
 * functions after each insertion. Further tests cover the data of each record, the data shared
 * with the source, family tallies and repeated counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "expect_error.hpp"
#include "tessel/tessel.hpp"

namespace {

using Array = tessel::counters::network::NetworkArray;
using Cell = tessel::Cell<double>;
using tessel::counters::network::NetworkData;
using test_support::expect_error;

// The data a record carries; change functions get it by reference and may alter it.
struct Probe {
  double step = 0;
};

using Stats = tessel::StatsCounter<Array, Probe>;
using CountFn = tessel::Counter_fun_type<Array, Probe>;
using Entry = std::tuple<std::size_t, std::size_t, double>;

// Copies the stored cells out as (row, column, value), so the result stays as it was when the
// array changes later.
std::vector<Entry> entries_of(const Array& a) {
  const auto e = a.get_entries();
  std::vector<Entry> out;
  for (std::size_t k = 0; k < e.source.size(); ++k) {
    out.emplace_back(e.source[k], e.target[k], e.value[k]);
  }
  return out;
}

// One call of a change function: the cell it was given and the working
// array as it saw it.
struct Call {
  std::size_t counter;
  std::size_t i;
  std::size_t j;
  std::vector<Entry> seen;
  bool operator==(const Call& o) const {
    return std::tie(counter, i, j, seen) == std::tie(o.counter, o.i, o.j, o.seen);
  }
};

// GoogleTest prints calls through this when two logs differ.
std::ostream& operator<<(std::ostream& os, const Call& c) {
  os << "counter " << c.counter << " at (" << c.i << "," << c.j << ") seeing";
  for (const auto& [i, j, v] : c.seen) os << " (" << i << "," << j << ")=" << v;
  return os;
}

// A change function that logs every call into `log` and returns 1.
CountFn logging(std::vector<Call>& log, std::size_t counter) {
  // `log` is held by reference and must outlive the last count that uses the function. `counter`
  // is a label chosen by the test, which tells the records apart in a shared log.
  return [&log, counter](const Array& a, std::size_t i, std::size_t j, Probe&) {
    log.push_back({counter, i, j, entries_of(a)});
    return 1.0;
  };
}

// Init and change functions have the same signature, so this serves as either: as an init function
// it adds `value` once, as a change function once for each tie.
CountFn constant(double value) {
  return [value](const Array&, std::size_t, std::size_t, Probe&) { return value; };
}

TEST(StatsCounter, EmptyRegistryRefusesToCount) {
  const Array source(2, 2, {0}, {1});
  Stats counter(&source);
  expect_error([&] { counter.count_all_sparse(); }, typeid(std::logic_error),
               "No counters added: Cannot count without knowning what to count!");
}

TEST(StatsCounter, ArrayWithoutCellsGivesTheInitValues) {
  const Array source(3, 3, {}, {});
  Stats counter(&source);
  std::vector<Call> log;
  counter.registry->add_counter(logging(log, 0), constant(3.5), {}, Probe{}, "a", "");
  counter.registry->add_counter(logging(log, 1), constant(-2.0), {}, Probe{}, "b", "");
  EXPECT_EQ(counter.count_all_sparse(), (std::vector<double>{3.5, -2.0}));
  EXPECT_TRUE(log.empty());
}

TEST(StatsCounter, CounterWithoutFunctionsCountsZero) {
  const Array source(2, 2, {0, 1}, {1, 0});
  Stats counter(&source);
  counter.registry->add_counter({}, {}, {}, Probe{}, "empty", "");
  // Gives 0.5 + 2 * 1.0 = 2.5. The record without functions before it still holds its place in the
  // result, with 0.
  counter.registry->add_counter(constant(1.0), constant(0.5), {}, Probe{}, "ones", "");
  EXPECT_EQ(counter.count_all_sparse(), (std::vector<double>{0.0, 2.5}));
}

TEST(StatsCounter, OnlyCellsOfMagnitudeOneOrMoreAreReinserted) {
  struct Case {
    double value;
    bool tie;
  };
  // The value 0.999 shows that nothing is rounded up, and the negative ones that the sign does not
  // matter. NaN is no tie.
  const std::vector<Case> cases = {
      {0.5, false}, {-0.5, false}, {0.0, false}, {0.999, false},
      {std::numeric_limits<double>::quiet_NaN(), false},
      {1.0, true},  {-1.0, true},  {2.7, true},  {1e300, true},
      {-std::numeric_limits<double>::infinity(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    Array source(2, 2, {}, {});
    source.insert_cell(0, 1, Cell{c.value});
    Stats counter(&source);
    std::vector<Call> log;
    counter.registry->add_counter(logging(log, 0), {}, {}, Probe{}, "a", "");
    EXPECT_EQ(counter.count_all_sparse(), std::vector<double>{c.tie ? 1.0 : 0.0});
    if (c.tie) {
      // The change function finds the cell already inserted with its own value, such as 2.7, yet
      // the count rises by 1.0, which is what the function returns for any value.
      const std::vector<Call> expected = {{0, 0, 1, {{0, 1, c.value}}}};
      EXPECT_EQ(log, expected);
      EXPECT_EQ(entries_of(counter.working_array), expected[0].seen);
    } else {
      EXPECT_TRUE(log.empty());
      EXPECT_EQ(counter.working_array.cell_count, 0u);
      // A cell passed over leaves no entry behind, not even one holding zero.
      EXPECT_TRUE(counter.working_array.rows[0].empty());
    }
  }
}

// Cells stored out of order come back in row-major order, one at a time,
// and every counter sees the cell before the next one is inserted.
TEST(StatsCounter, CellsArriveInRowMajorOrderAndCountersRunInRegistrationOrder) {
  Array source(3, 4, {}, {});
  source.insert_cell(2, 0, Cell{1.0});
  source.insert_cell(0, 3, Cell{2.0});
  source.insert_cell(0, 1, Cell{-1.0});
  source.insert_cell(1, 2, Cell{0.5});  // passed over
  Stats counter(&source);
  std::vector<Call> log;
  counter.registry->add_counter(logging(log, 0), {}, {}, Probe{}, "first", "");
  counter.registry->add_counter(logging(log, 1), {}, {}, Probe{}, "second", "");
  EXPECT_EQ(counter.count_all_sparse(), (std::vector<double>{3.0, 3.0}));

  const std::vector<Entry> one = {{0, 1, -1.0}};
  const std::vector<Entry> two = {{0, 1, -1.0}, {0, 3, 2.0}};
  const std::vector<Entry> three = {{0, 1, -1.0}, {0, 3, 2.0}, {2, 0, 1.0}};
  // Each snapshot includes the cell being reported: both calls at (0, 3) see two cells. The two
  // records take turns at every cell, rather than one finishing the array before the other starts.
  const std::vector<Call> expected = {
      {0, 0, 1, one},   {1, 0, 1, one},   {0, 0, 3, two},
      {1, 0, 3, two},   {0, 2, 0, three}, {1, 2, 0, three},
  };
  EXPECT_EQ(log, expected);
}

TEST(StatsCounter, EachCounterKeepsItsOwnData) {
  const Array source(3, 3, {0, 1, 2}, {1, 2, 0});
  Stats counter(&source);
  const CountFn bump = [](const Array&, std::size_t, std::size_t, Probe& d) {
    d.step += 1;
    return d.step;
  };
  counter.registry->add_counter(bump, {}, {}, Probe{0}, "from 0", "");
  counter.registry->add_counter(bump, {}, {}, Probe{100}, "from 100", "");
  // The sums are 6 and 306. They depend on each record's step lasting from one cell to the next
  // without touching the other's.
  EXPECT_EQ(counter.count_all_sparse(), (std::vector<double>{1 + 2 + 3, 101 + 102 + 103}));
  // The altered data is left in the registry after the count: three calls took 0 to 3 and 100 to
  // 103.
  EXPECT_EQ((*counter.registry)[0].data.step, 3.0);
  EXPECT_EQ((*counter.registry)[1].data.step, 103.0);
}

TEST(StatsCounter, WorkingArraySharesTheSourceRecordAndLeavesItBehind) {
  // The pair (2, 0) is given twice but makes one cell, so the count below adds 2.0 for each of two
  // cells and gives 4.0.
  Array source(3, 3, {0, 2, 2}, {1, 0, 0});
  auto* record = new NetworkData{false, {{1.0, 2.0}, {3.0}}};
  // Passing true makes the source the owner, so the test must not delete the record itself.
  source.attach_data(record, true);
  const std::vector<Entry> cells = entries_of(source);
  {
    // The counter lives only in this inner scope. The checks after it read the record once the
    // working array is gone, which would fail if that array had freed what it merely borrows.
    Stats counter(&source);
    EXPECT_EQ(counter.working_array.data, record);
    EXPECT_FALSE(counter.working_array.owns_data);
    EXPECT_EQ(counter.working_array.cell_count, 0u);
    const CountFn reads_record = [](const Array& a, std::size_t, std::size_t, Probe&) {
      return a.data->value_lists[0][1];
    };
    counter.registry->add_counter(reads_record, {}, {}, Probe{}, "reads", "");
    EXPECT_EQ(counter.count_all_sparse(), std::vector<double>{4.0});
  }
  EXPECT_EQ(source.data, record);
  EXPECT_TRUE(source.owns_data);
  EXPECT_FALSE(record->flag);
  EXPECT_EQ(record->value_lists, (std::vector<std::vector<double>>{{1.0, 2.0}, {3.0}}));
  EXPECT_EQ(entries_of(source), cells);
}

// A tally of one value: the cells that count as ties.
std::size_t ties_tally(const Array& a, const Probe&, tessel::TallyScratch&, double* out) {
  // The loop adds to this slot, so it has to start from zero.
  out[0] = 0;
  for (const auto& row : a.rows) {
    for (const auto& entry : row) {
      out[0] += tessel::counts_as_tie(entry.second.value) ? 1 : 0;
    }
  }
  // The work reported is the array's cell count, which takes in cells that are no ties and so can
  // exceed out[0].
  return a.cell_count;
}

// The working array has the source's N rows and M columns from the start,
// so that an init function may read any of them, and after a count it
// holds the cells that count as ties, whether records counted them cell by
// cell, by their family's tally, or both.
TEST(StatsCounter, WorkingArrayHasTheSourceShapeAndEndsWithTheCountedCells) {
  Array source(9, 5, {8, 0, 3, 3}, {4, 2, 1, 3});
  source.insert_cell(3, 0, Cell{2.0});  // before the row's other cells
  source.insert_cell(5, 2, Cell{0.5});  // no tie
  const std::vector<Entry> ties = {{0, 2, 1.0}, {3, 0, 2.0}, {3, 1, 1.0}, {3, 3, 1.0}, {8, 4, 1.0}};
  // Used as an init function, this must return 0, since the array is still empty then. Had the
  // five ties of an earlier count remained, it would give 5 from the rows, 5 from the columns and
  // 1.0 from cell (8, 4), and the result would be 16 instead of 5.
  const CountFn reads_every_row = [](const Array& a, std::size_t, std::size_t, Probe&) {
    EXPECT_EQ(a.rows.size(), a.N);
    EXPECT_EQ(a.cols.size(), a.M);
    double stored = 0;
    for (std::size_t i = 0; i < a.N; ++i) {
      stored += static_cast<double>(a.rows[i].size()) + a.get_cell(i, a.M - 1);
    }
    for (std::size_t j = 0; j < a.M; ++j) {
      stored += static_cast<double>(a.cols[j].size());
    }
    return stored;
  };
  // Width 1 and slot 0: the record takes the only value the tally writes.
  const tessel::Family<Array, Probe> tallied{ties_tally, 1, 0};
  struct Case {
    const char* name;
    bool per_cell;
    bool tally;
  };
  for (const Case& c : {Case{"cell by cell", true, false}, Case{"tallied", false, true},
                        Case{"both", true, true}}) {
    SCOPED_TRACE(c.name);
    Stats counter(&source);
    EXPECT_EQ(counter.working_array.N, 9u);
    EXPECT_EQ(counter.working_array.M, 5u);
    EXPECT_EQ(counter.working_array.rows.size(), 9u);
    EXPECT_EQ(counter.working_array.cols.size(), 5u);
    if (c.per_cell) {
      counter.registry->add_counter(constant(1.0), reads_every_row, {}, Probe{}, "cells", "");
    }
    if (c.tally) {
      counter.registry->add_counter({}, reads_every_row, {}, Probe{}, "ties", "", tallied);
    }
    // The second pass shows that counting again neither doubles the cells nor changes the values.
    for (int count = 0; count < 2; ++count) {
      // The two flags add up to the number of records, one or two, and each record should give 0 +
      // 5 ties.
      const std::vector<double> expected(c.per_cell + c.tally, 5.0);
      EXPECT_EQ(counter.count_all_sparse(), expected);
      const Array& work = counter.working_array;
      EXPECT_EQ(entries_of(work), ties);
      EXPECT_EQ(work.cell_count, ties.size());
      for (std::size_t i = 0; i < work.N; ++i) {
        for (const auto& [j, cell] : work.rows[i]) {
          // A column entry points at the very cell stored in the row, so both views have to be
          // kept in step.
          EXPECT_EQ(work.cols[j].at(i), &cell);
          // The cells are copies, with addresses other than those in the source.
          EXPECT_NE(&cell, source.rows[i].find_cell(j));
        }
      }
    }
  }
}

// The init function is defined on an array without cells; a second count
// must not hand it the cells the first count left in the working array.
TEST(StatsCounter, CountingAgainStartsFromAnEmptyArray) {
  const Array source(3, 3, {0, 1, 1}, {1, 0, 2});
  Stats counter(&source);
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> init_calls;
  const CountFn init = [&init_calls](const Array& a, std::size_t i, std::size_t j, Probe&) {
    init_calls.emplace_back(a.cell_count, i, j);
    // Makes leftover cells show in the result: three of them would add 30 and turn 3.0 into 33.0.
    return 10.0 * static_cast<double>(a.cell_count);
  };
  counter.registry->add_counter(constant(1.0), init, {}, Probe{}, "cells", "");
  EXPECT_EQ(counter.count_all_sparse(), std::vector<double>{3.0});
  EXPECT_EQ(counter.count_all_sparse(), std::vector<double>{3.0});

  // Registering between counts is allowed; the new record gives 1.0 + 3 * 2.0 = 7.0 at the next
  // one.
  counter.registry->add_counter(constant(2.0), constant(1.0), {}, Probe{}, "twice", "");
  EXPECT_EQ(counter.count_all_sparse(), (std::vector<double>{3.0, 7.0}));
  // One value for each record of the latest count, not a list that grows from count to count.
  EXPECT_EQ(counter.statistics.size(), 2u);
  // Three counts make three logged init calls, each with an empty array and with 0 for both `i`
  // and `j`. The second record's init function does not log.
  const std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> expected(3, {0, 0, 0});
  EXPECT_EQ(init_calls, expected);
  EXPECT_EQ(entries_of(counter.working_array), entries_of(source));
}

}  // namespace
