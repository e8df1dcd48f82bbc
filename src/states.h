#pragma once

#include "graph_handle.h"

#include <memory>
#include <vector>

// A handle's layout, checked as the census checks it, and the dyads its NA
// cells take out of the counts.
struct Layout {
  std::size_t netsize = 0;
  std::vector<std::size_t> endpoints;
  std::size_t scope = 0;
  std::shared_ptr<const tessel::counters::network::CssExclusions> excluded;

  std::size_t perceivers() const { return endpoints.size(); }
  std::size_t start(std::size_t k) const {
    return tessel::counters::network::css_start_of_block(netsize, endpoints, k);
  }
};

// The layout of handle `x` for a count of `scope`: the layout and
// the scope checked as the census checks them, the exclusions made
// once and kept with the handle.
Layout handle_layout_of(SEXP x, int scope);

// The "endpoints" attribute of a handle as indices. An absent attribute or
// one that R cannot coerce to double fails with Rcpp's conversion message.
std::vector<std::size_t> handle_endpoints(SEXP x);

// The checks of a count on a handle, in the order in which the count would
// meet them: its layout, whose failures are the handle's, then the scope,
// an argument's.
template <typename Array_Type>
void check_handle_request(const Array_Type& array, std::size_t netsize,
                          const std::vector<std::size_t>& endpoints, std::size_t scope) {
  failing_as(Failure::handle,
             [&] { tessel::counters::network::check_css_blocks(array, netsize, endpoints); });
  tessel::counters::network::check_css_counter_type(scope);
}

// The table of the 16 dyad states (state 8 t_ab + 4 t_ba + 2 p_ab + p_ba):
// list(states = data frame, categories, recip_errors, scopes, colours), the
// names in the order of the results, the scopes in the order of the counter
// types, the kinds' colours in plots named by kind.
Rcpp::List dyad_state_table();

// Perceivers by states: the dyads of each perceiver in each state, over the
// dyads the scope counts less those with an NA cell.
SEXP dyad_state_histogram(SEXP x, int scope);

// The dyads of every perceiver one by one (all of them with `all_dyads`,
// otherwise those with a tie): list(perceiver, actor1, actor2, state), all
// from 1 but the state.
Rcpp::List dyad_listing(SEXP x, int scope, bool all_dyads);

// Composite cells (source[e], target[e]), 0-based, as cells of the networks
// whose blocks hold them: list(block, from, to), the block from 0 (0 the
// truth, k + 1 perceiver k), the actors from 1; NA for a cell of no block.
Rcpp::List block_cells(const Rcpp::IntegerVector& source, const Rcpp::IntegerVector& target,
                       int netsize, int blocks);

// The dyads left out for NA cells, per perceiver, as list(perceiver, from,
// to), from 1.
Rcpp::List excluded_dyad_list(SEXP x, int scope);
