#include "triad_study.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <stdexcept>

#include "graph_handle.h"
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
  const std::size_t block = i / n;
  if (i == j || block != j / n || block > perceivers) return false;
  out = {block, Tie(static_cast<int>(i % n), static_cast<int>(j % n))};
  return true;
}

}  // namespace

Study read_study(SEXP x, int netsize, int perceivers, const Rcpp::IntegerVector& ex_perceiver,
                 const Rcpp::IntegerVector& ex_from, const Rcpp::IntegerVector& ex_to) {
  const Rows& rows = handle_of(x).rows;
  if (netsize < 0 || perceivers < 0 || ex_perceiver.size() != ex_from.size() ||
      ex_from.size() != ex_to.size()) {
    throw std::invalid_argument("The study's cells do not fit its layout.");
  }
  Study study;
  const std::size_t n = static_cast<std::size_t>(netsize);
  const std::size_t k = static_cast<std::size_t>(perceivers);
  study.n = netsize;
  study.seen.resize(k);
  study.excluded.resize(k);
  if (n == 0) return study;
  BlockTie cell{};
  rows.each_cell([&](std::size_t i, std::size_t j, double) {
    if (!block_tie(n, k, i, j, cell)) return;
    (cell.block == 0 ? study.truth : study.seen[cell.block - 1]).push_back(cell.tie);
  });
  for (R_xlen_t e = 0; e < ex_perceiver.size(); ++e) {
    const int p = ex_perceiver[e], a = ex_from[e], b = ex_to[e];
    if (p < 1 || static_cast<std::size_t>(p) > k || a < 1 || b < 1 || a == b ||
        static_cast<std::size_t>(std::max(a, b)) > n) {
      continue;
    }
    study.excluded[p - 1].emplace_back(std::min(a, b) - 1, std::max(a, b) - 1);
  }
  return study;
}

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
    if (e > 0 && entries[e - 1].from == entry.from && entries[e - 1].to == entry.to) {
      adjacency.code.back() |= entry.code;
      continue;
    }
    adjacency.node.push_back(entry.to);
    adjacency.code.push_back(entry.code);
    ++adjacency.start[static_cast<std::size_t>(entry.from) + 1];
  }
  for (std::size_t a = 0; a < static_cast<std::size_t>(n); ++a) {
    adjacency.start[a + 1] += adjacency.start[a];
  }
  return adjacency;
}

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
  if (origin < 0 || origin >= n) return distance;
  std::vector<int> queue{origin};
  distance[origin] = 0;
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
  namespace net = tessel::counters::network;
  const int n = study.n;
  const bool actor = k < n;
  Levels levels;
  if (!by_distance) {
    if (scope == static_cast<int>(net::css_all)) {
      levels.level.assign(n, 0);
      levels.keep = {1};
      levels.distance = {NA_REAL};
      return levels;
    }
    // Level 0 is the perceiver, level 1 everybody else.
    levels.level.assign(n, 1);
    if (actor) levels.level[k] = 0;
    const bool own = scope == static_cast<int>(net::css_only_perceiver);
    levels.keep = {static_cast<unsigned char>(own), static_cast<unsigned char>(!own)};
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
  levels.keep.assign(unreachable + 1, 1);
  if (scope == static_cast<int>(net::css_only_perceiver)) {
    std::fill(levels.keep.begin() + 1, levels.keep.end(), 0);
  } else if (scope == static_cast<int>(net::css_only_alters)) {
    levels.keep[0] = 0;
  }
  for (int b = 0; b < unreachable; ++b) levels.distance.push_back(b);
  levels.distance.push_back(std::numeric_limits<double>::infinity());
  return levels;
}

std::vector<int> Levels::reported(bool by_distance) const {
  std::vector<double> per_level(buckets(), 0.0);
  for (int l : level) per_level[l] += 1;
  std::vector<int> rows;
  double at_or_above = static_cast<double>(level.size());
  for (int b = 0; b < buckets(); ++b) {
    const double above = at_or_above - per_level[b];
    const bool some = choose3(at_or_above) > choose3(above);
    at_or_above = above;
    if (keep[b] && (!by_distance || some)) rows.push_back(b);
  }
  return rows;
}

void check_scope(int scope) {
  tessel::counters::network::check_css_counter_type(static_cast<std::size_t>(scope));
}

}  // namespace triads
