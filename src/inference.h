#pragma once

#include <Rcpp.h>

// The null simulation behind css_reciprocity_test().

// `nsim` censuses per perceiver under the fixed-count null, drawn from the
// counts alone. `strata` has one row per perceiver: the null, one-way and
// mutual dyads in scope, the hits on ties of mutual and of one-way dyads
// and the commissions on absences of null and of one-way dyads. `pooled`
// spreads the hits over all true ties and the commissions over all
// absences before they are placed; otherwise each stratum keeps its own.
// `weights` (category by statistic) turns a census into the statistics.
//
// Every perceiver draws the first `floor` censuses; beyond them a test's
// tail stops at the first census where `enough` are at least as extreme as
// the observed value (0: never), and the perceiver once the tails `needed`
// of the statistics (1 upper, 2 lower, 3 both) and the upper tail of
// Pearson's have, or at `nsim`.
//
// Per perceiver (NA without dyads): `departure`, the observed Pearson
// statistic against `expected`; `upper` and `lower`, per statistic and
// then for Pearson's, the list of the censuses each tail read (`sims`),
// those beyond and equal to the observed value among them (`beyond`,
// `equal`) and whether it stopped after the floor (`late`); `low` and
// `high`, the 2.5 % and 97.5 % quantiles of each simulated statistic;
// `observed`, the observed statistics (the census through the weights);
// `mean`, the mean simulated census; `expected`, the expected census, the
// one given or, for NULL, that of the strata under the null. `study`: per
// simulation of the floor, the statistics and Pearson's summed over the
// perceivers.
SEXP simulate_null_census(const Rcpp::NumericMatrix& strata, bool pooled,
                          const Rcpp::NumericMatrix& weights,
                          const Rcpp::NumericMatrix& observed, SEXP expected, int nsim,
                          int floor, int enough, int needed);

// The expected census of each perceiver (a perceiver by category matrix)
// under the fixed-count null, from the strata as simulate_null_census()
// reads them: each category's dyads times the chances that the null sees
// its hits among the true ties and its commissions among the absences.
SEXP expected_null_census(const Rcpp::NumericMatrix& strata, bool pooled);

// The exact chances, per perceiver (row) and statistic (invented, retained,
// mutual), that the null's count lies above, at and below the `observed`
// one: the list `above`, `at`, `below` of perceiver by statistic matrices,
// NA without dyads, and NA for a count whose tails would cost more than
// `budget` steps (the mutual count under the pooled null first).
SEXP exact_null_tails(const Rcpp::NumericMatrix& strata, bool pooled,
                      const Rcpp::NumericMatrix& observed, double budget);
