#pragma once

#include <Rcpp.h>

#include <cstddef>
#include <utility>
#include <vector>

// What the triad and position routines read of a handle: its cells, sorted
// into the true network and one network per perceiver, and the dyads
// excluded for each perceiver.

namespace triads {

using Tie = std::pair<int, int>;  // 0-based actors, from -> to

struct Study {
  int n = 0;
  std::vector<Tie> truth;
  std::vector<std::vector<Tie>> seen;
  std::vector<std::vector<Tie>> excluded;  // dyads (lo, hi), lo < hi
};

// The study of handle `x` as a count of `scope` reads it: its layout and
// the scope checked as the census checks them, the dyads excluded for a
// perceiver those with an NA cell in the truth or the perceiver's picture.
Study handle_study(SEXP x, int scope);

// Neighbour lists in compressed rows: the neighbours of actor a are
// node[start[a]] to node[start[a + 1] - 1], in ascending order, each with
// a code.
struct Adjacency {
  std::vector<std::size_t> start;
  std::vector<int> node;
  std::vector<unsigned char> code;
};

// Entries (from, to, code) merged into rows; the codes of an entry listed
// twice are or-ed together.
struct Entry {
  int from, to;
  unsigned char code;
};
Adjacency merge_entries(int n, std::vector<Entry>& entries);

// Shortest-path distances from `origin` with ties read in either
// direction, -1 where there is no path.
std::vector<int> distances_from(const Adjacency& undirected, int origin);

// The undirected adjacency of a set of ties.
Adjacency undirected(int n, const std::vector<Tie>& ties);

// How the triads of one perceiver are sorted: each actor has a level, a
// triad falls in the bucket of its lowest level, and only the buckets
// marked `keep` are counted. `distance` is what each bucket reports.
struct Levels {
  std::vector<int> level;
  std::vector<unsigned char> keep;
  std::vector<double> distance;
  int buckets() const { return static_cast<int>(keep.size()); }
  // The buckets a perceiver reports, in order: those counted, and with
  // `by_distance` only those that some triad falls in.
  std::vector<int> reported(bool by_distance) const;
};

// The triads among m actors.
inline double choose3(double m) { return m < 3 ? 0 : m * (m - 1) * (m - 2) / 6; }

// The levels for perceiver k (actor k; none beyond the n actors) under
// the scope (0 all, 1 the triads that contain the perceiver, 2 those that
// do not) and, with `by_distance`, one bucket per distance from the
// perceiver in the true network.
Levels perceiver_levels(const Study& study, const Adjacency& truth_undirected, int k,
                        int scope, bool by_distance);

// Checks a scope code, failing as the census routines do.
void check_scope(int scope);

}  // namespace triads
