#pragma once

#include <Rcpp.h>

// The graph handle of a study: block 0 the truth, block b the picture of
// the b-th perceiver, all n x n.

// From a 0/1 truth matrix and an n x n x K array (or a list of K matrices)
// of pictures, K <= n, read in two passes over the cells: `perceivers` the
// actor (from 1) of each picture, or NULL for K = n pictures in the actors'
// order; `sna` for a K x n x n array, picture s being [s, , ], read where it
// lies. R's NULL where a cell is anything but 0 or 1 (NA included), a
// diagonal cell is not 0 or the perceivers are not distinct actors, which
// the general reader handles and words.
SEXP read_array_study(SEXP truth, SEXP perceptions, SEXP perceivers, bool sna);

// From the study's ties (actor positions from 1): `block_of[p]` is the
// block of actor p's picture, `position` the actors' places in the handle;
// `k` perceivers.
SEXP make_study_handle(const Rcpp::IntegerVector& truth_from, const Rcpp::IntegerVector& truth_to,
                       const Rcpp::IntegerVector& perceiver, const Rcpp::IntegerVector& from,
                       const Rcpp::IntegerVector& to, const Rcpp::IntegerVector& block_of,
                       const Rcpp::IntegerVector& position, int n, int k);
