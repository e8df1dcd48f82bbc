// The Gibbs sampler of the network accuracy model.

#include "accuracy_model.h"
#include "model_dyads.h"

#include <R_ext/Utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <unordered_set>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "errors.h"
#include "faults.h"
#include "null_laws.h"
#include "graph_handle.h"

ModelReports model_reports(int n, int informants, const Rcpp::IntegerVector& tie_informant,
                           const Rcpp::IntegerVector& tie_cell,
                           const Rcpp::IntegerVector& na_informant,
                           const Rcpp::IntegerVector& na_cell,
                           const Rcpp::NumericVector& prior_logit, bool every_cell) {
  if (n < 1 || n > 46340 || informants < 1 || tie_informant.size() != tie_cell.size() ||
      na_informant.size() != na_cell.size() ||
      (prior_logit.size() != 1 && prior_logit.size() != R_xlen_t(n) * n)) {
    throw std::invalid_argument("The reports do not fit the study's layout.");
  }
  ModelReports out;
  out.n = static_cast<std::size_t>(n);
  out.informants = static_cast<std::size_t>(informants);
  out.prior_logit.assign(prior_logit.begin(), prior_logit.end());
  out.ties_of.assign(out.informants, 0);
  out.missing_of.assign(out.informants, 0);

  struct Report {
    int cell, informant;
    bool tie;
  };
  std::vector<Report> reports;
  reports.reserve(tie_cell.size() + na_cell.size());
  auto add = [&](const Rcpp::IntegerVector& who, const Rcpp::IntegerVector& where, bool tie) {
    for (R_xlen_t e = 0; e < where.size(); ++e) {
      const int k = who[e], cell = where[e];
      if (k < 0 || k >= informants || cell < 0 || cell >= n * n ||
          ModelCell(std::size_t(cell), out.n).on_diagonal()) {
        throw std::invalid_argument("The reports do not fit the study's layout.");
      }
      reports.push_back({cell, k, tie});
      (tie ? out.ties_of : out.missing_of)[k] += 1;
    }
  };
  add(tie_informant, tie_cell, true);
  add(na_informant, na_cell, false);
  std::sort(reports.begin(), reports.end(),
            [](const Report& a, const Report& b) { return a.cell < b.cell; });

  every_cell = every_cell || out.prior_logit.size() > 1;
  std::size_t e = 0;
  auto next_cell = [&](int cell) {
    out.cells.push_back(cell);
    out.first.push_back(out.informant.size());
    for (; e < reports.size() && reports[e].cell == cell; ++e) {
      out.informant.push_back(reports[e].informant);
      out.is_tie.push_back(reports[e].tie);
    }
  };
  if (every_cell) {
    for (int cell = 0; cell < n * n; ++cell) {
      if (!ModelCell(std::size_t(cell), out.n).on_diagonal()) next_cell(cell);
    }
  } else {
    while (e < reports.size()) next_cell(reports[e].cell);
  }
  out.first.push_back(out.informant.size());
  return out;
}

void ReportWeights::set(const double* omission, const double* commission,
                        std::size_t informants) {
  absent.resize(informants);
  present.resize(informants);
  this->omission.assign(omission, omission + informants);
  this->commission.assign(commission, commission + informants);
  all_absent = 0;
  for (std::size_t k = 0; k < informants; ++k) {
    const double m = omission[k], p = commission[k];
    absent[k] = std::log(m) - std::log1p(-p);
    present[k] = std::log1p(-m) - std::log(p);
    all_absent += absent[k];
  }
}

void ReportWeights::set_visibility(const double* tie, const double* absent, std::size_t n) {
  visible = true;
  miss_tie_of.resize(n);
  miss_absent_of.resize(n);
  log_miss_tie.resize(n);
  log_miss_absent.resize(n);
  for (std::size_t a = 0; a < n; ++a) {
    miss_tie_of[a] = 1 - tie[a];
    miss_absent_of[a] = 1 - absent[a];
    log_miss_tie[a] = std::log1p(-tie[a]);
    log_miss_absent[a] = std::log1p(-absent[a]);
  }
}

double ReportWeights::logit(const ModelReports& reports, std::size_t s) const {
  double x = reports.prior_of(reports.cells[s]) + all_absent;
  if (!visible) {
    for (std::size_t e = reports.first[s]; e < reports.first[s + 1]; ++e) {
      const int k = reports.informant[e];
      x += reports.is_tie[e] ? present[k] - absent[k] : -absent[k];
    }
    return x;
  }
  double ratio;
  x = visible_logit(reports, s, ratio);
  return x + std::log(ratio);
}

double ReportWeights::logit(const ModelReports& reports, std::size_t s, double& scale) const {
  if (!visible) {
    scale = 1;
    return logit(reports, s);
  }
  // ratio = m 2^e with m in [0.5, 1), both exact; e ln 2 goes to x.
  int e;
  const double x = visible_logit(reports, s, scale);
  scale = std::frexp(scale, &e);
  return x + double(e) * 0.69314718055994530942;
}

double ReportWeights::visible_logit(const ModelReports& reports, std::size_t s,
                                    double& ratio) const {
  double x = reports.prior_of(reports.cells[s]) + all_absent;
  const ModelCell cell(std::size_t(reports.cells[s]), reports.n);
  const double log_p = log_miss_tie[cell.from] + log_miss_tie[cell.to];
  const double log_q = log_miss_absent[cell.from] + log_miss_absent[cell.to];
  const double p = miss_tie(cell), q = miss_absent(cell);
  const std::size_t entries = reports.first[s + 1] - reports.first[s];
  x += (double(reports.informants) - double(entries)) * (log_p - log_q);
  // The products are taken into the log-odds before they could leave the
  // range of a double.
  double with = 1, without = 1;
  for (std::size_t e = reports.first[s]; e < reports.first[s + 1]; ++e) {
    const int k = reports.informant[e];
    x -= absent[k];
    if (reports.is_tie[e]) {
      with *= 1 - omission[k] * p;
      without *= 1 - (1 - commission[k]) * q;
      if (with < 1e-200 || without < 1e-200) {
        x += std::log(with) - std::log(without);
        with = without = 1;
      }
    }
  }
  ratio = with / without;
  return x;
}

namespace {

// The numbers are those passed in as `model`. With `actor` each informant has own rates, with
// `pooled` all share one pair, and with `fixed` the given rates are never updated.
enum class Model { actor = 0, pooled = 1, fixed = 2 };

struct Settings {
  Model model;
  double omission_a, omission_b, commission_a, commission_b;
  double fixed_omission, fixed_commission;
  int draws, burnin;
  // Every `thin`-th kept draw of the network is recorded (0: none).
  int thin;
  // The "dyads" truth model and its Dirichlet prior on the chances of a
  // null, a one-way and a mutual dyad; else independent ties.
  bool dyads;
  double dyad_prior[3];
  // Reporters' reciprocation (the "dyads" model only) and its Beta prior.
  bool reciprocation;
  double reciprocation_a, reciprocation_b;
  // The actors' visibility and its Beta prior (every cell listed).
  bool visibility;
  double visibility_a, visibility_b;
  // The "actors" truth model (every cell listed): sender and receiver
  // effects of each actor on top of the dyad chances, each of prior
  // Normal(0, actor_sd^2).
  bool actors;
  double actor_sd;
};

// Rates stay inside (0, 1), so that their logs are finite.
inline double inside(double rate) { return std::min(std::max(rate, 1e-12), 1 - 1e-12); }

// A Beta draw as the share of one gamma draw in the sum of two. When both underflow to zero the
// share would be 0/0, so 0.5 is returned instead.
double draw_beta(std::mt19937_64& rng, double a, double b) {
  const double x = std::gamma_distribution<double>(a, 1)(rng);
  const double y = std::gamma_distribution<double>(b, 1)(rng);
  return x + y > 0 ? inside(x / (x + y)) : 0.5;
}

// What one chain gives: the rate draws (draws by informants, column-major)
// and the sums of the tie probabilities given the rates, per listed cell and
// for the other cells.
struct ChainDraws {
  std::vector<double> omission, commission, cell_sum, dyad_chances, reciprocation;
  // The actors' visibility draws (draws by actors), of ties and absences.
  std::vector<double> visibility_tie, visibility_absent;
  // The actors' sender and receiver effects (draws by actors).
  std::vector<double> sender, receiver;
  double plain_sum = 0;
  // The recorded networks: the tie cells of network r in
  // network_cells[network_first[r]] to network_cells[network_first[r + 1]].
  std::vector<int> network_cells;
  std::vector<std::size_t> network_first{0};
};

// The stop flag and the iterations done, shared by the chains and the
// thread that watches them.
struct Progress {
  // Relaxed access is enough inside the chains, because no other data is handed over through these
  // two; the results are read after the workers are joined.
  std::atomic<bool> stop{false};
  std::atomic<long> done{0};
};

class Chain {
 public:
  Chain(const ModelReports& reports, const DyadList* dyads, const Settings& settings,
        std::uint64_t seed_a, std::uint64_t seed_b)
      : reports_(reports), dyads_(dyads), settings_(settings) {
    std::seed_seq seq{seed_a, seed_b};
    rng_.seed(seq);
    if (settings.visibility) {
      const auto a = static_cast<std::uint32_t>(rng_()), b = static_cast<std::uint32_t>(rng_());
      fast_ = null_laws::Stream(a, b);
    }
    const std::size_t k = reports.informants;
    omission_.assign(k, settings.fixed_omission);
    commission_.assign(k, settings.fixed_commission);
    hits_.assign(k, 0);
    missed_ties_.assign(k, 0);
    reciprocation_.assign(k, 0);
    prompted_.assign(k, 0);
    if (settings.visibility) start_visibility();
    returned_.assign(k, 0);
  }

  ChainDraws run(Progress& progress) {
    const std::size_t k = reports_.informants;
    const std::size_t kept = static_cast<std::size_t>(settings_.draws);
    ChainDraws out;
    out.omission.resize(kept * k);
    out.commission.resize(kept * k);
    out.cell_sum.assign(reports_.cells.size(), 0);
    if (dyads_ != nullptr) out.dyad_chances.resize(kept * 3);
    if (settings_.reciprocation) {
      out.reciprocation.resize(kept * k);
      for (double& rho : reciprocation_) {
        rho = draw_beta(rng_, settings_.reciprocation_a, settings_.reciprocation_b);
      }
    }
    const std::size_t n = reports_.n;
    if (settings_.visibility) {
      out.visibility_tie.resize(kept * n);
      out.visibility_absent.resize(kept * n);
    }
    if (settings_.actors) {
      out.sender.resize(kept * n);
      out.receiver.resize(kept * n);
      start_actors();
    }
    if (settings_.model != Model::fixed) start_rates();
    if (dyads_ != nullptr) draw_dyad_chances(true);
    const int total = settings_.burnin + settings_.draws;
    for (int it = 0; it < total; ++it) {
      if (progress.stop.load(std::memory_order_relaxed)) break;
      const bool keep = it >= settings_.burnin;
      record_ = keep && settings_.thin > 0 && (it - settings_.burnin) % settings_.thin == 0;
      if (record_) recorded_ = &out;
      if (dyads_ != nullptr) {
        draw_dyads(keep ? &out : nullptr);
      } else {
        draw_ties(keep ? &out : nullptr);
      }
      if (record_) out.network_first.push_back(out.network_cells.size());
      if (settings_.model != Model::fixed) draw_rates();
      if (settings_.reciprocation) draw_reciprocation();
      if (settings_.visibility) draw_visibility();
      if (settings_.actors) {
        draw_actor_effects();
        draw_actor_chances();
      } else if (dyads_ != nullptr) {
        draw_dyad_chances(false);
      }
      if (keep) {
        const std::size_t d = static_cast<std::size_t>(it - settings_.burnin);
        for (std::size_t i = 0; i < k; ++i) {
          out.omission[d + i * kept] = omission_[i];
          out.commission[d + i * kept] = commission_[i];
        }
        if (dyads_ != nullptr) {
          for (int j = 0; j < 3; ++j) out.dyad_chances[d + j * kept] = pi_[j];
        }
        if (settings_.reciprocation) {
          for (std::size_t i = 0; i < k; ++i) out.reciprocation[d + i * kept] = reciprocation_[i];
        }
        if (settings_.actors) {
          for (std::size_t a = 0; a < n; ++a) {
            out.sender[d + a * kept] = sender_[a];
            out.receiver[d + a * kept] = receiver_[a];
          }
        }
        if (settings_.visibility) {
          for (std::size_t a = 0; a < n; ++a) {
            out.visibility_tie[d + a * kept] = visible_tie_[a];
            out.visibility_absent[d + a * kept] = visible_absent_[a];
          }
        }
      }
      progress.done.fetch_add(1, std::memory_order_relaxed);
    }
    return out;
  }

 private:
  // The answers on each listed cell (informants less its NA reports), the
  // answers on the cells of each actor, and visibility from its prior.
  void start_visibility() {
    const std::size_t n = reports_.n;
    answered_.resize(reports_.cells.size());
    tie_first_.assign(1, 0);
    tie_informant_.clear();
    for (std::size_t s = 0; s < reports_.cells.size(); ++s) {
      double na = 0;
      for (std::size_t e = reports_.first[s]; e < reports_.first[s + 1]; ++e) {
        if (reports_.is_tie[e]) {
          tie_informant_.push_back(std::size_t(reports_.informant[e]));
        } else {
          na += 1;
        }
      }
      tie_first_.push_back(tie_informant_.size());
      answered_[s] = double(reports_.informants) - na;
    }
    visible_tie_.resize(n);
    visible_absent_.resize(n);
    for (std::size_t a = 0; a < n; ++a) {
      visible_tie_[a] = draw_beta(rng_, settings_.visibility_a, settings_.visibility_b);
      visible_absent_[a] = draw_beta(rng_, settings_.visibility_a, settings_.visibility_b);
    }
    prompt_tie_.assign(n, 0);
    prompt_absent_.assign(n, 0);
    trials_tie_.assign(n, 0);
    trials_absent_.assign(n, 0);
  }

  void set_weights() {
    weights_.set(omission_.data(), commission_.data(), reports_.informants);
    if (settings_.visibility) {
      const std::size_t k = reports_.informants;
      own_tie_.resize(k);
      own_absent_.resize(k);
      over_not_own_tie_.resize(k);
      over_not_own_absent_.resize(k);
      for (std::size_t i = 0; i < k; ++i) {
        own_tie_[i] = 1 - omission_[i];
        own_absent_[i] = commission_[i];
        over_not_own_tie_[i] = 1 / omission_[i];
        over_not_own_absent_[i] = 1 / (1 - commission_[i]);
      }
      most_omission_ = *std::max_element(omission_.begin(), omission_.end());
      most_absence_ = 1 - *std::min_element(commission_.begin(), commission_.end());
      weights_.set_visibility(visible_tie_.data(), visible_absent_.data(), reports_.n);
      std::fill(prompted_.begin(), prompted_.end(), 0);
      std::fill(prompt_tie_.begin(), prompt_tie_.end(), 0);
      std::fill(prompt_absent_.begin(), prompt_absent_.end(), 0);
      std::fill(trials_tie_.begin(), trials_tie_.end(), 0);
      std::fill(trials_absent_.begin(), trials_absent_.end(), 0);
    }
  }

  // Informant k's chance of reporting a cell on its own, before it returns
  // ties, where `p` and `q` are the cell's miss_tie() and miss_absent().
  double own_chance(std::size_t k, bool tie, double p, double q) const {
    return settings_.visibility ? weights_.report_chance(k, tie, p, q)
                                : own_report(tie, omission_[k], commission_[k]);
  }

  // Under visibility, what made each report of a tie on cells[s], whose
  // truth is `tie`: the informant's own report or not, and, where not,
  // which of the actors' prompts did. The informants in `returned` returned
  // the cell, which none of these made. A report the informant did not
  // make on its own counts among its prompted reports, and leaves its hits
  // where the tie is. Where the informant's own report made it, the prompts
  // are not drawn: they are read nowhere else, so they are integrated out,
  // and such a report tells nothing of the actors' visibility. The others,
  // the answers of no tie and the prompted reports, are its trials.
  void attribute(std::size_t s, bool tie, const std::vector<std::size_t>& returned) {
    const ModelCell cell(std::size_t(reports_.cells[s]), reports_.n);
    const std::vector<double>& visible = tie ? visible_tie_ : visible_absent_;
    std::vector<double>& prompts = tie ? prompt_tie_ : prompt_absent_;
    std::vector<double>& trials = tie ? trials_tie_ : trials_absent_;
    const double v_from = visible[cell.from], v_to = visible[cell.to];
    const double either = 1 - (1 - v_from) * (1 - v_to);
    const double over_either = 1 / either;
    // Of the prompted reports, the first actor prompted with the chance
    // `alone`, and then the second with its own chance; without the
    // first, the second did.
    const double alone = v_from / either;
    const double* own_of = tie ? own_tie_.data() : own_absent_.data();
    const double* over_not_own = tie ? over_not_own_tie_.data() : over_not_own_absent_.data();
    double prompted = 0, from_prompts = 0, to_prompts = 0;
    // A report the informant did not make on its own, and which of the
    // actors prompted it, from a uniform number v.
    const auto prompted_report = [&](std::size_t k, double v) {
      prompted_[k] += 1;
      hits_[k] -= tie;
      prompted += 1;
      const bool by_from = v < alone;
      const bool by_to = !by_from || v < alone * v_to;
      from_prompts += by_from;
      to_prompts += by_to;
    };
    const std::size_t first = tie_first_[s], last = tie_first_[s + 1];
    const auto was_returned = [&](std::size_t k) {
      return !returned.empty() && std::find(returned.begin(), returned.end(), k) != returned.end();
    };
    // The chance that a report was prompted is at most `bound`, that of
    // the informant least likely to report the cell on its own. Where it is
    // small, the reports are thinned: candidates are found at geometric
    // gaps of chance `bound`, and each is prompted with its own chance over
    // `bound`; else every report is drawn.
    const double worst = tie ? most_omission_ : most_absence_;
    const double bound = worst * either / (1 - worst + worst * either);
    if (bound < 0.05 && last - first > 8) {
      const double log_keep = std::log1p(-bound);
      for (double e = double(first) - 1;;) {
        e += 1 + std::floor(std::log(1 - fast_.uniform()) / log_keep);
        if (!(e < double(last))) break;
        const std::size_t k = tie_informant_[std::size_t(e)];
        if (was_returned(k)) continue;
        const double own = own_of[k];
        const double chance = (1 - own) * either / (own + (1 - own) * either);
        if (fast_.uniform() * bound < chance) prompted_report(k, fast_.uniform());
      }
    } else {
      // Each report from one uniform number u: prompted where u >= own,
      // and what is left of it, given that, is uniform again above own: v
      // picks the first actor where v < alone, the second where v >= alone
      // or v < alone v_to. No branches, which a prompted report taken about
      // half the time would mispredict: the flags are integers, and so are
      // their sums (compilers turn a flag made a double into a branch).
      const double both = alone * v_to;
      double* prompted_of = prompted_.data();
      double* hits = hits_.data();
      const std::size_t* informant = tie_informant_.data();
      const unsigned lost_hit = tie;
      std::size_t was_sum = 0, from_sum = 0, to_sum = 0;
      for (std::size_t e = first; e < last; ++e) {
        const std::size_t k = informant[e];
        if (was_returned(k)) continue;
        const double own = own_of[k];
        const double u = fast_.uniform() * (own + (1 - own) * either);
        const double v = (u - own) * over_not_own[k] * over_either;
        const unsigned was = u >= own;
        const unsigned by_from = v < alone;
        const unsigned by_to = (v >= alone) | (v < both);
        prompted_of[k] += was;
        hits[k] -= was & lost_hit;
        was_sum += was;
        from_sum += was & by_from;
        to_sum += was & by_to;
      }
      prompted += double(was_sum);
      from_prompts += double(from_sum);
      to_prompts += double(to_sum);
    }
    const double reported = double(last - first) - double(returned.size());
    const double answers = answered_[s] - reported + prompted;
    trials[cell.from] += answers;
    trials[cell.to] += answers;
    prompts[cell.from] += from_prompts;
    prompts[cell.to] += to_prompts;
  }

  // Each actor's visibility given the prompts: of its trials on the cells
  // of the actor that are ties (or not), those it prompted.
  void draw_visibility() {
    for (std::size_t a = 0; a < reports_.n; ++a) {
      visible_tie_[a] = draw_beta(rng_, settings_.visibility_a + prompt_tie_[a],
                                  settings_.visibility_b + trials_tie_[a] - prompt_tie_[a]);
      visible_absent_[a] =
          draw_beta(rng_, settings_.visibility_a + prompt_absent_[a],
                    settings_.visibility_b + trials_absent_[a] - prompt_absent_[a]);
    }
  }

  // Starts from draws of the priors, so chains begin at different points. The pooled model draws a
  // single pair and copies it to all informants.
  void start_rates() {
    for (std::size_t i = 0; i < omission_.size(); ++i) {
      omission_[i] = draw_beta(rng_, settings_.omission_a, settings_.omission_b);
      commission_[i] = draw_beta(rng_, settings_.commission_a, settings_.commission_b);
      if (settings_.model == Model::pooled) {
        std::fill(omission_.begin(), omission_.end(), omission_[0]);
        std::fill(commission_.begin(), commission_.end(), commission_[0]);
        break;
      }
    }
  }

  // The ties given the rates. A listed cell is drawn on its own; the other
  // cells share one probability, so only the number of their ties is drawn.
  // The tallies of the rates' update are kept on the way.
  void draw_ties(ChainDraws* out) {
    set_weights();
    std::fill(hits_.begin(), hits_.end(), 0);
    std::fill(missed_ties_.begin(), missed_ties_.end(), 0);
    ties_ = 0;
    std::uniform_real_distribution<double> unif(0, 1);
    for (std::size_t s = 0; s < reports_.cells.size(); ++s) {
      const double p = logistic(weights_.logit(reports_, s));
      if (out != nullptr) out->cell_sum[s] += p;
      const bool tie = unif(rng_) < p;
      if (settings_.visibility) attribute(s, tie, no_returns_);
      if (!tie) continue;
      ties_ += 1;
      if (record_) recorded_->network_cells.push_back(reports_.cells[s]);
      for (std::size_t e = reports_.first[s]; e < reports_.first[s + 1]; ++e) {
        (reports_.is_tie[e] ? hits_ : missed_ties_)[reports_.informant[e]] += 1;
      }
    }
    const double plain = reports_.plain_cells();
    if (plain > 0) {
      const double p = logistic(reports_.prior_logit[0] + weights_.all_absent);
      if (out != nullptr) out->plain_sum += p;
      const double drawn = double(
          std::binomial_distribution<long long>(static_cast<long long>(plain), p)(rng_));
      ties_ += drawn;
      if (record_) {
        place_plain(drawn, plain, [](std::size_t) { return true; },
                    [&](std::size_t c) { recorded_->network_cells.push_back(int(c)); });
      }
    }
  }

  // Places `count` of the `free` cells nobody reported on that `open`
  // accepts, uniformly at random, for a recorded network: by drawing cells
  // while few are wanted, else by visiting all of them.
  template <typename Open, typename Take>
  void place_plain(double count, double free, Open open, Take take) {
    if (count <= 0) return;
    const std::size_t n = reports_.n, cells = n * n;
    const auto plain = [&](std::size_t c) {
      return !ModelCell(c, n).on_diagonal() &&
             !std::binary_search(reports_.cells.begin(), reports_.cells.end(), int(c));
    };
    std::uniform_real_distribution<double> unif(0, 1);
    if (count <= free / 4) {
      taken_.clear();
      while (double(taken_.size()) < count) {
        const std::size_t c = std::min(cells - 1, static_cast<std::size_t>(unif(rng_) * double(cells)));
        if (!plain(c) || !open(c) || !taken_.insert(c).second) continue;
        take(c);
      }
      return;
    }
    double wanted = count, left = free;
    for (std::size_t c = 0; c < cells && wanted > 0; ++c) {
      if (!plain(c) || !open(c)) continue;
      if (unif(rng_) * left < wanted) {
        take(c);
        wanted -= 1;
      }
      left -= 1;
    }
  }

  // Under the "dyads" truth model, the ties given the rates and the dyad
  // chances: each listed dyad's two cells drawn together, and of the dyads
  // nobody reported on, which share their chances, only the numbers of
  // one-way and mutual ones. The tallies of the rates' and the chances'
  // updates are kept on the way.
  void draw_dyads(ChainDraws* out) {
    set_weights();
    std::fill(hits_.begin(), hits_.end(), 0);
    std::fill(missed_ties_.begin(), missed_ties_.end(), 0);
    ties_ = 0;
    std::fill(returned_.begin(), returned_.end(), 0);
    std::fill(dyad_counts_, dyad_counts_ + 3, 0.0);
    if (settings_.actors) {
      std::fill(out_degree_.begin(), out_degree_.end(), 0);
      std::fill(in_degree_.begin(), in_degree_.end(), 0);
    }
    double log_pi[3];
    dyad_log_chances(pi_, log_pi);
    std::uniform_real_distribution<double> unif(0, 1);
    const auto tie = [&](std::size_t s) {
      ties_ += 1;
      for (std::size_t e = reports_.first[s]; e < reports_.first[s + 1]; ++e) {
        (reports_.is_tie[e] ? hits_ : missed_ties_)[reports_.informant[e]] += 1;
      }
    };
    for (std::size_t d = 0; d < dyads_->first.size(); ++d) {
      const std::size_t s = dyads_->first[d], r = dyads_->second[d];
      const std::size_t both_from = dyads_->both_first[d], both_to = dyads_->both_first[d + 1];
      const bool returns = settings_.reciprocation && both_to > both_from;
      double extra[4] = {0, 0, 0, 0};
      // Both cells of a dyad have the same actors.
      double p = 1, q = 1;
      if (settings_.visibility) {
        const ModelCell cell(std::size_t(reports_.cells[s]), reports_.n);
        p = weights_.miss_tie(cell);
        q = weights_.miss_absent(cell);
      }
      if (returns) {
        for (std::size_t b = both_from; b < both_to; ++b) {
          const std::size_t k = dyads_->both_informant[b];
          for (int state = 0; state < 4; ++state) {
            extra[state] += std::log(returned_factor(own_chance(k, state & 1, p, q),
                                                     own_chance(k, state >= 2, p, q),
                                                     reciprocation_[k]));
          }
        }
      }
      const ModelCell cell(std::size_t(reports_.cells[s]), reports_.n);
      if (settings_.actors) {
        const double ab = sender_[cell.from] + receiver_[cell.to];
        const double ba = sender_[cell.to] + receiver_[cell.from];
        extra[1] += ab;
        extra[2] += ba;
        extra[3] += ab + ba;
      }
      double scale_s, scale_r;
      const double logit_s = weights_.logit(reports_, s, scale_s);
      const double logit_r = weights_.logit(reports_, r, scale_r);
      const DyadChances chances(log_pi, logit_s, logit_r,
                                returns || settings_.actors ? extra : nullptr, scale_s, scale_r);
      if (out != nullptr) {
        out->cell_sum[s] += chances.p[1] + chances.p[3];
        out->cell_sum[r] += chances.p[2] + chances.p[3];
      }
      const int state = chances.draw(unif(rng_));
      dyad_counts_[(state == 1 || state == 3) + (state >= 2)] += 1;
      if (settings_.actors) {
        const bool ab = state == 1 || state == 3, ba = state >= 2;
        out_degree_[cell.from] += ab;
        in_degree_[cell.to] += ab;
        out_degree_[cell.to] += ba;
        in_degree_[cell.from] += ba;
      }
      if (state == 1 || state == 3) tie(s);
      if (state >= 2) tie(r);
      returned_ab_.clear();
      returned_ba_.clear();
      if (returns) draw_returns(d, state & 1, state >= 2, p, q);
      if (settings_.visibility) {
        attribute(s, state == 1 || state == 3, returned_ab_);
        attribute(r, state >= 2, returned_ba_);
      }
      if (record_) {
        if (state == 1 || state == 3) recorded_->network_cells.push_back(reports_.cells[s]);
        if (state >= 2) recorded_->network_cells.push_back(reports_.cells[r]);
      }
    }
    const double plain = dyads_->plain;
    if (plain > 0) {
      const DyadChances chances(log_pi, weights_.all_absent, weights_.all_absent);
      if (out != nullptr) out->plain_sum += chances.p[1] + chances.p[3];
      const double mutual = binomial(plain, chances.p[3]);
      const double rest = chances.p[0] + chances.p[1] + chances.p[2];
      const double oneway =
          rest > 0 ? binomial(plain - mutual, (chances.p[1] + chances.p[2]) / rest) : 0;
      dyad_counts_[0] += plain - mutual - oneway;
      dyad_counts_[1] += oneway;
      dyad_counts_[2] += mutual;
      ties_ += oneway + 2 * mutual;
      if (record_) record_plain_dyads(plain, mutual, oneway);
    }
  }

  // The dyads nobody reported on of a recorded network: `mutual` and
  // `oneway` of the `plain` ones, placed at random, a one-way one either
  // way alike.
  void record_plain_dyads(double plain, double mutual, double oneway) {
    const std::size_t n = reports_.n;
    std::vector<int>& cells = recorded_->network_cells;
    std::uniform_real_distribution<double> unif(0, 1);
    // A dyad by its cell i -> j with i < j.
    chosen_.clear();
    const auto open = [&](std::size_t c) {
      const ModelCell cell(c, n);
      return cell.from < cell.to && chosen_.count(c) == 0;
    };
    place_plain(mutual, plain, open, [&](std::size_t c) {
      chosen_.insert(c);
      cells.push_back(int(c));
      cells.push_back(int(ModelCell(c, n).back));
    });
    place_plain(oneway, plain - mutual, open, [&](std::size_t c) {
      chosen_.insert(c);
      cells.push_back(int(unif(rng_) < 0.5 ? c : ModelCell(c, n).back));
    });
  }

  // For each informant who reports both ties of dyad d, whose true ties are
  // `ab` and `ba`: whether it reported both on its own, or one and
  // returned the other. A returned report is no report on its own, so it
  // leaves the hits it was counted among.
  void draw_returns(std::size_t d, bool ab, bool ba, double p, double q) {
    std::uniform_real_distribution<double> unif(0, 1);
    for (std::size_t b = dyads_->both_first[d]; b < dyads_->both_first[d + 1]; ++b) {
      const std::size_t k = dyads_->both_informant[b];
      const double q_ab = own_chance(k, ab, p, q);
      const double q_ba = own_chance(k, ba, p, q);
      const double rho = reciprocation_[k];
      const double own = q_ab * q_ba, back_returned = rho * q_ab * (1 - q_ba),
                   returned = rho * (1 - q_ab) * q_ba;
      const double u = unif(rng_) * (own + back_returned + returned);
      if (u < own) continue;
      returned_[k] += 1;
      const bool back = u < own + back_returned;
      (back ? returned_ba_ : returned_ab_).push_back(k);
      if (back ? ba : ab) hits_[k] -= 1;
    }
  }

  // Each informant's reciprocation given its returns: of the dyads of which
  // it reported one tie on its own and answered about the other, those in
  // which it returned the tie.
  void draw_reciprocation() {
    const std::size_t k = reports_.informants;
    double returned = 0, chances = 0;
    for (std::size_t i = 0; i < k; ++i) {
      if (settings_.model == Model::pooled) {
        returned += returned_[i];
        chances += dyads_->single_of[i];
        continue;
      }
      reciprocation_[i] = draw_beta(rng_, settings_.reciprocation_a + returned_[i],
                                    settings_.reciprocation_b + dyads_->single_of[i]);
    }
    if (settings_.model == Model::pooled) {
      std::fill(reciprocation_.begin(), reciprocation_.end(),
                draw_beta(rng_, settings_.reciprocation_a + returned,
                          settings_.reciprocation_b + chances));
    }
  }

  double binomial(double n, double p) {
    if (n <= 0 || p <= 0) return 0;
    if (p >= 1) return n;
    return double(std::binomial_distribution<long long>(static_cast<long long>(n), p)(rng_));
  }

  // Under the "actors" truth model, dyad {i, j} is null, i -> j only,
  // j -> i only or mutual with chances in proportion to pi_0, pi_1 / 2 e^a,
  // pi_1 / 2 e^b and pi_2 e^(a + b), a = sender_i + receiver_j and b =
  // sender_j + receiver_i; Z_ij is their sum.
  double z(std::size_t i, std::size_t j, const double* pi) const {
    const double ab = exp_sender_[i] * exp_receiver_[j], ba = exp_sender_[j] * exp_receiver_[i];
    return pi[0] + pi[1] / 2 * (ab + ba) + pi[2] * ab * ba;
  }

  // ln of a ratio of products of Zs, their factors given one pair at a
  // time: the products are kept apart, and taken into the log before they
  // could leave the range of a double.
  struct LogRatio {
    double top = 1, bottom = 1, log = 0;
    void add(double over, double under) {
      top *= over;
      bottom *= under;
      if (top > 1e200 || top < 1e-200 || bottom > 1e200 || bottom < 1e-200) fold();
    }
    void fold() {
      log += std::log(top) - std::log(bottom);
      top = bottom = 1;
    }
    double value() {
      fold();
      return log;
    }
  };

  void start_actors() {
    const std::size_t n = reports_.n;
    sender_.assign(n, 0);
    receiver_.assign(n, 0);
    exp_sender_.assign(n, 1);
    exp_receiver_.assign(n, 1);
    out_degree_.assign(n, 0);
    in_degree_.assign(n, 0);
    z_.clear();
  }

  // Z of every dyad at the current effects and chances, both ways.
  void fill_z() {
    const std::size_t n = reports_.n;
    z_.assign(n * n, 0);
    for (std::size_t j = 1; j < n; ++j) {
      for (std::size_t i = 0; i < j; ++i) z_[i * n + j] = z_[j * n + i] = z(i, j, pi_);
    }
  }

  // Each actor's sender and then receiver effect by a Metropolis step
  // given the network: the effect adds itself to the log weight of each
  // tie it is part of, and takes the log of Z from each dyad of the actor.
  // A last step moves all senders up and all receivers down together, which
  // leaves every dyad's chances as they were.
  void draw_actor_effects() {
    const std::size_t n = reports_.n;
    const double var = settings_.actor_sd * settings_.actor_sd;
    std::normal_distribution<double> normal(0, 1);
    std::uniform_real_distribution<double> unif(0, 1);
    if (z_.empty()) fill_z();
    proposed_z_.resize(n);
    for (int role = 0; role < 2; ++role) {
      std::vector<double>& effect = role == 0 ? sender_ : receiver_;
      std::vector<double>& scale = role == 0 ? exp_sender_ : exp_receiver_;
      const std::vector<double>& degree = role == 0 ? out_degree_ : in_degree_;
      for (std::size_t i = 0; i < n; ++i) {
        const double old = effect[i];
        const double step = 2.4 / std::sqrt(2 + degree[i]);
        const double proposed = old + step * normal(rng_);
        LogRatio change;
        scale[i] = std::exp(proposed);
        for (std::size_t j = 0; j < n; ++j) {
          if (j != i) change.add(proposed_z_[j] = z(i, j, pi_), z_[i * n + j]);
        }
        const double log_ratio = (proposed - old) * degree[i] - change.value() -
                                 (proposed * proposed - old * old) / (2 * var);
        if (std::log(unif(rng_)) < log_ratio) {
          effect[i] = proposed;
          for (std::size_t j = 0; j < n; ++j) {
            if (j != i) z_[i * n + j] = z_[j * n + i] = proposed_z_[j];
          }
        } else {
          scale[i] = std::exp(old);
        }
      }
    }
    const double shift = 0.5 * settings_.actor_sd / std::sqrt(double(n)) * normal(rng_);
    double change = 0;
    for (std::size_t i = 0; i < n; ++i) {
      change += (sender_[i] + shift) * (sender_[i] + shift) - sender_[i] * sender_[i] +
                (receiver_[i] - shift) * (receiver_[i] - shift) - receiver_[i] * receiver_[i];
    }
    if (std::log(unif(rng_)) < -change / (2 * var)) {
      for (std::size_t i = 0; i < n; ++i) {
        sender_[i] += shift;
        receiver_[i] -= shift;
        exp_sender_[i] = std::exp(sender_[i]);
        exp_receiver_[i] = std::exp(receiver_[i]);
      }
    }
  }

  // The dyad chances under the "actors" truth model, by a Metropolis-
  // Hastings step: proposed from a Dirichlet centred on the chances, about
  // as spread as their posterior, and weighed by the dyads' states, the
  // prior and the product of the dyads' Z.
  void draw_actor_chances() {
    const std::size_t n = reports_.n;
    const double dyads = double(n) * double(n - 1) / 2;
    const double concentration = 10 + dyads / 3;
    double proposed[3], g[3], sum = 0;
    for (int j = 0; j < 3; ++j) {
      sum += g[j] = std::gamma_distribution<double>(concentration * pi_[j], 1)(rng_);
    }
    if (!(sum > 0)) return;
    for (int j = 0; j < 3; ++j) proposed[j] = inside(g[j] / sum);
    // ln of the Dirichlet density of x with parameters c y, but for the
    // normalising constant's lgamma(c).
    const auto log_q = [&](const double* x, const double* y) {
      double out = 0;
      for (int j = 0; j < 3; ++j) {
        out += (concentration * y[j] - 1) * std::log(x[j]) - std::lgamma(concentration * y[j]);
      }
      return out;
    };
    double log_ratio = log_q(pi_, proposed) - log_q(proposed, pi_);
    for (int j = 0; j < 3; ++j) {
      log_ratio += (settings_.dyad_prior[j] - 1 + dyad_counts_[j]) *
                   (std::log(proposed[j]) - std::log(pi_[j]));
    }
    if (z_.empty()) fill_z();
    LogRatio change;
    for (std::size_t j = 1; j < n; ++j) {
      for (std::size_t i = 0; i < j; ++i) change.add(z_[i * n + j], z(i, j, proposed));
    }
    log_ratio += change.value();
    std::uniform_real_distribution<double> unif(0, 1);
    if (std::log(unif(rng_)) < log_ratio) {
      std::copy(proposed, proposed + 3, pi_);
      fill_z();
    }
  }

  // The dyad chances from their Dirichlet prior (`start`), or given the
  // dyads' states.
  void draw_dyad_chances(bool start) {
    double g[3], sum = 0;
    for (int j = 0; j < 3; ++j) {
      const double shape = settings_.dyad_prior[j] + (start ? 0 : dyad_counts_[j]);
      sum += g[j] = std::gamma_distribution<double>(shape, 1)(rng_);
    }
    for (int j = 0; j < 3; ++j) pi_[j] = sum > 0 ? inside(g[j] / sum) : 1.0 / 3;
  }

  // The rates given the ties, from the tallies of draw_ties(): informant i
  // answered about all cells but its NA ones, of which ties_ -
  // missed_ties_[i] are ties; it reported hits_[i] of them.
  void draw_rates() {
    const std::size_t k = reports_.informants;
    const double cells = reports_.off_diagonal();
    double om = 0, ot = 0, cm = 0, ct = 0;
    for (std::size_t i = 0; i < k; ++i) {
      const double ties = ties_ - missed_ties_[i];
      const double absences = cells - reports_.missing_of[i] - ties;
      const double omissions = ties - hits_[i];
      const double commissions = reports_.ties_of[i] - returned_[i] - hits_[i] - prompted_[i];
      if (settings_.model == Model::actor) {
        omission_[i] = draw_beta(rng_, settings_.omission_a + omissions,
                                 settings_.omission_b + hits_[i]);
        commission_[i] = draw_beta(rng_, settings_.commission_a + commissions,
                                   settings_.commission_b + absences - commissions);
      } else {
        om += omissions;
        ot += hits_[i];
        cm += commissions;
        ct += absences - commissions;
      }
    }
    if (settings_.model == Model::pooled) {
      std::fill(omission_.begin(), omission_.end(),
                draw_beta(rng_, settings_.omission_a + om, settings_.omission_b + ot));
      std::fill(commission_.begin(), commission_.end(),
                draw_beta(rng_, settings_.commission_a + cm, settings_.commission_b + ct));
    }
  }

  const ModelReports& reports_;
  const DyadList* dyads_;
  const Settings& settings_;
  std::mt19937_64 rng_;
  // The stream of the draws made for every report under visibility.
  null_laws::Stream fast_{0, 0};
  std::vector<double> omission_, commission_, hits_, missed_ties_;
  // Each informant's reciprocation, and the ties it returned in the last
  // draw of the network.
  std::vector<double> reciprocation_, returned_;
  // The informants who returned a dyad's cells, in its draw.
  std::vector<std::size_t> returned_ab_, returned_ba_, no_returns_;
  // Under visibility: per informant, its reports of a tie that were not its
  // own; per actor, t_a and u_a, their prompts and their trials; per listed
  // cell, its answers.
  std::vector<double> prompted_, visible_tie_, visible_absent_, prompt_tie_, prompt_absent_,
      trials_tie_, trials_absent_, answered_;
  // Per informant, the chances of its own report of a tie where there is
  // one and where there is none, and the reciprocals of the chances
  // against, for attribute().
  std::vector<double> own_tie_, own_absent_, over_not_own_tie_, over_not_own_absent_;
  // The largest chances against an informant's own report, of a tie and
  // of an absence; per listed cell, the informants who report it as a tie:
  // tie_informant_[tie_first_[s]] to tie_informant_[tie_first_[s + 1]].
  double most_omission_ = 0, most_absence_ = 0;
  std::vector<std::size_t> tie_first_, tie_informant_;
  // Under the "actors" truth model, the effects, their exponentials and
  // each actor's ties sent and received in the network drawn.
  std::vector<double> sender_, receiver_, exp_sender_, exp_receiver_, out_degree_, in_degree_;
  // Z of every dyad (n x n, both ways; empty until needed), and of the
  // dyads of one actor at a proposed effect.
  std::vector<double> z_, proposed_z_;
  double ties_ = 0;
  double pi_[3] = {1.0 / 3, 1.0 / 3, 1.0 / 3}, dyad_counts_[3] = {0, 0, 0};
  // Whether this iteration's network is recorded, and where.
  bool record_ = false;
  ChainDraws* recorded_ = nullptr;
  std::unordered_set<std::size_t> taken_, chosen_;
  ReportWeights weights_;
};

// Runs the chains on up to `threads` worker threads while the calling
// thread, R's, watches for interrupts and time limits and reports
// progress. A chain that fails stops the others; the workers are stopped
// and joined on every way out (an interrupt or a time limit unwinds as a
// C++ exception, and the destructor joins them).
class ChainPool {
 public:
  ChainPool(const ModelReports& reports, const DyadList* dyads, const Settings& settings,
            const std::vector<std::uint64_t>& seeds)
      : reports_(reports), dyads_(dyads), settings_(settings), seeds_(seeds),
        results_(seeds.size() / 2) {}

  // Destroying a thread that is still joinable would end the program, so the workers are joined
  // even when run() throws.
  ~ChainPool() { finish(); }

  void run(std::size_t threads, SEXP tick) {
    const std::size_t chains = results_.size();
    threads = std::max<std::size_t>(1, std::min(threads, chains));
    start(threads);
    // Done when every chain is, or when every worker has stopped: after a
    // failure the chains not yet begun are never run.
    while (true) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto done = [&] { return chains_done_ == chains || working_ == 0; };
        finished_.wait_for(lock, std::chrono::milliseconds(50), done);
        if (done()) break;
      }
      check_interrupt();
      report(tick);
    }
    finish();
    if (failure_) std::rethrow_exception(failure_);
    report(tick);
  }

  std::vector<ChainDraws>& results() { return results_; }

 private:
  // Starts the workers; where the system refuses a thread, the chains run
  // on those started, and on the calling thread where none could be.
  void start(std::size_t threads) {
    for (std::size_t t = 0; t < threads; ++t) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++working_;
      }
      try {
        workers_.push_back(tessel::detail::start_thread([this] { work(); }));
      } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(mutex_);
        --working_;
        break;
      }
    }
    if (workers_.empty()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++working_;
      }
      work();
    }
  }

  void work() {
    struct Leave {
      ChainPool& pool;
      ~Leave() {
        std::lock_guard<std::mutex> lock(pool.mutex_);
        --pool.working_;
        pool.finished_.notify_all();
      }
    } leave{*this};
    while (!progress_.stop.load()) {
      const std::size_t c = next_.fetch_add(1);
      if (c >= results_.size()) return;
      try {
        if (chain_fault().fires()) throw std::runtime_error("A chain failed.");
        Chain chain(reports_, dyads_, settings_, seeds_[2 * c], seeds_[2 * c + 1]);
        results_[c] = chain.run(progress_);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        progress_.stop = true;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      ++chains_done_;
      finished_.notify_all();
    }
  }

  // Calls tick(iterations done) in R; a failure there stops the chains.
  void report(SEXP tick) {
    if (Rf_isNull(tick)) return;
    try {
      Rcpp::Function callback(tick);
      callback(static_cast<double>(progress_.done.load()));
    } catch (...) {
      finish();
      throw;
    }
  }

  // Chains notice the flag at their next iteration. Calling this again does no harm, since the
  // list of workers is then empty.
  void finish() {
    progress_.stop = true;
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
    workers_.clear();
  }

  const ModelReports& reports_;
  const DyadList* dyads_;
  const Settings& settings_;
  const std::vector<std::uint64_t>& seeds_;
  std::vector<ChainDraws> results_;
  std::vector<std::thread> workers_;
  Progress progress_;
  std::atomic<std::size_t> next_{0};
  std::size_t chains_done_ = 0;
  std::size_t working_ = 0;  // workers not yet stopped
  std::mutex mutex_;
  std::condition_variable finished_;
  std::exception_ptr failure_;
};

// Both sides are column-major, so a plain copy is enough; `values` must hold exactly draws *
// informants numbers. It allocates R memory and so belongs on R's thread.
Rcpp::NumericMatrix as_draws(const std::vector<double>& values, int draws, int informants) {
  Rcpp::NumericMatrix out(draws, informants);
  std::copy(values.begin(), values.end(), out.begin());
  return out;
}

}  // namespace

// Gibbs sampler of the accuracy model. `settings` holds the Beta priors
// (omission a, b, commission a, b) and the fixed rates (omission,
// commission); `seeds` two numbers per chain. Returns per chain the rate
// draws, and the posterior tie probability of every listed cell (`cells`,
// 0-based column-major) and of the others (`plain`), averaged over chains.
// [[Rcpp::export(rng = false)]]
Rcpp::List fit_accuracy_model_cpp(int n, int informants, Rcpp::IntegerVector tie_informant,
                                  Rcpp::IntegerVector tie_cell,
                                  Rcpp::IntegerVector na_informant,
                                  Rcpp::IntegerVector na_cell, Rcpp::NumericVector prior_logit,
                                  int model, Rcpp::NumericVector settings, int draws,
                                  int burnin, Rcpp::NumericVector seeds, SEXP tick,
                                  int thin = 0) {
  return guarded([&] {
    if (model < 0 || model > 2 || settings.size() != 18 || draws < 1 || burnin < 0 || thin < 0 ||
        seeds.size() < 2 || seeds.size() % 2 != 0) {
      throw std::invalid_argument("The model's settings do not fit.");
    }
    const bool dyads = settings[6] != 0;
    const bool reciprocation = settings[10] != 0;
    const bool visibility = settings[13] != 0;
    const bool actors = settings[16] != 0;
    if (actors && (!dyads || !(settings[17] > 0) || !std::isfinite(settings[17]))) {
      throw std::invalid_argument("The model's settings do not fit.");
    }
    if (visibility && (!(settings[14] > 0) || !(settings[15] > 0))) {
      throw std::invalid_argument("The model's settings do not fit.");
    }
    ModelReports reports = model_reports(n, informants, tie_informant, tie_cell, na_informant,
                                         na_cell, prior_logit, visibility || actors);
    if ((dyads && (prior_logit.size() != 1 || prior_logit[0] != 0 || !(settings[7] > 0) ||
                   !(settings[8] > 0) || !(settings[9] > 0))) ||
        (reciprocation && (!dyads || !(settings[11] > 0) || !(settings[12] > 0)))) {
      throw std::invalid_argument("The model's settings do not fit.");
    }
    if (dyads) complete_dyads(reports);
    const Settings set{static_cast<Model>(model), settings[0], settings[1], settings[2],
                       settings[3], inside(settings[4]), inside(settings[5]), draws, burnin,
                       thin, dyads, {settings[7], settings[8], settings[9]},
                       reciprocation, settings[11], settings[12],
                       visibility, settings[14], settings[15], actors, settings[17]};
    std::unique_ptr<DyadList> dyad_list;
    if (dyads) dyad_list.reset(new DyadList(reports));
    std::vector<std::uint64_t> seed_list;
    for (double s : seeds) seed_list.push_back(static_cast<std::uint64_t>(s));

    ChainPool pool(reports, dyad_list.get(), set, seed_list);
    pool.run(build_threads(), tick);

    std::vector<ChainDraws>& chains = pool.results();
    Rcpp::List omission(chains.size()), commission(chains.size()), chances(chains.size()),
        networks(chains.size()), returns(chains.size()), seen_tie(chains.size()),
        seen_absent(chains.size()), senders(chains.size()), receivers(chains.size());
    Rcpp::NumericVector cell_prob(reports.cells.size());
    double plain = 0;
    for (std::size_t c = 0; c < chains.size(); ++c) {
      omission[c] = as_draws(chains[c].omission, draws, informants);
      commission[c] = as_draws(chains[c].commission, draws, informants);
      if (dyads) chances[c] = as_draws(chains[c].dyad_chances, draws, 3);
      if (reciprocation) returns[c] = as_draws(chains[c].reciprocation, draws, informants);
      if (actors) {
        senders[c] = as_draws(chains[c].sender, draws, n);
        receivers[c] = as_draws(chains[c].receiver, draws, n);
      }
      if (visibility) {
        seen_tie[c] = as_draws(chains[c].visibility_tie, draws, n);
        seen_absent[c] = as_draws(chains[c].visibility_absent, draws, n);
      }
      if (thin > 0) {
        // Each network's cells, and its number among the chain's.
        const std::vector<std::size_t>& first = chains[c].network_first;
        Rcpp::IntegerVector cells(chains[c].network_cells.begin(), chains[c].network_cells.end());
        Rcpp::IntegerVector which(cells.size());
        for (std::size_t r = 0; r + 1 < first.size(); ++r) {
          for (std::size_t i = first[r]; i < first[r + 1]; ++i) which[i] = int(r) + 1;
        }
        networks[c] = Rcpp::List::create(Rcpp::Named("network") = which,
                                         Rcpp::Named("cell") = cells);
      }
      for (std::size_t s = 0; s < reports.cells.size(); ++s) cell_prob[s] += chains[c].cell_sum[s];
      plain += chains[c].plain_sum;
      chains[c] = ChainDraws();
    }
    const double kept = double(draws) * double(chains.size());
    for (double& p : cell_prob) p /= kept;
    return Rcpp::List::create(
        Rcpp::Named("omission") = omission, Rcpp::Named("commission") = commission,
        Rcpp::Named("dyads") = dyads ? SEXP(chances) : R_NilValue,
        Rcpp::Named("networks") = thin > 0 ? SEXP(networks) : R_NilValue,
        Rcpp::Named("reciprocation") = reciprocation ? SEXP(returns) : R_NilValue,
        Rcpp::Named("visibility") = visibility ? SEXP(Rcpp::List::create(
                                                     Rcpp::Named("tie") = seen_tie,
                                                     Rcpp::Named("absent") = seen_absent))
                                               : R_NilValue,
        Rcpp::Named("actors") = actors ? SEXP(Rcpp::List::create(
                                             Rcpp::Named("sender") = senders,
                                             Rcpp::Named("receiver") = receivers))
                                       : R_NilValue,
        Rcpp::Named("cells") = Rcpp::IntegerVector(reports.cells.begin(), reports.cells.end()),
        Rcpp::Named("cell_probability") = cell_prob,
        Rcpp::Named("plain_probability") = reports.plain_cells() > 0 ? plain / kept : NA_REAL);
  });
}
