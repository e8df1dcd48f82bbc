// The posterior predictive reciprocity test of the accuracy model.

#include <Rmath.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "accuracy_model.h"
#include "errors.h"

namespace {

// Dyads of the census, by scope: all of them, those of actor `actor`, or
// those among the others.
struct Scope {
  int type;
  int actor;
  bool has(std::size_t i, std::size_t j) const {
    const bool own = int(i) == actor || int(j) == actor;
    return type == 0 || (type == 1 ? own : !own);
  }
};

// One informant's picture against one draw of the network: the census
// counts, from the ties of both.
struct PictureStats {
  std::array<double, 10> counts{};
};

class Simulator {
 public:
  Simulator(const ModelReports& reports, int scope)
      : reports_(reports), n_(reports.n), scope_type_(scope), truth_(n_ * n_, 0),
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

  // The census of informant k's picture, given as cells, against the
  // drawn network, over the dyads of the scope without NA cells of k.
  PictureStats stats(const std::vector<int>& cells, int actor) {
    const Scope scope{scope_type_, actor};
    PictureStats out;
    for (int c : cells) seen_[c] = 1;
    double asym = 0, mutual = 0;
    auto visit = [&](int c, bool from_truth) {
      const std::size_t i = std::size_t(c) % n_, j = std::size_t(c) / n_;
      const std::size_t back = j + i * n_;
      if (!scope.has(i, j) || missing_[c] || missing_[back]) return;
      const bool t = truth_[c], tb = truth_[back], p = seen_[c], pb = seen_[back];
      // Each dyad once: from the cell (i, j) with i < j or without its reverse.
      if ((from_truth ? tb : pb) && i > j) return;
      if (from_truth) {
        if (t && tb) {
          mutual += 1;
          out.counts[7 + p + pb] += 1;
        } else {
          asym += 1;
          out.counts[3 + p + 2 * pb] += 1;
        }
      } else if (!t && !tb) {
        out.counts[p + pb] += 1;
      }
    };
    for (int c : truth_cells_) visit(c, true);
    for (int c : cells) visit(c, false);
    for (int c : cells) seen_[c] = 0;
    out.counts[0] = dyads_in_scope(actor) - excluded_ - asym - mutual - out.counts[1] -
                    out.counts[2];
    return out;
  }

  // Informant k's picture simulated from the drawn network with its rates.
  const std::vector<int>& simulate(std::size_t k, double omission, double commission) {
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
    for (int c : simulated_) seen_[c] = 0;
    return simulated_;
  }

  // Marks the NA cells of informant k and counts the dyads they exclude.
  void select(std::size_t k, int actor) {
    for (int c : na_of_[current_]) missing_[c] = 0;
    current_ = k;
    const Scope scope{scope_type_, actor};
    excluded_ = 0;
    for (int c : na_of_[k]) {
      const std::size_t i = std::size_t(c) % n_, j = std::size_t(c) / n_;
      const bool reverse_missing = missing_[j + i * n_];
      missing_[c] = 1;
      if (scope.has(i, j) && !reverse_missing) excluded_ += 1;
    }
  }

  const std::vector<int>& ties_of(std::size_t k) const { return ties_of_[k]; }

 private:
  void add_tie(int c) {
    truth_[c] = 1;
    truth_cells_.push_back(c);
  }

  double dyads_in_scope(int actor) const {
    const double n = double(n_);
    if (scope_type_ == 0 || actor < 0) return n * (n - 1) / 2;
    return scope_type_ == 1 ? n - 1 : (n - 1) * (n - 2) / 2;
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
        if (c % n_ == c / n_ || !open(c)) continue;
        take(c);
        placed += 1;
      }
      return;
    }
    // Selection sampling: each open cell is taken with the probability
    // (wanted) / (left), which gives a uniform subset of the size wanted.
    double wanted = count, left = free;
    for (std::size_t c = 0; c < n_ * n_ && wanted > 0; ++c) {
      if (c % n_ == c / n_ || !open(c)) continue;
      if (unif_rand() * left < wanted) {
        take(c);
        wanted -= 1;
      }
      left -= 1;
    }
  }

  const ModelReports& reports_;
  std::size_t n_;
  int scope_type_;
  std::vector<unsigned char> truth_, seen_, missing_, listed_;
  std::vector<int> truth_cells_, simulated_;
  std::vector<std::vector<int>> ties_of_, na_of_;
  std::size_t current_ = 0;
  double excluded_ = 0;
};

// The census the model expects of a picture of the drawn network, from the
// picture's dyads by true state and the rates.
std::array<double, 10> expected_census(const PictureStats& x, double omission,
                                       double commission) {
  const std::array<double, 10>& o = x.counts;
  const double null = o[0] + o[1] + o[2], asym = o[3] + o[4] + o[5] + o[6],
               mutual = o[7] + o[8] + o[9];
  const double m = omission, c = commission, h = 1 - omission, a = 1 - commission;
  return {null * a * a,   null * 2 * c * a,   null * c * c,     asym * m * a, asym * h * a,
          asym * m * c,   asym * h * c,       mutual * m * m,   mutual * 2 * m * h,
          mutual * h * h};
}

// Pearson's statistic of a census against its expectation.
double pearson(const PictureStats& x, const std::array<double, 10>& e) {
  double sum = 0;
  for (int i = 0; i < 10; ++i) {
    if (e[i] > 0) sum += (x.counts[i] - e[i]) * (x.counts[i] - e[i]) / e[i];
  }
  return sum;
}

// The statistics of a census, the columns of `weights` (category by
// statistic), at `out[0]`, `out[stride]`, ...
void weigh(const std::array<double, 10>& counts, const Rcpp::NumericMatrix& weights,
           double* out, R_xlen_t stride) {
  for (int j = 0; j < weights.ncol(); ++j) {
    double value = 0;
    for (int c = 0; c < 10; ++c) value += weights(c, j) * counts[c];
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
                                      Rcpp::IntegerVector tested, Rcpp::IntegerVector actor,
                                      int scope, Rcpp::NumericMatrix weights) {
  return guarded([&] {
    const ModelReports reports =
        model_reports(n, informants, tie_informant, tie_cell, na_informant, na_cell, prior_logit);
    if (omission.ncol() != informants || commission.ncol() != informants ||
        omission.nrow() != commission.nrow() || tested.size() != actor.size() || scope < 0 ||
        scope > 2 || weights.nrow() != 10) {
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
    Simulator sim(reports, scope);
    ReportWeights rates;
    std::vector<double> om(informants), cm(informants);
    for (R_xlen_t d = 0; d < draws; ++d) {
      if (d % 16 == 0) Rcpp::checkUserInterrupt();
      for (int k = 0; k < informants; ++k) {
        om[k] = omission(d, k);
        cm[k] = commission(d, k);
      }
      rates.set(om.data(), cm.data(), std::size_t(informants));
      sim.draw_truth(rates);
      for (R_xlen_t t = 0; t < m; ++t) {
        const std::size_t k = std::size_t(tested[t]);
        const R_xlen_t at = d + draws * t;
        sim.select(k, actor[t]);
        const PictureStats seen = sim.stats(sim.ties_of(k), actor[t]);
        const PictureStats simulated = sim.stats(sim.simulate(k, om[k], cm[k]), actor[t]);
        const std::array<double, 10> e = expected_census(seen, om[k], cm[k]);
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
