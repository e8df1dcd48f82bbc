/*
 * Tests the sparse array: building from edge lists, insertion, lookup, copying, clearing and
 * listing. The same cells are reachable through row maps and column maps, so most tests end in
 * expect_invariants, which walks both sides and compares addresses as well as counts. SampleArray
 * and sample_cells describe one fixture twice, as the calls that build it and as the cells
 * expected from it, and must change together. The data tests pass heap records between arrays and
 * rely on scopes ending to run the destructors whose deletions matter.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "expect_error.hpp"
#include "tessel/tessel.hpp"

namespace {

using Array = tessel::counters::network::NetworkArray;
using Cell = tessel::Cell<double>;
using tessel::counters::network::NetworkData;
using test_support::expect_error;

// Rows own the cells, columns point at exactly those cells, and cell_count
// agrees with both.
void expect_invariants(const Array& a) {
  // The sizes come first because the loops below index rows up to N and cols up to M. A failing
  // ASSERT leaves only this helper, so the calling test carries on after it.
  ASSERT_EQ(a.rows.size(), a.N);
  ASSERT_EQ(a.cols.size(), a.M);
  std::size_t in_rows = 0;
  for (std::size_t i = 0; i < a.N; ++i) {
    for (const auto& [j, cell] : a.rows[i]) {
      ++in_rows;
      ASSERT_LT(j, a.M);
      const auto col_entry = a.cols[j].find(i);
      ASSERT_NE(col_entry, a.cols[j].end()) << "cell (" << i << "," << j << ") missing in column map";
      // Equal values would not be enough here: a column entry that points at a copy of the cell
      // would go stale on the next write through the rows.
      EXPECT_EQ(col_entry->second, &cell) << "column map points elsewhere at (" << i << "," << j << ")";
    }
  }
  // The second pass starts from the columns, since an entry left there without a cell cannot be
  // seen from the rows.
  std::size_t in_cols = 0;
  for (std::size_t j = 0; j < a.M; ++j) {
    for (const auto& [i, cell] : a.cols[j]) {
      ++in_cols;
      ASSERT_LT(i, a.N);
      EXPECT_EQ(a.rows[i].count(j), 1u) << "column entry (" << i << "," << j << ") without a cell";
    }
  }
  EXPECT_EQ(in_rows, a.cell_count);
  EXPECT_EQ(in_cols, a.cell_count);
}

// The caller must pass a row below N, because rows[i] is not checked. A missing column is reported
// by the count before at() could throw.
void expect_cell(const Array& a, std::size_t i, std::size_t j, const Cell& expected) {
  SCOPED_TRACE(testing::Message() << "cell (" << i << "," << j << ")");
  ASSERT_EQ(a.rows[i].count(j), 1u);
  const Cell& cell = a.rows[i].at(j);
  EXPECT_EQ(cell.value, expected.value);
  EXPECT_EQ(cell.mark, expected.mark);
  EXPECT_EQ(cell.enabled, expected.enabled);
}

// The middle list is empty on purpose, so that a copy of the record has to keep an empty list in
// its place between two filled ones.
NetworkData sample_record() { return NetworkData{false, {{1.0, 2.0}, {}, {3.0}}}; }

// The caller gets ownership and must attach the record with true, or nothing deletes it.
NetworkData* new_record() { return new NetworkData(sample_record()); }

void expect_same_record(const NetworkData& actual, const NetworkData& expected) {
  EXPECT_EQ(actual.flag, expected.flag);
  EXPECT_EQ(actual.value_lists, expected.value_lists);
}

// A 3 x 4 array with a repeated edge, a self pair and one inserted cell
// whose marks differ from the defaults. (A subclass because arrays cannot be
// moved out of a factory function once a cell is inserted.)
struct SampleArray : Array {
  // The six edges are (0,3), (2,2), (2,0) and three times (1,1), so they give four cells, with 3.0
  // at (1,1) and 1.0 elsewhere. The inserted (0,0) makes five.
  SampleArray() : Array(3, 4, {0, 2, 2, 1, 1, 1}, {3, 2, 0, 1, 1, 1}) {
    insert_cell(0, 0, Cell{0.5, true, false});
  }
};

// Keep these in row-major order: the last test compares them in sequence with the listed entries,
// and the copy test takes their number as the expected cell count.
const std::vector<std::pair<std::size_t, std::size_t>> sample_cells = {
    {0, 0}, {0, 3}, {1, 1}, {2, 0}, {2, 2}};

// Construction from an edge list

TEST(BArrayEdgeList, RepeatedPairsBecomeOneCountedCell) {
  // Three edges give two cells: (0,1) occurs twice and holds 2.0, (1,0) occurs once and holds 1.0.
  const Array a(2, 2, {0, 0, 1}, {1, 1, 0});
  expect_invariants(a);
  EXPECT_EQ(a.cell_count, 2u);
  expect_cell(a, 0, 1, Cell{2.0, false, true});
  expect_cell(a, 1, 0, Cell{1.0, false, true});
  EXPECT_EQ(a.cols[1].size(), 1u);
  EXPECT_EQ(a.get_cell(0, 0), 0.0);
  EXPECT_EQ(a.get_cell(1, 1), 0.0);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_FALSE(a.owns_data);
  EXPECT_FALSE(a.new_cell_mark);
}

TEST(BArrayEdgeList, ValueCountsOccurrencesOfEachPair) {
  // The eight edges form five distinct pairs: (2,3) twice, (1,2) three times, and (0,0), (2,2) and
  // (0,3) once each. The loops below recount them directly from the lists, so pairs that never
  // occur are checked to read zero as well.
  const std::vector<std::size_t> source = {2, 0, 1, 2, 1, 2, 1, 0};
  const std::vector<std::size_t> target = {3, 0, 2, 3, 2, 2, 2, 3};
  const Array a(3, 4, source, target);
  expect_invariants(a);
  EXPECT_EQ(a.cell_count, 5u);
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      double occurrences = 0;
      for (std::size_t e = 0; e < source.size(); ++e) {
        occurrences += (source[e] == i && target[e] == j) ? 1 : 0;
      }
      EXPECT_EQ(a.get_cell(i, j), occurrences) << "at (" << i << "," << j << ")";
    }
  }
}

TEST(BArrayEdgeList, EmptyListsGiveEmptyMapsForAnyShape) {
  // Shapes with no rows, no columns or neither must still give maps of the right number, which
  // expect_invariants compares with N and M.
  for (const auto& [n, m] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 0}, {0, 3}, {3, 0}, {4, 5}}) {
    SCOPED_TRACE(testing::Message() << n << " x " << m);
    const Array a(n, m, {}, {});
    EXPECT_EQ(a.N, n);
    EXPECT_EQ(a.M, m);
    EXPECT_EQ(a.cell_count, 0u);
    expect_invariants(a);
  }
}

// Errors

TEST(BArrayErrors, EachFailureHasItsTypeAndMessage) {
  const std::string no_add = "The value already exists. Use 'add = true'.";
  const std::string length = "-source- and -target- don't match on length.";
  const std::string outside =
      "Either source or target point to an element outside of the range by (N,M).";
  const std::string row = "The row is out of range.";
  const std::string col = "The column is out of range.";
  // The three types are compared exactly. This matters for length_error, which derives from
  // logic_error and would otherwise satisfy a check for the base.
  const std::type_index logic = typeid(std::logic_error);
  const std::type_index range = typeid(std::range_error);
  const std::type_index len = typeid(std::length_error);

  struct Case {
    // The action is stored rather than run here, so that even a throwing constructor throws inside
    // expect_error.
    const char* name;
    std::function<void()> action;
    std::type_index type;
    std::string message;
  };
  // Indices equal to N or M are used because they are the first invalid ones. Where two faults
  // coincide, the expected message fixes the order of the checks: sources {9, 9} with one target
  // report the length, not the range, and check_range(2, 3) on a 2 x 3 array reports the row, not
  // the column.
  const std::vector<Case> cases = {
      {"repeated pair without add", [] { Array a(2, 2, {0, 0, 1}, {1, 1, 0}, false); },
       logic, no_add},
      {"source longer", [] { Array a(2, 2, {0, 1}, {0}); }, len, length},
      {"empty source, one target", [] { Array a(2, 2, {}, {0}); }, len, length},
      {"length checked before range", [] { Array a(2, 2, {9, 9}, {0}); }, len, length},
      {"source == N", [] { Array a(2, 3, {0, 2}, {0, 0}); }, range, outside},
      {"target == M", [] { Array a(2, 3, {0, 1}, {0, 3}); }, range, outside},
      {"edge into 0 x 0", [] { Array a(0, 0, {0}, {0}); }, range, outside},
      {"check_range(N, M)", [] { Array(2, 3, {}, {}).check_range(2, 3); }, range, row},
      {"check_range(N, 0)", [] { Array(2, 3, {}, {}).check_range(2, 0); }, range, row},
      {"check_range(0, M)", [] { Array(2, 3, {}, {}).check_range(0, 3); }, range, col},
      {"check_range on 0 x 0", [] { Array(0, 0, {}, {}).check_range(0, 0); }, range, row},
      {"get_cell row", [] { Array(2, 3, {}, {}).get_cell(2, 0); }, range, row},
      {"get_cell column", [] { Array(2, 3, {}, {}).get_cell(1, 3); }, range, col},
      {"insert_cell row", [] { Array(2, 3, {}, {}).insert_cell(5, 0, Cell{}); }, range, row},
      {"insert_cell column", [] { Array(2, 3, {}, {}).insert_cell(0, 3, Cell{}); }, range, col},
      {"insert_cell on stored cell",
       [] { Array(2, 3, {1}, {2}).insert_cell(1, 2, Cell{}); }, logic, "The cell already exists."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(c.action, c.type, c.message);
  }
}

TEST(BArrayErrors, FailedInsertLeavesArrayAsItWas) {
  // The repeated edge gives (1,2) the value 2.0, which differs from the 7.0 offered below, so an
  // overwrite by the refused insertion would show.
  Array a(2, 3, {1, 1}, {2, 2});
  EXPECT_THROW(a.insert_cell(1, 2, Cell{7.0, true, false}), std::logic_error);
  EXPECT_THROW(a.insert_cell(2, 0, Cell{}), std::range_error);
  EXPECT_EQ(a.cell_count, 1u);
  expect_cell(a, 1, 2, Cell{2.0, false, true});
  expect_invariants(a);
}

// Insertion and lookup

TEST(BArrayInsert, StoredCellIsKeptWhenExistenceIsNotChecked) {
  Array a(2, 3, {1, 1}, {2, 2});
  // The address is kept as well as the value, to tell a cell left alone from one erased and stored
  // anew.
  const Cell* stored = &a.rows[1].at(2);
  // With the last argument false, inserting on a stored cell does not throw, yet it must neither
  // replace the cell nor raise the count. Both settings of the argument before it are tried.
  a.insert_cell(1, 2, Cell{7.0, true, false}, true, false);
  a.insert_cell(1, 2, Cell{8.0, true, false}, false, false);
  EXPECT_EQ(a.cell_count, 1u);
  EXPECT_EQ(&a.rows[1].at(2), stored);
  expect_cell(a, 1, 2, Cell{2.0, false, true});
  expect_invariants(a);
}

TEST(BArrayInsert, CellKeepsFieldsAndAddressWhileOthersArrive) {
  Array a(4, 4, {}, {});
  a.insert_cell(1, 2, Cell{3.5, true, false});
  const Cell* first = &a.rows[1].at(2);
  // The formulas reach each of the 16 positions once, in scattered order: within a block of four
  // k, i takes every row and j is (i + k / 4) % 4. For example, k = 7 gives i = 49 % 4 = 1 and j =
  // 22 % 4 = 2, the cell already inserted, which is skipped.
  for (std::size_t k = 0; k < 16; ++k) {
    const std::size_t i = (k * 7) % 4;
    const std::size_t j = (k * 3 + k / 4) % 4;
    if (i != 1 || j != 2) {
      a.insert_cell(i, j, Cell{}, false, false);
    }
  }
  // Fifteen insertions and the first cell fill the 4 x 4 array, so a lost or doubly counted cell
  // changes this number.
  EXPECT_EQ(a.cell_count, 16u);
  // The column maps hold pointers into the rows, so a cell that moved while others were added
  // would leave them dangling.
  EXPECT_EQ(&a.rows[1].at(2), first);
  EXPECT_EQ(a.cols[2].at(1), first);
  expect_cell(a, 1, 2, Cell{3.5, true, false});
  expect_cell(a, 3, 3, Cell{1.0, false, true});
  expect_invariants(a);
}

TEST(BArrayLookup, AbsentReadsZeroAndStoredZeroIsStillStored) {
  Array a(2, 3, {}, {});
  a.insert_cell(0, 1, Cell{0.0});
  EXPECT_EQ(a.get_cell(0, 1), 0.0);
  // get_cell returns 0.0 for both a stored zero and an absent cell; only the row map tells them
  // apart.
  EXPECT_EQ(a.rows[0].count(1), 1u);
  EXPECT_EQ(a.get_cell(1, 1), 0.0);
  // Column 3 is one past the end. With the check turned off it reads as an absent cell instead of
  // throwing.
  EXPECT_EQ(a.get_cell(0, 3, false), 0.0);
  EXPECT_EQ(a.cell_count, 1u);
}

// Copying

class BArrayCopy : public ::testing::TestWithParam<bool> {};

TEST_P(BArrayCopy, CopyHasEqualCellsButNoneShared) {
  SampleArray source;
  // Set away from its initial false, so that a copy which merely used the default would be
  // noticed.
  source.new_cell_mark = true;
  Array copy(source, GetParam());
  expect_invariants(copy);
  EXPECT_EQ(copy.N, source.N);
  EXPECT_EQ(copy.M, source.M);
  EXPECT_EQ(copy.cell_count, source.cell_count);
  EXPECT_TRUE(copy.new_cell_mark);
  for (const auto& [i, j] : sample_cells) {
    const Cell& original = source.rows[i].at(j);
    expect_cell(copy, i, j, original);
    // Together with the invariants checked above, distinct addresses mean that the copy's columns
    // point into its own rows and not into the source's.
    EXPECT_NE(&copy.rows[i].at(j), &original);
  }

  // One new cell and one changed value in the copy must both stay out of the source. Its column 3
  // keeps the single entry for (0,3), which would be two if the column maps were shared.
  copy.insert_cell(1, 3, Cell{});
  copy.rows[2].at(2).value = 9.0;
  EXPECT_EQ(source.get_cell(1, 3), 0.0);
  EXPECT_EQ(source.get_cell(2, 2), 1.0);
  EXPECT_EQ(source.cell_count, sample_cells.size());
  EXPECT_EQ(source.cols[3].size(), 1u);
  expect_invariants(source);
  expect_invariants(copy);
}

TEST_P(BArrayCopy, SourceWithoutDataGivesCopyWithoutData) {
  const SampleArray source;
  const Array copy(source, GetParam());
  EXPECT_EQ(copy.data, nullptr);
  EXPECT_FALSE(copy.owns_data);
}

// Each copy test runs with false and true; the flag only governs the attached record, so the cell
// checks are the same for both.
INSTANTIATE_TEST_SUITE_P(CopyData, BArrayCopy, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "deep" : "shared"; });

TEST(BArrayCopyData, DeepCopyOwnsAnIndependentRecord) {
  SampleArray source;
  source.attach_data(new_record(), true);
  {
    // The copy lives in an inner scope, so its destructor has run before the source's record is
    // read again below.
    Array copy(source, true);
    ASSERT_NE(copy.data, nullptr);
    EXPECT_NE(copy.data, source.data);
    EXPECT_TRUE(copy.owns_data);
    expect_same_record(*copy.data, *source.data);
    // Different record addresses do not prove a deep copy by themselves; the lists inside must
    // have their own storage too.
    EXPECT_NE(copy.data->value_lists[0].data(), source.data->value_lists[0].data());
    copy.data->flag = true;
    copy.data->value_lists[0][1] = 5.0;
    copy.data->value_lists[1].push_back(4.0);
  }
  expect_same_record(*source.data, sample_record());
}

TEST(BArrayCopyData, SharedCopyLeavesTheRecordToItsSource) {
  SampleArray source;
  source.attach_data(new_record(), true);
  {
    // The copy is destroyed at the end of this block. Since it does not own the record, the source
    // must still be able to read it afterwards.
    const Array copy(source, false);
    EXPECT_EQ(copy.data, source.data);
    EXPECT_FALSE(copy.owns_data);
  }
  EXPECT_TRUE(source.owns_data);
  expect_same_record(*source.data, sample_record());
}

// The sanitizers check the deletions here: a record deleted twice or read
// after deletion is an error, one never deleted is a leak.
TEST(BArrayCopyData, AttachDeletesOnlyAnOwnedRecord) {
  SampleArray owner;
  owner.attach_data(new_record(), true);
  // Replacing an owned record has to delete the first one, which nothing else points to by now.
  owner.attach_data(new_record(), true);
  Array sharer(owner, false);
  // The sharer only borrowed the owner's record, so this call must leave it alone, while the next
  // one must delete the record attached here.
  sharer.attach_data(new_record(), true);
  sharer.attach_data(nullptr, false);
  EXPECT_EQ(sharer.data, nullptr);
  expect_same_record(*owner.data, sample_record());

  SampleArray borrower;
  // The same rule for a record borrowed through attach_data instead of through a copy.
  borrower.attach_data(owner.data, false);
  borrower.attach_data(new_record(), true);
  expect_same_record(*owner.data, sample_record());
}

// Clearing

TEST(BArrayClear, HardAndSoftClearLeaveEqualEmptyArrays) {
  // The record is a local variable attached as not owned, so neither clear() nor the destructor
  // may delete it. It outlives both rounds of the loop.
  NetworkData shared = sample_record();
  for (const bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "hard" : "soft");
    SampleArray a;
    a.attach_data(&shared, false);
    a.new_cell_mark = true;
    const auto* row_storage = a.rows.data();
    const auto* col_storage = a.cols.data();
    a.clear(hard);
    EXPECT_EQ(a.N, 3u);
    EXPECT_EQ(a.M, 4u);
    EXPECT_EQ(a.cell_count, 0u);
    for (const auto& row : a.rows) EXPECT_TRUE(row.empty());
    for (const auto& col : a.cols) EXPECT_TRUE(col.empty());
    expect_invariants(a);
    EXPECT_EQ(a.data, &shared);
    EXPECT_FALSE(a.owns_data);
    EXPECT_TRUE(a.new_cell_mark);
    // Only the soft clear is held to keeping the storage of the outer vectors; nothing is required
    // of the hard one.
    if (!hard) {
      EXPECT_EQ(a.rows.data(), row_storage);
      EXPECT_EQ(a.cols.data(), col_storage);
    }

    a.insert_cell(2, 3, Cell{4.0, true, false});
    // (0,3) was a cell of the sample, so this checked insertion would throw if clearing had left
    // it behind.
    a.insert_cell(0, 3, Cell{});
    EXPECT_THROW(a.insert_cell(2, 3, Cell{}), std::logic_error);
    EXPECT_EQ(a.cell_count, 2u);
    expect_cell(a, 2, 3, Cell{4.0, true, false});
    EXPECT_EQ(a.get_cell(0, 0), 0.0);
    expect_invariants(a);
  }
}

TEST(BArrayClear, ClearedOwnerStillDeletesItsRecordOnce) {
  for (const bool hard : {true, false}) {
    SampleArray a;
    a.attach_data(new_record(), true);
    a.clear(hard);
    // Clearing removes cells but not the record or its ownership, so the deletion falls to the
    // destructor at the end of each round.
    EXPECT_TRUE(a.owns_data);
    expect_same_record(*a.data, sample_record());
  }
}

// Listing the cells

TEST(BArrayEntries, ArrayWithoutCellsGivesEmptyVectors) {
  const Array a(3, 3, {}, {});
  const auto entries = a.get_entries();
  EXPECT_TRUE(entries.source.empty());
  EXPECT_TRUE(entries.target.empty());
  EXPECT_TRUE(entries.value.empty());
}

TEST(BArrayEntries, CellsComeOutInRowMajorOrderWhateverTheEdgeOrder) {
  // Every edge order builds (0,1) = 1.0 and (2,0) = 2.0.
  const std::vector<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> orders = {
      {{0, 2, 2}, {1, 0, 0}},
      {{2, 0, 2}, {0, 1, 0}},
      {{2, 2, 0}, {0, 0, 1}},
  };
  for (const auto& [source, target] : orders) {
    SCOPED_TRACE(testing::Message() << "first edge (" << source[0] << "," << target[0] << ")");
    const auto entries = Array(3, 3, source, target).get_entries();
    EXPECT_EQ(entries.source, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(entries.target, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(entries.value, (std::vector<double>{1.0, 2.0}));
  }
}

TEST(BArrayEntries, ListsEveryCellOnceInRowMajorOrder) {
  const auto entries = SampleArray().get_entries();
  std::vector<std::pair<std::size_t, std::size_t>> listed;
  for (std::size_t k = 0; k < entries.source.size(); ++k) {
    listed.emplace_back(entries.source[k], entries.target[k]);
  }
  EXPECT_EQ(listed, sample_cells);
  // (2,2) comes before (2,0) in the edge list and (0,0) was inserted last, so this sequence can
  // only come from the order of the positions.
  EXPECT_EQ(entries.value, (std::vector<double>{0.5, 1.0, 3.0, 1.0, 1.0}));
}

}  // namespace
