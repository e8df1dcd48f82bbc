#pragma once

#include "dyadscope_types.h"
#include "errors.h"
#include "interrupt.h"
#include "memory.h"
#include "own_columns.h"
#include "threads.h"

#include <Rcpp.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include <tessel/tessel.hpp>

using Graph = tessel::counters::network::NetworkArray;
using Rows = tessel::CompactRows<double>;

// What a graph handle holds: its cells as compact rows, which the counts of
// dyad states and the edge list read; for a study, each perceiver's own
// column, made with the rows; the bitmaps of its networks, made by the
// first count that needs them (see states.cpp); and the array, which the
// other routines read, made from the rows the first time one asks.
struct GraphHandle {
  template <typename Indices>
  GraphHandle(std::size_t n, const Indices& source, const Indices& target, std::size_t threads)
      : rows(n, n, source, target, threads) {}
  GraphHandle(std::size_t n, std::vector<std::size_t> starts, std::vector<std::uint32_t> cols)
      : rows(n, n, std::move(starts), std::move(cols)) {}

  Rows rows;
  OwnColumns own;
  std::unique_ptr<tessel::counters::network::StudyBits> bits;
  std::unique_ptr<Graph> array;
  // The dyads its NA cells take out of the counts, kept with a copy of the
  // cells they were made from (see states.cpp).
  struct Exclusions {
    std::vector<int> cells;
    std::size_t netsize = 0, perceivers = 0;
    std::shared_ptr<const tessel::counters::network::CssExclusions> dyads;
  } exclusions;
};

// R integers become indices by sign extension: a negative value or NA turns
// into a number of 2^63 or more, which every range or size check refuses.
inline std::size_t as_index(int value) {
  return static_cast<std::size_t>(static_cast<std::int64_t>(value));
}

// The elements of an R integer vector, read in place as indices (the array
// widens them as as_index() does).
class IntegerView {
 public:
  explicit IntegerView(const Rcpp::IntegerVector& values)
      : data_(values.begin()), size_(static_cast<std::size_t>(values.size())) {}
  std::size_t size() const noexcept { return size_; }
  int operator[](std::size_t e) const noexcept { return data_[e]; }

 private:
  const int* data_;
  std::size_t size_;
};

// The same widening for a double that holds an index. NaN and values beyond
// the 64-bit range, whose cast would be undefined, become 2^63 instead,
// which every range or size check refuses as well.
inline std::size_t real_as_index(double value) {
  constexpr double limit = 9223372036854775808.0;  // 2^63
  if (!(value > -limit && value < limit)) {
    return std::size_t(1) << 63;
  }
  return static_cast<std::size_t>(static_cast<std::int64_t>(value));
}

// Converts an R value with Rcpp::as<T>(). A coercion may warn, and under
// options(warn = 2) the warning is an R error that would jump over the C++
// frames of the caller and keep what they hold. Run inside unwindProtect,
// such an error becomes a C++ exception instead; the frames release their
// objects, and R's own unwinding resumes at the routine's boundary.
template <typename T>
T convert_from_r(SEXP x) {
  T value;
  std::exception_ptr failure;
  Rcpp::unwindProtect([&]() -> SEXP {
    try {
      value = Rcpp::as<T>(x);
    } catch (...) {
      failure = std::current_exception();
    }
    return R_NilValue;
  });
  if (failure) {
    std::rethrow_exception(failure);
  }
  return value;
}

// The tag every graph handle carries. An external pointer of another origin
// that only has the class set lacks it.
inline SEXP graph_tag() {
  static SEXP tag = Rf_install("tessel_graph");
  return tag;
}

// Refuses anything that is not a graph handle: by class, then by tag, since
// the class alone can be set on any external pointer.
inline void check_graph_class(SEXP x) {
  if (!Rf_inherits(x, "tessel_graph") ||
      (TYPEOF(x) == EXTPTRSXP && R_ExternalPtrTag(x) != graph_tag())) {
    fail(Failure::forged_handle, Rcpp::exception("x must be of class tessel_graph"));
  }
}

// The address behind a graph handle, null for a handle restored by
// readRDS(). The handle is not preserved (x is protected as an argument of
// the routine), so nothing stays held when R unwinds past the routine.
// Fails, in this order, on anything that is not an external pointer and on
// anything that is not a graph handle.
inline GraphHandle* graph_address(SEXP x) {
  if (TYPEOF(x) != EXTPTRSXP) {
    throw Rcpp::not_compatible("Expecting an external pointer: [type=%s].",
                               Rf_type2char(TYPEOF(x)));
  }
  check_graph_class(x);
  return static_cast<GraphHandle*>(R_ExternalPtrAddr(x));
}

inline GraphHandle& valid_graph(GraphHandle* address) {
  if (address == nullptr) {
    fail(Failure::stale_handle, Rcpp::exception("external pointer is not valid"));
  }
  return *address;
}

// What a graph handle holds, refusing a cleared address.
inline GraphHandle& handle_of(SEXP x) { return valid_graph(graph_address(x)); }

// The array behind a graph handle, made on first use; refuses a cleared
// address.
Graph& graph_of(SEXP x);

// Refuses a build of about `bytes` that does not fit in memory (see
// check_memory()), then asks R to collect garbage, finalizing dropped
// handles, where the build would take the handles made since the last
// collection past the memory of those alive after it.
void collect_dropped_handles(double bytes);

SEXP make_graph_handle(SEXP n, SEXP source, SEXP target, SEXP netsize, SEXP endpoints);
// The R object of a handle just built, which from then on owns it.
SEXP wrap_graph_handle(std::unique_ptr<GraphHandle> handle, int netsize, SEXP endpoints);

// The own columns of handle `x` (each perceiver's column of its picture),
// made on first use where its build did not make them; null where its
// attributes lay out no study.
const OwnColumns* handle_own_columns(SEXP x, GraphHandle& handle);
int print_graph_handle(SEXP x, int n);
SEXP graph_handle_edgelist(SEXP x);
// The stored cells of a handle per diagonal block, the blocks cut at
// `breaks` (0, netsize, then the endpoints, in order), and the cells off
// them: list(ties, outside).
Rcpp::List graph_handle_block_ties(SEXP x, const std::vector<double>& breaks);
SEXP census_of_handle(SEXP x, int counter_type, bool with_recip_errors);
