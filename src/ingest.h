#pragma once

// Conversion of CSS data into tie positions for the R layer (R/read-study.R).
#include <Rcpp.h>

Rcpp::List ingest_cells(SEXP x, SEXP threshold);
Rcpp::List ingest_whole_numbers(SEXP x);
// The places where integer vectors x and y, of one length, hold the same
// value, counted as sum(x == y) counts them (NA where either holds NA).
double ingest_equal_count(SEXP x, SEXP y);
Rcpp::IntegerVector ingest_unique_ids(Rcpp::List columns);
Rcpp::List ingest_match_ids(Rcpp::IntegerVector x, Rcpp::IntegerVector keys);
Rcpp::List ingest_edges(SEXP perceiver, Rcpp::IntegerVector from, Rcpp::IntegerVector to,
                        SEXP value, SEXP threshold, int n);
Rcpp::List ingest_composite(Rcpp::IntegerVector truth_from, Rcpp::IntegerVector truth_to,
                            Rcpp::IntegerVector perceiver, Rcpp::IntegerVector from,
                            Rcpp::IntegerVector to, Rcpp::IntegerVector block_of,
                            Rcpp::IntegerVector position, int n);

// The study's true ties and perceived ones (actor positions from 1) as
// 0-based composite cells: composite_size() checks that the columns agree
// and counts the cells; composite_fill() writes them to source[e] and
// target[e], the true ones first. `block_of[p]` is the block of actor p's
// picture, `position` the actors' places in the handle.
R_xlen_t composite_size(const Rcpp::IntegerVector& truth_from,
                        const Rcpp::IntegerVector& truth_to,
                        const Rcpp::IntegerVector& perceiver, const Rcpp::IntegerVector& from,
                        const Rcpp::IntegerVector& to);
void composite_fill(const Rcpp::IntegerVector& truth_from, const Rcpp::IntegerVector& truth_to,
                    const Rcpp::IntegerVector& perceiver, const Rcpp::IntegerVector& from,
                    const Rcpp::IntegerVector& to, const Rcpp::IntegerVector& block_of,
                    const Rcpp::IntegerVector& position, int n, int* source, int* target);
