#pragma once

#include "dyadscope_types.h"

#include <Rcpp.h>

#include <algorithm>
#include <cstdint>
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

// Refuses anything that is not a graph handle by class.
inline void check_graph_class(SEXP x) {
  if (!Rf_inherits(x, "tessel_graph")) {
    Rcpp::stop("x must be of class tessel_graph");
  }
}

// The array behind a handle; fails on a handle whose address was cleared,
// such as one restored by readRDS().
inline Graph& graph_array(const Rcpp::XPtr<Graph>& handle) {
  return *handle.checked_get();
}

SEXP make_graph_handle(int n, const Rcpp::IntegerVector& source,
                       const Rcpp::IntegerVector& target, int netsize,
                       const Rcpp::IntegerVector& endpoints);
int print_graph_handle(SEXP x, int n);
Rcpp::IntegerMatrix graph_handle_edgelist(SEXP x);
Rcpp::DataFrame census_of_handle(SEXP x, int counter_type, bool with_recip_errors);
