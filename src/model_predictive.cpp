// The posterior predictive reciprocity test of the accuracy model.

#include <Rmath.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "accuracy_model.h"
#include "model_dyads.h"
#include "errors.h"
#include "interrupt.h"
#include "memory.h"
#include "null_laws.h"
#include "threads.h"
#include "tessel/css_scope.hpp"
#include "tessel/engine/dyad_states.hpp"
#include "tessel/engine/workers.hpp"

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
      double extra[4];
      const DyadChances chances(log_pi, weights.logit(reports_, s), weights.logit(reports_, r),
                                actor_extra(s, extra));
      const int state = chances.draw(unif_rand());
      if (state == 1 || state == 3) add_tie(reports_.cells[s]);
      if (state >= 2) add_tie(reports_.cells[r]);
    }
    place_plain(log_pi, weights,
                [&](std::size_t c) {
                  add_tie(int(c));
                  add_tie(int(ModelCell(c, n_).back));
                },
                [&](std::size_t c) { add_tie(int(unif_rand() < 0.5 ? c : ModelCell(c, n_).back)); });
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

  // From the draw of the network on, the census of each tested informant's
  // real picture is kept up to date dyad by dyad as the network changes, so
  // that a draw costs what changes in it. The tested informants and their
  // actors; `low` and `high`, for each listed cell, the least and greatest
  // log-odds of a tie over the draws, and `log_pi_gap[3 i + j]` the least
  // over the draws of the ln chance i of dyad_log_chances() less the ln
  // chance j (the "dyads" truth model only).
  void follow(const std::vector<int>& tested, const std::vector<int>& actors,
              const std::vector<double>& low, const std::vector<double>& high,
              const double* log_pi_gap) {
    tested_ = tested;
    actors_ = actors;
    const std::size_t m = tested.size();
    global_ = net::css_scope(static_cast<std::size_t>(scope_type_)).without_perceiver;
    by_informant_.assign(reports_.informants, {});
    by_actor_.assign(n_, {});
    for (std::size_t t = 0; t < m; ++t) {
      by_informant_[std::size_t(tested[t])].push_back(int(t));
      if (actors[t] >= 0) by_actor_[std::size_t(actors[t])].push_back(int(t));
    }
    index_of_.assign(n_ * n_, -1);
    for (std::size_t s = 0; s < reports_.cells.size(); ++s) index_of_[reports_.cells[s]] = int(s);
    own_.assign(m, Census{});
    shared_ = Census{};
    marks_.assign(m, 0);
    open_.clear();
    if (dyads_ == nullptr) {
      for (std::size_t s = 0; s < reports_.cells.size(); ++s) {
        if (high[s] >= -settled && low[s] <= settled) open_.push_back(s);
      }
      return;
    }
    // A dyad is settled when one state's log weight passes every other's
    // by the margin in every draw: the difference of two states' weights
    // is that of their dyad chances and of the log-odds of the cells in
    // which they differ.
    constexpr int chance_of[4] = {0, 1, 1, 2}, has_ab[4] = {0, 1, 0, 1}, has_ba[4] = {0, 0, 1, 1};
    const auto least = [](int coefficient, double lo, double hi) {
      return coefficient > 0 ? lo : coefficient < 0 ? -hi : 0.0;
    };
    for (std::size_t d = 0; d < dyads_->first.size(); ++d) {
      const std::size_t s = dyads_->first[d], r = dyads_->second[d];
      bool fixed = false;
      for (int i = 0; i < 4 && !fixed; ++i) {
        fixed = true;
        for (int j = 0; j < 4 && fixed; ++j) {
          if (j == i) continue;
          const double gap = log_pi_gap[3 * chance_of[i] + chance_of[j]] +
                             least(has_ab[i] - has_ab[j], low[s], high[s]) +
                             least(has_ba[i] - has_ba[j], low[r], high[r]);
          fixed = gap > settled;
        }
      }
      if (!fixed) open_.push_back(d);
    }
  }

  // Under visibility, informant k's picture (k at `actor`) simulated from
  // the drawn network dyad by dyad, each dyad by its actors' visibility
  // (`miss_tie` and `miss_absent` of each cell i -> j with i < j) and k's
  // reciprocation `rho`, into `simulated`, and the census the model expects
  // of it into `expected`. `missing` is the caller's scratch, n x n, all 0
  // (and so left), so that informants can be simulated side by side.
  void simulate_visible(std::size_t k, int actor, const ReportWeights& weights,
                        const std::vector<double>& miss_tie,
                        const std::vector<double>& miss_absent, double rho,
                        null_laws::Stream& stream, Census& simulated, Census& expected,
                        std::vector<unsigned char>& missing) const {
    for (int c : na_of_[k]) missing[c] = 1;
    const Scope scope(scope_type_, actor, n_);
    simulated = Census{};
    expected = Census{};
    for (std::size_t j = 1; j < n_; ++j) {
      for (std::size_t i = 0; i < j; ++i) {
        const std::size_t c = i + j * n_, back = j + i * n_;
        if (!scope.has(i, j) || missing[c] || missing[back]) continue;
        const bool t_ab = truth_[c], t_ba = truth_[back];
        const double q_ab = weights.report_chance(k, t_ab, miss_tie[c], miss_absent[c]);
        const double q_ba = weights.report_chance(k, t_ba, miss_tie[c], miss_absent[c]);
        // The picture's states: neither cell, i -> j alone, j -> i alone, both.
        const double chance[4] = {(1 - q_ab) * (1 - q_ba), q_ab * (1 - q_ba) * (1 - rho),
                                  (1 - q_ab) * q_ba * (1 - rho),
                                  q_ab * q_ba + rho * (q_ab * (1 - q_ba) + (1 - q_ab) * q_ba)};
        double u = stream.uniform();
        int pick = 3;
        for (int state = 0; state < 3; ++state) {
          if (u < chance[state]) {
            pick = state;
            break;
          }
          u -= chance[state];
        }
        for (int state = 0; state < 4; ++state) {
          expected[category_of(t_ab, t_ba, state & 1, state >= 2)] += chance[state];
        }
        simulated[category_of(t_ab, t_ba, pick & 1, pick >= 2)] += 1;
      }
    }
    for (int c : na_of_[k]) missing[c] = 0;
  }

  // Under the "actors" truth model, the actors' sender and receiver
  // effects of the draw (n each), or none.
  void set_actors(const double* sender, const double* receiver) {
    sender_ = sender;
    receiver_ = receiver;
  }

  // The log weights the actors' effects add to the states of the dyad of
  // cells[s], into `extra`, or nullptr without them.
  const double* actor_extra(std::size_t s, double* extra) const {
    if (sender_ == nullptr) return nullptr;
    const ModelCell cell(std::size_t(reports_.cells[s]), n_);
    const double ab = sender_[cell.from] + receiver_[cell.to];
    const double ba = sender_[cell.to] + receiver_[cell.from];
    extra[0] = 0;
    extra[1] = ab;
    extra[2] = ba;
    extra[3] = ab + ba;
    return extra;
  }

  // Whether some listed cell (or dyad) is drawn again from draw to draw.
  bool has_open() const { return !open_.empty(); }

  // Whether redraw() reads the weights of the reports: not when every
  // listed cell is settled and every cell is listed.
  bool needs_weights() const {
    return !open_.empty() || (dyads_ == nullptr ? reports_.plain_cells() : dyads_->plain) > 0;
  }

  // The census of tested informant t's real picture at the network drawn,
  // after start().
  Census census(std::size_t t) const {
    Census out = own_[t];
    if (global_) {
      for (int c = 0; c < n_categories; ++c) out[c] += shared_[c];
    }
    return out;
  }

  // The censuses of the real pictures at the network first drawn.
  void start() {
    for (std::size_t t = 0; t < tested_.size(); ++t) {
      select(std::size_t(tested_[t]), actors_[t]);
      own_[t] = stats(ties_of_[std::size_t(tested_[t])], actors_[t]).counts;
    }
    plain_ties_.clear();
    for (int c : truth_cells_) {
      if (listed_[c] == 0) plain_ties_.push_back(c);
    }
  }

  // The network drawn again given the rates (and the dyad chances `pi`):
  // only the cells or dyads whose draw is open, and those nobody reported
  // on, each change carried into the censuses.
  void redraw(const ReportWeights& weights, const double* pi) {
    for (int c : plain_ties_) {
      if (dyads_ == nullptr) {
        set_cell(std::size_t(c), false);
      } else {
        set_dyad(std::size_t(c), false, false);
      }
    }
    plain_ties_.clear();
    if (dyads_ == nullptr) {
      for (std::size_t s : open_) {
        const std::size_t c = std::size_t(reports_.cells[s]);
        const bool tie = unif_rand() < logistic(weights.logit(reports_, s));
        if (tie != bool(truth_[c])) set_cell(c, tie);
      }
      const double plain = reports_.plain_cells();
      if (plain <= 0) return;
      const double p = logistic(reports_.prior_logit[0] + weights.all_absent);
      const double ties = R::rbinom(plain, p);
      place(ties, plain, [&](std::size_t c) { return listed_[c] == 0 && truth_[c] == 0; },
            [&](std::size_t c) {
              set_cell(c, true);
              plain_ties_.push_back(int(c));
            });
      return;
    }
    double log_pi[3];
    dyad_log_chances(pi, log_pi);
    for (std::size_t d : open_) {
      const std::size_t s = dyads_->first[d], r = dyads_->second[d];
      double extra[4];
      const DyadChances chances(log_pi, weights.logit(reports_, s), weights.logit(reports_, r),
                                actor_extra(s, extra));
      const int state = chances.draw(unif_rand());
      const std::size_t c = std::size_t(reports_.cells[s]);
      const bool ab = state == 1 || state == 3, ba = state >= 2;
      if (ab != bool(truth_[c]) || ba != bool(truth_[ModelCell(c, n_).back])) {
        set_dyad(c, ab, ba);
      }
    }
    place_plain(log_pi, weights,
                [&](std::size_t c) {
                  set_dyad(c, true, true);
                  plain_ties_.push_back(int(c));
                },
                [&](std::size_t c) {
                  const bool forward = unif_rand() < 0.5;
                  set_dyad(c, forward, !forward);
                  plain_ties_.push_back(int(c));
                });
  }


 private:
  // The dyads nobody reported on, placed at random by their numbers of
  // mutual and one-way ones under the dyad chances `log_pi`: `mutual(c)`
  // and `oneway(c)` make dyad c (from < to) so.
  template <typename Mutual, typename Oneway>
  void place_plain(const double* log_pi, const ReportWeights& weights, Mutual mutual,
                   Oneway oneway) {
    const double plain = dyads_->plain;
    if (plain <= 0) return;
    const DyadChances chances(log_pi, weights.all_absent, weights.all_absent);
    const double mutuals = R::rbinom(plain, chances.p[3]);
    const double rest = chances.p[0] + chances.p[1] + chances.p[2];
    const double oneways =
        rest > 0 ? R::rbinom(plain - mutuals, (chances.p[1] + chances.p[2]) / rest) : 0;
    const auto open = [&](std::size_t c) {
      const ModelCell cell(c, n_);
      return cell.from < cell.to && listed_[c] == 0 && truth_[c] == 0 && truth_[cell.back] == 0;
    };
    place(mutuals, plain, open, mutual);
    place(oneways, plain - mutuals, open, oneway);
  }

  // Beyond this margin of log-odds a draw comes out the same whatever the
  // uniform number: the chance of the other outcome is below the
  // resolution of the generator.
  static constexpr double settled = 40;

  void set_cell(std::size_t c, bool tie) {
    const ModelCell cell(c, n_);
    if (cell.from < cell.to) {
      set_dyad(c, tie, truth_[cell.back]);
    } else {
      set_dyad(cell.back, truth_[cell.back], tie);
    }
  }

  // The dyad of cell c (either way) set to the ties ab (of c) and ba, the
  // censuses moved with it: a picture without a report on either cell
  // moves as the shared census does, the informants with one, and those
  // whose scope the dyad's actors decide, on their own.
  void set_dyad(std::size_t c, bool ab, bool ba) {
    ModelCell cell(c, n_);
    if (cell.from > cell.to) {
      std::swap(ab, ba);
      c = cell.back;
      cell = ModelCell(c, n_);
    }
    const bool old_ab = truth_[c], old_ba = truth_[cell.back];
    if (old_ab == ab && old_ba == ba) return;
    truth_[c] = ab;
    truth_[cell.back] = ba;
    const std::size_t before = category_of(old_ab, old_ba, false, false);
    const std::size_t after = category_of(ab, ba, false, false);
    if (global_) {
      shared_[before] -= 1;
      shared_[after] += 1;
    }
    marked_.clear();
    const auto mark = [&](int t, unsigned char bit) {
      if (marks_[t] == 0) marked_.push_back(t);
      marks_[t] |= bit;
    };
    const std::size_t cells[2] = {c, cell.back};
    for (int side = 0; side < 2; ++side) {
      const int s = index_of_[cells[side]];
      if (s < 0) continue;
      for (std::size_t e = reports_.first[s]; e < reports_.first[s + 1]; ++e) {
        const unsigned char bit = reports_.is_tie[e] ? (side == 0 ? 1 : 2) : 4;
        for (int t : by_informant_[std::size_t(reports_.informant[e])]) mark(t, bit);
      }
    }
    for (std::size_t actor : {cell.from, cell.to}) {
      for (int t : by_actor_[actor]) mark(t, 8);
    }
    for (int t : marked_) {
      const unsigned char bits = marks_[t];
      marks_[t] = 0;
      Census& own = own_[std::size_t(t)];
      if (global_) {  // what the shared census moved, taken back
        own[before] += 1;
        own[after] -= 1;
      }
      const Scope scope(scope_type_, actors_[std::size_t(t)], n_);
      if ((bits & 4) || !scope.has(cell.from, cell.to)) continue;
      const bool p_ab = bits & 1, p_ba = bits & 2;
      own[category_of(old_ab, old_ba, p_ab, p_ba)] -= 1;
      own[category_of(ab, ba, p_ab, p_ba)] += 1;
    }
  }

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
  const double* sender_ = nullptr;
  const double* receiver_ = nullptr;
  std::size_t n_;
  int scope_type_;
  std::vector<unsigned char> truth_, seen_, missing_, listed_;
  std::vector<int> truth_cells_, simulated_;
  std::vector<std::vector<int>> ties_of_, na_of_;
  std::size_t current_ = 0;
  double excluded_ = 0;
  // What follow() sets up: the tested informants and their actors, each
  // informant's and actor's tested numbers, the listed index of each cell
  // (-1 for none), the open cells (or dyads), the ties placed among the
  // cells nobody reported on, and the censuses: each informant's own part
  // and, for scopes that take every dyad not of the informant's own actor,
  // the part all share.
  std::vector<int> tested_, actors_, index_of_, plain_ties_, marked_;
  std::vector<std::vector<int>> by_informant_, by_actor_;
  std::vector<std::size_t> open_;
  std::vector<Census> own_;
  std::vector<unsigned char> marks_;
  Census shared_{};
  bool global_ = true;
};

// The dyads of a census by their true ties (0, 1 or 2).
void true_ties_of(const Census& counts, double* by_true_ties) {
  static const std::array<int, n_categories> true_ties = [] {
    std::array<int, n_categories> t{};
    for (const net::DyadState& state : net::dyad_states()) {
      t[state.category] = state.hits + state.omissions;
    }
    return t;
  }();
  by_true_ties[0] = by_true_ties[1] = by_true_ties[2] = 0;
  for (int k = 0; k < n_categories; ++k) by_true_ties[true_ties[k]] += counts[k];
}

// The census the model expects of one dyad of each number of true ties (0,
// 1 or 2), into unit[0..2], in one pass over the states.
void unit_censuses(double omission, double commission, double returns, Census* unit) {
  const auto& states = net::dyad_states();
  const double m = omission, c = commission, h = 1 - omission, a = 1 - commission;
  for (int t = 0; t < 3; ++t) unit[t] = Census{};
  for (int s = 0; s < 16; ++s) {
    const net::DyadState& state = states[s];
    const bool t_ab = (s >> 3) & 1, t_ba = (s >> 2) & 1;
    if (!t_ab && t_ba) continue;  // a one-way dyad b -> a: its mirror a -> b counts
    double value = 1;
    if (returns > 0) {
      const bool p_ab = (s >> 1) & 1, p_ba = s & 1;
      const double q_ab = t_ab ? h : c, q_ba = t_ba ? h : c;
      const double both = q_ab * q_ba + returns * (q_ab * (1 - q_ba) + (1 - q_ab) * q_ba);
      value = p_ab && p_ba ? both
              : p_ab       ? q_ab * (1 - q_ba) * (1 - returns)
              : p_ba       ? (1 - q_ab) * q_ba * (1 - returns)
                           : (1 - q_ab) * (1 - q_ba);
    } else {
      for (int i = 0; i < state.omissions; ++i) value *= m;
      for (int i = 0; i < state.hits; ++i) value *= h;
      for (int i = 0; i < state.commissions; ++i) value *= c;
      for (int i = 0; i < state.correct_absences; ++i) value *= a;
    }
    unit[state.hits + state.omissions][state.category] += value;
  }
}

// A picture simulated from the drawn network by its census alone: each
// dyad's cells are reported independently given its true ties, so the
// dyads of each number of true ties fall into the categories by a
// multinomial law whose chances are the census expected of one such dyad.
Census simulated_census(const double* by_true_ties, const Census* unit,
                        null_laws::Stream& stream) {
  Census out{};
  for (int t = 0; t < 3; ++t) {
    double left = by_true_ties[t];
    if (left <= 0) continue;
    const Census& p = unit[t];
    int last = n_categories - 1;
    while (last > 0 && !(p[last] > 0)) --last;
    double mass = 1;
    for (int c = 0; c < last && left > 0; ++c) {
      if (!(p[c] > 0)) continue;
      const double x = p[c] >= mass ? left : null_laws::binomial_draw(left, p[c] / mass, stream);
      out[c] += x;
      left -= x;
      mass -= p[c];
    }
    out[last] += left;
  }
  return out;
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
void weigh(const Census& counts, const std::vector<double>& weights, double* out,
           R_xlen_t stride) {
  const std::size_t columns = weights.size() / n_categories;
  for (std::size_t j = 0; j < columns; ++j) {
    double value = 0;
    for (int c = 0; c < n_categories; ++c) value += weights[j * n_categories + c] * counts[c];
    out[R_xlen_t(j) * stride] = value;
  }
}

// For each listed cell, the least and greatest log-odds of a tie given the
// reports over the draws of the rates (rows of `omission` and
// `commission`): a report's weight grows with both rates when it is no tie
// and falls with both when it is, so each informant's extremes bound it.
void logit_bounds(const ModelReports& reports, const Rcpp::NumericMatrix& omission,
                  const Rcpp::NumericMatrix& commission, std::vector<double>& low,
                  std::vector<double>& high) {
  const std::size_t k = reports.informants;
  const R_xlen_t draws = omission.nrow();
  std::vector<double> absent_low(k), absent_high(k), tie_low(k), tie_high(k);
  double all_low = 0, all_high = 0;
  for (std::size_t i = 0; i < k; ++i) {
    double m_lo = INFINITY, m_hi = -INFINITY, c_lo = INFINITY, c_hi = -INFINITY;
    for (R_xlen_t d = 0; d < draws; ++d) {
      m_lo = std::min(m_lo, omission(d, i));
      m_hi = std::max(m_hi, omission(d, i));
      c_lo = std::min(c_lo, commission(d, i));
      c_hi = std::max(c_hi, commission(d, i));
    }
    absent_low[i] = std::log(m_lo) - std::log1p(-c_lo);
    absent_high[i] = std::log(m_hi) - std::log1p(-c_hi);
    // present - absent = log((1 - m) (1 - c) / (m c)), falling in both.
    tie_low[i] = std::log1p(-m_hi) + std::log1p(-c_hi) - std::log(m_hi) - std::log(c_hi);
    tie_high[i] = std::log1p(-m_lo) + std::log1p(-c_lo) - std::log(m_lo) - std::log(c_lo);
    all_low += absent_low[i];
    all_high += absent_high[i];
  }
  const std::size_t listed = reports.cells.size();
  low.assign(listed, 0);
  high.assign(listed, 0);
  for (std::size_t s = 0; s < listed; ++s) {
    const double prior = reports.prior_of(reports.cells[s]);
    double lo = prior + all_low, hi = prior + all_high;
    for (std::size_t e = reports.first[s]; e < reports.first[s + 1]; ++e) {
      const std::size_t i = std::size_t(reports.informant[e]);
      if (reports.is_tie[e]) {
        lo += tie_low[i];
        hi += tie_high[i];
      } else {
        lo -= absent_high[i];
        hi -= absent_low[i];
      }
    }
    // NaN where a rate is 0 or 1: then the cell stays open.
    low[s] = lo == lo ? lo : -INFINITY;
    high[s] = hi == hi ? hi : INFINITY;
  }
}

// The p-quantile of the n values at v as R's quantile(type = 7) gives it;
// reorders them.
double quantile7(double* v, std::size_t n, double p) {
  if (n == 0) return NA_REAL;
  const double h = (double(n) - 1) * p;
  const std::size_t lo = std::size_t(std::floor(h));
  std::nth_element(v, v + lo, v + n);
  const double below = v[lo];
  if (lo + 1 >= n) return below;
  const double above = *std::min_element(v + lo + 1, v + n);
  return below + (h - double(lo)) * (above - below);
}

}  // namespace

// For the informants `tested` (0-based, with their actors), and for every
// draw of the rates (rows of `omission` and `commission`): the statistics
// (the columns of `weights`, category by statistic, then Pearson's) of each
// real picture and of a picture simulated from a network drawn given the
// rates, both against that network, and the statistics the model expects.
// Per tested informant (rows): the means over the draws of the real
// (`observed`, `departure` for Pearson's) and the expected statistics, the
// 2.5 % and 97.5 % quantiles of the simulated ones (`low`, `high`), and the
// draws whose simulated statistic is above (`greater`) and at (`equal`) the
// real one; `dyads`, the dyads of each informant's census. `study`: per
// draw, the real, simulated and expected statistics summed over the
// informants with dyads, as arrays draw by 1 by statistic.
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
                                      Rcpp::NumericMatrix visibility_tie,
                                      Rcpp::NumericMatrix visibility_absent,
                                      Rcpp::NumericMatrix sender, Rcpp::NumericMatrix receiver,
                                      Rcpp::IntegerVector tested, Rcpp::IntegerVector actor,
                                      int scope, Rcpp::NumericMatrix weights) {
  return guarded([&] {
    build_threads();  // the option is checked, though the draws run on one thread
    const bool by_dyads = dyad_chances.ncol() > 0;
    const bool returns = reciprocation.ncol() > 0;
    const bool visible = visibility_tie.ncol() > 0;
    const bool by_actors = sender.ncol() > 0;
    if ((by_dyads && (dyad_chances.ncol() != 3 || dyad_chances.nrow() != omission.nrow())) ||
        (returns && (reciprocation.ncol() != informants ||
                     reciprocation.nrow() != omission.nrow())) ||
        (visible && (visibility_tie.ncol() != n || visibility_absent.ncol() != n ||
                     visibility_tie.nrow() != omission.nrow() ||
                     visibility_absent.nrow() != omission.nrow())) ||
        (by_actors && (!by_dyads || sender.ncol() != n || receiver.ncol() != n ||
                       sender.nrow() != omission.nrow() || receiver.nrow() != omission.nrow()))) {
      throw std::invalid_argument("The draws do not fit the study.");
    }
    ModelReports reports = model_reports(n, informants, tie_informant, tie_cell, na_informant,
                                         na_cell, prior_logit, visible || by_actors);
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
    const std::size_t tests = std::size_t(stats) + 1;  // the statistics, then Pearson's
    Simulator sim(reports, dyad_list.get(), scope);
    std::vector<int> tested_of(m), actor_of(m);
    for (R_xlen_t t = 0; t < m; ++t) {
      tested_of[t] = tested[t];
      actor_of[t] = actor[t];
    }
    std::vector<double> low, high;
    double log_pi_gap[9];
    std::fill(log_pi_gap, log_pi_gap + 9, by_dyads ? INFINITY : 0.0);
    logit_bounds(reports, omission, commission, low, high);
    if (visible || by_actors) {  // they move every cell: none is settled
      std::fill(low.begin(), low.end(), -INFINITY);
      std::fill(high.begin(), high.end(), INFINITY);
    }
    for (R_xlen_t d = 0; by_dyads && d < draws; ++d) {
      const double pi[3] = {dyad_chances(d, 0), dyad_chances(d, 1), dyad_chances(d, 2)};
      double log_pi[3];
      dyad_log_chances(pi, log_pi);
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          log_pi_gap[3 * i + j] = std::min(log_pi_gap[3 * i + j], log_pi[i] - log_pi[j]);
        }
      }
    }
    sim.follow(tested_of, actor_of, low, high, log_pi_gap);
    // The draws go in blocks: the networks of a block are drawn in turn on
    // this thread with R's generator, each informant's real census kept;
    // then the informants' pictures are simulated side by side on threads,
    // each from a stream of its own, so that the results do not depend on
    // the threads.
    std::vector<null_laws::Stream> streams;
    streams.reserve(std::size_t(m));
    for (R_xlen_t t = 0; t < m; ++t) {
      const auto a = static_cast<std::uint32_t>(unif_rand() * 4294967296.0);
      const auto b = static_cast<std::uint32_t>(unif_rand() * 4294967296.0);
      streams.emplace_back(a, b);
    }
    const std::vector<double> weight(weights.begin(), weights.end());
    const double* const om_at = REAL(omission);
    const double* const cm_at = REAL(commission);
    const double* const rho_at = returns ? REAL(reciprocation) : nullptr;
    const std::size_t option = build_threads();
    const std::size_t threads = double(m) * double(draws) < 65536 ? 1 : option;
    constexpr R_xlen_t block = 256;
    const std::size_t mm = std::size_t(m), nd = std::size_t(draws), ns = std::size_t(stats);
    // Each informant's simulated statistics over all draws, for their
    // quantiles, and per draw of a block the real, simulated and expected
    // values of every informant, for the study's sums.
    check_memory(8.0 * (double(mm) * double(nd) * double(ns) +
                        double(block) * double(mm) * double(3 * tests)));
    std::vector<double> simulated_values(mm * nd * ns);
    std::vector<double> block_values(std::size_t(block) * mm * 3 * tests);
    std::vector<Census> seen_block(std::size_t(block) * mm);
    std::vector<double> observed(mm * ns, 0), expected(mm * ns, 0), greater(mm * tests, 0),
        equal(mm * tests, 0), departure(mm, 0), dyads(mm, 0);
    std::vector<double> study(nd * 3 * tests, 0);  // draw by (real, simulated, expected) by test
    // The weights of the reports that the draws of a block read are found
    // beforehand on the threads, each draw's informants side by side: the
    // weights of all informants where some listed cell is drawn again, else
    // only the log-odds of a cell without reports.
    const std::size_t ki = std::size_t(informants);
    const bool all_weights = sim.has_open() && !visible;
    const bool some_weights = !visible && (all_weights || sim.needs_weights());
    std::vector<double> block_weights(some_weights ? std::size_t(block) * (2 * ki + 1) : 0);
    ReportWeights rates;
    rates.absent.resize(ki);
    rates.present.resize(ki);
    // Under visibility, the pictures simulated and expected in a block, and
    // each draw's miss_tie() and miss_absent() of the cells i -> j, i < j.
    std::vector<Census> simulated_block(visible ? std::size_t(block) * mm : 0),
        expected_block(visible ? std::size_t(block) * mm : 0);
    std::vector<double> miss_tie(visible ? std::size_t(n) * n : 0),
        miss_absent(visible ? std::size_t(n) * n : 0), om(ki), cm(ki), vt, va,
        actor_sender(by_actors ? n : 0), actor_receiver(by_actors ? n : 0);
    for (R_xlen_t from = 0; from < draws; from += block) {
      const R_xlen_t to = std::min(draws, from + block);
      if (some_weights) {
        tessel::detail::for_each_in_chunks<int>(
            std::size_t(to - from), threads, 16,
            [&](std::size_t i, int&, std::size_t) {
              const R_xlen_t d = from + R_xlen_t(i);
              double* w = &block_weights[i * (2 * ki + 1)];
              double sum = 0;
              for (std::size_t k = 0; k < ki; ++k) {
                const R_xlen_t at = d + draws * R_xlen_t(k);
                const double m = om_at[at], c = cm_at[at];
                const double absent = std::log(m) - std::log1p(-c);
                sum += absent;
                if (!all_weights) continue;
                w[k] = absent;
                w[ki + k] = std::log1p(-m) - std::log(c);
              }
              w[2 * ki] = sum;
            },
            [] {});
      }
      for (R_xlen_t d = from; d < to; ++d) {
        if (d % 16 == 0) check_interrupt();
        if (d == 0 || visible) {
          for (std::size_t k = 0; k < ki; ++k) {
            om[k] = omission(d, R_xlen_t(k));
            cm[k] = commission(d, R_xlen_t(k));
          }
          rates.set(om.data(), cm.data(), ki);
          if (visible) {
            vt.assign(n, 0);
            va.assign(n, 0);
            for (int a = 0; a < n; ++a) {
              vt[a] = visibility_tie(d, a);
              va[a] = visibility_absent(d, a);
            }
            rates.set_visibility(vt.data(), va.data(), std::size_t(n));
          }
        } else if (some_weights) {
          const double* w = &block_weights[std::size_t(d - from) * (2 * ki + 1)];
          if (all_weights) {
            std::copy(w, w + ki, rates.absent.begin());
            std::copy(w + ki, w + 2 * ki, rates.present.begin());
          }
          rates.all_absent = w[2 * ki];
        }
        if (by_actors) {
          for (int a = 0; a < n; ++a) {
            actor_sender[a] = sender(d, a);
            actor_receiver[a] = receiver(d, a);
          }
          sim.set_actors(actor_sender.data(), actor_receiver.data());
        }
        const double pi[3] = {by_dyads ? dyad_chances(d, 0) : 0,
                              by_dyads ? dyad_chances(d, 1) : 0,
                              by_dyads ? dyad_chances(d, 2) : 0};
        if (d == 0) {
          if (by_dyads) {
            sim.draw_dyads(rates, pi);
          } else {
            sim.draw_truth(rates);
          }
          sim.start();
          for (std::size_t t = 0; t < mm; ++t) {
            for (double count : sim.census(t)) dyads[t] += count;
          }
        } else {
          sim.redraw(rates, pi);
        }
        for (std::size_t t = 0; t < mm; ++t) {
          seen_block[std::size_t(d - from) * mm + t] = sim.census(t);
        }
        if (!visible) continue;
        for (std::size_t j = 1; j < std::size_t(n); ++j) {
          for (std::size_t i = 0; i < j; ++i) {
            const ModelCell cell(i + j * std::size_t(n), std::size_t(n));
            miss_tie[i + j * std::size_t(n)] = rates.miss_tie(cell);
            miss_absent[i + j * std::size_t(n)] = rates.miss_absent(cell);
          }
        }
        // The pictures of this network, side by side on threads where they
        // are many.
        const std::size_t visible_threads =
            double(mm) * double(n) * double(n) < 65536 ? 1 : option;
        tessel::detail::for_each_in_chunks<std::vector<unsigned char>>(
            mm, visible_threads, 4,
            [&](std::size_t t, std::vector<unsigned char>& missing, std::size_t) {
              if (missing.empty()) missing.assign(std::size_t(n) * std::size_t(n), 0);
              const R_xlen_t k = tested[R_xlen_t(t)];
              const std::size_t at = std::size_t(d - from) * mm + t;
              sim.simulate_visible(std::size_t(k), actor_of[t], rates, miss_tie, miss_absent,
                                   returns ? rho_at[d + draws * k] : 0, streams[t],
                                   simulated_block[at], expected_block[at], missing);
            },
            [] {});
      }
      tessel::detail::for_each_in_chunks<int>(
          mm, threads, 1,
          [&](std::size_t t, int&, std::size_t) {
            const R_xlen_t k = tested[R_xlen_t(t)];
            null_laws::Stream& stream = streams[t];
            for (R_xlen_t d = from; d < to; ++d) {
              const PictureStats seen{seen_block[std::size_t(d - from) * mm + t]};
              double by_true_ties[3];
              true_ties_of(seen.counts, by_true_ties);
              const double rho = returns ? rho_at[d + draws * k] : 0;
              PictureStats simulated;
              Census e{};
              if (visible) {
                const std::size_t at = std::size_t(d - from) * mm + t;
                simulated.counts = simulated_block[at];
                e = expected_block[at];
              } else {
                Census unit[3];
                unit_censuses(om_at[d + draws * k], cm_at[d + draws * k], rho, unit);
                simulated.counts = simulated_census(by_true_ties, unit, stream);
                for (int c = 0; c < n_categories; ++c) {
                  e[c] = by_true_ties[0] * unit[0][c] + by_true_ties[1] * unit[1][c] +
                         by_true_ties[2] * unit[2][c];
                }
              }
              double* values = &block_values[(std::size_t(d - from) * mm + t) * 3 * tests];
              double* real = values;
              double* fake = values + tests;
              double* expect = values + 2 * tests;
              weigh(seen.counts, weight, real, 1);
              weigh(simulated.counts, weight, fake, 1);
              weigh(e, weight, expect, 1);
              real[ns] = pearson(seen, e);
              fake[ns] = pearson(simulated, e);
              expect[ns] = 0;
              // Two censuses with the same Pearson statistic may sum it in
              // different orders.
              for (std::size_t j = 0; j < tests; ++j) {
                const double margin = j == ns ? 1e-9 * (1 + real[j]) : 0;
                const double difference = fake[j] - real[j];
                greater[t * tests + j] += difference > margin;
                equal[t * tests + j] += std::fabs(difference) <= margin;
              }
              for (std::size_t j = 0; j < ns; ++j) {
                observed[t * ns + j] += real[j];
                expected[t * ns + j] += expect[j];
                simulated_values[(t * ns + j) * nd + std::size_t(d)] = fake[j];
              }
              departure[t] += real[ns];
            }
          },
          check_interrupt);
      // The study's sums over the informants with dyads, in their order.
      for (R_xlen_t d = from; d < to; ++d) {
        double* sums = &study[std::size_t(d) * 3 * tests];
        for (std::size_t t = 0; t < mm; ++t) {
          if (dyads[t] <= 0) continue;
          const double* values = &block_values[(std::size_t(d - from) * mm + t) * 3 * tests];
          for (std::size_t i = 0; i < 3 * tests; ++i) sums[i] += values[i];
        }
      }
    }
    // Means over the draws, and the quantiles of the simulated statistics.
    std::vector<double> q_low(mm * ns), q_high(mm * ns);
    for (std::size_t t = 0; t < mm; ++t) {
      departure[t] /= double(nd);
      for (std::size_t j = 0; j < ns; ++j) {
        observed[t * ns + j] /= double(nd);
        expected[t * ns + j] /= double(nd);
        double* v = &simulated_values[(t * ns + j) * nd];
        q_low[t * ns + j] = quantile7(v, nd, 0.025);
        q_high[t * ns + j] = quantile7(v, nd, 0.975);
      }
    }
    // Informant by statistic matrices, and the study's draws as arrays of
    // draw by 1 by statistic.
    const auto by_informant = [&](const std::vector<double>& values, std::size_t columns) {
      Rcpp::NumericMatrix out(static_cast<int>(mm), static_cast<int>(columns));
      for (std::size_t t = 0; t < mm; ++t) {
        for (std::size_t j = 0; j < columns; ++j) out(int(t), int(j)) = values[t * columns + j];
      }
      return out;
    };
    const auto study_part = [&](std::size_t part, std::size_t columns) {
      Rcpp::NumericVector out(Rcpp::Dimension(static_cast<int>(nd), 1, static_cast<int>(columns)));
      for (std::size_t d = 0; d < nd; ++d) {
        for (std::size_t j = 0; j < columns; ++j) {
          out[R_xlen_t(j * nd + d)] = study[d * 3 * tests + part * tests + j];
        }
      }
      return out;
    };
    return Rcpp::List::create(
        Rcpp::Named("observed") = by_informant(observed, ns),
        Rcpp::Named("expected") = by_informant(expected, ns),
        Rcpp::Named("low") = by_informant(q_low, ns), Rcpp::Named("high") = by_informant(q_high, ns),
        Rcpp::Named("greater") = by_informant(greater, tests),
        Rcpp::Named("equal") = by_informant(equal, tests),
        Rcpp::Named("departure") = Rcpp::NumericVector(departure.begin(), departure.end()),
        Rcpp::Named("dyads") = Rcpp::NumericVector(dyads.begin(), dyads.end()),
        Rcpp::Named("study") = Rcpp::List::create(
            Rcpp::Named("real") = study_part(0, tests),
            Rcpp::Named("simulated") = study_part(1, tests),
            Rcpp::Named("expected") = study_part(2, ns)));
  });
}
