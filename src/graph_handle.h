#pragma once

#include "dyadscope_types.h"

#include <Rcpp.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include <tessel/tessel.hpp>

using Graph = tessel::counters::network::NetworkArray;

// R integers become indices by sign extension: a negative value or NA turns
// into a number of 2^63 or more, which every range or size check refuses.
inline std::size_t as_index(int value) {
  return static_cast<std::size_t>(static_cast<std::int64_t>(value));
}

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

inline std::vector<std::size_t> as_indices(const Rcpp::IntegerVector& values) {
  std::vector<std::size_t> indices(values.size());
  std::transform(values.begin(), values.end(), indices.begin(), as_index);
  return indices;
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
    Rcpp::stop("x must be of class tessel_graph");
  }
}

// The array behind a handle; fails on a handle whose address was cleared,
// such as one restored by readRDS().
inline Graph& graph_array(const Rcpp::XPtr<Graph>& handle) {
  return *handle.checked_get();
}

SEXP make_graph_handle(SEXP n, SEXP source, SEXP target, SEXP netsize, SEXP endpoints);
int print_graph_handle(SEXP x, int n);
Rcpp::IntegerMatrix graph_handle_edgelist(SEXP x);
Rcpp::LogicalVector graph_handle_stored(SEXP x, SEXP source, SEXP target);
Rcpp::DataFrame census_of_handle(SEXP x, int counter_type, bool with_recip_errors);
