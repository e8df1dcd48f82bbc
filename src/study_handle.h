#pragma once

#include <Rcpp.h>

// The graph handle of a study: block 0 the truth, block b the picture of
// the b-th perceiver, all n x n.

// From a 0/1 truth matrix and an n x n x n array (or a list of n matrices)
// of pictures, each perceiver's in the actors' order, read in one pass over
// the cells;
// R's NULL where a cell is anything but 0 or 1 (NA included) or a diagonal
// cell is not 0, which the general reader handles and words.
SEXP read_array_study(SEXP truth, SEXP perceptions);

// From the study's ties (actor positions from 1): `block_of[p]` is the
// block of actor p's picture, `position` the actors' places in the handle;
// `k` perceivers.
SEXP make_study_handle(const Rcpp::IntegerVector& truth_from, const Rcpp::IntegerVector& truth_to,
                       const Rcpp::IntegerVector& perceiver, const Rcpp::IntegerVector& from,
                       const Rcpp::IntegerVector& to, const Rcpp::IntegerVector& block_of,
                       const Rcpp::IntegerVector& position, int n, int k);
