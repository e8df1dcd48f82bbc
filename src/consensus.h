#pragma once

#include <Rcpp.h>

// The rules by which consensus_matrix() makes a network of the reports.
enum class ConsensusRule { intersection = 0, union_ = 1, row = 2, column = 3, threshold = 4 };

// The reported ties as parallel 1-based vectors (perceiver, from, to), each
// tie once per perceiver and off the diagonal, and the reported cells that
// are NA in the same form. `silent[a]` is true when actor a + 1 has no
// report at all. `respondents` is the number of perceivers who answered,
// the base of the threshold rule's share.
Rcpp::IntegerMatrix consensus_matrix(int n, const Rcpp::IntegerVector& perceiver,
                                     const Rcpp::IntegerVector& from,
                                     const Rcpp::IntegerVector& to,
                                     const Rcpp::IntegerVector& na_perceiver,
                                     const Rcpp::IntegerVector& na_from,
                                     const Rcpp::IntegerVector& na_to,
                                     const Rcpp::LogicalVector& silent, ConsensusRule rule,
                                     double threshold, int respondents);
