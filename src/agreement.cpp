// The agreement of each perceiver's picture with the truth: their
// correlation over the cells in scope that both answer, and its QAP
// permutation distribution, the picture's actors permuted (rows and
// columns together). The truth is held as sorted rows of ties and of NA
// cells; a permutation visits only the picture's ties and NA cells.
#include <Rcpp.h>

#include "errors.h"
#include "interrupt.h"
#include "memory.h"

#include <tessel/css_scope.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

// Cells of one network by row: the sorted targets of row i are
// targets[start[i], start[i + 1]).
struct Rows {
  std::vector<int> start;
  std::vector<int> targets;

  bool has(int i, int j) const {
    const auto first = targets.begin() + start[i];
    const auto last = targets.begin() + start[i + 1];
    return std::binary_search(first, last, j);
  }
};

Rows rows_of(int n, const Rcpp::IntegerVector& from, const Rcpp::IntegerVector& to) {
  Rows r;
  r.start.assign(n + 1, 0);
  for (R_xlen_t e = 0; e < from.size(); ++e) {
    if (from[e] < 0 || from[e] >= n || to[e] < 0 || to[e] >= n) {
      fail(Failure::argument, std::out_of_range("A cell names an actor outside the network."));
    }
    ++r.start[from[e] + 1];
  }
  std::partial_sum(r.start.begin(), r.start.end(), r.start.begin());
  r.targets.resize(from.size());
  std::vector<int> fill(r.start.begin(), r.start.end() - 1);
  for (R_xlen_t e = 0; e < from.size(); ++e) r.targets[fill[from[e]]++] = to[e];
  for (int i = 0; i < n; ++i) {
    std::sort(r.targets.begin() + r.start[i], r.targets.begin() + r.start[i + 1]);
  }
  return r;
}

namespace net = tessel::counters::network;

// Whether perceiver k's scope holds the cell (i, j).
inline bool in_scope(int i, int j, int k, int scope) {
  return i != j && net::css_accepts(scope, k, i, j);
}

// The four counts of a correlation of two 0/1 networks over the cells in
// scope that both answer: cells, truth ties, picture ties, shared ties.
struct Counts {
  double cells = 0, truth = 0, seen = 0, both = 0;

  double correlation() const {
    const double vt = cells * truth - truth * truth;
    const double vs = cells * seen - seen * seen;
    if (cells < 2 || vt <= 0 || vs <= 0) return NA_REAL;
    return (cells * both - truth * seen) / std::sqrt(vt * vs);
  }
};

// A set of cells: a bitset over the n x n cells while it takes at most
// 64 MB, sorted rows beyond.
struct Cells {
  std::size_t n = 0;
  bool dense = false;
  std::vector<std::uint64_t> bits;
  Rows rows;

  bool has(int i, int j) const {
    if (dense) {
      const std::size_t c = static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j);
      return bits[c >> 6] >> (c & 63) & 1u;
    }
    return rows.has(i, j);
  }
};

// Whether the cells of an n-actor network are held as a bitset.
bool dense_cells(int n) {
  const std::size_t size = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  return size <= (std::size_t{64} << 23);
}

Cells cells_of(int n, const Rcpp::IntegerVector& from, const Rcpp::IntegerVector& to) {
  Cells out;
  out.n = static_cast<std::size_t>(n);
  out.rows = rows_of(n, from, to);
  const std::size_t size = out.n * out.n;
  out.dense = dense_cells(n);
  if (out.dense) {
    out.bits.assign((size + 63) / 64, 0);
    for (R_xlen_t e = 0; e < from.size(); ++e) {
      const std::size_t c = static_cast<std::size_t>(from[e]) * out.n + to[e];
      out.bits[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
  }
  return out;
}

struct Truth {
  int n;
  Cells ties, holes;
};

struct Picture {
  std::vector<int> from, to, na_from, na_to;
};

// The counts of the picture read through `perm` (picture actor a stands at
// truth actor perm[a]) against the truth, for perceiver k.
Counts counts_of(const Truth& t, const Picture& p, const std::vector<int>& perm, int k,
                 int scope, double scope_cells, double scope_ties, double scope_holes) {
  double seen = 0, both = 0, holes = 0, holes_on_holes = 0, ties_on_holes = 0;
  for (std::size_t e = 0; e < p.from.size(); ++e) {
    const int i = perm[p.from[e]], j = perm[p.to[e]];
    if (!in_scope(i, j, k, scope)) continue;
    if (t.holes.has(i, j)) continue;
    ++seen;
    both += t.ties.has(i, j);
  }
  for (std::size_t e = 0; e < p.na_from.size(); ++e) {
    const int i = perm[p.na_from[e]], j = perm[p.na_to[e]];
    if (!in_scope(i, j, k, scope)) continue;
    ++holes;
    if (t.holes.has(i, j)) {
      ++holes_on_holes;
    } else {
      ties_on_holes += t.ties.has(i, j);
    }
  }
  Counts c;
  c.cells = scope_cells - scope_holes - holes + holes_on_holes;
  c.truth = scope_ties - ties_on_holes;
  c.seen = seen;
  c.both = both;
  return c;
}

}  // namespace

// Per perceiver block b (actor b - 1 of the handle, 0-based), the
// correlation of the picture with the truth over the cells in `scope`, the
// number of permutations of the picture's actors, of `nperm`, whose
// correlation is defined (`defined`: a permutation that moves ties onto NA
// cells can leave a network constant on the cells counted), and of those the
// number whose correlation is at least (`above`) and at most (`below`) the
// observed one, up to a relative 1e-12. Under the scopes "perceiver" and "alters"
// the perceiver keeps their place. Cells are 0-based; `perceiver` numbers
// the blocks from 1. R's random numbers draw the permutations.
// [[Rcpp::export]]
Rcpp::List agreement_cpp(int n, int k, Rcpp::IntegerVector truth_from,
                         Rcpp::IntegerVector truth_to, Rcpp::IntegerVector hole_from,
                         Rcpp::IntegerVector hole_to, Rcpp::IntegerVector perceiver,
                         Rcpp::IntegerVector from, Rcpp::IntegerVector to,
                         Rcpp::IntegerVector na_perceiver, Rcpp::IntegerVector na_from,
                         Rcpp::IntegerVector na_to, int scope, int nperm) {
  return guarded([&] {
    if (n < 2 || k < 0 || k > n || nperm < 0) {
      fail(Failure::argument, std::invalid_argument("Bad study size."));
    }
    if (scope < 0 || static_cast<std::size_t>(scope) >= net::css_scope_count) {
      fail(Failure::argument, std::invalid_argument("Unknown scope."));
    }
    // The truth's ties and NA cells, as bitsets where they are held so.
    if (dense_cells(n)) check_memory(2.0 * n * n / 8);
    Truth t{n, cells_of(n, truth_from, truth_to), cells_of(n, hole_from, hole_to)};
    std::vector<Picture> pics(k);
    const auto place = [&](const Rcpp::IntegerVector& who, const Rcpp::IntegerVector& i,
                           const Rcpp::IntegerVector& j, bool tie) {
      for (R_xlen_t e = 0; e < who.size(); ++e) {
        if (who[e] < 1 || who[e] > k || i[e] < 0 || i[e] >= n || j[e] < 0 || j[e] >= n) {
          fail(Failure::argument,
               std::out_of_range("A cell names an actor outside the network."));
        }
        if (i[e] == j[e]) continue;
        Picture& p = pics[who[e] - 1];
        (tie ? p.from : p.na_from).push_back(i[e]);
        (tie ? p.to : p.na_to).push_back(j[e]);
      }
    };
    place(perceiver, from, to, true);
    place(na_perceiver, na_from, na_to, false);

    Rcpp::NumericVector r(k), above(k), below(k), defined(k), cells(k);
    Rcpp::RNGScope rng;
    std::vector<int> perm(n), identity(n), others, shuffled;
    std::iota(identity.begin(), identity.end(), 0);
    const net::CssScope& rule = net::css_scope(scope);
    const bool everyone = rule.with_perceiver && rule.without_perceiver;
    for (int b = 0; b < k; ++b) {
      // The truth's cells in scope: two to each of its dyads.
      const double scope_cells = 2 * net::css_dyad_count(n, scope, b);
      double scope_ties = 0, scope_holes = 0;
      if (everyone) {
        scope_ties = static_cast<double>(t.ties.rows.targets.size());
        scope_holes = static_cast<double>(t.holes.rows.targets.size());
      } else {
        for (int i = 0; i < n; ++i) {
          const Rows& ties = t.ties.rows;
          const Rows& holes = t.holes.rows;
          for (int e = ties.start[i]; e < ties.start[i + 1]; ++e) {
            scope_ties += in_scope(i, ties.targets[e], b, scope);
          }
          for (int e = holes.start[i]; e < holes.start[i + 1]; ++e) {
            scope_holes += in_scope(i, holes.targets[e], b, scope);
          }
        }
      }
      others.clear();
      for (int i = 0; i < n; ++i) {
        if (i != b) others.push_back(i);
      }
      const Counts seen = counts_of(t, pics[b], identity, b, scope, scope_cells, scope_ties,
                                    scope_holes);
      r[b] = seen.correlation();
      cells[b] = seen.cells;
      if (ISNAN(r[b])) {
        above[b] = below[b] = defined[b] = NA_REAL;
        continue;
      }
      const double slack = 1e-12 * std::max(1.0, std::fabs(r[b]));
      double up = 0, down = 0, valid = 0;
      for (int s = 0; s < nperm; ++s) {
        if (s % 256 == 0) check_interrupt();
        // Fisher-Yates over the actors that move: all, or all but the
        // perceiver under the scopes that single them out.
        std::vector<int>& order = everyone ? identity : others;
        shuffled.assign(order.begin(), order.end());
        for (int i = static_cast<int>(shuffled.size()) - 1; i > 0; --i) {
          const int j = std::min(i, static_cast<int>(unif_rand() * (i + 1)));
          std::swap(shuffled[i], shuffled[j]);
        }
        perm[b] = b;
        for (std::size_t i = 0; i < order.size(); ++i) perm[order[i]] = shuffled[i];
        const double value = counts_of(t, pics[b], perm, b, scope, scope_cells, scope_ties,
                                       scope_holes)
                                 .correlation();
        if (ISNAN(value)) continue;
        ++valid;
        up += value >= r[b] - slack;
        down += value <= r[b] + slack;
      }
      above[b] = up;
      below[b] = down;
      defined[b] = valid;
    }
    return Rcpp::List::create(Rcpp::Named("correlation") = r, Rcpp::Named("above") = above,
                              Rcpp::Named("below") = below, Rcpp::Named("defined") = defined,
                              Rcpp::Named("cells") = cells);
  });
}
