#include "graph_handle.h"

#include <memory>

using tessel::counters::network::NetworkData;

SEXP make_graph_handle(SEXP n_value, SEXP source_value, SEXP target_value,
                       SEXP netsize_value, SEXP endpoints_value) {
  // The vectors are converted before the scalars, in argument order.
  const auto source = convert_from_r<Rcpp::IntegerVector>(source_value);
  const auto target = convert_from_r<Rcpp::IntegerVector>(target_value);
  const auto endpoints = convert_from_r<Rcpp::IntegerVector>(endpoints_value);
  const int netsize = convert_from_r<int>(netsize_value);
  const int n = convert_from_r<int>(n_value);

  const std::vector<std::size_t> rows = as_indices(source);
  const std::vector<std::size_t> cols = as_indices(target);
  auto array = std::make_unique<Graph>(as_index(n), as_index(n), rows, cols, true);

  // From here on the handle owns the array; R's garbage collector deletes it.
  Rcpp::XPtr<Graph> handle(array.get(), true, graph_tag());
  array.release();
  handle->attach_data(new NetworkData(), true);
  handle->data->flag = true;

  handle.attr("class") = "tessel_graph";
  handle.attr("netsize") = Rcpp::IntegerVector::create(netsize);
  handle.attr("endpoints") = endpoints;
  return handle;
}

int print_graph_handle(SEXP x, int n) {
  const Rcpp::XPtr<Graph> handle(x);
  check_graph_class(x);
  const auto endpoints =
      convert_from_r<Rcpp::IntegerVector>(Rf_getAttrib(x, Rf_install("endpoints")));
  const int netsize = convert_from_r<int>(Rf_getAttrib(x, Rf_install("netsize")));

  Rprintf("A tessel_graph with %i networks of size %i\n.",
          static_cast<int>(endpoints.size()) + 1, netsize);
  graph_array(handle).print_n(as_index(n), as_index(n), "");
  return 0;
}

Rcpp::IntegerMatrix graph_handle_edgelist(SEXP x) {
  check_graph_class(x);
  const Rcpp::XPtr<Graph> handle(x);
  const tessel::Entries<double> entries = graph_array(handle).get_entries();

  const R_xlen_t m = static_cast<R_xlen_t>(entries.source.size());
  Rcpp::IntegerMatrix edges(m, 2);
  for (R_xlen_t e = 0; e < m; ++e) {
    edges[e] = static_cast<int>(entries.source[e]) + 1;
    edges[m + e] = static_cast<int>(entries.target[e]) + 1;
  }
  edges.attr("dimnames") =
      Rcpp::List::create(R_NilValue, Rcpp::CharacterVector::create("source", "target"));
  return edges;
}

Rcpp::LogicalVector graph_handle_stored(SEXP x, SEXP source_value, SEXP target_value) {
  check_graph_class(x);
  const Rcpp::XPtr<Graph> handle(x);
  const auto source = convert_from_r<Rcpp::IntegerVector>(source_value);
  const auto target = convert_from_r<Rcpp::IntegerVector>(target_value);
  if (source.size() != target.size()) {
    Rcpp::stop("-source- and -target- don't match on length.");
  }
  const Graph& array = graph_array(handle);
  Rcpp::LogicalVector stored(source.size());
  for (R_xlen_t q = 0; q < source.size(); ++q) {
    const std::size_t i = as_index(source[q]);
    const std::size_t j = as_index(target[q]);
    stored[q] = i < array.N && j < array.M && array.rows[i].find_cell(j) != nullptr;
  }
  return stored;
}
