#include "inference.h"

#include "graph_handle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <stdexcept>
#include <vector>

#include "tessel/counters/network/css_frame.hpp"

namespace {

using tessel::counters::network::CensusKinds;
using tessel::counters::network::DyadStateTable;

constexpr int n_categories = CensusKinds::size;

// The census category of each dyad state 8 t_ab + 4 t_ba + 2 p_ab + p_ba,
// from 0 for "(01) Accurate null" to 9 for "(10) Accurate full": the
// category the state's dyad moves into from an empty graph's, the first.
const std::array<int, 16>& state_categories() {
  static const std::array<int, 16> table = [] {
    std::array<int, 16> categories{};
    const DyadStateTable& states = DyadStateTable::get();
    for (int state = 0; state < 16; ++state) {
      for (int c = 0; c < n_categories; ++c) {
        if (states.change[state][c] > 0) categories[state] = c;
      }
    }
    return categories;
  }();
  return table;
}

// R results are made under unwind protection, after the C++ work is done:
// an allocation that fails becomes a C++ exception, which frees what the
// frames hold, and nothing R allocated stays preserved.
SEXP double_matrix(const std::vector<double>& values, std::size_t rows, std::size_t cols) {
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(rows), static_cast<int>(cols)));
  std::copy(values.begin(), values.end(), REAL(out));
  UNPROTECT(1);
  return out;
}

// `make` returns a fresh SEXP for each element; the list protects them.
struct Element {
  const char* name;
  std::function<SEXP()> make;
};

SEXP named_list(std::initializer_list<Element> elements) {
  return Rcpp::unwindProtect([&]() -> SEXP {
    const R_xlen_t size = static_cast<R_xlen_t>(elements.size());
    SEXP list = PROTECT(Rf_allocVector(VECSXP, size));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, size));
    R_xlen_t i = 0;
    for (const Element& element : elements) {
      SET_VECTOR_ELT(list, i, element.make());
      SET_STRING_ELT(names, i, Rf_mkChar(element.name));
      ++i;
    }
    Rf_setAttrib(list, R_NamesSymbol, names);
    UNPROTECT(2);
    return list;
  });
}

// Dyad states by their four cells, 8 t_ab + 4 t_ba + 2 p_ab + p_ba, for
// the dyads of each true state as the null places the ties: a mutual dyad
// seen both ways, one way or not at all; a null dyad the same; a one-way
// dyad a -> b seen in its own direction, in the other, both or neither.
enum DyadState : int {
  null_unseen = 0, null_one = 2, null_both = 3,
  oneway_unseen = 8, oneway_reversed = 9, oneway_kept = 10, oneway_both = 11,
  mutual_unseen = 12, mutual_one = 14, mutual_both = 15
};

// Of m pairs, the number with both members drawn when d of the 2m members
// are drawn uniformly at random: P(j) is proportional to
// C(m, j) C(m - j, d - 2j) 2^(d - 2j). Drawn by inversion from the mode
// outwards, in about as many steps as the law's standard deviation.
// The mode of that law and its probability depend on m and d alone, and a
// perceiver's simulations ask for few values of d: they are kept, for the m
// at hand, rather than worked out (four log-binomials) at every draw.
class PairLaws {
 public:
  std::pair<double, double> mode(double m, double d) {
    if (m != m_) {
      modes_.clear();
      m_ = m;
    }
    auto found = modes_.find(d);
    if (found != modes_.end()) return found->second;
    return modes_.emplace(d, compute(m, d)).first->second;
  }

  static double ratio(double m, double d, double j) {  // P(j + 1) / P(j)
    return (d - 2 * j) * (d - 2 * j - 1) / (4 * (j + 1) * (m - d + j + 1));
  }

 private:
  static std::pair<double, double> compute(double m, double d) {
    const double lo = std::max(0.0, d - m);
    const double hi = std::floor(d / 2);
    double mode = std::min(hi, std::max(lo, std::floor(d * (d - 1) / (2 * (2 * m - 1)))));
    while (mode < hi && ratio(m, d, mode) > 1) ++mode;
    while (mode > lo && ratio(m, d, mode - 1) < 1) --mode;
    const double p_mode = std::exp(R::lchoose(m, mode) + R::lchoose(m - mode, d - 2 * mode) +
                                   (d - 2 * mode) * M_LN2 - R::lchoose(2 * m, d));
    return {mode, p_mode};
  }

  double m_ = -1;
  std::unordered_map<double, std::pair<double, double>> modes_;
};

double draw_full_pairs(double m, double d, PairLaws& laws) {
  const double lo = std::max(0.0, d - m);
  const double hi = std::floor(d / 2);
  if (lo >= hi) return lo;
  const auto ratio = [&](double j) { return PairLaws::ratio(m, d, j); };
  const auto [mode, p_mode] = laws.mode(m, d);
  double u = unif_rand() - p_mode;
  if (u <= 0) return mode;
  double up = mode, down = mode, p_up = p_mode, p_down = p_mode;
  while (up < hi || down > lo) {
    if (up < hi) {
      p_up *= ratio(up);
      up += 1;
      u -= p_up;
      if (u <= 0) return up;
    }
    if (down > lo) {
      down -= 1;
      p_down /= ratio(down);
      u -= p_down;
      if (u <= 0) return down;
    }
  }
  return mode;  // what rounding left of the unit mass
}

// One perceiver's dyads in scope by true state, and the ties seen in each
// stratum: hits on the ties of mutual and of one-way dyads, commissions on
// the absences of null and of one-way dyads.
struct Strata {
  double null, oneway, mutual;
  double hits_mutual, hits_oneway, commissions_null, commissions_oneway;

  double dyads() const { return null + oneway + mutual; }
};

// A census under the null into census[0..9]. With `pooled`, the hits are
// first spread over all true ties and the commissions over all absences
// (the hypergeometric split of each between the strata); then, within each
// stratum, the ties seen are placed uniformly at random.
void draw_census(const Strata& s, bool pooled, PairLaws& mutual_laws, PairLaws& null_laws,
                 double* census) {
  double hits_mutual = s.hits_mutual, hits_oneway = s.hits_oneway;
  double commissions_null = s.commissions_null, commissions_oneway = s.commissions_oneway;
  if (pooled) {
    const double hits = hits_mutual + hits_oneway;
    const double commissions = commissions_null + commissions_oneway;
    hits_mutual = R::rhyper(2 * s.mutual, s.oneway, hits);
    hits_oneway = hits - hits_mutual;
    commissions_oneway = R::rhyper(s.oneway, 2 * s.null, commissions);
    commissions_null = commissions - commissions_oneway;
  }
  const auto& category = state_categories();
  double states[16] = {};
  const double mutual_both = draw_full_pairs(s.mutual, hits_mutual, mutual_laws);
  states[DyadState::mutual_both] = mutual_both;
  states[DyadState::mutual_one] = hits_mutual - 2 * mutual_both;
  states[DyadState::mutual_unseen] = s.mutual - hits_mutual + mutual_both;
  const double null_both = draw_full_pairs(s.null, commissions_null, null_laws);
  states[DyadState::null_both] = null_both;
  states[DyadState::null_one] = commissions_null - 2 * null_both;
  states[DyadState::null_unseen] = s.null - commissions_null + null_both;
  // The one-way dyads whose reverse is seen, among those whose tie is.
  const double both = s.oneway > 0
      ? R::rhyper(hits_oneway, s.oneway - hits_oneway, commissions_oneway) : 0;
  states[DyadState::oneway_both] = both;
  states[DyadState::oneway_kept] = hits_oneway - both;
  states[DyadState::oneway_reversed] = commissions_oneway - both;
  states[DyadState::oneway_unseen] = s.oneway - hits_oneway - commissions_oneway + both;
  std::fill(census, census + n_categories, 0.0);
  for (int state = 0; state < 16; ++state) census[category[state]] += states[state];
}

// Pearson's statistic over the categories with a positive expectation.
// The counts are read observed[c * o_stride] and expected[c * e_stride].
double pearson(const double* observed, std::size_t o_stride, const double* expected,
               std::size_t e_stride) {
  double statistic = 0;
  for (int c = 0; c < n_categories; ++c) {
    const double e = expected[c * e_stride];
    if (e > 0) {
      const double d = observed[c * o_stride] - e;
      statistic += d * d / e;
    }
  }
  return statistic;
}

// The p-quantile of `values` as R's quantile(type = 7) gives it. Reorders
// `values`.
double quantile7(std::vector<double>& values, double p) {
  const double h = (static_cast<double>(values.size()) - 1) * p;
  const std::size_t lo = static_cast<std::size_t>(std::floor(h));
  std::nth_element(values.begin(), values.begin() + lo, values.end());
  const double below = values[lo];
  if (lo + 1 >= values.size()) return below;
  const double above = *std::min_element(values.begin() + lo + 1, values.end());
  return below + (h - static_cast<double>(lo)) * (above - below);
}

bool whole(double value) {
  return value >= 0 && value < 4503599627370496.0 && value == std::floor(value);  // 2^52
}

Strata read_strata(const Rcpp::NumericMatrix& strata, int p) {
  Strata s{strata(p, 0), strata(p, 1), strata(p, 2), strata(p, 3),
           strata(p, 4), strata(p, 5), strata(p, 6)};
  for (int j = 0; j < 7; ++j) {
    if (!whole(strata(p, j))) {
      throw std::range_error("Counts must be non-negative whole numbers.");
    }
  }
  if (s.hits_mutual > 2 * s.mutual || s.hits_oneway > s.oneway ||
      s.commissions_null > 2 * s.null || s.commissions_oneway > s.oneway) {
    throw std::range_error("More ties seen than the dyads in scope hold.");
  }
  return s;
}

}  // namespace

SEXP simulate_null_census(const Rcpp::NumericMatrix& strata, bool pooled,
                          const Rcpp::NumericMatrix& weights,
                          const Rcpp::NumericMatrix& observed,
                          const Rcpp::NumericMatrix& expected, int nsim) {
  const int k = strata.nrow();
  if (strata.ncol() != 7 || weights.nrow() != n_categories || observed.nrow() != k ||
      expected.nrow() != k || observed.ncol() != n_categories ||
      expected.ncol() != n_categories || nsim < 1) {
    throw std::invalid_argument("The study's counts do not fit together.");
  }
  const std::size_t perceivers = static_cast<std::size_t>(k);
  const std::size_t n_stats = static_cast<std::size_t>(weights.ncol());
  const std::size_t tests = n_stats + 1;  // the statistics, then Pearson's
  const std::size_t sims = static_cast<std::size_t>(nsim);
  const double na = NA_REAL;
  std::vector<double> departure(perceivers, na), greater(perceivers * tests, na),
      equal(perceivers * tests, na), low(perceivers * n_stats, na),
      high(perceivers * n_stats, na), mean(perceivers * n_categories, na);
  // Every simulation's statistics are kept, summed over the perceivers and
  // for the perceiver at hand, for their quantiles.
  std::vector<double> study, drawn;
  try {
    study.assign(sims * tests, 0.0);
    drawn.resize(sims * n_stats);
  } catch (const std::bad_alloc&) {
    const double gb = static_cast<double>(sims) * (tests + n_stats) * sizeof(double) / 1e9;
    throw std::range_error("The simulations do not fit in memory: " +
                           std::to_string(static_cast<long long>(std::ceil(gb))) +
                           " GB asked for. Use a smaller `nsim`.");
  }
  std::vector<double> sum(n_categories), reached(tests), tied(tests), value(tests);
  double census[n_categories];
  std::size_t since_check = 0;
  PairLaws mutual_laws, null_laws;

  for (int p = 0; p < k; ++p) {
    const Strata s = read_strata(strata, p);
    if (s.dyads() == 0) continue;
    const double* e = &expected(p, 0);
    const std::vector<double> observed_value = [&] {
      std::vector<double> v(tests);
      for (std::size_t j = 0; j < n_stats; ++j) {
        for (int c = 0; c < n_categories; ++c) v[j] += weights(c, j) * observed(p, c);
      }
      v[n_stats] = pearson(&observed(p, 0), perceivers, e, perceivers);
      return v;
    }();
    // Two tables with the same Pearson statistic may sum it in different
    // orders.
    const double tolerance = 1e-9 * (1 + observed_value[n_stats]);
    std::fill(sum.begin(), sum.end(), 0.0);
    std::fill(reached.begin(), reached.end(), 0.0);
    std::fill(tied.begin(), tied.end(), 0.0);
    for (std::size_t sim = 0; sim < sims; ++sim) {
      if (++since_check == 1024) {
        since_check = 0;
        check_interrupt();
      }
      draw_census(s, pooled, mutual_laws, null_laws, census);
      for (std::size_t j = 0; j < n_stats; ++j) {
        value[j] = 0;
        for (int c = 0; c < n_categories; ++c) value[j] += weights(c, j) * census[c];
        drawn[j * sims + sim] = value[j];
      }
      value[n_stats] = pearson(census, 1, e, perceivers);
      for (std::size_t j = 0; j < tests; ++j) {
        const double margin = j == n_stats ? tolerance : 0;
        const double d = value[j] - observed_value[j];
        reached[j] += d > margin;
        tied[j] += std::fabs(d) <= margin;
        study[j * sims + sim] += value[j];
      }
      for (int c = 0; c < n_categories; ++c) sum[c] += census[c];
    }
    departure[p] = observed_value[n_stats];
    for (std::size_t j = 0; j < tests; ++j) {
      greater[j * perceivers + p] = reached[j];
      equal[j * perceivers + p] = tied[j];
    }
    for (std::size_t j = 0; j < n_stats; ++j) {
      std::vector<double> values(drawn.begin() + j * sims, drawn.begin() + (j + 1) * sims);
      low[j * perceivers + p] = quantile7(values, 0.025);
      high[j * perceivers + p] = quantile7(values, 0.975);
    }
    for (int c = 0; c < n_categories; ++c) mean[c * perceivers + p] = sum[c] / nsim;
  }
  return named_list({{"departure", [&] { return double_matrix(departure, perceivers, 1); }},
                     {"greater", [&] { return double_matrix(greater, perceivers, tests); }},
                     {"equal", [&] { return double_matrix(equal, perceivers, tests); }},
                     {"low", [&] { return double_matrix(low, perceivers, n_stats); }},
                     {"high", [&] { return double_matrix(high, perceivers, n_stats); }},
                     {"mean", [&] { return double_matrix(mean, perceivers, n_categories); }},
                     {"study", [&] { return double_matrix(study, sims, tests); }}});
}
