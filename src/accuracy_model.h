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

// With `every_cell`, `cells` lists every cell off the diagonal whatever the
// prior: the actors' visibility gives each cell a weight of its own.
ModelReports model_reports(int n, int informants, const Rcpp::IntegerVector& tie_informant,
                           const Rcpp::IntegerVector& tie_cell,
                           const Rcpp::IntegerVector& na_informant,
                           const Rcpp::IntegerVector& na_cell,
                           const Rcpp::NumericVector& prior_logit, bool every_cell = false);

// Per informant, the log-odds a report adds to a tie's: `absent` for a
// report of no tie, `present` for a report of a tie.
//
// With the actors' visibility, informant k reports cell i -> j unless its
// own report and both actors' prompts fail: where the tie is, its own
// report fails with its omission m_k and actor a's prompt with 1 - t_a;
// where it is not, with 1 - c_k (c_k its commission) and 1 - u_a. A report
// of no tie thus adds absent_k + ln((1 - t_i) (1 - t_j)) - ln((1 - u_i)
// (1 - u_j)), a sum over the actors; only the reports of a tie and the NA
// cells are read one by one.
struct ReportWeights {
  std::vector<double> absent, present;
  double all_absent = 0;  // every informant reporting no tie
  // The rates, and per actor 1 - t_a, 1 - u_a and their logs, with
  // visibility.
  bool visible = false;
  std::vector<double> omission, commission, miss_tie_of, miss_absent_of, log_miss_tie,
      log_miss_absent;
  void set(const double* omission, const double* commission, std::size_t informants);
  // The actors' visibility: t_a (`tie`) and u_a (`absent`) for the n actors.
  void set_visibility(const double* tie, const double* absent, std::size_t n);
  // The log-odds of a tie in cells[s] given the rates.
  double logit(const ModelReports& reports, std::size_t s) const;
  // The same as x + ln(m), x returned and m in (0.25, 1] set in `scale`,
  // so that a caller who takes its exponential anyway need take no log:
  // m is 1 but under visibility.
  double logit(const ModelReports& reports, std::size_t s, double& scale) const;
  // Under visibility, the products (1 - t_i) (1 - t_j) and (1 - u_i)
  // (1 - u_j) of the actors of cell i -> j.
  double miss_tie(const ModelCell& cell) const {
    return miss_tie_of[cell.from] * miss_tie_of[cell.to];
  }
  double miss_absent(const ModelCell& cell) const {
    return miss_absent_of[cell.from] * miss_absent_of[cell.to];
  }
  // Informant k's chance of reporting a cell, where it is a tie or not,
  // before it returns ties: 1 - m_k P where the tie is, 1 - (1 - c_k) Q
  // where it is not (P = Q = 1 without visibility).
  double report_chance(std::size_t k, bool tie, double p, double q) const {
    return tie ? 1 - omission[k] * p : 1 - (1 - commission[k]) * q;
  }

 private:
  // Under visibility, the log-odds of cells[s] as x + ln(ratio): the
  // products of the chances of its reports of a tie, where the tie is and
  // where it is not, are kept as their ratio.
  double visible_logit(const ModelReports& reports, std::size_t s, double& ratio) const;
};

inline double logistic(double x) { return 1 / (1 + std::exp(-x)); }
