#pragma once

#include <Rcpp.h>

// The graph handle of a study given as a 0/1 truth matrix and an n x n x n
// array of pictures, each perceiver's slice in the actors' order, read in
// one pass over the cells; R's NULL where a cell is anything but 0 or 1
// (NA included) or a diagonal cell is not 0, which the general reader
// handles and words.
SEXP read_array_study(SEXP truth, SEXP perceptions);
