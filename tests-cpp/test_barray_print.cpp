/*
 * Compares the text that print_n writes for small arrays, character by character. The fixture
 * routes the library's printer into a buffer that is emptied before each test, and the tests read
 * it back through output(). The last test removes that printer to check the fallback to standard
 * output.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "capture_printer.hpp"
#include "tessel/tessel.hpp"

namespace {

using Array = tessel::counters::network::NetworkArray;
using Cell = tessel::Cell<double>;
using PrintN = test_support::CapturedOutput;

// 3 x 3 with (0,1) = 1.0 and (2,0) = 2.0, the second from a repeated edge.
Array example_array() { return Array(3, 3, {0, 2, 2}, {1, 0, 0}); }

// Each cell takes six characters, an absent one showing a dot in place of the number.
const std::string row0 = "    .  1.00     . \n";
const std::string row1 = "    .     .     . \n";
const std::string row2 = " 2.00     .     . \n";

TEST_F(PrintN, CornerOfTheArrayWithSkippedRowNote) {
  // Five columns are asked for but only three exist, so the limit is cut to three and no skipped
  // columns are noted.
  example_array().print_n(2, 5, "");
  EXPECT_EQ(output(), "    .  1.00     . \n    .     .     . \nSkipping 1 rows. \n");
}

TEST_F(PrintN, LimitsChooseCornerAndFooter) {
  struct Case {
    std::size_t nrow;
    std::size_t ncol;
    std::string expected;
  };
  // With a column limit of 0 each printed row is still a bare line break, so {1, 0} starts with
  // one and {0, 0} with none.
  const std::vector<Case> cases = {
      {0, 0, "Skipping 3 rows. Skipping 3 columns. \n"},
      {1, 0, "\nSkipping 2 rows. Skipping 3 columns. \n"},
      {3, 0, "\n\n\nSkipping 3 columns. \n"},
      {3, 1, "    . \n    . \n 2.00 \nSkipping 2 columns. \n"},
      {1, 2, "    .  1.00 \nSkipping 2 rows. Skipping 1 columns. \n"},
      {3, 3, row0 + row1 + row2},
      {100, 7, row0 + row1 + row2},
  };
  const Array a = example_array();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "print_n(" << c.nrow << ", " << c.ncol << ")");
    // The printer appends, and the fixture clears the buffer only once per test, not per case.
    test_support::captured_output().clear();
    a.print_n(c.nrow, c.ncol, "");
    EXPECT_EQ(output(), c.expected);
  }
}

TEST_F(PrintN, ArrayWithoutRowsPrintsOnlyTheHeader) {
  Array no_cols(0, 0, {}, {});
  Array some_cols(0, 3, {}, {});
  no_cols.print_n(4, 4, "");
  some_cols.print_n(4, 4, nullptr);
  EXPECT_EQ(output(), "");
  // Without rows even the footer is left out, but a header still appears.
  some_cols.print_n(0, 3, "head|");
  EXPECT_EQ(output(), "head|");
}

TEST_F(PrintN, StoredZeroPrintsAsNumber) {
  Array a(1, 2, {}, {});
  a.insert_cell(0, 1, Cell{0.0});
  a.print_n(1, 2, "");
  EXPECT_EQ(output(), "    .  0.00 \n");
}

TEST_F(PrintN, HeaderIsFormattedBeforeTheMatrix) {
  example_array().print_n(1, 1, "hdr %d|", 7);
  EXPECT_EQ(output(), "hdr 7|    . \nSkipping 2 rows. Skipping 2 columns. \n");
}

TEST_F(PrintN, NullHeaderPrintsNoHeader) {
  example_array().print_n(1, 1);
  EXPECT_EQ(output(), "    . \nSkipping 2 rows. Skipping 2 columns. \n");
}

TEST_F(PrintN, WithoutAPrinterOfItsOwnTesselPrintsToStandardOutput) {
  // TearDown installs the discard printer again, so this setting does not reach other tests.
  tessel::set_printer(nullptr);
  testing::internal::CaptureStdout();
  example_array().print_n(1, 1, "hdr %d|", 1);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "hdr 1|    . \nSkipping 2 rows. Skipping 2 columns. \n");
  EXPECT_EQ(output(), "");
}

}  // namespace
