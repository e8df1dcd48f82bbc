#include "model_dyads.h"

#include <algorithm>
#include <iterator>
#include <numeric>

void complete_dyads(ModelReports& reports) {
  const std::size_t n = reports.n, listed = reports.cells.size();
  std::vector<int> missing;
  for (std::size_t s = 0; s < listed; ++s) {
    const int back = static_cast<int>(ModelCell(std::size_t(reports.cells[s]), n).back);
    if (!std::binary_search(reports.cells.begin(), reports.cells.end(), back)) {
      missing.push_back(back);
    }
  }
  if (missing.empty()) return;
  // Merge the new cells, without reports, into the sorted listing.
  std::vector<int> cells;
  std::vector<std::size_t> first;
  cells.reserve(listed + missing.size());
  first.reserve(listed + missing.size() + 1);
  std::sort(missing.begin(), missing.end());
  std::size_t s = 0, m = 0;
  while (s < listed || m < missing.size()) {
    if (m == missing.size() || (s < listed && reports.cells[s] < missing[m])) {
      cells.push_back(reports.cells[s]);
      first.push_back(reports.first[s]);
      ++s;
    } else {
      cells.push_back(missing[m++]);
      first.push_back(s < listed ? reports.first[s] : reports.first[listed]);
    }
  }
  first.push_back(reports.first[listed]);
  reports.cells.swap(cells);
  reports.first.swap(first);
}

namespace {

// The informants who report cell s as a tie, and those who left it NA,
// each sorted.
void reporters(const ModelReports& reports, std::size_t s, std::vector<std::size_t>& ties,
               std::vector<std::size_t>& missing) {
  ties.clear();
  missing.clear();
  for (std::size_t e = reports.first[s]; e < reports.first[s + 1]; ++e) {
    (reports.is_tie[e] ? ties : missing).push_back(std::size_t(reports.informant[e]));
  }
  std::sort(ties.begin(), ties.end());
  std::sort(missing.begin(), missing.end());
}

}  // namespace

DyadList::DyadList(const ModelReports& reports) : single_of(reports.informants, 0) {
  const std::size_t n = reports.n;
  std::vector<std::size_t> ties_a, missing_a, ties_b, missing_b, both, only;
  both_first.push_back(0);
  for (std::size_t s = 0; s < reports.cells.size(); ++s) {
    const ModelCell cell(std::size_t(reports.cells[s]), n);
    if (cell.from > cell.to) continue;
    const auto back = std::lower_bound(reports.cells.begin(), reports.cells.end(),
                                       static_cast<int>(cell.back));
    const std::size_t r = static_cast<std::size_t>(back - reports.cells.begin());
    first.push_back(s);
    second.push_back(r);
    reporters(reports, s, ties_a, missing_a);
    reporters(reports, r, ties_b, missing_b);
    both.clear();
    std::set_intersection(ties_a.begin(), ties_a.end(), ties_b.begin(), ties_b.end(),
                          std::back_inserter(both));
    both_informant.insert(both_informant.end(), both.begin(), both.end());
    both_first.push_back(both_informant.size());
    // One tie reported and the other answered about: a chance to return it
    // not taken.
    const auto singles = [&](const std::vector<std::size_t>& ties,
                             const std::vector<std::size_t>& other_ties,
                             const std::vector<std::size_t>& other_missing) {
      for (std::size_t k : ties) {
        if (!std::binary_search(other_ties.begin(), other_ties.end(), k) &&
            !std::binary_search(other_missing.begin(), other_missing.end(), k)) {
          single_of[k] += 1;
        }
      }
    };
    singles(ties_a, ties_b, missing_b);
    singles(ties_b, ties_a, missing_a);
  }
  plain = (double(n) * double(n - 1)) / 2 - double(first.size());
}
