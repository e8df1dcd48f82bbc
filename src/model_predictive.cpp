// The posterior predictive reciprocity test of the accuracy model.

#include <Rmath.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include "accuracy_model.h"
#include "model_dyads.h"
#include "errors.h"
#include "interrupt.h"
#include "threads.h"
#include "tessel/css_scope.hpp"
#include "tessel/engine/dyad_states.hpp"

namespace {

namespace net = tessel::counters::network;

constexpr int n_categories = net::CensusKinds::size;
using Census = std::array<double, n_categories>;

// The dyads of the census by scope (see css_accepts()), for the informant
// at `actor`; an informant who is no actor (-1) is in no dyad.
struct Scope {
  std::size_t type;
  std::size_t perceiver;
  std::size_t n;

  Scope(int type, int actor, std::size_t n)
      : type(std::size_t(type)), perceiver(actor < 0 ? n : std::size_t(actor)), n(n) {}
  bool has(std::size_t i, std::size_t j) const { return net::css_accepts(type, perceiver, i, j); }
  double dyads() const { return net::css_dyad_count(n, type, perceiver); }
};

// The census category of a dyad by its four cells.
inline std::size_t category_of(bool t_ab, bool t_ba, bool p_ab, bool p_ba) {
  return net::dyad_states()[8 * t_ab + 4 * t_ba + 2 * p_ab + p_ba].category;
}

// One informant's picture against one draw of the network: the census
// counts, from the ties of both.
struct PictureStats {
  Census counts{};
};

class Simulator {
 public:
  Simulator(const ModelReports& reports, const DyadList* dyads, int scope)
      : reports_(reports), dyads_(dyads), n_(reports.n), scope_type_(scope), truth_(n_ * n_, 0),
        seen_(n_ * n_, 0), missing_(n_ * n_, 0), listed_(n_ * n_, 0),
        ties_of_(reports.informants), na_of_(reports.informants) {
    for (std::size_t s = 0; s < reports.cells.size(); ++s) {
      listed_[reports.cells[s]] = 1;
      for (std::size_t e = reports.first[s]; e < reports.first[s + 1]; ++e) {
        (reports.is_tie[e] ? ties_of_ : na_of_)[reports.informant[e]].push_back(
            reports.cells[s]);
      }
    }
  }

  // The network given the rates, drawn into truth_ and truth_cells_.
  void draw_truth(const ReportWeights& weights) {
    for (int c : truth_cells_) truth_[c] = 0;
    truth_cells_.clear();
    for (std::size_t s = 0; s < reports_.cells.size(); ++s) {
      if (unif_rand() < logistic(weights.logit(reports_, s))) add_tie(reports_.cells[s]);
    }
    const double plain = reports_.plain_cells();
    if (plain <= 0) return;
    const double p = logistic(reports_.prior_logit[0] + weights.all_absent);
    const double ties = R::rbinom(plain, p);
    place(ties, plain, [&](std::size_t c) { return listed_[c] == 0 && truth_[c] == 0; },
          [&](std::size_t c) { add_tie(int(c)); });
  }

  // The network given the rates and the dyad chances `pi` of the "dyads"
  // truth model: each listed dyad drawn whole, and the dyads nobody
  // reported on placed at random by their numbers of mutual and one-way
  // ones.
  void draw_dyads(const ReportWeights& weights, const double* pi) {
    for (int c : truth_cells_) truth_[c] = 0;
    truth_cells_.clear();
    double log_pi[3];
    dyad_log_chances(pi, log_pi);
    for (std::size_t d = 0; d < dyads_->first.size(); ++d) {
      const std::size_t s = dyads_->first[d], r = dyads_->second[d];
      const DyadChances chances(log_pi, weights.logit(reports_, s), weights.logit(reports_, r));
      const int state = chances.draw(unif_rand());
      if (state == 1 || state == 3) add_tie(reports_.cells[s]);
      if (state >= 2) add_tie(reports_.cells[r]);
    }
    const double plain = dyads_->plain;
    if (plain <= 0) return;
    const DyadChances chances(log_pi, weights.all_absent, weights.all_absent);
    const double mutual = R::rbinom(plain, chances.p[3]);
    const double rest = chances.p[0] + chances.p[1] + chances.p[2];
    const double oneway =
        rest > 0 ? R::rbinom(plain - mutual, (chances.p[1] + chances.p[2]) / rest) : 0;
    const auto open = [&](std::size_t c) {
      const ModelCell cell(c, n_);
      return cell.from < cell.to && listed_[c] == 0 && truth_[c] == 0 && truth_[cell.back] == 0;
    };
    place(mutual, plain, open, [&](std::size_t c) {
      add_tie(int(c));
      add_tie(int(ModelCell(c, n_).back));
    });
    place(oneway, plain - mutual, open, [&](std::size_t c) {
      add_tie(int(unif_rand() < 0.5 ? c : ModelCell(c, n_).back));
    });
  }

  // The census of informant k's picture, given as cells, against the
  // drawn network, over the dyads of the scope without NA cells of k.
  PictureStats stats(const std::vector<int>& cells, int actor) {
    const Scope scope(scope_type_, actor, n_);
    PictureStats out;
    for (int c : cells) seen_[c] = 1;
    // Each dyad with a tie once: from a true tie, else from a seen one; from
    // the cell (i, j) with i < j or without its reverse.
    auto visit = [&](int c, bool from_truth) {
      const ModelCell cell(std::size_t(c), n_);
      if (!scope.has(cell.from, cell.to) || missing_[c] || missing_[cell.back]) return;
      const bool t = truth_[c], tb = truth_[cell.back], p = seen_[c], pb = seen_[cell.back];
      if (!from_truth && (t || tb)) return;
      if ((from_truth ? tb : pb) && cell.from > cell.to) return;
      out.counts[category_of(t, tb, p, pb)] += 1;
    };
    for (int c : truth_cells_) visit(c, true);
    for (int c : cells) visit(c, false);
    for (int c : cells) seen_[c] = 0;
    // The dyads without a tie in either network: the others in scope.
    const std::size_t empty = category_of(false, false, false, false);
    double counted = 0;
    for (int k = 0; k < n_categories; ++k) {
      if (std::size_t(k) != empty) counted += out.counts[k];
    }
    out.counts[empty] = scope.dyads() - excluded_ - counted;
    return out;
  }

  // Informant k's picture simulated from the drawn network with its rates,
  // and with its reciprocation `returns`: of each tie it reports whose
  // reverse it does not, and answered about, the reverse is added with that
  // chance.
  const std::vector<int>& simulate(std::size_t k, double omission, double commission,
                                   double returns = 0) {
    simulated_.clear();
    double ties_missing = 0;
    for (int c : na_of_[k]) ties_missing += truth_[c];
    for (int c : truth_cells_) {
      if (!missing_[c] && unif_rand() >= omission) simulated_.push_back(c);
    }
    const double absences = reports_.off_diagonal() - double(na_of_[k].size()) -
                            (double(truth_cells_.size()) - ties_missing);
    const double made_up = R::rbinom(absences, commission);
    for (int c : simulated_) seen_[c] = 1;
    place(made_up, absences,
          [&](std::size_t c) { return truth_[c] == 0 && missing_[c] == 0 && seen_[c] == 0; },
          [&](std::size_t c) {
            seen_[c] = 1;
            simulated_.push_back(int(c));
          });
    if (returns > 0) {
      const std::size_t own = simulated_.size();
      for (std::size_t i = 0; i < own; ++i) {
        const std::size_t back = ModelCell(std::size_t(simulated_[i]), n_).back;
        if (seen_[back] || missing_[back]) continue;
        if (unif_rand() < returns) {
          seen_[back] = 1;
          simulated_.push_back(int(back));
        }
      }
    }
    for (int c : simulated_) seen_[c] = 0;
    return simulated_;
  }

  // Marks the NA cells of informant k and counts the dyads they exclude.
  void select(std::size_t k, int actor) {
    for (int c : na_of_[current_]) missing_[c] = 0;
    current_ = k;
    const Scope scope(scope_type_, actor, n_);
    excluded_ = 0;
    for (int c : na_of_[k]) {
      const ModelCell cell(std::size_t(c), n_);
      const bool reverse_missing = missing_[cell.back];
      missing_[c] = 1;
      if (scope.has(cell.from, cell.to) && !reverse_missing) excluded_ += 1;
    }
  }

  const std::vector<int>& ties_of(std::size_t k) const { return ties_of_[k]; }

 private:
  void add_tie(int c) {
    truth_[c] = 1;
    truth_cells_.push_back(c);
  }

  // Places `count` of the `free` cells that `open` accepts, uniformly: by
  // drawing cells at random while few are wanted, else by visiting all.
  template <typename Open, typename Take>
  void place(double count, double free, Open open, Take take) {
    if (count <= 0) return;
    if (count <= free / 4) {
      for (double placed = 0; placed < count;) {
        const std::size_t c = std::min<std::size_t>(
            static_cast<std::size_t>(unif_rand() * double(n_ * n_)), n_ * n_ - 1);
        if (ModelCell(c, n_).on_diagonal() || !open(c)) continue;
        take(c);
        placed += 1;
      }
      return;
    }
    // Selection sampling: each open cell is taken with the probability
    // (wanted) / (left), which gives a uniform subset of the size wanted.
    double wanted = count, left = free;
    for (std::size_t c = 0; c < n_ * n_ && wanted > 0; ++c) {
      if (ModelCell(c, n_).on_diagonal() || !open(c)) continue;
      if (unif_rand() * left < wanted) {
        take(c);
        wanted -= 1;
      }
      left -= 1;
    }
  }

  const ModelReports& reports_;
  const DyadList* dyads_;
  std::size_t n_;
  int scope_type_;
  std::vector<unsigned char> truth_, seen_, missing_, listed_;
  std::vector<int> truth_cells_, simulated_;
  std::vector<std::vector<int>> ties_of_, na_of_;
  std::size_t current_ = 0;
  double excluded_ = 0;
};

// The census the model expects of a picture of the drawn network, from the
// picture's dyads by true state and the rates: each state of a dyad of the
// true state is as likely as its hits, omissions, commissions and correct
// absences make it. The two states of a one-way dyad that differ by its
// direction are one.
Census expected_census(const PictureStats& x, double omission, double commission,
                       double returns = 0) {
  const auto& states = net::dyad_states();
  // The dyads by their true ties (0, 1 or 2), summed in the categories' order.
  std::array<int, n_categories> true_ties{};
  for (const net::DyadState& state : states) true_ties[state.category] = state.hits + state.omissions;
  double by_true_ties[3] = {0, 0, 0};
  for (int k = 0; k < n_categories; ++k) by_true_ties[true_ties[k]] += x.counts[k];
  const double m = omission, c = commission, h = 1 - omission, a = 1 - commission;
  Census e{};
  for (int s = 0; s < 16; ++s) {
    const net::DyadState& state = states[s];
    const bool t_ab = (s >> 3) & 1, t_ba = (s >> 2) & 1;
    if (!t_ab && t_ba) continue;  // a one-way dyad b -> a: its mirror a -> b counts
    double value = by_true_ties[state.hits + state.omissions];
    if (returns > 0) {
      // Each cell on its own, then a tie reported alone returned.
      const bool p_ab = (s >> 1) & 1, p_ba = s & 1;
      const double q_ab = t_ab ? h : c, q_ba = t_ba ? h : c;
      const double both = q_ab * q_ba + returns * (q_ab * (1 - q_ba) + (1 - q_ab) * q_ba);
      value *= p_ab && p_ba ? both
               : p_ab       ? q_ab * (1 - q_ba) * (1 - returns)
               : p_ba       ? (1 - q_ab) * q_ba * (1 - returns)
                            : (1 - q_ab) * (1 - q_ba);
      e[state.category] += value;
      continue;
    }
    for (int i = 0; i < state.omissions; ++i) value *= m;
    for (int i = 0; i < state.hits; ++i) value *= h;
    for (int i = 0; i < state.commissions; ++i) value *= c;
    for (int i = 0; i < state.correct_absences; ++i) value *= a;
    e[state.category] += value;
  }
  return e;
}

// Pearson's statistic of a census against its expectation.
double pearson(const PictureStats& x, const Census& e) {
  double sum = 0;
  for (int i = 0; i < n_categories; ++i) {
    if (e[i] > 0) sum += (x.counts[i] - e[i]) * (x.counts[i] - e[i]) / e[i];
  }
  return sum;
}

// The statistics of a census, the columns of `weights` (category by
// statistic), at `out[0]`, `out[stride]`, ...
void weigh(const Census& counts, const Rcpp::NumericMatrix& weights,
           double* out, R_xlen_t stride) {
  for (int j = 0; j < weights.ncol(); ++j) {
    double value = 0;
    for (int c = 0; c < n_categories; ++c) value += weights(c, j) * counts[c];
    out[j * stride] = value;
  }
}

}  // namespace

// For the informants `tested` (0-based, with their actors), and for every
// draw of the rates (rows of `omission` and `commission`): the statistics
// (the columns of `weights`, category by statistic, then Pearson's) of each
// real picture and of a picture simulated from a network drawn given the
// rates, both against that network, and the statistics the model expects.
// Arrays draw by tested informant by statistic; `dyads`, the dyads of each
// informant's census.
// [[Rcpp::export(rng = true)]]
Rcpp::List predictive_reciprocity_cpp(int n, int informants, Rcpp::IntegerVector tie_informant,
                                      Rcpp::IntegerVector tie_cell,
                                      Rcpp::IntegerVector na_informant,
                                      Rcpp::IntegerVector na_cell,
                                      Rcpp::NumericVector prior_logit,
                                      Rcpp::NumericMatrix omission,
                                      Rcpp::NumericMatrix commission,
                                      Rcpp::NumericMatrix dyad_chances,
                                      Rcpp::NumericMatrix reciprocation,
                                      Rcpp::IntegerVector tested, Rcpp::IntegerVector actor,
                                      int scope, Rcpp::NumericMatrix weights) {
  return guarded([&] {
    build_threads();  // the option is checked, though the draws run on one thread
    ModelReports reports =
        model_reports(n, informants, tie_informant, tie_cell, na_informant, na_cell, prior_logit);
    const bool by_dyads = dyad_chances.ncol() > 0;
    const bool returns = reciprocation.ncol() > 0;
    if ((by_dyads && (dyad_chances.ncol() != 3 || dyad_chances.nrow() != omission.nrow())) ||
        (returns && (reciprocation.ncol() != informants ||
                     reciprocation.nrow() != omission.nrow()))) {
      throw std::invalid_argument("The draws do not fit the study.");
    }
    if (by_dyads) complete_dyads(reports);
    std::unique_ptr<DyadList> dyad_list;
    if (by_dyads) dyad_list.reset(new DyadList(reports));
    if (omission.ncol() != informants || commission.ncol() != informants ||
        omission.nrow() != commission.nrow() || tested.size() != actor.size() || scope < 0 ||
        scope >= int(net::css_scope_count) || weights.nrow() != n_categories) {
      throw std::invalid_argument("The draws do not fit the study.");
    }
    for (R_xlen_t t = 0; t < tested.size(); ++t) {
      if (tested[t] < 0 || tested[t] >= informants || actor[t] < -1 || actor[t] >= n) {
        throw std::invalid_argument("The draws do not fit the study.");
      }
    }
    const R_xlen_t draws = omission.nrow(), m = tested.size(), stats = weights.ncol();
    const R_xlen_t cell = draws * m;  // the stride of a statistic
    Rcpp::NumericVector real(cell * (stats + 1)), fake(cell * (stats + 1)),
        expected(cell * stats), dyads(m);
    Simulator sim(reports, dyad_list.get(), scope);
    ReportWeights rates;
    std::vector<double> om(informants), cm(informants);
    for (R_xlen_t d = 0; d < draws; ++d) {
      if (d % 16 == 0) check_interrupt();
      for (int k = 0; k < informants; ++k) {
        om[k] = omission(d, k);
        cm[k] = commission(d, k);
      }
      rates.set(om.data(), cm.data(), std::size_t(informants));
      if (by_dyads) {
        const double pi[3] = {dyad_chances(d, 0), dyad_chances(d, 1), dyad_chances(d, 2)};
        sim.draw_dyads(rates, pi);
      } else {
        sim.draw_truth(rates);
      }
      for (R_xlen_t t = 0; t < m; ++t) {
        const std::size_t k = std::size_t(tested[t]);
        const R_xlen_t at = d + draws * t;
        sim.select(k, actor[t]);
        const PictureStats seen = sim.stats(sim.ties_of(k), actor[t]);
        const double rho = returns ? reciprocation(d, k) : 0;
        const PictureStats simulated = sim.stats(sim.simulate(k, om[k], cm[k], rho), actor[t]);
        const Census e = expected_census(seen, om[k], cm[k], rho);
        weigh(seen.counts, weights, &real[at], cell);
        weigh(simulated.counts, weights, &fake[at], cell);
        weigh(e, weights, &expected[at], cell);
        real[at + stats * cell] = pearson(seen, e);
        fake[at + stats * cell] = pearson(simulated, e);
        if (d == 0) {
          for (double count : seen.counts) dyads[t] += count;
        }
      }
    }
    const Rcpp::IntegerVector dims{int(draws), int(m), int(stats + 1)};
    real.attr("dim") = dims;
    fake.attr("dim") = dims;
    expected.attr("dim") = Rcpp::IntegerVector{int(draws), int(m), int(stats)};
    return Rcpp::List::create(Rcpp::Named("real") = real, Rcpp::Named("simulated") = fake,
                              Rcpp::Named("expected") = expected, Rcpp::Named("dyads") = dyads);
  });
}
