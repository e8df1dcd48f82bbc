// Consensus structures of CSS reports: one pass over the reported ties and
// NA cells, then one over the cells of the result.
#include "consensus.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace {

// What a cell i -> j has heard from its two ends: whether i reported the
// tie, whether j did, and whether either report is NA.
enum : int { from_tie = 1, to_tie = 2, from_na = 4, to_na = 8 };

struct Reports {
  const int* perceiver;
  const int* from;
  const int* to;
  std::size_t size;
};

Reports reports_of(const Rcpp::IntegerVector& perceiver, const Rcpp::IntegerVector& from,
                   const Rcpp::IntegerVector& to) {
  const auto size = static_cast<std::size_t>(perceiver.size());
  if (static_cast<std::size_t>(from.size()) != size ||
      static_cast<std::size_t>(to.size()) != size) {
    throw std::invalid_argument("The reports' perceivers, sources and targets differ in length.");
  }
  return {perceiver.begin(), from.begin(), to.begin(), size};
}

// Report e names actors inside the network, checked as it is read.
inline void check_report(const Reports& r, std::size_t e, std::size_t n) {
  const auto outside = [n](int v) {
    return static_cast<std::size_t>(static_cast<unsigned>(v) - 1u) >= n;
  };
  if (outside(r.perceiver[e]) | outside(r.from[e]) | outside(r.to[e])) {
    throw std::out_of_range("A report names an actor outside the network.");
  }
}

// Column-major cell of i -> j, 0-based actors.
inline std::size_t cell(std::size_t i, std::size_t j, std::size_t n) { return i + j * n; }

// Marks each cell with the reports of its two ends.
void mark_ends(int* flags, const Reports& r, std::size_t n, int at_from, int at_to) {
  for (std::size_t e = 0; e < r.size; ++e) {
    check_report(r, e, n);
    const int p = r.perceiver[e];
    const int i = r.from[e];
    const int j = r.to[e];
    if (i == j) continue;
    const std::size_t c = cell(i - 1, j - 1, n);
    if (p == i) flags[c] |= at_from;
    if (p == j) flags[c] |= at_to;
  }
}

// Three-valued logic as R's `&` and `|`: a missing report decides nothing
// only when the other one cannot settle the cell.
inline int both(int a, int b) {
  if (a == 0 || b == 0) return 0;
  if (a == NA_INTEGER || b == NA_INTEGER) return NA_INTEGER;
  return 1;
}

inline int either(int a, int b) {
  if (a == 1 || b == 1) return 1;
  if (a == NA_INTEGER || b == NA_INTEGER) return NA_INTEGER;
  return 0;
}

void aggregate_locally(int* out, std::size_t n, const Rcpp::LogicalVector& silent,
                       ConsensusRule rule) {
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      int& c = out[cell(i, j, n)];
      if (i == j) {
        c = 0;
        continue;
      }
      const int flags = c;
      const int a = (flags & from_na) || silent[i] ? NA_INTEGER : (flags & from_tie) != 0;
      const int b = (flags & to_na) || silent[j] ? NA_INTEGER : (flags & to_tie) != 0;
      switch (rule) {
        case ConsensusRule::intersection: c = both(a, b); break;
        case ConsensusRule::union_: c = either(a, b); break;
        case ConsensusRule::row: c = a; break;
        default: c = b; break;
      }
    }
  }
}

// Ties per cell over the perceivers who did not leave it NA.
void threshold_share(int* out, std::size_t n, const Reports& ties, const Reports& na,
                     double threshold, int respondents) {
  for (std::size_t e = 0; e < ties.size; ++e) {
    check_report(ties, e, n);
    if (ties.from[e] != ties.to[e]) ++out[cell(ties.from[e] - 1, ties.to[e] - 1, n)];
  }
  std::vector<std::size_t> holes;
  holes.reserve(na.size);
  for (std::size_t e = 0; e < na.size; ++e) {
    check_report(na, e, n);
    if (na.from[e] != na.to[e]) holes.push_back(cell(na.from[e] - 1, na.to[e] - 1, n));
  }
  std::sort(holes.begin(), holes.end());
  auto hole = holes.begin();
  const std::size_t cells = n * n;
  for (std::size_t c = 0; c < cells; ++c) {
    int missing = 0;
    while (hole != holes.end() && *hole == c) {
      ++missing;
      ++hole;
    }
    const int answered = respondents - missing;
    if (c % n == c / n) {
      out[c] = 0;
    } else if (answered <= 0) {
      out[c] = NA_INTEGER;
    } else {
      out[c] = static_cast<double>(out[c]) / answered >= threshold;
    }
  }
}

}  // namespace

Rcpp::IntegerMatrix consensus_matrix(int n, const Rcpp::IntegerVector& perceiver,
                                     const Rcpp::IntegerVector& from,
                                     const Rcpp::IntegerVector& to,
                                     const Rcpp::IntegerVector& na_perceiver,
                                     const Rcpp::IntegerVector& na_from,
                                     const Rcpp::IntegerVector& na_to,
                                     const Rcpp::LogicalVector& silent, ConsensusRule rule,
                                     double threshold, int respondents) {
  if (n < 0 || silent.size() != n) {
    throw std::invalid_argument("There must be one nonrespondent flag per actor.");
  }
  const auto size = static_cast<std::size_t>(n);
  const Reports ties = reports_of(perceiver, from, to);
  const Reports na = reports_of(na_perceiver, na_from, na_to);
  Rcpp::IntegerMatrix out(n, n);  // zero-filled
  int* cells = out.begin();
  if (rule == ConsensusRule::threshold) {
    threshold_share(cells, size, ties, na, threshold, respondents);
  } else {
    mark_ends(cells, ties, size, from_tie, to_tie);
    mark_ends(cells, na, size, from_na, to_na);
    aggregate_locally(cells, size, silent, rule);
  }
  return out;
}
