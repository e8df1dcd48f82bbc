#pragma once

// The "dyads" truth model of the accuracy model: each dyad is null, one-way
// (either way alike) or mutual with probabilities pi[0], pi[1], pi[2], and
// its two cells are drawn together given the reports.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "accuracy_model.h"

// Adds to `reports` the reverse of every listed cell that is not listed,
// with no report, so that the listed cells are whole dyads.
void complete_dyads(ModelReports& reports);

// The listed dyads of complete reports, each by its two cells (indices
// into reports.cells, the cell i -> j with i < j first), and the number of
// dyads that no one reported on.
struct DyadList {
  std::vector<std::size_t> first, second;
  double plain = 0;
  // For dyad d, the informants who report both of its ties:
  // both_informant[both_first[d]] to both_informant[both_first[d + 1]].
  std::vector<std::size_t> both_first;
  std::vector<std::size_t> both_informant;
  // Per informant, the dyads of which it reports one tie and not the other
  // (which it answered about).
  std::vector<double> single_of;

  explicit DyadList(const ModelReports& reports);
};

// An informant's chance of reporting a cell on its own, before it returns
// ties: 1 - omission on a tie, commission on an absence.
inline double own_report(bool tie, double omission, double commission) {
  return tie ? 1 - omission : commission;
}

// The factor by which reciprocation `rho` raises the chance of reporting
// both ties of a dyad, given the chances q_ab and q_ba of reporting each
// on its own: both on their own, or one and the other returned.
inline double returned_factor(double q_ab, double q_ba, double rho) {
  return 1 + rho * ((1 - q_ba) / q_ba + (1 - q_ab) / q_ab);
}

// The chances of a dyad's states, null, i -> j only, j -> i only, mutual,
// given the dyad probabilities and each cell's log likelihood ratio of a
// tie (`a` for i -> j, `b` for j -> i).
struct DyadChances {
  double p[4];

  // `extra`, where given, adds to the log weight of each state. The
  // log-odds of the cells are a + ln(scale_a) and b + ln(scale_b), the
  // scales in (0, 1] and not far below 1.
  DyadChances(const double* log_pi, double a, double b, const double* extra = nullptr,
              double scale_a = 1, double scale_b = 1) {
    double w[4] = {log_pi[0], log_pi[1] + a, log_pi[1] + b, log_pi[2] + a + b};
    if (extra != nullptr) {
      for (int i = 0; i < 4; ++i) w[i] += extra[i];
    }
    const double top = *std::max_element(w, w + 4);
    const double scale[4] = {1, scale_a, scale_b, scale_a * scale_b};
    double sum = 0;
    for (int i = 0; i < 4; ++i) sum += p[i] = std::exp(w[i] - top) * scale[i];
    for (double& q : p) q /= sum;
  }

  // The state of a uniform number u.
  int draw(double u) const {
    int state = 0;
    for (double left = u; state < 3 && left >= p[state]; ++state) left -= p[state];
    return state;
  }
};

// ln of the chance of a null dyad, of each direction of a one-way dyad
// and of a mutual dyad, from pi.
inline void dyad_log_chances(const double* pi, double* log_pi) {
  log_pi[0] = std::log(pi[0]);
  log_pi[1] = std::log(pi[1] / 2);
  log_pi[2] = std::log(pi[2]);
}
