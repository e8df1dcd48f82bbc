// The joint triad census of every perceiver: each triad by its type in the
// true network and in the perceiver's picture. Only the triads that a tie
// (true or seen) or an excluded dyad touches are visited, from the pairs
// of actors joined in the union of the two networks, in the way of
// Batagelj and Mrvar's triad census; the triads empty in both networks
// are what the others leave of each bucket.

#include <Rcpp.h>

#include <algorithm>
#include <vector>

#include "errors.h"
#include "graph_handle.h"
#include "triad_study.h"
#include "interrupt.h"
#include "triad_types.h"

namespace {

using triads::Adjacency;
using triads::choose3;
using triads::Entry;
using triads::Levels;
using triads::Study;

// The cell code of a pair (a, b) as listed in a's row.
enum Cell : unsigned char {
  true_ab = 1,
  true_ba = 2,
  seen_ab = 4,
  seen_ba = 8,
  excluded = 16,
  joined = 32  // set on every listed pair, so that 0 means "not a neighbour"
};

// The union of the true network, perceiver k's picture and k's excluded
// dyads, each pair listed in both rows.
Adjacency union_of(const Study& study, std::size_t k) {
  std::vector<Entry> entries;
  entries.reserve(2 * (study.truth.size() + study.seen[k].size() + study.excluded[k].size()));
  auto add = [&](int a, int b, unsigned char forth, unsigned char back) {
    entries.push_back({a, b, static_cast<unsigned char>(forth | joined)});
    entries.push_back({b, a, static_cast<unsigned char>(back | joined)});
  };
  for (const auto& tie : study.truth) add(tie.first, tie.second, true_ab, true_ba);
  for (const auto& tie : study.seen[k]) add(tie.first, tie.second, seen_ab, seen_ba);
  for (const auto& dyad : study.excluded[k]) add(dyad.first, dyad.second, excluded, excluded);
  return triads::merge_entries(study.n, entries);
}

// The true and the perceived triad code of (u, v, w) from the cell codes
// of uv, uw and vw, as read in the rows of u, u and v.
inline int true_code(unsigned char uv, unsigned char uw, unsigned char vw) {
  return (uv & 3) | (uw & 3) << 2 | (vw & 3) << 4;
}
inline int seen_code(unsigned char uv, unsigned char uw, unsigned char vw) {
  return (uv >> 2 & 3) | (uw >> 2 & 3) << 2 | (vw >> 2 & 3) << 4;
}

// Counts of one perceiver: 256 per bucket, true type major.
class JointCensus {
 public:
  JointCensus(const Adjacency& graph, const Levels& levels)
      : graph_(graph), levels_(levels), n_(static_cast<int>(levels.level.size())),
        buckets_(levels.buckets()), counts_(static_cast<std::size_t>(buckets_) * 256, 0.0),
        visited_(buckets_, 0.0), per_level_(buckets_, 0.0), near_(buckets_, 0.0),
        mark_u_(n_, 0), mark_v_(n_, 0) {
    for (int level : levels.level) per_level_[level] += 1;
  }

  // `every_64_rows()` is called as the count goes, on the thread that
  // counts: the calling thread's checks for interrupts.
  template <typename Check>
  const std::vector<double>& count(const Check& every_64_rows) {
    for (int u = 0; u < n_; ++u) {
      if (u % 64 == 63) every_64_rows();
      for (std::size_t e = graph_.start[u]; e < graph_.start[u + 1]; ++e) {
        mark_u_[graph_.node[e]] = graph_.code[e];
      }
      for (std::size_t e = graph_.start[u]; e < graph_.start[u + 1]; ++e) {
        const int v = graph_.node[e];
        if (v > u) pair(u, v, graph_.code[e]);
      }
      for (std::size_t e = graph_.start[u]; e < graph_.start[u + 1]; ++e) {
        mark_u_[graph_.node[e]] = 0;
      }
    }
    // The triads empty in both networks, bucket by bucket: those of a
    // bucket are the triples whose lowest level is the bucket's.
    double at_or_above = n_;
    for (int b = 0; b < buckets_; ++b) {
      const double above = at_or_above - per_level_[b];
      const double all = choose3(at_or_above) - choose3(above);
      at_or_above = above;
      if (levels_.keep[b]) counts_[static_cast<std::size_t>(b) * 256] += all - visited_[b];
    }
    return counts_;
  }

 private:
  void pair(int u, int v, unsigned char uv) {
    for (std::size_t e = graph_.start[v]; e < graph_.start[v + 1]; ++e) {
      mark_v_[graph_.node[e]] = graph_.code[e];
    }
    const int low = std::min(levels_.level[u], levels_.level[v]);
    // The third actors joined to u or v: each triad is visited from its
    // first pair (u, v) in the order of the rows, so w > v among u's
    // neighbours and w > u among v's others.
    std::fill(near_.begin(), near_.end(), 0.0);
    double near = 0;
    auto third = [&](int w, bool visit) {
      near_[levels_.level[w]] += 1;
      near += 1;
      if (!visit) return;
      const unsigned char uw = mark_u_[w], vw = mark_v_[w];
      triad(std::min(low, levels_.level[w]), uv, uw, vw);
    };
    for (std::size_t e = graph_.start[u]; e < graph_.start[u + 1]; ++e) {
      const int w = graph_.node[e];
      if (w != v) third(w, w > v);
    }
    for (std::size_t e = graph_.start[v]; e < graph_.start[v + 1]; ++e) {
      const int w = graph_.node[e];
      if (w != u && mark_u_[w] == 0) third(w, w > u);
    }
    // The triads of u, v and an actor joined to neither: by the lowest
    // level, of those actors below `low`, and `low` for the others.
    near_[levels_.level[u]] += 1;
    near_[levels_.level[v]] += 1;
    const double rest = n_ - 2 - near;
    double below = 0;
    for (int b = 0; b < low; ++b) {
      const double here = per_level_[b] - near_[b];
      dyadic(b, uv, here);
      below += here;
    }
    dyadic(low, uv, rest - below);
    for (std::size_t e = graph_.start[v]; e < graph_.start[v + 1]; ++e) {
      mark_v_[graph_.node[e]] = 0;
    }
  }

  void dyadic(int bucket, unsigned char uv, double many) {
    if (many <= 0) return;
    visited_[bucket] += many;
    if (!levels_.keep[bucket] || (uv & excluded)) return;
    const auto& types = triads::type_table();
    const int t = types[true_code(uv, 0, 0)], s = types[seen_code(uv, 0, 0)];
    counts_[static_cast<std::size_t>(bucket) * 256 + t * 16 + s] += many;
  }

  void triad(int bucket, unsigned char uv, unsigned char uw, unsigned char vw) {
    visited_[bucket] += 1;
    if (!levels_.keep[bucket] || ((uv | uw | vw) & excluded)) return;
    const auto& types = triads::type_table();
    const int t = types[true_code(uv, uw, vw)], s = types[seen_code(uv, uw, vw)];
    counts_[static_cast<std::size_t>(bucket) * 256 + t * 16 + s] += 1;
  }

  const Adjacency& graph_;
  const Levels& levels_;
  int n_, buckets_;
  std::vector<double> counts_, visited_, per_level_, near_;
  std::vector<unsigned char> mark_u_, mark_v_;
};

}  // namespace

// The names of the triad types, in the order of the counts (internal;
// read by R when the package loads).
// [[Rcpp::export(rng = false)]]
Rcpp::CharacterVector triad_types_cpp() {
  return guarded([&] {
    Rcpp::CharacterVector names(triads::n_types);
    for (int t = 0; t < triads::n_types; ++t) names[t] = triads::type_names[t];
    return names;
  });
}

// Joint triad census of every perceiver of handle `x`, from its cells and
// the excluded dyads (whose triads are in no count). One row per
// perceiver and bucket in scope (one bucket per perceiver, or one per
// distance from the perceiver that some triad has), with the perceiver
// (from 1), the bucket's distance (NA without `by_distance`) and the 256
// counts, true type major.
// [[Rcpp::export(rng = false)]]
Rcpp::List triad_census_cpp(SEXP x, int scope, bool by_distance) {
  return guarded([&] {
    triads::check_scope(scope);
    const Study study = triads::handle_study(x, scope);
    const int perceivers = static_cast<int>(study.seen.size());
    const Adjacency truth = triads::undirected(study.n, study.truth);
    // Each perceiver's rows, counted side by side on the package's threads
    // and put in perceiver order: the same on any number of them.
    struct Rows {
      std::vector<double> distance, counts;
    };
    std::vector<Rows> rows(static_cast<std::size_t>(perceivers));
    const double cells = static_cast<double>(study.n) * study.n * perceivers;
    const std::size_t threads = cells < double(1 << 16) ? 1 : build_threads();
    struct Scratch {};
    tessel::detail::for_each_in_chunks<Scratch>(
        rows.size(), threads, 1,
        [&](std::size_t k, Scratch&, std::size_t t) {
          const int perceiver = static_cast<int>(k);
          const Levels levels =
              triads::perceiver_levels(study, truth, perceiver, scope, by_distance);
          const Adjacency graph = union_of(study, k);
          JointCensus census(graph, levels);
          const std::vector<double>& joint = census.count([t] {
            if (t == 0) check_interrupt();
          });
          // Without distances each perceiver has its row; with them, the
          // distances some triad in scope has.
          for (int b : levels.reported(by_distance)) {
            rows[k].distance.push_back(levels.distance[b]);
            rows[k].counts.insert(rows[k].counts.end(), joint.begin() + b * 256,
                                  joint.begin() + (b + 1) * 256);
          }
        },
        check_interrupt);
    std::vector<int> perceiver;
    std::vector<double> distance, counts;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      perceiver.insert(perceiver.end(), rows[k].distance.size(), static_cast<int>(k) + 1);
      distance.insert(distance.end(), rows[k].distance.begin(), rows[k].distance.end());
      counts.insert(counts.end(), rows[k].counts.begin(), rows[k].counts.end());
      std::vector<double>().swap(rows[k].counts);
    }
    Rcpp::NumericMatrix matrix(256, static_cast<int>(perceiver.size()));
    std::copy(counts.begin(), counts.end(), matrix.begin());
    return Rcpp::List::create(Rcpp::Named("perceiver") = Rcpp::wrap(perceiver),
                              Rcpp::Named("distance") = Rcpp::wrap(distance),
                              Rcpp::Named("counts") = matrix);
  });
}
