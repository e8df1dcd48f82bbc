#pragma once

#include <Rcpp.h>

#include <cmath>
#include <cstddef>
#include <vector>

// The reports of a study as the accuracy model reads them. Cells are
// column-major offsets from + to * n into an n by n matrix (0-based
// actors), informants are numbered from 0. Every informant answered about
// every cell off the diagonal except its NA cells.
// A cell by its actors, and the cell of the reverse tie.
struct ModelCell {
  std::size_t from, to, back;
  ModelCell(std::size_t cell, std::size_t n) : from(cell % n), to(cell / n), back(to + from * n) {}
  bool on_diagonal() const { return from == to; }
};

struct ModelReports {
  std::size_t n = 0;
  std::size_t informants = 0;
  // The cells someone reported as a tie or left missing, ascending, or every
  // cell off the diagonal when the prior differs by cell.
  std::vector<int> cells;
  // For cells[s], its reports in entries[first[s]] to entries[first[s + 1]]:
  // the informant, and whether the report is a tie (else NA).
  std::vector<std::size_t> first;
  std::vector<int> informant;
  std::vector<unsigned char> is_tie;
  std::vector<double> ties_of;     // tie reports per informant
  std::vector<double> missing_of;  // NA cells per informant
  // Log prior odds of a tie: one value, or one per cell (`cells` then lists
  // all of them).
  std::vector<double> prior_logit;
  double off_diagonal() const { return double(n) * double(n) - double(n); }
  // The cells nobody reported and nobody left missing.
  double plain_cells() const { return off_diagonal() - double(cells.size()); }
  double prior_of(int cell) const {
    return prior_logit.size() == 1 ? prior_logit[0] : prior_logit[cell];
  }
};

ModelReports model_reports(int n, int informants, const Rcpp::IntegerVector& tie_informant,
                           const Rcpp::IntegerVector& tie_cell,
                           const Rcpp::IntegerVector& na_informant,
                           const Rcpp::IntegerVector& na_cell,
                           const Rcpp::NumericVector& prior_logit);

// Per informant, the log-odds a report adds to a tie's: `absent` for a
// report of no tie, `present` for a report of a tie.
struct ReportWeights {
  std::vector<double> absent, present;
  double all_absent = 0;  // every informant reporting no tie
  void set(const double* omission, const double* commission, std::size_t informants);
  // The log-odds of a tie in cells[s] given the rates.
  double logit(const ModelReports& reports, std::size_t s) const;
};

inline double logistic(double x) { return 1 / (1 + std::exp(-x)); }
