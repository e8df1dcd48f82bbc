#pragma once

// Conversion of CSS data into tie positions for the R layer (R/read-study.R).
#include <Rcpp.h>

Rcpp::List ingest_cells(SEXP x, SEXP threshold);
Rcpp::List ingest_whole_numbers(SEXP x);
Rcpp::IntegerVector ingest_unique_ids(Rcpp::List columns);
Rcpp::List ingest_match_ids(Rcpp::IntegerVector x, Rcpp::IntegerVector keys);
Rcpp::List ingest_edges(SEXP perceiver, Rcpp::IntegerVector from, Rcpp::IntegerVector to,
                        SEXP value, SEXP threshold, int n);
Rcpp::List ingest_composite(Rcpp::IntegerVector truth_from, Rcpp::IntegerVector truth_to,
                            Rcpp::IntegerVector perceiver, Rcpp::IntegerVector from,
                            Rcpp::IntegerVector to, Rcpp::IntegerVector block_of,
                            Rcpp::IntegerVector position, int n);
