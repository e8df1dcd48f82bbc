// The transitivity test: for every perceiver, the transitive triples seen
// among the triads in scope, against the same count in pictures drawn at
// random with the perceiver's tie-level accuracy. Its cost grows with the
// ties and two-paths of the pictures, not with the square of the actors:
// the absences a picture may make up are drawn by rejection among all
// cells rather than listed, and a picture's triples are counted along its
// two-paths.

#include <Rcpp.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "errors.h"
#include "graph_handle.h"
#include "interrupt.h"
#include "progress.h"
#include "tessel/css_scope.hpp"
#include "triad_study.h"

namespace {

using triads::Levels;
using triads::Study;
using triads::Tie;

// A stream of random numbers of its own for each simulation, from the
// perceiver's seed and the simulation's number, so that the pictures do not
// depend on the threads that draw them (splitmix64).
class Stream {
 public:
  Stream(std::uint64_t seed, std::uint64_t sim) : state_(seed ^ (sim * 0xD1B54A32D192ED03ULL)) {
    next();
  }
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, size), for size below 2^53.
  std::uint64_t below(std::uint64_t size) {
    const double u = static_cast<double>(next() >> 11) * 0x1.0p-53;
    return std::min(static_cast<std::uint64_t>(u * static_cast<double>(size)), size - 1);
  }

 private:
  std::uint64_t state_;
};

std::uint64_t cell_code(int a, int b, int n) {
  return static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(n) +
         static_cast<std::uint64_t>(b);
}

// A set of cells by code, for the cells of one picture: open addressing,
// emptied in the time its cells took to insert.
class CellSet {
 public:
  void reset(std::size_t expected) {
    std::size_t size = 16;
    while (size < 2 * expected + 2) size *= 2;
    if (slots_.size() < size) slots_.assign(size, empty);
    for (std::size_t s : used_) slots_[s] = empty;
    used_.clear();
    mask_ = size - 1;
  }
  // False where the code was in the set already.
  bool insert(std::uint64_t code) {
    std::size_t s = static_cast<std::size_t>((code * 0x9E3779B97F4A7C15ULL) >> 20) & mask_;
    while (slots_[s] != empty) {
      if (slots_[s] == code) return false;
      s = (s + 1) & mask_;
    }
    slots_[s] = code;
    used_.push_back(s);
    return true;
  }

 private:
  static constexpr std::uint64_t empty = ~std::uint64_t(0);
  std::vector<std::uint64_t> slots_;
  std::vector<std::size_t> used_;
  std::size_t mask_ = 0;
};

// Rows of n bits, one row per actor: a dense set of cells.
class CellBits {
 public:
  void resize(int n) {
    n_ = n;
    words_ = (static_cast<std::size_t>(n) + 63) / 64;
    bits_.assign(static_cast<std::size_t>(n) * words_, 0);
  }
  bool test(int a, int b) const { return (word(a, b) >> (b % 64)) & 1; }
  void set(int a, int b) { word(a, b) |= std::uint64_t(1) << (b % 64); }
  void unset(int a, int b) { word(a, b) &= ~(std::uint64_t(1) << (b % 64)); }
  const std::uint64_t* row(int a) const { return &bits_[static_cast<std::size_t>(a) * words_]; }
  void clear() { std::fill(bits_.begin(), bits_.end(), 0); }
  std::size_t size() const { return bits_.size(); }
  std::size_t words() const { return words_; }

 private:
  std::uint64_t& word(int a, int b) {
    return bits_[static_cast<std::size_t>(a) * words_ + static_cast<std::size_t>(b) / 64];
  }
  std::uint64_t word(int a, int b) const {
    return bits_[static_cast<std::size_t>(a) * words_ + static_cast<std::size_t>(b) / 64];
  }
  int n_ = 0;
  std::size_t words_ = 0;
  std::vector<std::uint64_t> bits_;
};

// A set of cells for look-ups: rows of bits where the study is dense
// enough that they take no more memory than its ties, sorted codes
// otherwise.
class CellLookup {
 public:
  CellLookup(int n, bool dense) : n_(n), dense_(dense) {
    if (dense_) bits_.resize(n);
  }
  void add(int a, int b) {
    if (dense_) {
      bits_.set(a, b);
    } else {
      codes_.push_back(cell_code(a, b, n_));
    }
  }
  void done() { std::sort(codes_.begin(), codes_.end()); }
  bool contains(int a, int b) const {
    return dense_ ? bits_.test(a, b)
                  : std::binary_search(codes_.begin(), codes_.end(), cell_code(a, b, n_));
  }

 private:
  int n_;
  bool dense_;
  CellBits bits_;
  std::vector<std::uint64_t> codes_;
};

// What the threads share for one perceiver: the cells in scope, sorted into
// the strata of the null, and how many the picture sees in each. A stratum
// is listed, or, for the absences of a sparse truth, left implicit: the
// cells in scope that lie in no listed stratum, are no true tie (with
// `null_dyads` nor the reverse of one) and are not excluded.
struct PerceiverNull {
  int n = 0, k = 0;
  bool alters = false;  // the cells among the alters only (perceiver k < n)
  std::vector<std::vector<Tie>> listed;
  std::vector<std::size_t> listed_seen;
  bool implicit = false;
  std::uint64_t implicit_size = 0, implicit_seen = 0;
  bool null_dyads = false;
  bool dense = false;  // pictures drawn and counted as rows of bits
  const CellLookup* truth = nullptr;
  CellLookup excluded{0, false};  // both cells of each excluded dyad
  Levels levels;

  // The scope's cells: all ordered pairs, or those among the alters.
  std::uint64_t domain() const {
    const std::uint64_t m = alters ? n - 1 : n;
    return m * (m - 1);
  }
  bool in_scope(int a, int b) const { return a != b && (!alters || (a != k && b != k)); }
  bool tie(int a, int b) const { return truth->contains(a, b); }
  // Whether cell (a, b) in scope lies in the implicit stratum.
  bool implicit_cell(int a, int b) const {
    return !tie(a, b) && !(null_dyads && tie(b, a)) && !excluded.contains(a, b);
  }
  // A cell in scope, uniformly.
  Tie any_cell(Stream& random) const {
    const std::uint64_t m = alters ? n - 1 : n;
    int a = static_cast<int>(random.below(m)), b = static_cast<int>(random.below(m - 1));
    if (b >= a) ++b;
    if (alters) {
      if (a >= k) ++a;
      if (b >= k) ++b;
    }
    return {a, b};
  }
};

// A thread's room to draw and count pictures in.
struct Scratch {
  std::vector<Tie> ties;
  std::vector<std::size_t> start;
  std::vector<int> cols, stamp;
  std::vector<std::uint32_t> chosen;  // per listed cell, the draw that chose it
  std::uint32_t draw = 0;
  CellSet drawn;
  CellBits out, in;  // a dense picture's rows and columns
  std::vector<double> count;
};

// Adds to the picture `seen` cells of `cells`, uniformly (Floyd's
// sampling; the cells left out where they are fewer).
void draw_listed(const std::vector<Tie>& cells, std::size_t seen, Stream& random,
                 Scratch& room) {
  const std::size_t size = cells.size();
  if (seen == 0) return;
  if (seen == size) {
    room.ties.insert(room.ties.end(), cells.begin(), cells.end());
    return;
  }
  const bool complement = 2 * seen > size;
  const std::size_t drawn = complement ? size - seen : seen;
  if (room.chosen.size() < size) room.chosen.assign(size, 0);
  if (++room.draw == 0) {
    std::fill(room.chosen.begin(), room.chosen.end(), 0);
    room.draw = 1;
  }
  const std::uint32_t mark = room.draw;
  for (std::size_t j = size - drawn; j < size; ++j) {
    std::size_t t = static_cast<std::size_t>(random.below(j + 1));
    if (room.chosen[t] == mark) t = j;
    room.chosen[t] = mark;
    if (!complement) room.ties.push_back(cells[t]);
  }
  if (complement) {
    for (std::size_t c = 0; c < size; ++c) {
      if (room.chosen[c] != mark) room.ties.push_back(cells[c]);
    }
  }
}

// Adds to the picture `seen` cells of the implicit stratum, uniformly: cells
// in scope drawn at random until that many distinct ones lie in it. The
// stratum holds at least a quarter of the cells in scope and twice the
// cells drawn, so a cell takes at most eight tries on average.
void draw_implicit(const PerceiverNull& null, Stream& random, Scratch& room) {
  if (!null.dense) room.drawn.reset(null.implicit_seen);
  for (std::uint64_t d = 0; d < null.implicit_seen;) {
    const Tie cell = null.any_cell(random);
    if (!null.implicit_cell(cell.first, cell.second)) continue;
    if (null.dense) {
      // The listed strata's cells lie outside the implicit one.
      if (room.out.test(cell.first, cell.second)) continue;
      room.out.set(cell.first, cell.second);
    } else if (!room.drawn.insert(cell_code(cell.first, cell.second, null.n))) {
      continue;
    }
    room.ties.push_back(cell);
    ++d;
  }
}

// The ties of a dense picture as rows and columns of bits, room.out
// holding those of the listed strata already.
void mark_picture(Scratch& room, std::size_t from) {
  for (std::size_t t = from; t < room.ties.size(); ++t) room.out.set(room.ties[t].first, room.ties[t].second);
  for (const Tie& tie : room.ties) room.in.set(tie.second, tie.first);
}

void clear_picture(Scratch& room) {
  if (room.out.size() < 4 * room.ties.size()) {  // fewer words than ties to unset
    room.out.clear();
    room.in.clear();
    return;
  }
  for (const Tie& tie : room.ties) {
    room.out.unset(tie.first, tie.second);
    room.in.unset(tie.second, tie.first);
  }
}

// The bits set in a word, inline: without a popcount instruction in the
// target, the compiler's builtin calls a slower library routine.
inline std::uint64_t bits_in(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return (x * 0x0101010101010101ULL) >> 56;
}

std::uint64_t common(const std::uint64_t* x, const std::uint64_t* y, const std::uint64_t* mask,
                     std::size_t words) {
  std::uint64_t total = 0;
  for (std::size_t w = 0; w < words; ++w) {
    total += bits_in(x[w] & y[w] & (mask ? mask[w] : ~std::uint64_t(0)));
  }
  return total;
}

// count_transitive() of a dense picture, marked in room.out and room.in:
// for each tie i -> k, the j with i -> j and j -> k, by word. `at` holds
// the actors at each level, `from_level` those at that level or above.
void count_dense(const Levels& levels, const std::vector<std::uint64_t>& at,
                 const std::vector<std::uint64_t>& from_level, Scratch& room) {
  const int buckets = levels.buckets();
  const std::size_t words = room.out.words();
  for (const Tie& tie : room.ties) {
    const std::uint64_t* out = room.out.row(tie.first);
    const std::uint64_t* in = room.in.row(tie.second);
    if (buckets == 1) {
      room.count[0] += static_cast<double>(common(out, in, nullptr, words));
      continue;
    }
    const int low = std::min(levels.level[tie.first], levels.level[tie.second]);
    for (int b = 0; b < low; ++b) {
      if (levels.keep[b]) room.count[b] += static_cast<double>(common(out, in, &at[b * words], words));
    }
    if (levels.keep[low]) {
      room.count[low] += static_cast<double>(common(out, in, &from_level[low * words], words));
    }
  }
}

// The actors at each level, and at each level or above, as bit rows.
void level_masks(const Levels& levels, std::size_t words, std::vector<std::uint64_t>& at,
                 std::vector<std::uint64_t>& from_level) {
  const int buckets = levels.buckets();
  at.assign(static_cast<std::size_t>(buckets) * words, 0);
  from_level.assign(static_cast<std::size_t>(buckets) * words, 0);
  for (std::size_t a = 0; a < levels.level.size(); ++a) {
    const std::uint64_t bit = std::uint64_t(1) << (a % 64);
    at[levels.level[a] * words + a / 64] |= bit;
    for (int b = 0; b <= levels.level[a]; ++b) from_level[b * words + a / 64] |= bit;
  }
}

// Adds to room.count[b] the ordered triples (i, j, k) with i -> j, j -> k
// and i -> k of the picture in room.ties whose lowest level is b, for the
// buckets b kept: along each two-path i -> j -> k, whether i -> k.
void count_transitive(const Levels& levels, int n, Scratch& room) {
  std::vector<std::size_t>& start = room.start;
  start.assign(static_cast<std::size_t>(n) + 1, 0);
  for (const Tie& tie : room.ties) ++start[tie.first + 1];
  for (int a = 0; a < n; ++a) start[a + 1] += start[a];
  room.cols.resize(room.ties.size());
  for (const Tie& tie : room.ties) room.cols[start[tie.first]++] = tie.second;
  for (int a = n; a > 0; --a) start[a] = start[a - 1];
  start[0] = 0;
  if (room.stamp.size() < static_cast<std::size_t>(n)) room.stamp.assign(n, -1);
  std::fill(room.stamp.begin(), room.stamp.begin() + n, -1);
  const bool one = levels.buckets() == 1;
  for (int i = 0; i < n; ++i) {
    if (start[i] == start[i + 1]) continue;
    for (std::size_t e = start[i]; e < start[i + 1]; ++e) room.stamp[room.cols[e]] = i;
    for (std::size_t e = start[i]; e < start[i + 1]; ++e) {
      const int j = room.cols[e];
      const int low = one ? 0 : std::min(levels.level[i], levels.level[j]);
      for (std::size_t f = start[j]; f < start[j + 1]; ++f) {
        const int k = room.cols[f];
        if (room.stamp[k] != i) continue;
        const int b = one ? 0 : std::min(low, levels.level[k]);
        if (one || levels.keep[b]) room.count[b] += 1;
      }
    }
  }
}

// The null of perceiver k and its observed picture (in room.ties). Under
// the "ties" null the true ties are one stratum and the true absences
// another; under the "dyads" null the ties of mutual and of one-way dyads,
// and the absences of null and of one-way dyads, are four. The dyads of
// the triads among the alters are the alters' dyads; of the others, every
// dyad.
PerceiverNull null_of(const Study& study, const CellLookup& truth, bool dense, int k,
                      int scope, bool by_dyads, Scratch& room) {
  namespace net = tessel::counters::network;
  PerceiverNull null;
  null.n = study.n;
  null.k = k;
  null.alters = !net::css_scope(static_cast<std::size_t>(scope)).with_perceiver && k < study.n;
  null.null_dyads = by_dyads;
  null.dense = dense;
  null.truth = &truth;
  const int n = study.n;
  null.excluded = CellLookup(n, dense && !study.excluded[k].empty());
  for (const Tie& dyad : study.excluded[k]) {
    null.excluded.add(dyad.first, dyad.second);
    null.excluded.add(dyad.second, dyad.first);
  }
  null.excluded.done();
  const auto excluded = [&](int a, int b) { return null.excluded.contains(a, b); };

  // Listed: the true ties (mutual, one-way) and, by dyads, the one-way
  // absences; the absences of null dyads (all absences by ties) implicit.
  const int tie_strata = by_dyads ? 2 : 1;
  null.listed.assign(tie_strata + (by_dyads ? 1 : 0), {});
  std::uint64_t not_implicit = 0;  // cells in scope outside the implicit stratum
  for (const Tie& tie : study.truth) {
    const int a = tie.first, b = tie.second;
    if (!null.in_scope(a, b)) continue;
    const bool back = null.tie(b, a);
    ++not_implicit;
    if (by_dyads && !back) ++not_implicit;  // its reverse, a one-way absence
    if (by_dyads && !back && !excluded(b, a)) null.listed[2].emplace_back(b, a);
    if (!excluded(a, b)) null.listed[by_dyads && !back ? 1 : 0].push_back(tie);
  }
  // An excluded cell that would lie in the implicit stratum lies outside.
  for (const Tie& dyad : study.excluded[k]) {
    for (const Tie& cell : {dyad, Tie(dyad.second, dyad.first)}) {
      const int a = cell.first, b = cell.second;
      if (null.in_scope(a, b) && !null.tie(a, b) && !(by_dyads && null.tie(b, a))) {
        ++not_implicit;
      }
    }
  }
  null.implicit_size = null.domain() - not_implicit;

  // The picture's cells in scope, each counted in its stratum.
  std::vector<std::size_t> seen(null.listed.size(), 0);
  room.ties.clear();
  std::uint64_t seen_implicit = 0;
  for (const Tie& cell : study.seen[k]) {
    const int a = cell.first, b = cell.second;
    if (!null.in_scope(a, b) || excluded(a, b)) continue;
    room.ties.push_back(cell);
    const bool tie = null.tie(a, b), back = null.tie(b, a);
    if (tie) {
      ++seen[by_dyads && !back ? 1 : 0];
    } else if (by_dyads && back) {
      ++seen[2];
    } else {
      ++seen_implicit;
    }
  }
  null.listed_seen = seen;
  // A stratum dense in the cells in scope, or in the cells seen, is listed:
  // rejection would take many tries, and listing costs no more than the
  // ties or the picture do.
  const std::uint64_t domain = null.domain();
  if (null.implicit_size > 0 &&
      (4 * null.implicit_size < domain || 2 * seen_implicit > null.implicit_size)) {
    std::vector<Tie> cells;
    cells.reserve(static_cast<std::size_t>(null.implicit_size));
    for (int a = 0; a < n; ++a) {
      if ((a & 63) == 63) check_interrupt();
      for (int b = 0; b < n; ++b) {
        if (null.in_scope(a, b) && null.implicit_cell(a, b)) cells.emplace_back(a, b);
      }
    }
    null.listed.push_back(std::move(cells));
    null.listed_seen.push_back(static_cast<std::size_t>(seen_implicit));
  } else {
    null.implicit = true;
    null.implicit_seen = seen_implicit;
  }
  return null;
}

// The simulations are handed to the threads in chunks of this many.
constexpr std::size_t sims_a_chunk = 8;

// One tail of a row's test, counted along its simulations in order: those
// beyond the observed count and those equal to it, among the first `sims`.
// Sequentially, it stops at the first simulation after the floor where
// `enough` of them are at least as extreme (`late`), or at the floor where
// that many are already among the floor's.
struct Tail {
  double sims = 0, beyond = 0, equal = 0;
  bool late = false, done = false;

  void add(double value, double observed, bool upper) {
    beyond += upper ? value > observed : value < observed;
    equal += value == observed;
  }
  bool reached(int enough) const { return enough > 0 && beyond + equal >= enough; }
};

// The plan of a perceiver's simulations: at most `nsim`, the first `floor`
// of them for every perceiver; beyond it, a row's tail stops once
// `enough` simulations are at least as extreme (0: never). `needed` says
// which tails must stop before the perceiver does (1 upper, 2 lower, 3
// both).
struct Plan {
  std::size_t nsim = 0, floor = 0;
  int enough = 0, needed = 3;
};

// The most simulations of a batch after the floor, of a perceiver with
// `rows` rows: their counts are held until the batch is read, in at most
// about 32 MB.
std::size_t batch_room(std::size_t rows) {
  const std::size_t counts = std::size_t(1) << 22;
  return std::max<std::size_t>(16 * sims_a_chunk, counts / std::max<std::size_t>(rows, 1));
}

// The end of a perceiver's next batch of simulations after `done`: a
// quarter more, so that a tail stopping within it wastes little, and enough
// for several threads, at most `room`. The same on any number of threads.
std::size_t next_batch(std::size_t done, const Plan& plan, std::size_t room) {
  const std::size_t more = std::max<std::size_t>(done / 4, 16 * sims_a_chunk);
  return std::min(plan.nsim, done + std::min(more, room));
}

// The counts a run of `plan` holds at once, for rows `n_rows` in all and at
// most `most_rows` a perceiver: the floor's of every row, which are
// returned, and one batch after it.
double held_counts(std::size_t n_rows, std::size_t most_rows, const Plan& plan) {
  const std::size_t batch = std::min(plan.nsim - plan.floor, batch_room(most_rows));
  return static_cast<double>(n_rows) * static_cast<double>(plan.floor) +
         static_cast<double>(most_rows) * static_cast<double>(batch);
}

// The observed counts and the simulations of every perceiver (see
// transitivity_test_cpp()).
Rcpp::List simulate_all(const Study& study, const CellLookup& truth,
                        const triads::Adjacency& truth_undirected, bool dense,
                        const std::vector<std::vector<int>>& rows, std::size_t n_rows,
                        int scope, bool by_distance, int null, const Plan& plan,
                        std::size_t threads, Progress& tested) {
  const int n = study.n;
  const int perceivers = static_cast<int>(rows.size());
  const std::size_t nsim = plan.nsim, floor = plan.floor;
  std::vector<std::uint64_t> seeds(perceivers);
  for (std::uint64_t& seed : seeds) {
    seed = static_cast<std::uint64_t>(unif_rand() * 4294967296.0) << 32 |
           static_cast<std::uint64_t>(unif_rand() * 4294967296.0);
  }

  Rcpp::NumericMatrix sims(static_cast<int>(floor), static_cast<int>(n_rows));
  double* const out = sims.begin();
  std::vector<int> perceiver;
  std::vector<double> distance, observed;
  std::vector<Tail> upper(n_rows), lower(n_rows);
  std::size_t most_rows = 0;
  for (const std::vector<int>& r : rows) most_rows = std::max(most_rows, r.size());
  // The floor's counts go straight to `out`, a batch's after it to
  // `values`, row r's simulation s at r * width + s - from. Left
  // uninitialised: where every perceiver stops at the floor, its pages are
  // never touched.
  const std::size_t width = std::min(nsim - floor, batch_room(most_rows));
  const std::unique_ptr<double[]> values(new double[std::max<std::size_t>(most_rows * width, 1)]);
  Scratch room;
  std::size_t first_row = 0;
  for (int k = 0; k < perceivers; ++k) {
    check_interrupt();
    PerceiverNull model = null_of(study, truth, dense, k, scope, null == 1, room);
    model.levels = triads::perceiver_levels(study, truth_undirected, k, scope, by_distance);
    const Levels& levels = model.levels;
    std::vector<std::uint64_t> at, from_level;
    if (dense) level_masks(levels, (static_cast<std::size_t>(n) + 63) / 64, at, from_level);
    // A picture's triples, on rows of bits or along its two-paths.
    const auto count = [&](Scratch& own, std::size_t listed_end) {
      own.count.assign(levels.buckets(), 0.0);
      if (!dense) {
        count_transitive(levels, n, own);
        return;
      }
      if (own.out.words() == 0) {
        own.out.resize(n);
        own.in.resize(n);
      }
      mark_picture(own, listed_end);
      count_dense(levels, at, from_level, own);
      clear_picture(own);
    };
    count(room, 0);
    for (int b : rows[k]) {
      perceiver.push_back(k + 1);
      distance.push_back(levels.distance[b]);
      observed.push_back(room.count[b]);
    }
    const std::vector<int>& reported = rows[k];
    std::size_t from = 0;  // the simulations of the batch, from..to - 1
    std::size_t to = 0;
    const auto count_of = [&](std::size_t r, std::size_t s) -> double& {
      return s < floor ? out[(first_row + r) * floor + s] : values[r * width + (s - from)];
    };
    const auto simulate = [&](std::size_t chunk, Scratch& own, std::size_t) {
      const std::size_t end = std::min(to, from + (chunk + 1) * sims_a_chunk);
      for (std::size_t s = from + chunk * sims_a_chunk; s < end; ++s) {
        Stream random(seeds[k], s);
        own.ties.clear();
        for (std::size_t l = 0; l < model.listed.size(); ++l) {
          draw_listed(model.listed[l], model.listed_seen[l], random, own);
        }
        const std::size_t listed_end = own.ties.size();
        if (dense) {
          if (own.out.words() == 0) {
            own.out.resize(n);
            own.in.resize(n);
          }
          for (const Tie& tie : own.ties) own.out.set(tie.first, tie.second);
        }
        if (model.implicit) draw_implicit(model, random, own);
        count(own, listed_end);
        for (std::size_t r = 0; r < reported.size(); ++r) {
          count_of(r, s) = own.count[reported[r]];
        }
      }
    };
    // The floor's simulations for every perceiver, then batches until the
    // tails needed have stopped.
    const auto stopped = [&] {
      for (std::size_t r = 0; r < reported.size(); ++r) {
        if ((plan.needed & 1) && !upper[first_row + r].done) return false;
        if ((plan.needed & 2) && !lower[first_row + r].done) return false;
      }
      return true;
    };
    while (to < nsim && (to == 0 || !stopped())) {
      from = to;
      to = to == 0 ? floor : next_batch(to, plan, width);
      // Threads pay where a perceiver's simulations take some time.
      const bool large = static_cast<double>(to - from) *
                             static_cast<double>(study.seen[k].size() + n) >= 1e5;
      tessel::detail::for_each_in_chunks<Scratch>(
          (to - from + sims_a_chunk - 1) / sims_a_chunk, large ? threads : 1, 1, simulate,
          check_interrupt);
      for (std::size_t r = 0; r < reported.size(); ++r) {
        const double seen = observed[first_row + r];
        for (Tail* tail : {&upper[first_row + r], &lower[first_row + r]}) {
          if (tail->done) continue;
          const bool up = tail == &upper[first_row + r];
          for (std::size_t s = from; s < to; ++s) {
            tail->add(count_of(r, s), seen, up);
            // At the floor, all its simulations count.
            if (s + 1 > floor && tail->reached(plan.enough)) {
              tail->sims = static_cast<double>(s + 1);
              tail->late = tail->done = true;
              break;
            }
          }
          if (tail->done) continue;
          tail->sims = static_cast<double>(to);
          tail->done = to == nsim || (to == floor && tail->reached(plan.enough));
        }
      }
    }
    first_row += reported.size();
    tested.done();
    tested.tell();
  }
  tested.tell(true);
  const auto column = [&](const std::vector<Tail>& tails, double Tail::*field) {
    Rcpp::NumericVector v(tails.size());
    for (std::size_t r = 0; r < tails.size(); ++r) v[r] = tails[r].*field;
    return v;
  };
  const auto late = [&](const std::vector<Tail>& tails) {
    Rcpp::LogicalVector v(tails.size());
    for (std::size_t r = 0; r < tails.size(); ++r) v[r] = tails[r].late;
    return v;
  };
  const auto tail_list = [&](const std::vector<Tail>& tails) {
    return Rcpp::List::create(Rcpp::Named("sims") = column(tails, &Tail::sims),
                              Rcpp::Named("beyond") = column(tails, &Tail::beyond),
                              Rcpp::Named("equal") = column(tails, &Tail::equal),
                              Rcpp::Named("late") = late(tails));
  };
  return Rcpp::List::create(Rcpp::Named("perceiver") = Rcpp::wrap(perceiver),
                            Rcpp::Named("distance") = Rcpp::wrap(distance),
                            Rcpp::Named("observed") = Rcpp::wrap(observed),
                            Rcpp::Named("simulated") = sims,
                            Rcpp::Named("upper") = tail_list(upper),
                            Rcpp::Named("lower") = tail_list(lower));
}


}  // namespace

// Transitive triples of every perceiver's picture among the triads in
// scope (per distance with `by_distance`), observed and in `nsim` pictures
// drawn under the null ("ties" 0, "dyads" 1), from the cells of handle `x`
// and the dyads it excludes (NA cells). One row per perceiver and bucket in scope, as
// triad_census_cpp() gives them: the perceiver (from 1), the distance, the
// observed count and the simulated counts (a simulation by row matrix).
// Every perceiver runs the first `floor` simulations, which are returned;
// beyond them a row's tails stop at the first simulation where `enough`
// are at least as extreme as the observed count (0: never), and the
// perceiver stops once the tails `needed` have (1 upper, 2 lower, 3 both),
// or at `nsim`. Per row and tail (`upper`, `lower`): the simulations it
// read, those beyond and at the observed count among them, and whether it
// stopped after the floor. The simulations run on the package's threads;
// each draws from a stream of its own, seeded from R's generator, so the
// counts are the same on any number of threads. `progress`, an R function
// or NULL, is told the perceivers tested as they are.
// [[Rcpp::export(rng = true)]]
Rcpp::List transitivity_test_cpp(SEXP x, int scope, bool by_distance, int null, int nsim,
                                 int floor, int enough, int needed, SEXP progress) {
  return guarded([&] {
    triads::check_scope(scope);
    if (nsim < 1 || (null != 0 && null != 1) || floor < 1 || floor > nsim || enough < 0 ||
        needed < 1 || needed > 3) {
      throw std::invalid_argument("The test's settings do not fit together.");
    }
    Plan plan;
    plan.nsim = static_cast<std::size_t>(nsim);
    plan.floor = static_cast<std::size_t>(floor);
    plan.enough = enough;
    plan.needed = needed;
    const std::size_t threads = build_threads();
    const Study study = triads::handle_study(x, scope);
    const int perceivers = static_cast<int>(study.seen.size());
    const int n = study.n;
    const triads::Adjacency truth_undirected = triads::undirected(n, study.truth);
    // Rows of bits where they take no more memory than the ties do.
    std::size_t most_seen = 0;
    for (const std::vector<Tie>& seen : study.seen) most_seen = std::max(most_seen, seen.size());
    const bool dense = static_cast<double>(n) * n <=
                       64.0 * static_cast<double>(study.truth.size() + most_seen + n);
    CellLookup truth(n, dense);
    for (const Tie& tie : study.truth) truth.add(tie.first, tie.second);
    truth.done();

    // The rows first, for the memory the simulations ask for.
    std::vector<std::vector<int>> rows(perceivers);
    std::size_t n_rows = 0;
    for (int k = 0; k < perceivers; ++k) {
      rows[k] = triads::perceiver_levels(study, truth_undirected, k, scope, by_distance)
                    .reported(by_distance);
      n_rows += rows[k].size();
    }
    std::size_t most_rows = 0;
    for (const std::vector<int>& r : rows) most_rows = std::max(most_rows, r.size());
    const double asked = held_counts(n_rows, most_rows, plan) * sizeof(double) +
                         static_cast<double>(study.truth.size()) * 32;
    check_memory(asked);
    Progress tested(progress);
    try {
      return simulate_all(study, truth, truth_undirected, dense, rows, n_rows, scope,
                          by_distance, null, plan, threads, tested);
    } catch (const std::bad_alloc&) {
      too_large_for_memory(asked);
    }
  });
}
