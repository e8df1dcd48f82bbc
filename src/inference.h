#pragma once

#include <Rcpp.h>

// Dyad-level routines behind css_expected(), css_reciprocity_test() and
// css_dyads(). They take the handle's cells as plain vectors (the 1-based
// composite edge list of barray_to_edgelist()) and a layout that the caller
// has already checked: `netsize` actors, perceiver k's block in rows and
// columns netsize * (k + 1) to netsize * (k + 2) - 1.

// Per perceiver: the dyads in scope by true state (null, asymmetric,
// mutual), the ten category counts and the hits and commissions.
Rcpp::List dyad_counts(const Rcpp::IntegerVector& source, const Rcpp::IntegerVector& target,
                       int netsize, int perceivers, int scope,
                       const Rcpp::IntegerVector& excluded_perceiver,
                       const Rcpp::IntegerVector& excluded_from,
                       const Rcpp::IntegerVector& excluded_to);

// One row per perceiver and dyad in scope, "(01) Accurate null" dyads only
// when `accurate_null`.
Rcpp::List dyad_rows(const Rcpp::IntegerVector& source, const Rcpp::IntegerVector& target,
                     int netsize, int perceivers, int scope,
                     const Rcpp::IntegerVector& excluded_perceiver,
                     const Rcpp::IntegerVector& excluded_from,
                     const Rcpp::IntegerVector& excluded_to, bool accurate_null);

// Monte Carlo census under the fixed-count null: per perceiver, the number
// of simulated censuses whose Pearson statistic and mutual count reach the
// observed ones, and the mean simulated census.
Rcpp::List simulate_null_census(const Rcpp::IntegerMatrix& states,
                                const Rcpp::NumericVector& hits,
                                const Rcpp::NumericVector& commissions,
                                const Rcpp::NumericMatrix& observed,
                                const Rcpp::NumericMatrix& expected, int nsim);
