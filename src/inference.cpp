#include "inference.h"

#include <Rmath.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "tessel/counters/network/css_frame.hpp"

namespace {

using tessel::counters::network::CensusKinds;
using tessel::counters::network::DyadStateTable;
using tessel::counters::network::css_only_alters;
using tessel::counters::network::css_only_perceiver;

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

inline int dyad_category(bool t_ab, bool t_ba, bool p_ab, bool p_ba) {
  return state_categories()[8 * t_ab + 4 * t_ba + 2 * p_ab + p_ba];
}

// The study as dense true cells and, per perceiver, the perceived cells
// and excluded dyads as offsets a * n + b into an n by n matrix.
struct Study {
  std::size_t n = 0;
  std::vector<unsigned char> truth;
  std::vector<std::vector<std::size_t>> seen;
  std::vector<std::vector<std::size_t>> excluded;
};

Study read_study(const Rcpp::IntegerVector& source, const Rcpp::IntegerVector& target,
                 int netsize, int perceivers, const Rcpp::IntegerVector& ex_perceiver,
                 const Rcpp::IntegerVector& ex_from, const Rcpp::IntegerVector& ex_to) {
  if (netsize < 0 || perceivers < 0 || source.size() != target.size() ||
      ex_perceiver.size() != ex_from.size() || ex_from.size() != ex_to.size()) {
    throw std::invalid_argument("The study's cells do not fit its layout.");
  }
  Study study;
  const std::size_t n = static_cast<std::size_t>(netsize);
  const std::size_t k = static_cast<std::size_t>(perceivers);
  study.n = n;
  study.truth.assign(n * n, 0);
  study.seen.resize(k);
  study.excluded.resize(k);
  if (n == 0) return study;
  for (R_xlen_t e = 0; e < source.size(); ++e) {
    if (source[e] < 1 || target[e] < 1) continue;
    const std::size_t r = static_cast<std::size_t>(source[e]) - 1;
    const std::size_t c = static_cast<std::size_t>(target[e]) - 1;
    const std::size_t block = r / n;
    if (r == c || block != c / n || block > k) continue;
    const std::size_t cell = (r % n) * n + c % n;
    if (block == 0) {
      study.truth[cell] = 1;
    } else {
      study.seen[block - 1].push_back(cell);
    }
  }
  for (R_xlen_t e = 0; e < ex_perceiver.size(); ++e) {
    const int p = ex_perceiver[e], a = ex_from[e], b = ex_to[e];
    if (p < 1 || static_cast<std::size_t>(p) > k || a < 1 || b < 1 ||
        static_cast<std::size_t>(std::max(a, b)) > n) {
      continue;
    }
    const std::size_t lo = static_cast<std::size_t>(std::min(a, b)) - 1;
    const std::size_t hi = static_cast<std::size_t>(std::max(a, b)) - 1;
    study.excluded[p - 1].push_back(lo * n + hi);
  }
  return study;
}

// Calls visit(k, a, b, t_ab, t_ba, p_ab, p_ba) for every perceiver k and
// every dyad a < b in its scope that is not excluded, perceiver by
// perceiver and within a perceiver in row-major order of (a, b). Perceiver
// k is actor k; one numbered n or more is in no dyad.
template <typename Visit>
void for_each_dyad(const Study& study, std::size_t scope, Visit visit) {
  const std::size_t n = study.n;
  std::vector<unsigned char> seen(n * n, 0), excluded(n * n, 0);
  for (std::size_t k = 0; k < study.seen.size(); ++k) {
    Rcpp::checkUserInterrupt();
    for (std::size_t cell : study.seen[k]) seen[cell] = 1;
    for (std::size_t cell : study.excluded[k]) excluded[cell] = 1;
    auto dyad = [&](std::size_t a, std::size_t b) {
      if (excluded[a * n + b]) return;
      visit(k, a, b, study.truth[a * n + b] != 0, study.truth[b * n + a] != 0,
            seen[a * n + b] != 0, seen[b * n + a] != 0);
    };
    if (scope == css_only_perceiver) {
      for (std::size_t o = 0; k < n && o < n; ++o) {
        if (o != k) dyad(std::min(o, k), std::max(o, k));
      }
    } else {
      for (std::size_t a = 0; a < n; ++a) {
        if (scope == css_only_alters && a == k) continue;
        for (std::size_t b = a + 1; b < n; ++b) {
          if (scope == css_only_alters && b == k) continue;
          dyad(a, b);
        }
      }
    }
    for (std::size_t cell : study.seen[k]) seen[cell] = 0;
    for (std::size_t cell : study.excluded[k]) excluded[cell] = 0;
  }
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

// m of the `size` items of `order`, uniformly at random: a partial
// Fisher-Yates shuffle leaves them in order[0, m). Any arrangement of
// `order` is a valid start, so it is not reset between draws.
void draw(std::vector<std::size_t>& order, std::size_t m, std::vector<unsigned char>& mark) {
  const std::size_t size = order.size();
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t j = i + static_cast<std::size_t>(unif_rand() * static_cast<double>(size - i));
    std::swap(order[i], order[std::min(j, size - 1)]);
    mark[order[i]] = 1;
  }
}

// One perceiver's study under the null: `null`, `asym` and `mutual` dyads
// by true state; `hits` of the T = asym + 2 mutual true ties and
// `commissions` of the U = asym + 2 null absences seen as ties.
//
// The true ties are numbered mutual dyad d's two as 2d and 2d + 1, then
// asymmetric dyad a's as 2 mutual + a; the absences asymmetric dyad a's
// reverse as a, then null dyad d's two as asym + 2d and asym + 2d + 1. Of
// each kind the smaller side is drawn: the ties seen, or those missed.
class NullCensus {
 public:
  NullCensus(std::size_t null, std::size_t asym, std::size_t mutual, std::size_t hits,
             std::size_t commissions)
      : null_(null), asym_(asym), mutual_(mutual),
        ties_(2 * mutual + asym), absences_(asym + 2 * null),
        hits_(hits), commissions_(commissions),
        tie_mark_(ties_, 0), absence_mark_(absences_, 0) {
    if (hits > ties_ || commissions > absences_) {
      throw std::range_error("More ties seen than the dyads in scope hold.");
    }
    for (std::size_t i = 0; i < ties_; ++i) tie_order_.push_back(i);
    for (std::size_t i = 0; i < absences_; ++i) absence_order_.push_back(i);
    ties_missed_ = 2 * hits_ > ties_;
    absences_missed_ = 2 * commissions_ > absences_;
  }

  // Draws one census into counts[0], ..., counts[9].
  void simulate(double* counts) {
    const std::size_t t = ties_missed_ ? ties_ - hits_ : hits_;
    const std::size_t u = absences_missed_ ? absences_ - commissions_ : commissions_;
    draw(tie_order_, t, tie_mark_);
    draw(absence_order_, u, absence_mark_);

    // Mutual dyads: marked ties, and dyads with both ties marked.
    std::size_t marked = 0, pairs = 0, asym_marked = 0;
    for (std::size_t i = 0; i < t; ++i) {
      const std::size_t tie = tie_order_[i];
      if (tie < 2 * mutual_) {
        ++marked;
        pairs += tie_mark_[tie ^ 1];
      } else {
        ++asym_marked;
      }
    }
    pairs /= 2;
    const double both = static_cast<double>(pairs);
    const double one = static_cast<double>(marked - 2 * pairs);
    counts[9] = ties_missed_ ? static_cast<double>(mutual_) - both - one : both;
    counts[8] = one;
    counts[7] = ties_missed_ ? both : static_cast<double>(mutual_) - both - one;

    // Null dyads, and the asymmetric dyads marked on both sides.
    std::size_t null_marked = 0, null_pairs = 0, reverse_marked = 0, overlap = 0;
    for (std::size_t i = 0; i < u; ++i) {
      const std::size_t absence = absence_order_[i];
      if (absence < asym_) {
        ++reverse_marked;
        overlap += tie_mark_[2 * mutual_ + absence];
      } else {
        ++null_marked;
        null_pairs += absence_mark_[asym_ + ((absence - asym_) ^ 1)];
      }
    }
    null_pairs /= 2;
    const double null_both = static_cast<double>(null_pairs);
    const double null_one = static_cast<double>(null_marked - 2 * null_pairs);
    const double nulls = static_cast<double>(null_);
    counts[2] = absences_missed_ ? nulls - null_both - null_one : null_both;
    counts[1] = null_one;
    counts[0] = absences_missed_ ? null_both : nulls - null_both - null_one;

    // Asymmetric dyads: X the true direction seen, Y the reverse seen; the
    // marks hold X or its complement, Y or its complement.
    const double a = static_cast<double>(asym_);
    const double x = ties_missed_ ? a - asym_marked : static_cast<double>(asym_marked);
    const double y = absences_missed_ ? a - reverse_marked : static_cast<double>(reverse_marked);
    const double i = static_cast<double>(overlap);
    double xy;
    if (!ties_missed_ && !absences_missed_) {
      xy = i;
    } else if (ties_missed_ && !absences_missed_) {
      xy = y - i;
    } else if (!ties_missed_) {
      xy = x - i;
    } else {
      xy = a - (a - x) - (a - y) + i;
    }
    counts[6] = xy;
    counts[4] = x - xy;
    counts[5] = y - xy;
    counts[3] = a - x - y + xy;

    for (std::size_t i = 0; i < t; ++i) tie_mark_[tie_order_[i]] = 0;
    for (std::size_t i = 0; i < u; ++i) absence_mark_[absence_order_[i]] = 0;
  }

 private:
  std::size_t null_, asym_, mutual_, ties_, absences_, hits_, commissions_;
  bool ties_missed_, absences_missed_;
  std::vector<std::size_t> tie_order_, absence_order_;
  std::vector<unsigned char> tie_mark_, absence_mark_;
};

std::size_t as_count(double value) {
  if (!(value >= 0 && value < 4503599627370496.0)) {  // 2^52
    throw std::range_error("Counts must be non-negative whole numbers.");
  }
  return static_cast<std::size_t>(value);
}

}  // namespace

Rcpp::List dyad_counts(const Rcpp::IntegerVector& source, const Rcpp::IntegerVector& target,
                       int netsize, int perceivers, int scope,
                       const Rcpp::IntegerVector& excluded_perceiver,
                       const Rcpp::IntegerVector& excluded_from,
                       const Rcpp::IntegerVector& excluded_to) {
  tessel::counters::network::check_css_counter_type(static_cast<std::size_t>(scope));
  const Study study = read_study(source, target, netsize, perceivers, excluded_perceiver,
                                 excluded_from, excluded_to);
  Rcpp::IntegerMatrix states(perceivers, 3);
  Rcpp::NumericMatrix counts(perceivers, n_categories);
  Rcpp::NumericVector hits(perceivers), commissions(perceivers);
  for_each_dyad(study, scope, [&](std::size_t k, std::size_t, std::size_t, bool t_ab,
                                  bool t_ba, bool p_ab, bool p_ba) {
    const int r = static_cast<int>(k);
    states(r, t_ab + t_ba) += 1;
    counts(r, dyad_category(t_ab, t_ba, p_ab, p_ba)) += 1;
    hits[r] += (t_ab && p_ab) + (t_ba && p_ba);
    commissions[r] += (!t_ab && p_ab) + (!t_ba && p_ba);
  });
  return Rcpp::List::create(Rcpp::Named("states") = states, Rcpp::Named("counts") = counts,
                            Rcpp::Named("hits") = hits,
                            Rcpp::Named("commissions") = commissions);
}

Rcpp::List dyad_rows(const Rcpp::IntegerVector& source, const Rcpp::IntegerVector& target,
                     int netsize, int perceivers, int scope,
                     const Rcpp::IntegerVector& excluded_perceiver,
                     const Rcpp::IntegerVector& excluded_from,
                     const Rcpp::IntegerVector& excluded_to, bool accurate_null) {
  tessel::counters::network::check_css_counter_type(static_cast<std::size_t>(scope));
  const Study study = read_study(source, target, netsize, perceivers, excluded_perceiver,
                                 excluded_from, excluded_to);
  std::vector<int> perceiver, from, to, t12, t21, p12, p21, category;
  for_each_dyad(study, scope, [&](std::size_t k, std::size_t a, std::size_t b, bool t_ab,
                                  bool t_ba, bool p_ab, bool p_ba) {
    const int c = dyad_category(t_ab, t_ba, p_ab, p_ba);
    if (c == 0 && !accurate_null) return;
    perceiver.push_back(static_cast<int>(k) + 1);
    from.push_back(static_cast<int>(a) + 1);
    to.push_back(static_cast<int>(b) + 1);
    t12.push_back(t_ab);
    t21.push_back(t_ba);
    p12.push_back(p_ab);
    p21.push_back(p_ba);
    category.push_back(c + 1);
  });
  return Rcpp::List::create(
      Rcpp::Named("perceiver") = perceiver, Rcpp::Named("actor1") = from,
      Rcpp::Named("actor2") = to, Rcpp::Named("true_12") = t12, Rcpp::Named("true_21") = t21,
      Rcpp::Named("perceived_12") = p12, Rcpp::Named("perceived_21") = p21,
      Rcpp::Named("category") = category);
}

Rcpp::List simulate_null_census(const Rcpp::IntegerMatrix& states,
                                const Rcpp::NumericVector& hits,
                                const Rcpp::NumericVector& commissions,
                                const Rcpp::NumericMatrix& observed,
                                const Rcpp::NumericMatrix& expected, int nsim) {
  const int k = states.nrow();
  if (states.ncol() != 3 || hits.size() != k || commissions.size() != k ||
      observed.nrow() != k || expected.nrow() != k || observed.ncol() != n_categories ||
      expected.ncol() != n_categories || nsim < 1) {
    throw std::invalid_argument("The study's counts do not fit together.");
  }
  Rcpp::NumericVector statistic(k, NA_REAL), reach_statistic(k, NA_REAL),
      reach_mutual(k, NA_REAL);
  Rcpp::NumericMatrix mean(k, n_categories);
  std::fill(mean.begin(), mean.end(), NA_REAL);
  const std::size_t stride = static_cast<std::size_t>(k);
  double census[n_categories];

  for (int p = 0; p < k; ++p) {
    if (states(p, 0) < 0 || states(p, 1) < 0 || states(p, 2) < 0) {
      throw std::range_error("Counts must be non-negative whole numbers.");
    }
    if (states(p, 0) + states(p, 1) + states(p, 2) == 0) continue;
    NullCensus null(states(p, 0), states(p, 1), states(p, 2), as_count(hits[p]),
                    as_count(commissions[p]));
    const double* e = &expected(p, 0);
    const double observed_statistic = pearson(&observed(p, 0), stride, e, stride);
    const double observed_mutual = observed(p, 2) + observed(p, 6) + observed(p, 9);
    // Two tables with the same statistic may sum it in different orders.
    const double tolerance = 1e-9 * (1 + observed_statistic);
    double statistic_reached = 0, mutual_reached = 0;
    std::vector<double> sum(n_categories, 0.0);
    for (int s = 0; s < nsim; ++s) {
      if (s % 256 == 255) Rcpp::checkUserInterrupt();
      null.simulate(census);
      statistic_reached += pearson(census, 1, e, stride) >= observed_statistic - tolerance;
      mutual_reached += census[2] + census[6] + census[9] >= observed_mutual;
      for (int c = 0; c < n_categories; ++c) sum[c] += census[c];
    }
    statistic[p] = observed_statistic;
    reach_statistic[p] = statistic_reached;
    reach_mutual[p] = mutual_reached;
    for (int c = 0; c < n_categories; ++c) mean(p, c) = sum[c] / nsim;
  }
  return Rcpp::List::create(Rcpp::Named("statistic") = statistic,
                            Rcpp::Named("reach_statistic") = reach_statistic,
                            Rcpp::Named("reach_mutual") = reach_mutual,
                            Rcpp::Named("mean") = mean);
}
