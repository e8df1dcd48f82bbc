#include "inference.h"

#include "graph_handle.h"
#include "null_laws.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tessel/array/workers.hpp"

namespace {

using null_laws::Hypergeometric;
using null_laws::Pairs;
using null_laws::Pmf;

// The law of the sum of two independent counts.
Pmf convolve(const Pmf& a, const Pmf& b) {
  Pmf out;
  out.first = a.first + b.first;
  out.p.assign(a.p.size() + b.p.size() - 1, 0.0);
  for (std::size_t i = 0; i < a.p.size(); ++i) {
    const double pa = a.p[i];
    double* into = out.p.data() + i;
    for (std::size_t j = 0; j < b.p.size(); ++j) into[j] += pa * b.p[j];
  }
  return out;
}

// Adds weight * law to a mixture being summed.
void add_to(Pmf& mixture, bool& empty, double weight, const Pmf& law) {
  if (empty) {
    mixture.first = law.first;
    mixture.p.assign(law.p.size(), 0.0);
    empty = false;
  }
  const double first = std::min(mixture.first, law.first);
  const double last = std::max(mixture.last(), law.last());
  if (first < mixture.first || last > mixture.last()) {
    std::vector<double> wider(static_cast<std::size_t>(last - first) + 1, 0.0);
    std::copy(mixture.p.begin(), mixture.p.end(),
              wider.begin() + static_cast<std::ptrdiff_t>(mixture.first - first));
    mixture.p.swap(wider);
    mixture.first = first;
  }
  double* into = mixture.p.data() + static_cast<std::ptrdiff_t>(law.first - mixture.first);
  for (std::size_t i = 0; i < law.p.size(); ++i) into[i] += weight * law.p[i];
}

// The one-way dyads seen both ways: of `oneway` dyads, `hits` with their tie
// seen and `commissions` with their reverse seen.
Pmf overlap(double oneway, double hits, double commissions) {
  if (oneway == 0) return Pmf{};
  return Hypergeometric(hits, oneway - hits, commissions).pmf();
}

// A perceiver's strata, read as the simulation reads them.
struct Counts {
  double null, oneway, mutual, hits_mutual, hits_oneway, commissions_null, commissions_oneway;
};

// The exact laws of the counts invented, retained and mutual under the
// null. Within strata the three placements are independent; pooled, they
// are mixed over the splits of the hits (a on the ties of mutual dyads) and
// of the commissions (b on the reverses of one-way dyads). A statistic whose
// mixture would cost more than `budget` products is left empty.
struct Laws {
  Pmf invented, retained, mutual;
  bool has_mutual = true;
};

Laws exact_laws(const Counts& s, bool pooled, double budget) {
  Laws out;
  if (!pooled) {
    out.retained = Pairs(s.mutual, s.hits_mutual).pmf();
    out.invented = convolve(Pairs(s.null, s.commissions_null).pmf(),
                            overlap(s.oneway, s.hits_oneway, s.commissions_oneway));
    out.mutual = convolve(out.retained, out.invented);
    return out;
  }
  const double hits = s.hits_mutual + s.hits_oneway;
  const double commissions = s.commissions_null + s.commissions_oneway;
  const double ties = 2 * s.mutual + s.oneway;
  // a hits on the ties of mutual dyads, b commissions on the reverses of
  // one-way dyads.
  const Pmf split_a = Hypergeometric(2 * s.mutual, s.oneway, hits).pmf();
  const Pmf split_b = Hypergeometric(s.oneway, 2 * s.null, commissions).pmf();
  bool empty = true;
  std::vector<Pmf> pairs_a;
  for (std::size_t i = 0; i < split_a.p.size(); ++i) {
    pairs_a.push_back(Pairs(s.mutual, split_a.first + static_cast<double>(i)).pmf());
    add_to(out.retained, empty, split_a.p[i], pairs_a[i]);
  }
  // Given b, the one-way dyads seen both ways are the hits among the b ties
  // whose reverse is seen, the hits being spread over all true ties; with a
  // too, the hits left among the one-way ties.
  double cost = 0;
  const double middle_a = split_a.first + std::floor(static_cast<double>(split_a.p.size()) / 2);
  for (std::size_t j = 0; j < split_b.p.size(); ++j) {
    const double b = split_b.first + static_cast<double>(j);
    cost += static_cast<double>(pairs_a[static_cast<std::size_t>(middle_a - split_a.first)].p.size() *
                                overlap(s.oneway, b, hits - middle_a).p.size());
  }
  cost *= static_cast<double>(split_a.p.size());
  out.has_mutual = cost <= budget;
  bool invented_empty = true, mutual_empty = true;
  for (std::size_t j = 0; j < split_b.p.size(); ++j) {
    const double b = split_b.first + static_cast<double>(j);
    const Pmf null_pairs = Pairs(s.null, commissions - b).pmf();
    const Pmf both = ties > 0 ? Hypergeometric(b, ties - b, hits).pmf() : Pmf{};
    add_to(out.invented, invented_empty, split_b.p[j], convolve(null_pairs, both));
    if (!out.has_mutual) continue;
    Pmf seen_mutual;
    bool seen_empty = true;
    for (std::size_t i = 0; i < split_a.p.size(); ++i) {
      const double a = split_a.first + static_cast<double>(i);
      add_to(seen_mutual, seen_empty, split_a.p[i],
             convolve(pairs_a[i], overlap(s.oneway, b, hits - a)));
    }
    add_to(out.mutual, mutual_empty, split_b.p[j], convolve(null_pairs, seen_mutual));
  }
  return out;
}

// P(X > x), P(X = x) and P(X < x), each summed from its own side.
void tails(const Pmf& law, double x, double* above, double* at, double* below) {
  double up = 0, same = 0, down = 0;
  for (std::size_t i = 0; i < law.p.size(); ++i) {
    const double v = law.first + static_cast<double>(i);
    if (v > x) up += law.p[i];
    else if (v == x) same += law.p[i];
    else down += law.p[i];
  }
  *above = up;
  *at = same;
  *below = down;
}

bool whole(double value) {
  return value >= 0 && value < 4503599627370496.0 && value == std::floor(value);  // 2^52
}

}  // namespace

SEXP exact_null_tails(const Rcpp::NumericMatrix& strata, bool pooled,
                      const Rcpp::NumericMatrix& observed, double budget) {
  const int k = strata.nrow();
  if (strata.ncol() != 7 || observed.nrow() != k || observed.ncol() != 3) {
    throw std::invalid_argument("The study's counts do not fit together.");
  }
  std::vector<Counts> all(static_cast<std::size_t>(k));
  std::vector<double> seen(static_cast<std::size_t>(k) * 3);
  for (int p = 0; p < k; ++p) {
    double v[7];
    for (int j = 0; j < 7; ++j) {
      v[j] = strata(p, j);
      if (!whole(v[j])) throw std::range_error("Counts must be non-negative whole numbers.");
    }
    all[p] = {v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    if (v[3] > 2 * v[2] || v[4] > v[1] || v[5] > 2 * v[0] || v[6] > v[1]) {
      throw std::range_error("More ties seen than the dyads in scope hold.");
    }
    for (int j = 0; j < 3; ++j) seen[p * 3 + j] = observed(p, j);
  }
  const double na = NA_REAL;
  // Per perceiver and statistic (invented, retained, mutual): the chances
  // above, at and below the observed value.
  std::vector<double> above(static_cast<std::size_t>(k) * 3, na), at(above), below(above);
  struct Scratch {};
  const auto run = [&](std::size_t p, Scratch&, std::size_t) {
    const Counts& s = all[p];
    if (s.null + s.oneway + s.mutual == 0) return;
    const Laws laws = exact_laws(s, pooled, budget);
    const Pmf* law[3] = {&laws.invented, &laws.retained, &laws.mutual};
    for (int j = 0; j < 3; ++j) {
      if (j == 2 && !laws.has_mutual) continue;
      const std::size_t i = static_cast<std::size_t>(j) * k + p;
      tails(*law[j], seen[p * 3 + j], &above[i], &at[i], &below[i]);
    }
  };
  const std::size_t threads = std::min<std::size_t>(build_threads(), static_cast<std::size_t>(k));
  tessel::detail::for_each_in_chunks<Scratch>(static_cast<std::size_t>(k), std::max<std::size_t>(threads, 1), 1, run,
                                              check_interrupt);
  return Rcpp::unwindProtect([&]() -> SEXP {
    const char* names[3] = {"above", "at", "below"};
    const std::vector<double>* values[3] = {&above, &at, &below};
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    SEXP out_names = PROTECT(Rf_allocVector(STRSXP, 3));
    for (int i = 0; i < 3; ++i) {
      SEXP m = Rf_allocMatrix(REALSXP, k, 3);
      SET_VECTOR_ELT(out, i, m);
      std::copy(values[i]->begin(), values[i]->end(), REAL(m));
      SET_STRING_ELT(out_names, i, Rf_mkChar(names[i]));
    }
    Rf_setAttrib(out, R_NamesSymbol, out_names);
    UNPROTECT(2);
    return out;
  });
}
