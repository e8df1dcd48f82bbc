// Each actor's position in the true network and in every perceiver's
// picture: in- and outdegree, and betweenness by Brandes' algorithm.

#include <Rcpp.h>

#include <algorithm>
#include <vector>

#include "errors.h"
#include "interrupt.h"
#include "triad_study.h"

namespace {

using triads::Adjacency;
using triads::Entry;
using triads::Tie;

Adjacency directed(int n, const std::vector<Tie>& ties) {
  std::vector<Entry> entries;
  entries.reserve(ties.size());
  for (const Tie& tie : ties) entries.push_back({tie.first, tie.second, 1});
  return triads::merge_entries(n, entries);
}

// Directed, unnormalised betweenness: for every actor v, the sum over
// ordered pairs (s, t) of distinct actors other than v of the share of the
// shortest paths from s to t that pass through v.
std::vector<double> betweenness(const Adjacency& graph) {
  const int n = static_cast<int>(graph.start.size()) - 1;
  std::vector<double> centrality(n, 0.0), paths(n), dependency(n);
  std::vector<int> distance(n), order;
  order.reserve(n);
  for (int s = 0; s < n; ++s) {
    if (s % 64 == 63) check_interrupt();
    std::fill(paths.begin(), paths.end(), 0.0);
    std::fill(dependency.begin(), dependency.end(), 0.0);
    std::fill(distance.begin(), distance.end(), -1);
    order.clear();
    paths[s] = 1;
    distance[s] = 0;
    order.push_back(s);
    for (std::size_t head = 0; head < order.size(); ++head) {
      const int v = order[head];
      for (std::size_t e = graph.start[v]; e < graph.start[v + 1]; ++e) {
        const int w = graph.node[e];
        if (distance[w] < 0) {
          distance[w] = distance[v] + 1;
          order.push_back(w);
        }
        if (distance[w] == distance[v] + 1) paths[w] += paths[v];
      }
    }
    // Dependencies in order of decreasing distance; the predecessors of w
    // are the in-neighbours one step nearer, found from the out-lists.
    for (std::size_t i = order.size(); i-- > 0;) {
      const int v = order[i];
      for (std::size_t e = graph.start[v]; e < graph.start[v + 1]; ++e) {
        const int w = graph.node[e];
        if (distance[w] == distance[v] + 1) {
          dependency[v] += paths[v] / paths[w] * (1 + dependency[w]);
        }
      }
      if (v != s) centrality[v] += dependency[v];
    }
  }
  return centrality;
}

}  // namespace

// In- and outdegree and betweenness of every actor, one column per network:
// the truth, then each perceiver's picture, from the cells of handle `x`. `betweenness` false leaves its matrix NA.
// [[Rcpp::export(rng = false)]]
Rcpp::List positions_cpp(SEXP x, bool with_betweenness) {
  return guarded([&] {
    const triads::Study study = triads::handle_study(x, 0);
    const int perceivers = static_cast<int>(study.seen.size());
    const int n = study.n;
    Rcpp::NumericMatrix indegree(n, perceivers + 1), outdegree(n, perceivers + 1),
        between(n, perceivers + 1);
    for (int b = 0; b <= perceivers; ++b) {
      const std::vector<Tie>& ties = b == 0 ? study.truth : study.seen[b - 1];
      for (const Tie& tie : ties) {
        outdegree(tie.first, b) += 1;
        indegree(tie.second, b) += 1;
      }
      if (with_betweenness) {
        const std::vector<double> values = betweenness(directed(n, ties));
        std::copy(values.begin(), values.end(), between.begin() + static_cast<R_xlen_t>(b) * n);
      } else {
        std::fill(between.begin() + static_cast<R_xlen_t>(b) * n,
                  between.begin() + static_cast<R_xlen_t>(b + 1) * n, NA_REAL);
      }
    }
    return Rcpp::List::create(Rcpp::Named("indegree") = indegree,
                              Rcpp::Named("outdegree") = outdegree,
                              Rcpp::Named("betweenness") = between);
  });
}
