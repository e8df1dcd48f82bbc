#include "triad_study.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <limits>
#include <stdexcept>

#include "graph_handle.h"
#include "states.h"
#include "tessel/css_layout.hpp"
#include "tessel/css_scope.hpp"

namespace triads {

namespace {

// The cell (i, j) of a handle's composite array as a tie of the network
// whose block holds it: block 0 is the true network, block k + 1 perceiver
// k's picture, each n wide. A cell across blocks, past the last block or
// on a block's diagonal is a tie of no network.
struct BlockTie {
  std::size_t block;
  Tie tie;
};

bool block_tie(std::size_t n, std::size_t perceivers, std::size_t i, std::size_t j,
               BlockTie& out) {
  tessel::counters::network::CssCell cell{};
  if (i == j || !tessel::counters::network::css_block_cell(n, perceivers + 1, i, j, cell)) {
    return false;
  }
  out = {cell.block, Tie(static_cast<int>(cell.a), static_cast<int>(cell.b))};
  return true;
}

}  // namespace

// The ties of the networks of `rows`, `k` blocks of `n` actors after the
// true one, and no excluded dyad yet.
Study study_of_rows(const Rows& rows, std::size_t n, std::size_t k) {
  Study study;
  study.n = static_cast<int>(n);
  study.seen.resize(k);
  study.excluded.resize(k);
  if (n == 0) return study;
  BlockTie cell{};
  rows.each_cell([&](std::size_t i, std::size_t j, double) {
    if (!block_tie(n, k, i, j, cell)) return;
    (cell.block == 0 ? study.truth : study.seen[cell.block - 1]).push_back(cell.tie);
  });
  return study;
}

Study handle_study(SEXP x, int scope) {
  const Rows& rows = handle_of(x).rows;
  const SEXP endpoints = Rf_getAttrib(x, Rf_install("endpoints"));
  if (Rf_xlength(endpoints) == 0) {
    return study_of_rows(rows, 0, 0);  // the true network alone: nothing to count
  }
  const Layout layout = handle_layout_of(x, scope);
  if (layout.netsize > static_cast<std::size_t>(INT_MAX)) {
    throw std::invalid_argument("The study's cells do not fit its layout.");
  }
  Study study = study_of_rows(rows, layout.netsize, layout.perceivers());
  // A triad in scope holds dyads of every kind: a perceiver's excluded
  // dyads are all those of the truth and of the perceiver's picture.
  for (std::size_t k = 0; k < layout.perceivers(); ++k) {
    tessel::counters::network::detail::each_excluded(
        &layout.excluded->truth, layout.excluded->seen_by(k),
        [&](const tessel::counters::network::Dyad& d) {
          study.excluded[k].emplace_back(static_cast<int>(d.first), static_cast<int>(d.second));
        });
  }
  return study;
}

// Sorts the caller's vector in place. Both ends of an entry must lie in 0 to n - 1, as nothing
// here checks them.
Adjacency merge_entries(int n, std::vector<Entry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    return x.from != y.from ? x.from < y.from : x.to < y.to;
  });
  Adjacency adjacency;
  adjacency.start.assign(static_cast<std::size_t>(n) + 1, 0);
  adjacency.node.reserve(entries.size());
  adjacency.code.reserve(entries.size());
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const Entry& entry = entries[e];
    // Sorting puts equal pairs side by side, so the last stored code belongs to this same pair.
    if (e > 0 && entries[e - 1].from == entry.from && entries[e - 1].to == entry.to) {
      adjacency.code.back() |= entry.code;
      continue;
    }
    adjacency.node.push_back(entry.to);
    adjacency.code.push_back(entry.code);
    // Counts sit one place up so that the running sum turns them into starts: 2, 0 and 1
    // neighbours give 0, 2, 2, 3.
    ++adjacency.start[static_cast<std::size_t>(entry.from) + 1];
  }
  for (std::size_t a = 0; a < static_cast<std::size_t>(n); ++a) {
    adjacency.start[a + 1] += adjacency.start[a];
  }
  return adjacency;
}

// A mutual tie yields each direction twice; the merge leaves one neighbour entry per actor.
Adjacency undirected(int n, const std::vector<Tie>& ties) {
  std::vector<Entry> entries;
  entries.reserve(2 * ties.size());
  for (const Tie& tie : ties) {
    entries.push_back({tie.first, tie.second, 1});
    entries.push_back({tie.second, tie.first, 1});
  }
  return merge_entries(n, entries);
}

std::vector<int> distances_from(const Adjacency& graph, int origin) {
  const int n = static_cast<int>(graph.start.size()) - 1;
  std::vector<int> distance(static_cast<std::size_t>(n), -1);
  // perceiver_levels() passes -1 for a perceiver who is no actor and relies on getting -1 for
  // everyone.
  if (origin < 0 || origin >= n) return distance;
  std::vector<int> queue{origin};
  distance[origin] = 0;
  // The queue grows while it is read, hence an index, which survives reallocation. Actors leave it
  // in order of distance, so the first distance set is the shortest.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const int a = queue[head];
    for (std::size_t e = graph.start[a]; e < graph.start[a + 1]; ++e) {
      const int b = graph.node[e];
      if (distance[b] < 0) {
        distance[b] = distance[a] + 1;
        queue.push_back(b);
      }
    }
  }
  return distance;
}

Levels perceiver_levels(const Study& study, const Adjacency& truth_undirected, int k,
                        int scope, bool by_distance) {
  const auto& rule = tessel::counters::network::css_scope(static_cast<std::size_t>(scope));
  const auto with = static_cast<unsigned char>(rule.with_perceiver);
  const auto without = static_cast<unsigned char>(rule.without_perceiver);
  const int n = study.n;
  const bool actor = k < n;
  Levels levels;
  if (!by_distance) {
    if (with && without) {
      levels.level.assign(n, 0);
      levels.keep = {1};
      levels.distance = {NA_REAL};
      return levels;
    }
    // Level 0 is the perceiver, level 1 everybody else.
    levels.level.assign(n, 1);
    if (actor) levels.level[k] = 0;
    levels.keep = {with, without};
    levels.distance = {NA_REAL, NA_REAL};
    return levels;
  }
  // One level per distance, then one for the actors without a path.
  std::vector<int> distance = distances_from(truth_undirected, actor ? k : -1);
  int farthest = 0;
  for (int d : distance) farthest = std::max(farthest, d);
  const int unreachable = farthest + 1;
  levels.level.resize(n);
  for (int a = 0; a < n; ++a) levels.level[a] = distance[a] < 0 ? unreachable : distance[a];
  levels.keep.assign(unreachable + 1, without);
  levels.keep[0] = with;
  for (int b = 0; b < unreachable; ++b) levels.distance.push_back(b);
  levels.distance.push_back(std::numeric_limits<double>::infinity());
  return levels;
}

// The triads with lowest level b are those among actors at b or above, less those among actors
// strictly above. Levels 0, 1, 1, 2 give 4 - 1 = 3 triads in bucket 0, 1 - 0 = 1 in bucket 1 and
// none in bucket 2.
std::vector<int> Levels::reported(bool by_distance) const {
  std::vector<double> per_level(buckets(), 0.0);
  for (int l : level) per_level[l] += 1;
  std::vector<int> rows;
  double at_or_above = static_cast<double>(level.size());
  for (int b = 0; b < buckets(); ++b) {
    const double above = at_or_above - per_level[b];
    const bool some = choose3(at_or_above) > choose3(above);
    // Moves on before `keep` is tested, since actors of a dropped bucket must still leave the
    // count.
    at_or_above = above;
    if (keep[b] && (!by_distance || some)) rows.push_back(b);
  }
  return rows;
}

void check_scope(int scope) {
  tessel::counters::network::check_css_counter_type(static_cast<std::size_t>(scope));
}

}  // namespace triads
