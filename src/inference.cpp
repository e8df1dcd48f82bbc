#include "inference.h"

#include "graph_handle.h"
#include "null_laws.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <stdexcept>
#include <vector>

#include "tessel/engine/workers.hpp"
#include "tessel/engine/dyad_states.hpp"

namespace {

using tessel::counters::network::CensusKinds;
using tessel::counters::network::dyad_states;

constexpr int n_categories = CensusKinds::size;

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

// One perceiver's dyads in scope by true state, and the ties seen in each
// stratum: hits on the ties of mutual and of one-way dyads, commissions on
// the absences of null and of one-way dyads.
struct Strata {
  double null, oneway, mutual;
  double hits_mutual, hits_oneway, commissions_null, commissions_oneway;

  double dyads() const { return null + oneway + mutual; }
};

// The pair laws of the perceivers under the pooled null, shared by those
// whose strata hold as many pairs: the mutual dyads, whose pairs of ties
// the hits fill, and the null dyads, whose pairs of absences the
// commissions fill. Strata held by one perceiver are not shared.
class SharedPairs {
 public:
  explicit SharedPairs(const std::vector<Strata>& all) {
    double slots = 0;
    plan(all, slots, mutual_, [](const Strata& s) {
      return Need{s.mutual, s.hits_mutual + s.hits_oneway, 2 * s.mutual, s.oneway};
    });
    plan(all, slots, null_, [](const Strata& s) {
      return Need{s.null, s.commissions_null + s.commissions_oneway, 2 * s.null, s.oneway};
    });
  }

  const null_laws::PairsLaws* mutual(const Strata& s) const { return find(mutual_, s.mutual); }
  const null_laws::PairsLaws* null(const Strata& s) const { return find(null_, s.null); }

 private:
  // A stratum of `pairs` pairs, whose 2 pairs cells share `seen` seen cells
  // with `others` cells of the one-way dyads.
  struct Need {
    double pairs, seen, cells, others;
  };
  using Laws = std::map<double, std::unique_ptr<null_laws::PairsLaws>>;

  template <typename Needs>
  static void plan(const std::vector<Strata>& all, double& slots, Laws& laws, const Needs& needs) {
    // For each number of pairs, the draws its perceivers can ask for and
    // those they mostly ask for.
    struct Group {
      double perceivers = 0, lo = 0, hi = 0, likely_lo = 0, likely_hi = 0;
    };
    std::map<double, Group> groups;
    for (const Strata& s : all) {
      if (s.dyads() == 0) continue;
      const Need need = needs(s);
      // The law of the cells of the stratum seen: its support, and its mean
      // give or take four and a half standard deviations.
      const double lo = std::max(0.0, need.seen - need.others), hi = std::min(need.seen, need.cells);
      const null_laws::Hypergeometric split(need.cells, need.others, need.seen);
      const double total = need.cells + need.others;
      const double mean = total > 0 ? need.seen * need.cells / total : 0;
      const double reach = 4.5 * split.spread() + 1;
      const double likely_lo = std::max(lo, std::floor(mean - reach));
      const double likely_hi = std::min(hi, std::ceil(mean + reach));
      Group& group = groups[need.pairs];
      if (group.perceivers == 0) group = {0, lo, hi, likely_lo, likely_hi};
      group.perceivers += 1;
      group.lo = std::min(group.lo, lo);
      group.hi = std::max(group.hi, hi);
      group.likely_lo = std::min(group.likely_lo, likely_lo);
      group.likely_hi = std::max(group.likely_hi, likely_hi);
    }
    for (const auto& entry : groups) {
      const Group& group = entry.second;
      if (group.perceivers < 2 || slots + group.hi - group.lo + 1 > most_slots) continue;
      slots += group.hi - group.lo + 1;
      // The laws the draws mostly fall on are set up at once, unless they
      // are too many.
      const bool ready = group.likely_hi - group.likely_lo < most_ready;
      laws[entry.first] = std::make_unique<null_laws::PairsLaws>(
          entry.first, group.lo, group.hi, ready ? group.likely_lo : 1, ready ? group.likely_hi : 0);
    }
  }

  static const null_laws::PairsLaws* find(const Laws& laws, double pairs) {
    const auto found = laws.find(pairs);
    return found == laws.end() ? nullptr : found->second.get();
  }

  // The shared laws' slots, a pointer for each draw their perceivers could
  // ask for, are kept below this in all.
  static constexpr double most_slots = 1 << 21;
  // At most so many laws of a stratum are set up at once.
  static constexpr double most_ready = 4096;

  Laws mutual_, null_;
};

// The categories of the dyad states the null places ties in, one each.
struct PlacedStates {
  static constexpr int size = 10;
  static constexpr int states[size] = {null_unseen,    null_one,        null_both,
                                       oneway_unseen,  oneway_reversed, oneway_kept,
                                       oneway_both,    mutual_unseen,   mutual_one,
                                       mutual_both};
  int category[size];

  PlacedStates() {
    for (int i = 0; i < size; ++i) category[i] = static_cast<int>(dyad_states()[states[i]].category);
  }
};

// A perceiver's censuses under the null. With `pooled`, the hits are
// first spread over all true ties and the commissions over all absences
// (the hypergeometric split of each between the strata); then, within each
// stratum, the ties seen are placed uniformly at random. The laws that the
// strata fix are tabled once; those that depend on the split are set up
// for each draw, the pair laws once for each split they are asked for,
// shared with other perceivers where `shared` has them.
class NullCensus {
 public:
  NullCensus(const Strata& s, bool pooled, const SharedPairs* shared) : s_(s), pooled_(pooled) {
    if (pooled) {
      const double commissions = s.commissions_null + s.commissions_oneway;
      hits_split_ = split(2 * s.mutual, s.oneway, s.hits_mutual + s.hits_oneway);
      commissions_split_ = split(s.oneway, 2 * s.null, commissions);
      // The shared pair laws where there are any, else laws of its own for
      // the draws its split can give.
      const auto pairs_laws = [](const null_laws::PairsLaws* shared_laws,
                                 std::unique_ptr<null_laws::PairsLaws>& own, double m,
                                 double lo, double hi) {
        if (shared_laws != nullptr) return shared_laws;
        own = std::make_unique<null_laws::PairsLaws>(m, lo, hi);
        return static_cast<const null_laws::PairsLaws*>(own.get());
      };
      mutual_pairs_ = pairs_laws(shared != nullptr ? shared->mutual(s) : nullptr,
                                 own_mutual_pairs_, s.mutual, hits_split_.first(),
                                 hits_split_.last());
      null_pairs_ = pairs_laws(shared != nullptr ? shared->null(s) : nullptr, own_null_pairs_,
                               s.null, commissions - commissions_split_.last(),
                               commissions - commissions_split_.first());
      // The overlap laws of a small group are kept for the draws that come
      // back to them.
      const double hits = s.hits_mutual + s.hits_oneway;
      const double goods = hits_split_.last() - hits_split_.first() + 1;
      const double drawn = commissions_split_.last() - commissions_split_.first() + 1;
      if (s.oneway > 0 && goods * drawn <= most_kept) {
        overlaps_ = std::make_unique<null_laws::HypergeometricLaws>(
            s.oneway, hits - hits_split_.last(), hits - hits_split_.first(),
            commissions_split_.first(), commissions_split_.last());
      }
    } else {
      overlap_ = split(s.hits_oneway, s.oneway - s.hits_oneway, s.commissions_oneway);
      mutual_fixed_ = null_laws::Pairs(s.mutual, s.hits_mutual).table();
      null_fixed_ = null_laws::Pairs(s.null, s.commissions_null).table();
    }
  }

  // A census into census[0..9].
  void draw(null_laws::Stream& stream, double* census) {
    double hits_mutual = s_.hits_mutual, hits_oneway = s_.hits_oneway;
    double commissions_null = s_.commissions_null, commissions_oneway = s_.commissions_oneway;
    double mutual_both, null_both, both = 0;
    if (pooled_) {
      const double hits = hits_mutual + hits_oneway;
      const double commissions = commissions_null + commissions_oneway;
      hits_mutual = hits_split_.draw(stream);
      hits_oneway = hits - hits_mutual;
      commissions_oneway = commissions_split_.draw(stream);
      commissions_null = commissions - commissions_oneway;
      mutual_both = mutual_pairs_->draw(hits_mutual, stream);
      null_both = null_pairs_->draw(commissions_null, stream);
      if (s_.oneway > 0) {
        both = null_laws::hypergeometric_draw(hits_oneway, s_.oneway - hits_oneway,
                                              commissions_oneway, stream, overlaps_.get());
      }
    } else {
      mutual_both = mutual_fixed_.draw(stream);
      null_both = null_fixed_.draw(stream);
      if (s_.oneway > 0) both = overlap_.draw(stream);
    }
    // In the order of PlacedStates::states. The one-way dyads whose reverse
    // is seen (`both`) are among those whose tie is.
    const double counts[PlacedStates::size] = {
        s_.null - commissions_null + null_both, commissions_null - 2 * null_both, null_both,
        s_.oneway - hits_oneway - commissions_oneway + both, commissions_oneway - both,
        hits_oneway - both, both,
        s_.mutual - hits_mutual + mutual_both, hits_mutual - 2 * mutual_both, mutual_both};
    std::fill(census, census + n_categories, 0.0);
    for (int i = 0; i < PlacedStates::size; ++i) census[placed_.category[i]] += counts[i];
  }

 private:
  static null_laws::TableLaw split(double good, double bad, double drawn) {
    return null_laws::Hypergeometric(good, bad, drawn).table();
  }

  Strata s_;
  bool pooled_;
  PlacedStates placed_;
  // Under the pooled null the splits and the pair laws; otherwise the laws
  // within the strata.
  null_laws::TableLaw hits_split_, commissions_split_, overlap_, mutual_fixed_, null_fixed_;
  const null_laws::PairsLaws* mutual_pairs_ = nullptr;
  const null_laws::PairsLaws* null_pairs_ = nullptr;
  std::unique_ptr<null_laws::PairsLaws> own_mutual_pairs_, own_null_pairs_;
  std::unique_ptr<null_laws::HypergeometricLaws> overlaps_;
  // At most so many overlap laws are kept, a pointer each.
  static constexpr double most_kept = 1 << 14;
};

// Pearson's statistic over the categories with a positive expectation.
// The counts are read observed[c * stride]; `inverse` holds 1 / expected
// (0 where the expectation is not positive), so that a simulation
// multiplies where it would divide.
double pearson(const double* observed, std::size_t stride, const double* expected,
               const double* inverse) {
  double statistic = 0;
  for (int c = 0; c < n_categories; ++c) {
    const double d = observed[c * stride] - expected[c];
    statistic += d * d * inverse[c];
  }
  return statistic;
}

// The p-quantile of `values` as R's quantile(type = 7) gives it. Reorders
// `values`. `placed` says how many of the smallest values are already at
// the front, the last of them in its sorted place (0 for none), and is
// updated, so that quantiles asked for in increasing order share the work.
double quantile7(std::vector<double>& values, double p, std::size_t& placed) {
  const double h = (static_cast<double>(values.size()) - 1) * p;
  const std::size_t lo = static_cast<std::size_t>(std::floor(h));
  if (lo >= placed) {
    std::nth_element(values.begin() + placed, values.begin() + lo, values.end());
    placed = lo + 1;
  }
  const double below = values[lo];
  if (lo + 1 >= values.size()) return below;
  const double above = *std::min_element(values.begin() + lo + 1, values.end());
  return below + (h - static_cast<double>(lo)) * (above - below);
}

// The p- and q-quantiles (p <= q), as quantile7() gives them, of values
// that are whole numbers less than 2^16 apart, as a census's statistics
// are: from a count of each value, without reordering. False, and nothing
// set, for other values.
bool counted_quantiles(const double* values, std::size_t n, double p, double q,
                       std::vector<std::uint32_t>& counts, double& low, double& high) {
  if (n == 0) return false;
  const auto range = std::minmax_element(values, values + n);
  const double least = *range.first, most = *range.second;
  if (!(most - least < 65536) || least != std::floor(least)) return false;
  counts.assign(static_cast<std::size_t>(most - least) + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const double offset = values[i] - least;  // exact for whole values this close
    if (!(offset >= 0 && offset <= most - least)) return false;
    const std::size_t v = static_cast<std::size_t>(offset);
    if (static_cast<double>(v) != offset) return false;
    ++counts[v];
  }
  // The order statistics lo and lo + 1 (0-based) of each quantile, found
  // in one walk over the counts in increasing order of rank.
  const double hp = (static_cast<double>(n) - 1) * p, hq = (static_cast<double>(n) - 1) * q;
  const std::size_t lp = static_cast<std::size_t>(std::floor(hp));
  const std::size_t lq = static_cast<std::size_t>(std::floor(hq));
  std::pair<std::size_t, int> ranks[4] = {
      {lp, 0}, {std::min(lp + 1, n - 1), 1}, {lq, 2}, {std::min(lq + 1, n - 1), 3}};
  std::sort(ranks, ranks + 4);
  double at[4];
  std::size_t r = 0, seen = 0;
  for (std::size_t v = 0; v < counts.size() && r < 4; ++v) {
    seen += counts[v];
    while (r < 4 && ranks[r].first < seen) at[ranks[r++].second] = least + static_cast<double>(v);
  }
  low = at[0] + (hp - static_cast<double>(lp)) * (at[1] - at[0]);
  high = at[2] + (hq - static_cast<double>(lq)) * (at[3] - at[2]);
  return true;
}

bool whole(double value) {
  return value >= 0 && value < 4503599627370496.0 && value == std::floor(value);  // 2^52
}

// The columns of a strata matrix (see null_strata() in R), found by name in
// the order of Strata's fields.
using StrataColumns = std::array<int, 7>;

StrataColumns strata_columns(const Rcpp::NumericMatrix& strata) {
  static const char* const names[7] = {"null",        "oneway",           "mutual",
                                       "hits_mutual", "hits_oneway",      "commissions_null",
                                       "commissions_oneway"};
  SEXP dimnames = Rf_getAttrib(strata, R_DimNamesSymbol);
  SEXP columns = Rf_isNull(dimnames) ? R_NilValue : VECTOR_ELT(dimnames, 1);
  if (TYPEOF(columns) != STRSXP) {
    throw std::invalid_argument("The study's counts do not fit together.");
  }
  StrataColumns at{};
  for (int f = 0; f < 7; ++f) {
    at[f] = -1;
    for (R_xlen_t j = 0; j < Rf_xlength(columns); ++j) {
      if (std::strcmp(CHAR(STRING_ELT(columns, j)), names[f]) == 0) at[f] = static_cast<int>(j);
    }
    if (at[f] < 0) {
      throw std::invalid_argument("The study's counts do not fit together.");
    }
  }
  return at;
}

Strata read_strata(const Rcpp::NumericMatrix& strata, const StrataColumns& at, int p) {
  for (int f = 0; f < 7; ++f) {
    if (!whole(strata(p, at[f]))) {
      throw std::range_error("Counts must be non-negative whole numbers.");
    }
  }
  Strata s{strata(p, at[0]), strata(p, at[1]), strata(p, at[2]), strata(p, at[3]),
           strata(p, at[4]), strata(p, at[5]), strata(p, at[6])};
  if (s.hits_mutual > 2 * s.mutual || s.hits_oneway > s.oneway ||
      s.commissions_null > 2 * s.null || s.commissions_oneway > s.oneway) {
    throw std::range_error("More ties seen than the dyads in scope hold.");
  }
  return s;
}

}  // namespace

namespace {

// x (x - 1) ... (x - m + 1) for m <= 2.
double falling(double x, int m) { return m == 0 ? 1 : m == 1 ? x : x * (x - 1); }

// The chance that k of the m cells of a dyad are among `drawn` cells drawn
// without replacement from a pool of `size`; 0 from an empty pool.
double seen_cells(int m, int k, double size, double drawn) {
  if (m == 0) return 1;
  const double whole = falling(size, m);
  if (!(whole > 0)) return 0;
  const double ways = m == 2 && k == 1 ? 2 : 1;
  return ways * falling(drawn, k) * falling(size - drawn, m - k) / whole;
}

}  // namespace

// The expected census of every perceiver, category major (see
// expected_null_census()).
std::vector<double> null_census_values(const Rcpp::NumericMatrix& strata,
                                       const StrataColumns& columns, bool pooled) {
  const int k = strata.nrow();
  // Each category's dyads: their true ties, hits and commissions.
  struct Kind {
    int ties = 0, hits = 0, commissions = 0;
  };
  Kind kinds[n_categories];
  for (const auto& state : dyad_states()) {
    if (state.category < static_cast<std::size_t>(n_categories)) {
      kinds[state.category] = {state.hits + state.omissions, state.hits, state.commissions};
    }
  }
  std::vector<double> out(static_cast<std::size_t>(k) * n_categories);
  for (int p = 0; p < k; ++p) {
    const Strata s = read_strata(strata, columns, p);
    const double dyads[3] = {s.null, s.oneway, s.mutual};
    for (int c = 0; c < n_categories; ++c) {
      const Kind& kind = kinds[c];
      const int t = kind.ties;
      // Each side a draw without replacement from its pool: the true ties
      // and the absences, pooled over the strata or each stratum's own.
      const double hits =
          pooled ? seen_cells(t, kind.hits, s.oneway + 2 * s.mutual, s.hits_mutual + s.hits_oneway)
          : t == 2 ? seen_cells(2, kind.hits, 2 * s.mutual, s.hits_mutual)
                   : seen_cells(t, kind.hits, s.oneway, s.hits_oneway);
      const double commissions =
          pooled ? seen_cells(2 - t, kind.commissions, s.oneway + 2 * s.null,
                              s.commissions_null + s.commissions_oneway)
          : t == 0 ? seen_cells(2, kind.commissions, 2 * s.null, s.commissions_null)
                   : seen_cells(2 - t, kind.commissions, s.oneway, s.commissions_oneway);
      out[static_cast<std::size_t>(c) * k + p] = dyads[t] * hits * commissions;
    }
  }
  return out;
}

SEXP expected_null_census(const Rcpp::NumericMatrix& strata, bool pooled) {
  const StrataColumns columns = strata_columns(strata);
  const std::vector<double> out = null_census_values(strata, columns, pooled);
  return Rcpp::unwindProtect([&] { return double_matrix(out, strata.nrow(), n_categories); });
}

SEXP simulate_null_census(const Rcpp::NumericMatrix& strata, bool pooled,
                          const Rcpp::NumericMatrix& weights,
                          const Rcpp::NumericMatrix& observed, SEXP expected_census_in,
                          int nsim, int floor, int enough, int needed) {
  const int k = strata.nrow();
  const StrataColumns columns = strata_columns(strata);
  // The expected census given, or that of the strata, category major.
  std::vector<double> expected_given;
  if (Rf_isNull(expected_census_in)) {
    expected_given = null_census_values(strata, columns, pooled);
  } else {
    const auto expected = convert_from_r<Rcpp::NumericMatrix>(expected_census_in);
    if (expected.nrow() != k || expected.ncol() != n_categories) {
      throw std::invalid_argument("The study's counts do not fit together.");
    }
    expected_given.assign(expected.begin(), expected.end());
  }
  if (weights.nrow() != n_categories || observed.nrow() != k ||
      observed.ncol() != n_categories || nsim < 1 || floor < 1 || floor > nsim ||
      enough < 0 || needed < 1 || needed > 3) {
    throw std::invalid_argument("The study's counts do not fit together.");
  }
  const std::size_t perceivers = static_cast<std::size_t>(k);
  const std::size_t n_stats = static_cast<std::size_t>(weights.ncol());
  const std::size_t tests = n_stats + 1;  // the statistics, then Pearson's
  // The first `sims` simulations of every perceiver are kept; the tails go
  // on to `most` where the sequential rule asks for more.
  const std::size_t sims = static_cast<std::size_t>(floor);
  const std::size_t most = static_cast<std::size_t>(nsim);

  // What the threads read, taken from R here: the strata, each perceiver's
  // observed statistics, expected census and seed, the weights.
  std::vector<Strata> all_strata;
  std::vector<double> observed_values(perceivers * tests), expected_census(perceivers * n_categories),
      inverse_census(perceivers * n_categories), weight(weights.begin(), weights.end());
  std::vector<std::uint32_t> seeds(2 * perceivers);
  for (std::size_t p = 0; p < perceivers; ++p) {
    all_strata.push_back(read_strata(strata, columns, static_cast<int>(p)));
    double* value = &observed_values[p * tests];
    for (std::size_t j = 0; j < n_stats; ++j) {
      for (int c = 0; c < n_categories; ++c) value[j] += weight[j * n_categories + c] * observed(p, c);
    }
    for (int c = 0; c < n_categories; ++c) {
      const double e = expected_given[static_cast<std::size_t>(c) * perceivers + p];
      expected_census[p * n_categories + c] = e;
      inverse_census[p * n_categories + c] = e > 0 ? 1 / e : 0;
    }
    value[n_stats] = pearson(&observed(p, 0), perceivers, &expected_census[p * n_categories],
                             &inverse_census[p * n_categories]);
  }
  for (std::uint32_t& seed : seeds) seed = static_cast<std::uint32_t>(unif_rand() * 4294967296.0);
  std::unique_ptr<SharedPairs> shared;
  if (pooled) shared = std::make_unique<SharedPairs>(all_strata);

  // Each perceiver simulates into a slot of its own; the slots are summed
  // into the study's simulations in the perceivers' order, so that the sums
  // do not depend on the threads. Where the slots of all perceivers fit in
  // the memory set aside for them, the threads take perceivers as they
  // finish the last; otherwise they go in rounds, a slot for each
  // perceiver of the round, summed before the next.
  const std::size_t slot_size = sims * tests;
  const std::size_t most_slots =
      std::max<std::size_t>(1, (std::size_t(1) << 24) / std::max<std::size_t>(slot_size, 1));
  // Threads pay once a study draws some hundred thousand censuses; below
  // that, a study set's groups are better run side by side (css_studies()).
  const std::size_t option = build_threads();  // checked on small studies too
  std::size_t threads = perceivers * sims < (std::size_t(1) << 18) ? 1 : option;
  threads = std::min({threads, most_slots, std::max<std::size_t>(perceivers, 1)});
  const bool at_once = perceivers * slot_size <= (std::size_t(1) << 22);
  const std::size_t per_share = std::max<std::size_t>(1, std::min<std::size_t>(4, most_slots / threads));
  const std::size_t n_slots = at_once ? perceivers : threads * per_share;
  const double na = NA_REAL;
  // Per perceiver and test, each tail: the simulations it read, those
  // beyond and at the observed value among them, and whether it stopped
  // after the floor.
  struct TailColumns {
    std::vector<double> sims, beyond, equal, late;
    explicit TailColumns(std::size_t size, double na)
        : sims(size, na), beyond(size, na), equal(size, na), late(size, na) {}
  };
  TailColumns upper(perceivers * tests, na), lower(perceivers * tests, na);
  std::vector<double> departure(perceivers, na), low(perceivers * n_stats, na),
      high(perceivers * n_stats, na), mean(perceivers * n_categories, na);
  std::vector<double> study;
  // A slot is written in full by its perceiver before it is read, so it is
  // left uninitialised: its pages are first touched on the threads.
  std::vector<std::unique_ptr<double[]>> slots(n_slots);
  // Asked for before it is taken: the slots are first touched on the
  // threads, where an allocation the system overcommitted cannot fail.
  check_memory(static_cast<double>(slot_size) * (n_slots + 1) * sizeof(double));
  try {
    study.assign(slot_size, 0.0);
    for (std::unique_ptr<double[]>& slot : slots) slot.reset(new double[slot_size]);
  } catch (const std::bad_alloc&) {
    const double gb = static_cast<double>(slot_size) * (n_slots + 1) * sizeof(double) / 1e9;
    throw std::range_error("The simulations do not fit in memory: " +
                           std::to_string(static_cast<long long>(std::ceil(gb))) +
                           " GB asked for. Use a smaller `nsim`.");
  }

  // The calling thread checks for interrupts as it simulates; the others
  // stop when it has been interrupted.
  std::atomic<bool> stopping{false};
  struct Scratch {
    std::vector<double> values;
    std::vector<std::uint32_t> counts;
  };
  const auto simulate = [&](std::size_t p, Scratch& scratch, std::size_t share) {
    const Strata& s = all_strata[p];
    if (s.dyads() == 0) return;
    const double* observed_value = &observed_values[p * tests];
    const double* e = &expected_census[p * n_categories];
    const double* inverse = &inverse_census[p * n_categories];
    double* value = slots[p % n_slots].get();
    // Two tables with the same Pearson statistic may sum it in different
    // orders.
    const double tolerance = 1e-9 * (1 + observed_value[n_stats]);
    null_laws::Stream stream(seeds[2 * p], seeds[2 * p + 1]);
    NullCensus null_census(s, pooled, shared.get());
    double sum[n_categories] = {}, census[n_categories];
    for (std::size_t sim = 0; sim < sims; ++sim) {
      if (sim % 1024 == 1023) {
        if (share == 0) {
          try {
            check_interrupt();
          } catch (...) {
            stopping = true;
            throw;
          }
        } else if (stopping) {
          return;
        }
      }
      null_census.draw(stream, census);
      for (std::size_t j = 0; j < n_stats; ++j) {
        const double* w = &weight[j * n_categories];
        double v = 0;
        for (int c = 0; c < n_categories; ++c) v += w[c] * census[c];
        value[j * sims + sim] = v;
      }
      value[n_stats * sims + sim] = pearson(census, 1, e, inverse);
      for (int c = 0; c < n_categories; ++c) sum[c] += census[c];
    }
    departure[p] = observed_value[n_stats];
    // Each test's tails over the floor, then, for those the rule has not
    // stopped, along further simulations until it does or `most`.
    struct Tail {
      double sims, beyond = 0, equal = 0;
      bool late = false, done = false;
    };
    Tail tail[2 * (n_categories + 1)];
    const auto add = [&](Tail& t, std::size_t j, bool up, double v) {
      const double margin = j == n_stats ? tolerance : 0;
      const double d = v - observed_value[j];
      t.beyond += up ? d > margin : d < -margin;
      t.equal += std::fabs(d) <= margin;
    };
    const auto reached = [&](const Tail& t) { return enough > 0 && t.beyond + t.equal >= enough; };
    // Pearson's statistic has its upper tail only.
    const auto wanted = [&](std::size_t j, int side) {
      return j == n_stats ? side == 0 : ((needed >> side) & 1) != 0;
    };
    for (std::size_t j = 0; j < tests; ++j) {
      const double* v = value + j * sims;
      for (int side = 0; side < 2; ++side) {
        Tail& t = tail[2 * j + side];
        for (std::size_t sim = 0; sim < sims; ++sim) add(t, j, side == 0, v[sim]);
        t.sims = static_cast<double>(sims);
        t.done = sims == most || reached(t);
      }
    }
    const auto open = [&] {
      for (std::size_t j = 0; j < tests; ++j) {
        for (int side = 0; side < 2; ++side) {
          if (wanted(j, side) && !tail[2 * j + side].done) return true;
        }
      }
      return false;
    };
    double more[n_categories + 1];
    for (std::size_t sim = sims; sim < most && open(); ++sim) {
      if (sim % 1024 == 1023) {
        if (share == 0) {
          try {
            check_interrupt();
          } catch (...) {
            stopping = true;
            throw;
          }
        } else if (stopping) {
          return;
        }
      }
      null_census.draw(stream, census);
      for (std::size_t j = 0; j < n_stats; ++j) {
        const double* w = &weight[j * n_categories];
        double v = 0;
        for (int c = 0; c < n_categories; ++c) v += w[c] * census[c];
        more[j] = v;
      }
      more[n_stats] = pearson(census, 1, e, inverse);
      for (std::size_t j = 0; j < tests; ++j) {
        for (int side = 0; side < 2; ++side) {
          Tail& t = tail[2 * j + side];
          if (t.done) continue;
          add(t, j, side == 0, more[j]);
          t.sims = static_cast<double>(sim + 1);
          if (reached(t)) {
            t.late = t.done = true;
          } else {
            t.done = sim + 1 == most;
          }
        }
      }
    }
    for (std::size_t j = 0; j < tests; ++j) {
      for (int side = 0; side < 2; ++side) {
        const Tail& t = tail[2 * j + side];
        TailColumns& out = side == 0 ? upper : lower;
        const std::size_t at = j * perceivers + p;
        out.sims[at] = t.sims;
        out.beyond[at] = t.beyond;
        out.equal[at] = t.equal;
        out.late[at] = t.late;
      }
    }
    for (std::size_t j = 0; j < n_stats; ++j) {
      double& l = low[j * perceivers + p];
      double& h = high[j * perceivers + p];
      if (counted_quantiles(value + j * sims, sims, 0.025, 0.975, scratch.counts, l, h)) continue;
      scratch.values.assign(value + j * sims, value + (j + 1) * sims);
      std::size_t placed = 0;
      l = quantile7(scratch.values, 0.025, placed);
      h = quantile7(scratch.values, 0.975, placed);
    }
    for (int c = 0; c < n_categories; ++c) mean[c * perceivers + p] = sum[c] / static_cast<double>(sims);
  };
  // Adds the slots of perceivers first..end - 1 to study[from..to).
  const auto add = [&](std::size_t first, std::size_t end, std::size_t from, std::size_t to) {
    for (std::size_t p = first; p < end; ++p) {
      if (all_strata[p].dyads() == 0) continue;
      const double* value = slots[p % n_slots].get();
      for (std::size_t i = from; i < to; ++i) study[i] += value[i];
    }
  };
  const auto add_round = [&](std::size_t first, std::size_t end) {
    add(first, end, 0, slot_size);
    check_interrupt();
  };
  if (at_once) {
    tessel::detail::for_each_in_chunks<Scratch>(perceivers, threads, 1, simulate, check_interrupt);
    // The study's simulations in parts of their own, a few for each thread,
    // each summed over the perceivers in order.
    const std::size_t part =
        std::max<std::size_t>(256, (slot_size + 4 * threads - 1) / (4 * threads));
    tessel::detail::for_each_in_chunks<Scratch>(
        (slot_size + part - 1) / part, threads, 1,
        [&](std::size_t b, Scratch&, std::size_t) {
          add(0, perceivers, b * part, std::min(slot_size, (b + 1) * part));
        },
        [] {});
    check_interrupt();
  } else {
    tessel::detail::for_each_in_rounds<Scratch>(perceivers, threads, per_share, simulate,
                                                add_round);
  }

  // The observed statistics, perceiver by statistic, as R reads them.
  std::vector<double> observed_stats(perceivers * n_stats);
  for (std::size_t p = 0; p < perceivers; ++p) {
    for (std::size_t j = 0; j < n_stats; ++j) {
      observed_stats[j * perceivers + p] = observed_values[p * tests + j];
    }
  }
  const auto tail_list = [&](const TailColumns& t) {
    return named_list({{"sims", [&] { return double_matrix(t.sims, perceivers, tests); }},
                       {"beyond", [&] { return double_matrix(t.beyond, perceivers, tests); }},
                       {"equal", [&] { return double_matrix(t.equal, perceivers, tests); }},
                       {"late", [&] { return double_matrix(t.late, perceivers, tests); }}});
  };
  return named_list({{"departure", [&] { return double_matrix(departure, perceivers, 1); }},
                     {"observed",
                      [&] { return double_matrix(observed_stats, perceivers, n_stats); }},
                     {"upper", [&] { return tail_list(upper); }},
                     {"lower", [&] { return tail_list(lower); }},
                     {"low", [&] { return double_matrix(low, perceivers, n_stats); }},
                     {"high", [&] { return double_matrix(high, perceivers, n_stats); }},
                     {"mean", [&] { return double_matrix(mean, perceivers, n_categories); }},
                     {"expected",
                      [&] { return double_matrix(expected_given, perceivers, n_categories); }},
                     {"study", [&] { return double_matrix(study, sims, tests); }}});
}
