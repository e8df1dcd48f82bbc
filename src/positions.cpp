// Each actor's position in the true network and in every perceiver's
// picture: in- and outdegree, and betweenness by Brandes' algorithm.

#include <Rcpp.h>

#include <algorithm>
#include <vector>

#include "errors.h"
#include "interrupt.h"
#include "graph_handle.h"
#include "states.h"
#include "triad_study.h"

namespace {

using triads::Adjacency;

// Directed, unnormalised betweenness: for every actor v, the sum over
// ordered pairs (s, t) of distinct actors other than v of the share of the
// shortest paths from s to t that pass through v.
template <typename Check>
std::vector<double> betweenness(const Adjacency& graph, const Check& every_64_sources) {
  const int n = static_cast<int>(graph.start.size()) - 1;
  std::vector<double> centrality(n, 0.0), paths(n), dependency(n);
  std::vector<int> distance(n), order;
  order.reserve(n);
  for (int s = 0; s < n; ++s) {
    if (s % 64 == 63) every_64_sources();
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

// The ties of block b (0 the truth, b perceiver b's picture) of handle
// rows `rows`, each network n actors wide, as adjacency lists.
Adjacency block_adjacency(const Rows& rows, std::size_t n, std::size_t b) {
  const std::size_t first = b * n;
  Adjacency graph;
  graph.start.assign(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& entry : rows.row(first + i)) {
      const std::size_t c = entry.first;
      if (c >= first && c < first + n && c - first != i) {
        graph.node.push_back(static_cast<int>(c - first));
      }
    }
    graph.start[i + 1] = graph.node.size();
  }
  graph.code.assign(graph.node.size(), 1);
  return graph;
}

}  // namespace

// In- and outdegree and betweenness of every actor in the true network and
// in each perceiver's picture, read from the rows of handle `x` network by
// network on the package's threads (the same on any number of them). The
// degrees count each row's cells in place; betweenness lists one network's
// ties at a time on each thread. `measures` holds the measures asked for (0
// indegree, 1 outdegree, 2 betweenness), in the order of the result's
// columns `perceived` and `true`: for each measure, perceiver by perceiver,
// the actor's value in the picture and in the truth.
// [[Rcpp::export(rng = false)]]
Rcpp::List positions_cpp(SEXP x, int netsize, int perceivers, Rcpp::IntegerVector measures) {
  return guarded([&] {
    const Rows& rows = handle_of(x).rows;
    const std::size_t n = static_cast<std::size_t>(netsize);
    const std::size_t k = static_cast<std::size_t>(perceivers);
    const std::size_t networks = k + 1;
    if (netsize < 0 || perceivers < 0 || networks * n > rows.N) {
      throw std::invalid_argument("The study's cells do not fit its layout.");
    }
    if (n > 0 && k > 0) {
      tessel::counters::network::check_css_request(rows, n, handle_endpoints(x), 0);
    }
    // Where measure m goes in the result; -1 where it is not asked for.
    long place[3] = {-1, -1, -1};
    for (R_xlen_t i = 0; i < measures.size(); ++i) {
      const int m = measures[i];
      if (m < 0 || m > 2 || place[m] >= 0) throw std::invalid_argument("Unknown measure.");
      place[m] = static_cast<long>(i);
    }
    const std::size_t per_measure = n * k;
    // The two columns made here and the three the R layer adds, a row per
    // actor, perceiver and measure.
    check_memory(5.0 * sizeof(double) * static_cast<double>(per_measure) *
                 static_cast<double>(measures.size()));
    Rcpp::NumericVector perceived(static_cast<R_xlen_t>(per_measure * measures.size()));
    Rcpp::NumericVector truth_out(perceived.size());
    std::vector<double> truth(3 * n, 0.0);
    // The values of measure m in network b: the truth's, a picture's place
    // in the result, or a share's spare room for a degree not asked for.
    const auto column = [&](int m, std::size_t b, std::vector<double>& spare) -> double* {
      if (b == 0) return truth.data() + m * n;
      if (place[m] < 0) {
        spare.assign(n, 0.0);
        return spare.data();
      }
      return perceived.begin() + place[m] * per_measure + (b - 1) * n;
    };
    const bool degrees = place[0] >= 0 || place[1] >= 0;
    const double cells = static_cast<double>(n) * n * networks;
    const std::size_t threads =
        cells < double(1 << 16) || (place[2] < 0 && cells < double(1 << 22)) ? 1
                                                                            : build_threads();
    struct Scratch {
      std::vector<double> in, out;
    };
    tessel::detail::for_each_in_chunks<Scratch>(
        networks, threads, 1,
        [&](std::size_t b, Scratch& scratch, std::size_t t) {
          if (degrees || b == 0) {
            const std::size_t first = b * n;
            double* in = column(0, b, scratch.in);
            double* out = column(1, b, scratch.out);
            for (std::size_t i = 0; i < n; ++i) {
              double ties = 0;
              for (const auto& entry : rows.row(first + i)) {
                const std::size_t c = entry.first - first;  // past n where outside
                if (c < n && c != i) {
                  ties += 1;
                  in[c] += 1;
                }
              }
              out[i] = ties;
            }
          }
          if (place[2] >= 0) {
            const std::vector<double> central =
                betweenness(block_adjacency(rows, n, b), [t] {
                  if (t == 0) check_interrupt();
                });
            std::vector<double> unused;
            std::copy(central.begin(), central.end(), column(2, b, unused));
          }
        },
        check_interrupt);
    for (int m = 0; m < 3; ++m) {
      if (place[m] < 0) continue;
      double* to = truth_out.begin() + place[m] * per_measure;
      for (std::size_t p = 0; p < k; ++p) {
        std::copy(truth.begin() + m * n, truth.begin() + (m + 1) * n, to + p * n);
      }
    }
    return Rcpp::List::create(Rcpp::Named("perceived") = perceived,
                              Rcpp::Named("true") = truth_out);
  });
}
