#include "graph_handle.h"

#include <iterator>
#include <numeric>
#include <string>

namespace net = tessel::counters::network;

namespace {

using Registry = tessel::Counters<Graph, net::NetCounterData>;
using Census = tessel::StatsCounter<Graph, net::NetCounterData>;
using AddCounters = void (*)(Registry*, std::size_t, const std::vector<std::size_t>&,
                             std::size_t);

// Statistic kinds in the order of the result's rows.
const AddCounters census_kinds[] = {
    net::counter_css_census01<Graph>, net::counter_css_census02<Graph>,
    net::counter_css_census03<Graph>, net::counter_css_census04<Graph>,
    net::counter_css_census05<Graph>, net::counter_css_census06<Graph>,
    net::counter_css_census07<Graph>, net::counter_css_census08<Graph>,
    net::counter_css_census09<Graph>, net::counter_css_census10<Graph>,
};

const AddCounters recip_error_kinds[] = {
    net::counter_css_partially_false_recip_omiss<Graph>,
    net::counter_css_partially_false_recip_commi<Graph>,
    net::counter_css_completely_false_recip_omiss<Graph>,
    net::counter_css_completely_false_recip_comiss<Graph>,
    net::counter_css_mixed_recip<Graph>,
};

// The "endpoints" attribute as indices. An absent attribute or one that R
// cannot coerce to double fails with Rcpp's conversion message.
std::vector<std::size_t> handle_endpoints(SEXP x) {
  const auto values =
      convert_from_r<Rcpp::NumericVector>(Rf_getAttrib(x, Rf_install("endpoints")));
  std::vector<std::size_t> endpoints(values.size());
  std::transform(values.begin(), values.end(), endpoints.begin(), real_as_index);
  return endpoints;
}

Rcpp::IntegerVector perceiver_ids(std::size_t k) {
  Rcpp::IntegerVector ids(k);
  std::iota(ids.begin(), ids.end(), 0);
  return ids;
}

// The data frame that as.data.frame() makes of list(id, name, value), built
// directly: the kinds register perceiver by perceiver, so the ids repeat
// once per kind.
Rcpp::DataFrame census_frame(const Rcpp::IntegerVector& ids,
                             const std::vector<std::string>& names,
                             const std::vector<double>& values) {
  const R_xlen_t rows = static_cast<R_xlen_t>(values.size());
  Rcpp::IntegerVector id(rows);
  for (R_xlen_t r = 0; r < rows; ++r) {
    id[r] = ids[r % ids.size()];
  }
  Rcpp::List frame = Rcpp::List::create(Rcpp::Named("id") = id,
                                        Rcpp::Named("name") = Rcpp::wrap(names),
                                        Rcpp::Named("value") = Rcpp::wrap(values));
  frame.attr("row.names") = Rcpp::IntegerVector::create(NA_INTEGER, -static_cast<int>(rows));
  frame.attr("class") = "data.frame";
  return Rcpp::DataFrame(frame);
}

}  // namespace

Rcpp::DataFrame census_of_handle(SEXP x, int counter_type, bool with_recip_errors) {
  const Rcpp::XPtr<Graph> handle(x);
  check_graph_class(x);

  std::vector<double> values;
  std::vector<std::string> names;
  Rcpp::IntegerVector ids;
  {
    Census census(&graph_array(handle));
    const std::vector<std::size_t> endpoints = handle_endpoints(x);
    const std::size_t netsize =
        as_index(convert_from_r<int>(Rf_getAttrib(x, Rf_install("netsize"))));
    const std::size_t type = as_index(counter_type);

    const std::size_t kinds = std::size(census_kinds) +
                              (with_recip_errors ? std::size(recip_error_kinds) : 0);
    census.registry->reserve(kinds * endpoints.size());
    if (with_recip_errors) {
      for (AddCounters add : recip_error_kinds) {
        add(census.registry, netsize, endpoints, type);
      }
    }
    for (AddCounters add : census_kinds) {
      add(census.registry, netsize, endpoints, type);
    }
    ids = perceiver_ids(endpoints.size());
    // A long count stays interruptible: the interrupt unwinds as a C++
    // exception, which frees the census on its way out.
    census.interrupt_hook = [] { Rcpp::checkUserInterrupt(); };
    // Nothing reads the cells back from the census afterwards.
    census.fill_working_array = false;
    values = census.count_all_sparse();
    names = census.registry->get_names();
  }
  return census_frame(ids, names, values);
}
