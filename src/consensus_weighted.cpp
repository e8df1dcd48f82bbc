// Consensus rules that weigh the informants: the correlations of their
// pictures (the reweighting rules) and the informant accuracy models fitted
// by iterated proportional fitting. Every informant's picture is held as
// two bitsets over the n x n cells: its ties, and the cells it answered.
#include <Rcpp.h>

#include "errors.h"
#include "interrupt.h"
#include "memory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using Word = std::uint64_t;

struct Pictures {
  std::size_t n = 0;
  std::size_t k = 0;
  std::size_t words = 0;
  std::vector<Word> ties;   // k blocks of `words`
  std::vector<Word> known;  // answered, off the diagonal

  Word* tie_row(std::size_t p) { return ties.data() + p * words; }
  Word* known_row(std::size_t p) { return known.data() + p * words; }
  const Word* tie_row(std::size_t p) const { return ties.data() + p * words; }
  const Word* known_row(std::size_t p) const { return known.data() + p * words; }
  bool tie(std::size_t p, std::size_t c) const { return tie_row(p)[c >> 6] >> (c & 63) & 1u; }
  bool answered(std::size_t p, std::size_t c) const {
    return known_row(p)[c >> 6] >> (c & 63) & 1u;
  }
};

inline void set_bit(Word* row, std::size_t c) { row[c >> 6] |= Word{1} << (c & 63); }
inline void clear_bit(Word* row, std::size_t c) { row[c >> 6] &= ~(Word{1} << (c & 63)); }

inline std::size_t popcount(Word w) { return static_cast<std::size_t>(__builtin_popcountll(w)); }

// Cells are column-major, i + j n, 0-based. Perceivers are 1-based
// positions among the k informants.
Pictures read_pictures(int n, int k, const Rcpp::IntegerVector& perceiver,
                       const Rcpp::IntegerVector& from, const Rcpp::IntegerVector& to,
                       const Rcpp::IntegerVector& na_perceiver,
                       const Rcpp::IntegerVector& na_from, const Rcpp::IntegerVector& na_to) {
  if (n < 0 || k < 0) fail(Failure::argument, std::invalid_argument("Negative network size."));
  if (perceiver.size() != from.size() || perceiver.size() != to.size() ||
      na_perceiver.size() != na_from.size() || na_perceiver.size() != na_to.size()) {
    fail(Failure::argument, std::invalid_argument(
                                "The reports' perceivers, sources and targets differ in length."));
  }
  Pictures pics;
  pics.n = static_cast<std::size_t>(n);
  pics.k = static_cast<std::size_t>(k);
  const std::size_t cells = pics.n * pics.n;
  pics.words = (cells + 63) / 64;
  // The ties and the answered cells of every informant, and the truth's
  // cells beside them.
  check_memory(2.0 * 8 * static_cast<double>(pics.words) * static_cast<double>(pics.k) +
               8.0 * static_cast<double>(cells));
  pics.ties.assign(pics.words * pics.k, 0);
  pics.known.assign(pics.words * pics.k, 0);
  std::vector<Word> off_diagonal(pics.words, 0);
  for (std::size_t c = 0; c < cells; ++c) {
    if (c % pics.n != c / pics.n) set_bit(off_diagonal.data(), c);
  }
  for (std::size_t p = 0; p < pics.k; ++p) {
    std::copy(off_diagonal.begin(), off_diagonal.end(), pics.known_row(p));
  }
  const auto place = [&](const Rcpp::IntegerVector& who, const Rcpp::IntegerVector& i,
                         const Rcpp::IntegerVector& j, bool is_tie) {
    for (R_xlen_t e = 0; e < who.size(); ++e) {
      if (who[e] < 1 || who[e] > k || i[e] < 1 || i[e] > n || j[e] < 1 || j[e] > n) {
        fail(Failure::argument,
             std::out_of_range("A report names an actor outside the network."));
      }
      if (i[e] == j[e]) continue;
      const std::size_t c = static_cast<std::size_t>(i[e] - 1) +
                            static_cast<std::size_t>(j[e] - 1) * pics.n;
      const std::size_t p = static_cast<std::size_t>(who[e] - 1);
      if (is_tie) {
        set_bit(pics.tie_row(p), c);
      } else {
        clear_bit(pics.known_row(p), c);
      }
    }
  };
  place(perceiver, from, to, true);
  place(na_perceiver, na_from, na_to, false);
  for (std::size_t w = 0; w < pics.ties.size(); ++w) pics.ties[w] &= pics.known[w];
  return pics;
}

// Pearson's correlation of two pictures over the cells both answered (as
// cor(use = "complete.obs")); NA when either is constant there.
double picture_correlation(const Pictures& pics, std::size_t a, std::size_t b) {
  const Word* ta = pics.tie_row(a);
  const Word* tb = pics.tie_row(b);
  const Word* ka = pics.known_row(a);
  const Word* kb = pics.known_row(b);
  std::size_t both = 0, sa = 0, sb = 0, sab = 0;
  for (std::size_t w = 0; w < pics.words; ++w) {
    both += popcount(ka[w] & kb[w]);
    sa += popcount(ta[w] & kb[w]);
    sb += popcount(tb[w] & ka[w]);
    sab += popcount(ta[w] & tb[w]);
  }
  const double m = static_cast<double>(both);
  const double va = m * sa - static_cast<double>(sa) * sa;
  const double vb = m * sb - static_cast<double>(sb) * sb;
  if (both < 2 || va <= 0 || vb <= 0) return NA_REAL;
  return (m * sab - static_cast<double>(sa) * sb) / std::sqrt(va * vb);
}

// What an informant accuracy model keeps per informant: competence, bias
// and the log-probabilities of a report of 1 or 0 given a true 1 or 0.
struct Informant {
  double competence = 0.5;
  double bias = 0.5;
  double tie_if_tie = 0, none_if_tie = 0, none_if_none = 0, tie_if_none = 0;

  void refresh() {
    const double c = competence, b = bias;
    tie_if_tie = std::log(c + (1 - c) * b);
    none_if_tie = std::log((1 - c) * (1 - b));
    none_if_none = std::log(c + (1 - c) * (1 - b));
    tie_if_none = std::log((1 - c) * b);
  }
};

// The consensus cell by cell: the more likely truth given every answer
// (ties to 0), NA where nobody answered. Returns the share of true ties
// among the answered cells.
double most_likely(const Pictures& pics, const std::vector<Informant>& who,
                   std::vector<int>& truth) {
  const std::size_t cells = pics.n * pics.n;
  std::size_t ties = 0, decided = 0;
  for (std::size_t c = 0; c < cells; ++c) {
    double ll1 = 0, ll0 = 0;
    bool any = false;
    for (std::size_t p = 0; p < pics.k; ++p) {
      if (!pics.answered(p, c)) continue;
      any = true;
      if (pics.tie(p, c)) {
        ll1 += who[p].tie_if_tie;
        ll0 += who[p].tie_if_none;
      } else {
        ll1 += who[p].none_if_tie;
        ll0 += who[p].none_if_none;
      }
    }
    truth[c] = any ? (ll1 > ll0) : NA_INTEGER;
    if (any) {
      ++decided;
      ties += truth[c] == 1;
    }
  }
  return decided > 0 ? static_cast<double>(ties) / decided : 0.0;
}

// Per informant, over the cells both it and the consensus answer: the
// share it reports as the consensus has them, the share of its cells it
// reports as ties, and the share it reports as ties that the consensus
// does not have.
struct Agreement {
  double correct = NA_REAL, rate = NA_REAL, false_ties = NA_REAL;
};

std::vector<Agreement> agreement_with(const Pictures& pics, const std::vector<int>& truth) {
  const std::size_t cells = pics.n * pics.n;
  std::vector<Word> known(pics.words, 0), ties(pics.words, 0);
  for (std::size_t c = 0; c < cells; ++c) {
    if (truth[c] == NA_INTEGER || c % pics.n == c / pics.n) continue;
    set_bit(known.data(), c);
    if (truth[c] == 1) set_bit(ties.data(), c);
  }
  std::vector<Agreement> out(pics.k);
  for (std::size_t p = 0; p < pics.k; ++p) {
    const Word* t = pics.tie_row(p);
    const Word* k = pics.known_row(p);
    std::size_t cells_p = 0, wrong = 0, reported = 0, false_ties = 0;
    for (std::size_t w = 0; w < pics.words; ++w) {
      const Word mine = k[w] & known[w];
      cells_p += popcount(mine);
      wrong += popcount((t[w] ^ ties[w]) & mine);
      reported += popcount(t[w] & mine);
      false_ties += popcount(t[w] & ~ties[w] & mine);
    }
    if (cells_p == 0) continue;
    const double m = static_cast<double>(cells_p);
    out[p] = {(m - wrong) / m, reported / m, false_ties / m};
  }
  return out;
}

// The share of each informant's answered cells that it reports as ties.
std::vector<double> tie_rates(const Pictures& pics) {
  std::vector<double> out(pics.k, NA_REAL);
  for (std::size_t p = 0; p < pics.k; ++p) {
    std::size_t cells = 0, ties = 0;
    for (std::size_t w = 0; w < pics.words; ++w) {
      cells += popcount(pics.known_row(p)[w]);
      ties += popcount(pics.tie_row(p)[w]);
    }
    if (cells > 0) out[p] = static_cast<double>(ties) / cells;
  }
  return out;
}

double clamp01(double x) { return std::min(1.0, std::max(0.0, x)); }

}  // namespace

// K x K correlations of the informants' pictures, as sna::gcor() of the
// stack: NA where a picture is constant on the cells two share.
// [[Rcpp::export]]
Rcpp::NumericMatrix picture_gcor_cpp(int n, int k, Rcpp::IntegerVector perceiver,
                                     Rcpp::IntegerVector from, Rcpp::IntegerVector to,
                                     Rcpp::IntegerVector na_perceiver,
                                     Rcpp::IntegerVector na_from, Rcpp::IntegerVector na_to) {
  return guarded([&] {
    const Pictures pics = read_pictures(n, k, perceiver, from, to, na_perceiver, na_from, na_to);
    Rcpp::NumericMatrix out(k, k);
    for (int a = 0; a < k; ++a) {
      out(a, a) = picture_correlation(pics, a, a);
      for (int b = a + 1; b < k; ++b) out(a, b) = out(b, a) = picture_correlation(pics, a, b);
    }
    return out;
  });
}

// An informant accuracy model fitted by iterated proportional fitting.
// `model` 0 is the iterative reweighting (competence the share of cells
// reported as the consensus has them, at least 0.5; bias the share
// reported as ties that it lacks), 1 the Romney-Batchelder model
// (competence corrected for guessing, bias from the informant's tie rate).
// Returns the consensus (NA where nobody answered), the competences and
// biases, and the iterations taken.
// [[Rcpp::export]]
Rcpp::List informant_model_cpp(int n, int k, Rcpp::IntegerVector perceiver,
                               Rcpp::IntegerVector from, Rcpp::IntegerVector to,
                               Rcpp::IntegerVector na_perceiver, Rcpp::IntegerVector na_from,
                               Rcpp::IntegerVector na_to, int model, double tol, int maxiter) {
  return guarded([&] {
    const Pictures pics = read_pictures(n, k, perceiver, from, to, na_perceiver, na_from, na_to);
    const std::size_t cells = pics.n * pics.n;
    std::vector<int> truth(cells, 0);
    // The start: the cells that a majority of their answers report (at
    // least half for the iterative reweighting, as the central graph; more
    // than half for Romney-Batchelder).
    std::size_t start_ties = 0, start_cells = 0;
    for (std::size_t c = 0; c < cells; ++c) {
      std::size_t answers = 0, ties = 0;
      for (std::size_t p = 0; p < pics.k; ++p) {
        answers += pics.answered(p, c);
        ties += pics.tie(p, c);
      }
      if (answers == 0) {
        truth[c] = NA_INTEGER;
        continue;
      }
      truth[c] = model == 0 ? 2 * ties >= answers : 2 * ties > answers;
      if (c % pics.n != c / pics.n) {
        ++start_cells;
        start_ties += truth[c];
      }
    }
    std::vector<Informant> who(pics.k);
    const std::vector<double> rate = tie_rates(pics);
    double s1 = start_cells > 0 ? static_cast<double>(start_ties) / start_cells : 0.0;
    auto agree = agreement_with(pics, truth);
    for (std::size_t p = 0; p < pics.k; ++p) {
      Informant& in = who[p];
      if (model == 0) {
        in.competence = std::max(0.5, agree[p].correct);
        in.bias = agree[p].false_ties;
      } else {
        in.competence = std::max(0.0, 2 * agree[p].correct - 1);
        in.bias = in.competence >= 1
                      ? 0.5
                      : clamp01((rate[p] - s1 * in.competence) / (1 - in.competence));
      }
      in.refresh();
    }
    int iter = 1;
    double change = tol + 1;
    while (change > tol && iter < maxiter) {
      check_interrupt();
      s1 = most_likely(pics, who, truth);
      agree = agreement_with(pics, truth);
      change = 0;
      for (std::size_t p = 0; p < pics.k; ++p) {
        Informant& in = who[p];
        const double before = in.competence;
        if (model == 0) {
          in.competence = std::max(0.5, agree[p].correct);
          in.bias = agree[p].false_ties;
          change += std::fabs(before - in.competence);
        } else {
          const double chance = s1 * in.bias + (1 - s1) * (1 - in.bias);
          in.competence = chance < 1 ? std::max(0.0, (agree[p].correct - chance) / (1 - chance))
                                     : 1.0;
          in.bias = in.competence >= 1
                        ? 0.5
                        : clamp01((rate[p] - s1 * in.competence) / (1 - in.competence));
          change = std::max(change, std::fabs(before - in.competence));
        }
        in.refresh();
      }
      ++iter;
    }
    Rcpp::IntegerMatrix out(n, n);
    for (std::size_t c = 0; c < cells; ++c) out[c] = c % pics.n == c / pics.n ? 0 : truth[c];
    Rcpp::NumericVector competence(k), bias(k);
    for (int p = 0; p < k; ++p) {
      competence[p] = who[p].competence;
      bias[p] = who[p].bias;
    }
    return Rcpp::List::create(Rcpp::Named("truth") = out, Rcpp::Named("competence") = competence,
                              Rcpp::Named("bias") = bias, Rcpp::Named("iterations") = iter);
  });
}
