#pragma once

#include "graph_handle.h"

#include <vector>

// The "endpoints" attribute of a handle as indices. An absent attribute or
// one that R cannot coerce to double fails with Rcpp's conversion message.
std::vector<std::size_t> handle_endpoints(SEXP x);

// The table of the 16 dyad states (state 8 t_ab + 4 t_ba + 2 p_ab + p_ba):
// list(states = data frame, categories, recip_errors, scopes), the names in
// the order of the results, the scopes in the order of the counter types.
Rcpp::List dyad_state_table();

// Perceivers by states: the dyads of each perceiver in each state, over the
// dyads the counter type counts less those with an NA cell.
SEXP dyad_state_histogram(SEXP x, int counter_type);

// The dyads of every perceiver one by one (all of them with `all_dyads`,
// otherwise those with a tie): list(perceiver, actor1, actor2, state), all
// from 1 but the state.
Rcpp::List dyad_listing(SEXP x, int counter_type, bool all_dyads);

// The dyads left out for NA cells, per perceiver, as list(perceiver, from,
// to), from 1.
Rcpp::List excluded_dyad_list(SEXP x, int counter_type);
