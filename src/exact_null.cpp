#include "inference.h"

#include "graph_handle.h"
#include "null_laws.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tessel/engine/workers.hpp"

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

// The chances that a count lies above, at and below a value.
struct Tails {
  double above = 0, at = 0, below = 0;

  void add(double weight, const Tails& t) {
    above += weight * t.above;
    at += weight * t.at;
    below += weight * t.below;
  }
};

// P(X > x), P(X = x) and P(X < x), each summed from its own side.
Tails tails(const Pmf& law, double x) {
  Tails out;
  for (std::size_t i = 0; i < law.p.size(); ++i) {
    const double v = law.first + static_cast<double>(i);
    if (v > x) out.above += law.p[i];
    else if (v == x) out.at += law.p[i];
    else out.below += law.p[i];
  }
  return out;
}

// A law with its tails summed from each side, for the tails of a sum at
// many values.
class TailTable {
 public:
  explicit TailTable(const Pmf& law) : law_(law), up_(law.p.size()), down_(law.p.size()) {
    double sum = 0;
    for (std::size_t i = law.p.size(); i-- > 0;) up_[i] = sum += law.p[i];
    sum = 0;
    for (std::size_t i = 0; i < law.p.size(); ++i) down_[i] = sum += law.p[i];
  }

  // The tails at x.
  Tails at(double x) const {
    Tails out;
    const double size = static_cast<double>(law_.p.size());
    const double i = x - law_.first;  // x's place in the law
    if (i < 0) {
      out.above = 1;
    } else if (i >= size) {
      out.below = 1;
    } else {
      const std::size_t j = static_cast<std::size_t>(i);
      out.at = law_.p[j];
      out.above = j + 1 < law_.p.size() ? up_[j + 1] : 0;
      out.below = j > 0 ? down_[j - 1] : 0;
    }
    return out;
  }

 private:
  const Pmf& law_;
  std::vector<double> up_, down_;
};

// The tails of A + B at x, for independent A and B.
Tails sum_tails(const Pmf& a, const TailTable& b, double x) {
  Tails out;
  for (std::size_t i = 0; i < a.p.size(); ++i) {
    out.add(a.p[i], b.at(x - a.first - static_cast<double>(i)));
  }
  return out;
}

// About how many values a law's table holds: its support, or the values
// within some ten standard deviations of its mean.
template <typename Law>
double table_size(const Law& law, double range) {
  return std::min(range + 1, 21 * law.spread() + 1);
}

// The tails of the counts invented, retained and mutual at their observed
// values x[0..2] under the null, into out[0..2]. Within strata the three
// placements are independent; pooled, they are mixed over the splits of
// the hits (a on the ties of mutual dyads) and of the commissions (b on the
// reverses of one-way dyads). A count whose tails would cost more than
// `budget` steps is left out: known[j] says which were found.
void exact_tails(const Counts& s, bool pooled, double budget, const double* x, Tails* out,
                 bool* known) {
  if (!pooled) {
    const Pairs retained_law(s.mutual, s.hits_mutual), null_law(s.null, s.commissions_null);
    const double both_size =
        s.oneway > 0 ? table_size(Hypergeometric(s.hits_oneway, s.oneway - s.hits_oneway,
                                                 s.commissions_oneway),
                                  std::min(s.hits_oneway, s.commissions_oneway))
                     : 1;
    const double sizes = table_size(null_law, s.null) + both_size;
    known[0] = sizes <= budget;
    known[1] = table_size(retained_law, s.mutual) <= budget;
    known[2] = table_size(retained_law, s.mutual) * sizes <= budget;
    if (!known[0] && !known[1]) return;
    const Pmf retained = retained_law.pmf();
    if (known[1]) out[1] = tails(retained, x[1]);
    if (!known[0]) return;
    const Pmf null_pairs = null_law.pmf();
    const Pmf both = overlap(s.oneway, s.hits_oneway, s.commissions_oneway);
    const TailTable both_tails(both);
    out[0] = sum_tails(null_pairs, both_tails, x[0]);
    if (!known[2]) return;
    for (std::size_t i = 0; i < retained.p.size(); ++i) {
      out[2].add(retained.p[i],
                 sum_tails(null_pairs, both_tails, x[2] - retained.first - static_cast<double>(i)));
    }
    return;
  }
  const double hits = s.hits_mutual + s.hits_oneway;
  const double commissions = s.commissions_null + s.commissions_oneway;
  const double ties = 2 * s.mutual + s.oneway;
  const Hypergeometric split_a_law(2 * s.mutual, s.oneway, hits);
  const Hypergeometric split_b_law(s.oneway, 2 * s.null, commissions);
  // The costs, from the laws at the splits' means.
  const double a_mean = ties > 0 ? hits * 2 * s.mutual / ties : 0;
  const double b_mean = s.oneway + 2 * s.null > 0 ? commissions * s.oneway / (s.oneway + 2 * s.null) : 0;
  const double a_values = table_size(split_a_law, hits), b_values = table_size(split_b_law, commissions);
  const double pairs_a = table_size(Pairs(s.mutual, std::floor(a_mean)), s.mutual);
  const double pairs_b = table_size(Pairs(s.null, commissions - std::floor(b_mean)), s.null);
  const double b_at = std::floor(b_mean), a_at = std::floor(a_mean);
  const double both = ties > 0 ? table_size(Hypergeometric(b_at, ties - b_at, hits), b_at) : 1;
  const double both_given_a =
      s.oneway > 0 && hits - a_at <= s.oneway
          ? table_size(Hypergeometric(b_at, s.oneway - b_at, hits - a_at), b_at)
          : both;
  known[1] = a_values * pairs_a <= budget;
  known[0] = b_values * (pairs_b + 2 * both) <= budget;
  known[2] = known[0] && b_values * a_values * pairs_a * both_given_a <= budget;
  if (known[1]) {
    const Pmf split_a = split_a_law.pmf();
    for (std::size_t i = 0; i < split_a.p.size(); ++i) {
      out[1].add(split_a.p[i], tails(Pairs(s.mutual, split_a.first + static_cast<double>(i)).pmf(), x[1]));
    }
  }
  if (!known[0]) return;
  const Pmf split_a = split_a_law.pmf();
  const Pmf split_b = split_b_law.pmf();
  std::vector<Pmf> pairs_of_a;
  if (known[2]) {
    for (std::size_t i = 0; i < split_a.p.size(); ++i) {
      pairs_of_a.push_back(Pairs(s.mutual, split_a.first + static_cast<double>(i)).pmf());
    }
  }
  // Given b, the one-way dyads seen both ways are the hits among the b ties
  // whose reverse is seen, the hits being spread over all true ties; given a
  // too, the hits left among the one-way ties.
  for (std::size_t j = 0; j < split_b.p.size(); ++j) {
    const double b = split_b.first + static_cast<double>(j);
    const Pmf null_pairs = Pairs(s.null, commissions - b).pmf();
    const Pmf seen_both = ties > 0 ? Hypergeometric(b, ties - b, hits).pmf() : Pmf{};
    out[0].add(split_b.p[j], sum_tails(null_pairs, TailTable(seen_both), x[0]));
    if (!known[2]) continue;
    Pmf seen_mutual;
    bool empty = true;
    for (std::size_t i = 0; i < split_a.p.size(); ++i) {
      const double a = split_a.first + static_cast<double>(i);
      add_to(seen_mutual, empty, split_a.p[i],
             convolve(pairs_of_a[i], overlap(s.oneway, b, hits - a)));
    }
    out[2].add(split_b.p[j], sum_tails(null_pairs, TailTable(seen_mutual), x[2]));
  }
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
    Tails found[3];
    bool known[3] = {false, false, false};
    exact_tails(s, pooled, budget, &seen[p * 3], found, known);
    for (int j = 0; j < 3; ++j) {
      if (!known[j]) continue;
      const std::size_t i = static_cast<std::size_t>(j) * k + p;
      above[i] = found[j].above;
      at[i] = found[j].at;
      below[i] = found[j].below;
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
