#include "model_dyads.h"

#include <algorithm>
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

DyadList::DyadList(const ModelReports& reports) {
  const std::size_t n = reports.n;
  for (std::size_t s = 0; s < reports.cells.size(); ++s) {
    const ModelCell cell(std::size_t(reports.cells[s]), n);
    if (cell.from > cell.to) continue;
    const auto back = std::lower_bound(reports.cells.begin(), reports.cells.end(),
                                       static_cast<int>(cell.back));
    first.push_back(s);
    second.push_back(static_cast<std::size_t>(back - reports.cells.begin()));
  }
  plain = (double(n) * double(n - 1)) / 2 - double(first.size());
}
