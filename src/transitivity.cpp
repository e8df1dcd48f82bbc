// The transitivity test: for every perceiver, the transitive triples seen
// among the triads in scope, against the same count in pictures drawn at
// random with the perceiver's tie-level accuracy.

#include <Rcpp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tessel/css_scope.hpp"
#include "triad_study.h"
#include "errors.h"

namespace {

using triads::Levels;
using triads::Study;
using triads::Tie;

// A directed graph on n actors as rows of bits, out-neighbours and
// in-neighbours, for counting transitive triples by word.
class BitGraph {
 public:
  explicit BitGraph(int n)
      : n_(n), words_((static_cast<std::size_t>(n) + 63) / 64),
        out_(static_cast<std::size_t>(n) * words_, 0), in_(out_) {}

  void add(int from, int to) {
    out_[static_cast<std::size_t>(from) * words_ + to / 64] |= std::uint64_t(1) << (to % 64);
    in_[static_cast<std::size_t>(to) * words_ + from / 64] |= std::uint64_t(1) << (from % 64);
    ties_.emplace_back(from, to);
  }

  void clear() {
    std::fill(out_.begin(), out_.end(), 0);
    std::fill(in_.begin(), in_.end(), 0);
    ties_.clear();
  }

  // Adds to count[b] the ordered triples (i, j, k) with i -> j, j -> k and
  // i -> k whose lowest level is b, for the buckets b marked in `levels`.
  // `at` holds the actors at each level, `from_level` those at that level or
  // above, as bit rows.
  void transitive(const Levels& levels, const std::vector<std::uint64_t>& at,
                  const std::vector<std::uint64_t>& from_level, double* count) const {
    const int buckets = levels.buckets();
    for (const Tie& tie : ties_) {
      const std::uint64_t* out = &out_[static_cast<std::size_t>(tie.first) * words_];
      const std::uint64_t* in = &in_[static_cast<std::size_t>(tie.second) * words_];
      const int low = std::min(levels.level[tie.first], levels.level[tie.second]);
      if (buckets == 1) {
        count[0] += common(out, in, nullptr);
        continue;
      }
      for (int b = 0; b < low; ++b) {
        if (levels.keep[b]) count[b] += common(out, in, &at[b * words_]);
      }
      if (levels.keep[low]) count[low] += common(out, in, &from_level[low * words_]);
    }
  }

  std::size_t words() const { return words_; }

 private:
  double common(const std::uint64_t* x, const std::uint64_t* y, const std::uint64_t* mask) const {
    std::uint64_t total = 0;
    for (std::size_t w = 0; w < words_; ++w) {
      const std::uint64_t both = x[w] & y[w] & (mask ? mask[w] : ~std::uint64_t(0));
      total += static_cast<std::uint64_t>(__builtin_popcountll(both));
    }
    return static_cast<double>(total);
  }

  int n_;
  std::size_t words_;
  std::vector<std::uint64_t> out_, in_;
  std::vector<Tie> ties_;
};

// A set of cells of which a fixed number are seen in every drawn picture,
// uniformly at random. The smaller side is drawn: the cells seen, or those
// left out when they are fewer.
struct Stratum {
  std::vector<Tie> cells;
  std::size_t seen = 0;

  void draw(BitGraph& graph) {
    const std::size_t size = cells.size();
    const std::size_t drawn = 2 * seen > size ? size - seen : seen;
    for (std::size_t i = 0; i < drawn; ++i) {
      const std::size_t j =
          i + static_cast<std::size_t>(unif_rand() * static_cast<double>(size - i));
      std::swap(cells[i], cells[std::min(j, size - 1)]);
    }
    const std::size_t from = drawn == seen ? 0 : drawn;
    for (std::size_t i = from; i < from + seen; ++i) graph.add(cells[i].first, cells[i].second);
  }
};

// The strata of perceiver k's null, and its picture within them. The
// cells are those of the dyads that the triads in scope are made of,
// without the excluded ones. Under the "ties" null the true ties are one
// stratum and the true absences another; under the "dyads" null the ties
// of mutual and of one-way dyads, and the absences of null and of one-way
// dyads, are four.
std::vector<Stratum> strata_of(const Study& study, int k, int scope, bool by_dyads,
                               BitGraph& observed) {
  namespace net = tessel::counters::network;
  const int n = study.n;
  const auto at = [n](int a, int b) {
    return static_cast<std::size_t>(a) * static_cast<std::size_t>(n) + static_cast<std::size_t>(b);
  };
  std::vector<unsigned char> cells(at(n, 0), 0);
  for (const Tie& tie : study.truth) cells[at(tie.first, tie.second)] |= 1;
  for (const Tie& tie : study.seen[k]) cells[at(tie.first, tie.second)] |= 2;
  for (const Tie& dyad : study.excluded[k]) {
    cells[at(dyad.first, dyad.second)] |= 4;
    cells[at(dyad.second, dyad.first)] |= 4;
  }
  std::vector<Stratum> strata(by_dyads ? 4 : 2);
  // The triads among the alters are made of the alters' dyads; the others
  // of dyads of every kind.
  const std::size_t dyads =
      net::css_scope(static_cast<std::size_t>(scope)).with_perceiver ? net::css_all
                                                                     : net::css_only_alters;
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      if (a == b || !net::css_accepts(dyads, std::size_t(k), std::size_t(a), std::size_t(b))) {
        continue;
      }
      const unsigned char cell = cells[at(a, b)], back = cells[at(b, a)];
      if (cell & 4) continue;
      const bool tie = cell & 1, reverse = back & 1;
      // Ties: 0 (mutual) or 1 (one-way); absences: 2 (null) or 3 (one-way).
      int s = tie ? (reverse ? 0 : 1) : (reverse ? 3 : 2);
      if (!by_dyads) s = tie ? 0 : 1;
      strata[s].cells.emplace_back(a, b);
      if (cell & 2) {
        ++strata[s].seen;
        observed.add(a, b);
      }
    }
  }
  return strata;
}

// The actors at each level, and at each level or above, as bit rows.
void level_masks(const Levels& levels, std::size_t words, std::vector<std::uint64_t>& at,
                 std::vector<std::uint64_t>& from_level) {
  const int buckets = levels.buckets();
  at.assign(static_cast<std::size_t>(buckets) * words, 0);
  from_level.assign(static_cast<std::size_t>(buckets) * words, 0);
  for (std::size_t a = 0; a < levels.level.size(); ++a) {
    const std::uint64_t bit = std::uint64_t(1) << (a % 64);
    at[levels.level[a] * words + a / 64] |= bit;
    for (int b = 0; b <= levels.level[a]; ++b) from_level[b * words + a / 64] |= bit;
  }
}

}  // namespace

// Transitive triples of every perceiver's picture among the triads in
// scope (per distance with `by_distance`), observed and in `nsim` pictures
// drawn under the null ("ties" 0, "dyads" 1), from the cells of handle `x`
// and the excluded dyads. One row per perceiver and bucket in
// scope, as triad_census_cpp() gives them: the perceiver (from 1), the
// distance, the observed count and the simulated counts (a row by
// simulation matrix).
// [[Rcpp::export(rng = true)]]
Rcpp::List transitivity_test_cpp(SEXP x, int scope, bool by_distance, int null, int nsim) {
  return guarded([&] {
    triads::check_scope(scope);
    if (nsim < 1 || (null != 0 && null != 1)) {
      throw std::invalid_argument("The test's settings do not fit together.");
    }
    const Study study = triads::handle_study(x, scope);
    const int perceivers = static_cast<int>(study.seen.size());
    const triads::Adjacency truth = triads::undirected(study.n, study.truth);
    std::vector<int> perceiver;
    std::vector<double> distance, observed, simulated;
    std::vector<std::uint64_t> at, from_level;
    for (int k = 0; k < perceivers; ++k) {
      const Levels levels = triads::perceiver_levels(study, truth, k, scope, by_distance);
      const int buckets = levels.buckets();
      BitGraph graph(study.n);
      std::vector<Stratum> strata = strata_of(study, k, scope, null == 1, graph);
      level_masks(levels, graph.words(), at, from_level);
      const std::vector<int> rows = levels.reported(by_distance);
      std::vector<double> count(buckets, 0.0);
      graph.transitive(levels, at, from_level, count.data());
      for (int b : rows) {
        perceiver.push_back(k + 1);
        distance.push_back(levels.distance[b]);
        observed.push_back(count[b]);
      }
      std::vector<double> drawn(rows.size() * static_cast<std::size_t>(nsim));
      for (int s = 0; s < nsim; ++s) {
        if (s % 64 == 63) Rcpp::checkUserInterrupt();
        graph.clear();
        for (Stratum& stratum : strata) stratum.draw(graph);
        std::fill(count.begin(), count.end(), 0.0);
        graph.transitive(levels, at, from_level, count.data());
        for (std::size_t r = 0; r < rows.size(); ++r) {
          drawn[r * nsim + s] = count[rows[r]];
        }
      }
      simulated.insert(simulated.end(), drawn.begin(), drawn.end());
    }
    // Simulations in columns: simulated is row after row of nsim values.
    const int n_rows = static_cast<int>(perceiver.size());
    Rcpp::NumericMatrix sims(nsim, n_rows);
    std::copy(simulated.begin(), simulated.end(), sims.begin());
    return Rcpp::List::create(Rcpp::Named("perceiver") = Rcpp::wrap(perceiver),
                              Rcpp::Named("distance") = Rcpp::wrap(distance),
                              Rcpp::Named("observed") = Rcpp::wrap(observed),
                              Rcpp::Named("simulated") = sims);
  });
}
