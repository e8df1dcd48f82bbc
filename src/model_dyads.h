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

  explicit DyadList(const ModelReports& reports);
};

// The chances of a dyad's states, null, i -> j only, j -> i only, mutual,
// given the dyad probabilities and each cell's log likelihood ratio of a
// tie (`a` for i -> j, `b` for j -> i).
struct DyadChances {
  double p[4];

  DyadChances(const double* log_pi, double a, double b) {
    const double w[4] = {log_pi[0], log_pi[1] + a, log_pi[1] + b, log_pi[2] + a + b};
    const double top = *std::max_element(w, w + 4);
    double sum = 0;
    for (int i = 0; i < 4; ++i) sum += p[i] = std::exp(w[i] - top);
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
