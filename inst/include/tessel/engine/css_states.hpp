#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "../css_layout.hpp"
#include "../css_scope.hpp"
#include "../tie.hpp"
#include "tally_scratch.hpp"
#include "workers.hpp"

namespace tessel {
namespace counters {
namespace network {

// A dyad {a, b} of a block as (a, b), a < b, in actor coordinates.
using Dyad = std::pair<std::size_t, std::size_t>;

// The dyads left out of the counts: an NA cell of the true block leaves its
// dyad out for every perceiver, an NA cell of a perceiver's block for that
// perceiver alone. Each list is sorted and holds a dyad once.
struct CssExclusions {
  std::vector<Dyad> truth;
  std::vector<std::vector<Dyad>> seen;  // by perceiver

  bool empty() const noexcept { return truth.empty() && seen.empty(); }

  const std::vector<Dyad>* seen_by(std::size_t perceiver) const noexcept {
    return perceiver < seen.size() ? &seen[perceiver] : nullptr;
  }

  // From composite cells (source[e], target[e]), 0-based: cells of block 0
  // are the truth's, of block k + 1 perceiver k's. Cells on the diagonal of
  // a block are no dyad and are passed over; a cell off the blocks is
  // refused.
  static CssExclusions from_cells(std::size_t netsize, std::size_t perceivers, const int* source,
                                  const int* target, std::size_t m) {
    CssExclusions out;
    if (m == 0) {
      return out;
    }
    out.seen.resize(perceivers);
    for (std::size_t e = 0; e < m; ++e) {
      CssCell cell{};
      if (source[e] < 0 || target[e] < 0 ||
          !css_block_cell(netsize, perceivers + 1, static_cast<std::size_t>(source[e]),
                          static_cast<std::size_t>(target[e]), cell)) {
        throw std::range_error("NA cells must lie in the blocks of the array.");
      }
      if (cell.a == cell.b) {
        continue;
      }
      (cell.block == 0 ? out.truth : out.seen[cell.block - 1])
          .emplace_back(std::min(cell.a, cell.b), std::max(cell.a, cell.b));
    }
    const auto tidy = [](std::vector<Dyad>& dyads) {
      std::sort(dyads.begin(), dyads.end());
      dyads.erase(std::unique(dyads.begin(), dyads.end()), dyads.end());
    };
    tidy(out.truth);
    for (auto& dyads : out.seen) {
      tidy(dyads);
    }
    return out;
  }
};

namespace detail {

// A block of an array as rows of bits, and the same block transposed: bit b
// of row a is the tie a -> b of the block (in actor coordinates).
struct BlockBits {
  std::size_t n = 0;
  std::size_t words = 0;  // per row
  std::uint64_t* rows = nullptr;
  std::uint64_t* cols = nullptr;

  bool tie(std::size_t a, std::size_t b) const { return (rows[a * words + b / 64] >> (b % 64)) & 1u; }
  void set(std::size_t a, std::size_t b) {
    rows[a * words + b / 64] |= std::uint64_t(1) << (b % 64);
    cols[b * words + a / 64] |= std::uint64_t(1) << (a % 64);
  }
};

// Calls f(b) for the ties a -> b of a block whose rows start at `start`:
// row start + a of the array, columns start to start + n, as actors.
template <typename Array_Type, typename F>
std::size_t each_tie(const Array_Type& array, std::size_t start, std::size_t n, std::size_t a,
                     F&& f) {
  std::size_t read = 0;
  for (const auto& entry : array.rows[start + a]) {
    ++read;
    if (entry.first < start) {
      continue;
    }
    if (entry.first >= start + n) {
      break;
    }
    if (counts_as_tie(entry.second.value)) {
      f(entry.first - start);
    }
  }
  return read;
}

template <typename Array_Type>
std::size_t fill_bits(const Array_Type& array, std::size_t start, BlockBits& bits) {
  std::size_t read = 0;
  for (std::size_t a = 0; a < bits.n; ++a) {
    read += each_tie(array, start, bits.n, a, [&](std::size_t b) { bits.set(a, b); });
  }
  return read;
}

template <typename Array_Type>
std::size_t block_cells(const Array_Type& array, std::size_t start, std::size_t n) {
  std::size_t cells = 0;
  for (std::size_t a = 0; a < n; ++a) {
    cells += array.rows[start + a].size();
  }
  return cells;
}

template <typename Array_Type>
bool sparse_tie(const Array_Type& array, std::size_t x, std::size_t y) {
  const auto* cell = array.rows[x].find_cell(y);
  return cell != nullptr && counts_as_tie(cell->value);
}

// The state of dyad (a, b) of the perceiver's block at `start`, read cell
// by cell.
template <typename Array_Type>
int sparse_state(const Array_Type& array, std::size_t start, std::size_t a, std::size_t b) {
  return 8 * sparse_tie(array, a, b) + 4 * sparse_tie(array, b, a) +
         2 * sparse_tie(array, start + a, start + b) + sparse_tie(array, start + b, start + a);
}

// The dyads {a, b}, a < b, that a counter scope counts, as a mask over the
// word of row a that holds columns 64 w to 64 w + 63.
struct DyadMask {
  DyadMask(std::size_t scope, std::size_t perceiver_, std::size_t n_)
      : perceiver(perceiver_),
        n(n_),
        with_perceiver(css_scope(scope).with_perceiver),
        without_perceiver(css_scope(scope).without_perceiver) {}

  std::size_t perceiver;
  std::size_t n;
  bool with_perceiver;     // the dyads of the perceiver count (see CssScope)
  bool without_perceiver;  // the others count

  std::uint64_t operator()(std::size_t a, std::size_t w) const {
    const std::size_t low = 64 * w;
    std::uint64_t mask = ~std::uint64_t(0);
    if (a + 1 > low) {  // columns up to a are no dyads of row a
      mask = a + 1 - low >= 64 ? 0 : mask << (a + 1 - low);
    }
    if (n - low < 64) {
      mask &= (std::uint64_t(1) << (n - low)) - 1;
    }
    if (with_perceiver == without_perceiver) {
      return with_perceiver ? mask : 0;
    }
    const bool p_in_word = perceiver >= low && perceiver - low < 64;
    const std::uint64_t p_bit = p_in_word ? std::uint64_t(1) << (perceiver - low) : 0;
    // The perceiver's dyads of row a: all of them in the perceiver's row.
    const std::uint64_t own = a == perceiver ? ~std::uint64_t(0) : p_bit;
    return mask & (with_perceiver ? own : ~own);
  }
};

// The bits set in x, inline: without a popcount instruction in the target,
// the builtin is a library call, which costs more than these few steps.
inline int popcount(std::uint64_t x) {
#if defined(__POPCNT__)
  return __builtin_popcountll(x);
#else
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
#endif
}

// Dyads by state (see DyadStateTable) from the bitmaps of both blocks,
// leaving out the dyads whose bit is set in `excluded` (row a, column b for
// a < b; null for none). Each word adds, without a branch, how many of its
// dyads have each set of the four ties (t_ab, t_ba, p_ab, p_ba) at least;
// the counts of the states, exactly those ties, follow from these sixteen
// sums at the end by inclusion and exclusion.
template <int (*Popcount)(std::uint64_t)>
inline void count_dense_with(const BlockBits& t, const BlockBits& p, const DyadMask& dyads,
                             const std::uint64_t* excluded, std::uint64_t* states) {
  std::uint64_t c[16] = {0};  // c[S]: dyads with at least the ties in S (bit i: x[i])
  // The dyads of a word: x0 to x3 the ties a -> b and b -> a of the truth,
  // then of the picture, of the dyads (a, b) in `mask`.
  const auto add = [&](std::uint64_t mask, std::uint64_t x0, std::uint64_t x1, std::uint64_t x2,
                       std::uint64_t x3) {
    x0 &= mask;
    x1 &= mask;
    x2 &= mask;
    x3 &= mask;
    const std::uint64_t x01 = x0 & x1, x02 = x0 & x2, x12 = x1 & x2, x012 = x01 & x2;
    c[0] += Popcount(mask);
    c[1] += Popcount(x0);
    c[2] += Popcount(x1);
    c[3] += Popcount(x01);
    c[4] += Popcount(x2);
    c[5] += Popcount(x02);
    c[6] += Popcount(x12);
    c[7] += Popcount(x012);
    c[8] += Popcount(x3);
    c[9] += Popcount(x0 & x3);
    c[10] += Popcount(x1 & x3);
    c[11] += Popcount(x01 & x3);
    c[12] += Popcount(x2 & x3);
    c[13] += Popcount(x02 & x3);
    c[14] += Popcount(x12 & x3);
    c[15] += Popcount(x012 & x3);
  };
  const std::size_t q = dyads.perceiver;
  if (dyads.with_perceiver && !dyads.without_perceiver) {
    // The perceiver's dyads alone, from the perceiver's row of each map:
    // (q, b) for b > q, and (a, q) for a < q, whose ties a -> q are the
    // bits a of q's column maps.
    for (std::size_t w = q / 64; q < t.n && w < t.words; ++w) {
      const std::size_t at = q * t.words + w;
      std::uint64_t mask = dyads(q, w);
      if (excluded != nullptr) {
        mask &= ~excluded[at];
      }
      add(mask, t.rows[at], t.cols[at], p.rows[at], p.cols[at]);
    }
    for (std::size_t w = 0; q < t.n && 64 * w < q; ++w) {
      const std::size_t at = q * t.words + w;
      const std::size_t below = q - 64 * w;
      std::uint64_t mask = below >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << below) - 1;
      if (excluded != nullptr) {
        const std::size_t end = std::min(64 * w + 64, q);
        for (std::size_t a = 64 * w; a < end; ++a) {
          if ((excluded[a * t.words + q / 64] >> (q % 64)) & 1u) {
            mask &= ~(std::uint64_t(1) << (a - 64 * w));
          }
        }
      }
      add(mask, t.cols[at], t.rows[at], p.cols[at], p.rows[at]);
    }
  } else {
    for (std::size_t a = 0; a < t.n; ++a) {
      for (std::size_t w = a / 64; w < t.words; ++w) {
        const std::size_t at = a * t.words + w;
        std::uint64_t mask = dyads(a, w);
        if (excluded != nullptr) {
          mask &= ~excluded[at];
        }
        add(mask, t.rows[at], t.cols[at], p.rows[at], p.cols[at]);
      }
    }
  }
  // At least the ties in S, less those with more: exactly the ties in S.
  for (int bit = 1; bit < 16; bit <<= 1) {
    for (int set = 0; set < 16; ++set) {
      if ((set & bit) == 0) {
        c[set] -= c[set | bit];
      }
    }
  }
  for (int set = 0; set < 16; ++set) {
    const int state = 8 * (set & 1) + 4 * ((set >> 1) & 1) + 2 * ((set >> 2) & 1) + (set >> 3);
    states[state] += c[set];
  }
}

inline int soft_popcount(std::uint64_t x) { return popcount(x); }

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(__POPCNT__)
// Without a popcount instruction in the target, the count runs with one
// where the processor has it. The instruction is written out, not asked of
// the compiler for this function alone: a function built for another
// target is not inlined into the count, which would call it for every sum.
inline int hard_popcount(std::uint64_t x) {
  std::uint64_t count;
  __asm__("popcnt %1, %0" : "=r"(count) : "r"(x));
  return static_cast<int>(count);
}
inline void count_dense(const BlockBits& t, const BlockBits& p, const DyadMask& dyads,
                        const std::uint64_t* excluded, std::uint64_t* states) {
  static const bool has_popcnt = __builtin_cpu_supports("popcnt");
  if (has_popcnt) {
    count_dense_with<hard_popcount>(t, p, dyads, excluded, states);
  } else {
    count_dense_with<soft_popcount>(t, p, dyads, excluded, states);
  }
}
#else
inline void count_dense(const BlockBits& t, const BlockBits& p, const DyadMask& dyads,
                        const std::uint64_t* excluded, std::uint64_t* states) {
  count_dense_with<soft_popcount>(t, p, dyads, excluded, states);
}
#endif

// The same from the rows of the array: the ties of row a of both blocks,
// merged, each dyad seen from its first tie and counted as the dyad (a, b),
// a < b. State 0 is left to the caller.
template <typename Array_Type>
std::size_t count_sparse(const Array_Type& array, std::size_t n, std::size_t start,
                         std::size_t scope, std::size_t perceiver, std::uint64_t* states) {
  std::size_t read = 0;
  std::vector<std::size_t> t_row;
  std::vector<std::size_t> p_row;
  for (std::size_t a = 0; a < n; ++a) {
    if (array.rows[a].empty() && array.rows[start + a].empty()) {
      continue;  // no dyad is seen from a row without ties
    }
    t_row.clear();
    p_row.clear();
    read += each_tie(array, 0, n, a, [&](std::size_t b) { t_row.push_back(b); });
    read += each_tie(array, start, n, a, [&](std::size_t b) { p_row.push_back(b); });
    std::size_t ti = 0;
    std::size_t pi = 0;
    while (ti < t_row.size() || pi < p_row.size()) {
      const std::size_t b = std::min(ti < t_row.size() ? t_row[ti] : n, pi < p_row.size() ? p_row[pi] : n);
      const bool t_ab = ti < t_row.size() && t_row[ti] == b;
      const bool p_ab = pi < p_row.size() && p_row[pi] == b;
      ti += t_ab;
      pi += p_ab;
      if (b == a || !css_accepts(scope, perceiver, a, b)) {
        continue;
      }
      const bool t_ba = sparse_tie(array, b, a);
      const bool p_ba = sparse_tie(array, start + b, start + a);
      read += 2;
      if (b < a) {
        if (t_ba || p_ba) {
          continue;  // seen from row b
        }
        ++states[4 * t_ab + p_ab];  // the dyad (b, a)
        continue;
      }
      ++states[8 * t_ab + 4 * t_ba + 2 * p_ab + p_ba];
    }
  }
  return read;
}

// Calls f(dyad) for the dyads of two sorted lists, each once, in order.
template <typename F>
void each_excluded(const std::vector<Dyad>* x, const std::vector<Dyad>* y, F&& f) {
  static const std::vector<Dyad> none;
  const std::vector<Dyad>& u = x != nullptr ? *x : none;
  const std::vector<Dyad>& v = y != nullptr ? *y : none;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < u.size() || j < v.size()) {
    const bool from_u = j == v.size() || (i < u.size() && u[i] <= v[j]);
    const Dyad& dyad = from_u ? u[i] : v[j];
    f(dyad);
    if (from_u) {
      j += j < v.size() && v[j] == dyad;
      ++i;
    } else {
      ++j;
    }
  }
}

inline void set_dyad_bits(const std::vector<Dyad>& dyads, std::size_t words, std::uint64_t* bits) {
  for (const Dyad& d : dyads) {
    bits[d.first * words + d.second / 64] |= std::uint64_t(1) << (d.second % 64);
  }
}

// Bitmaps pay where they take at most this many words per stored cell of
// the two blocks, and at most 32 MB each.
constexpr std::size_t words_per_cell = 2;
constexpr std::size_t max_words = std::size_t(1) << 22;

}  // namespace detail

// The dyads of the true block and a perceiver's block by state (16 counts,
// state 8 t_ab + 4 t_ba + 2 p_ab + p_ba, see DyadStateTable) over the dyads
// that the counter scope counts for the perceiver, less those in `excluded`
// (the truth's, then the perceiver's; either may be null). The blocks are
// read as bitmaps where they are dense enough, `truth_bits` and `seen_bits`
// where given (see StudyBits), else made in `scratch` (the true block's
// kept there for the next perceiver, with the truth's exclusions), and row
// by row otherwise. The layout is the caller's to check. Returns the cells
// read.
template <typename Array_Type>
std::size_t css_dyad_states(const Array_Type& array, std::size_t n, std::size_t start,
                            std::size_t scope, std::size_t perceiver, TallyScratch& scratch,
                            const std::vector<Dyad>* truth_excluded,
                            const std::vector<Dyad>* seen_excluded, std::uint64_t* states,
                            const detail::BlockBits* truth_bits = nullptr,
                            const detail::BlockBits* seen_bits = nullptr) {
  std::fill(states, states + 16, 0);
  const bool excludes = (truth_excluded != nullptr && !truth_excluded->empty()) ||
                        (seen_excluded != nullptr && !seen_excluded->empty());
  std::size_t read = n;
  const std::size_t words = (n + 63) / 64;
  const std::size_t map_words = n * words;
  const bool dense =
      n >= 2 && map_words <= detail::max_words &&
      ((truth_bits != nullptr && seen_bits != nullptr) ||
       map_words <= detail::words_per_cell *
                        (detail::block_cells(array, 0, n) + detail::block_cells(array, start, n)));
  if (dense) {
    // The true block's maps and exclusions, then this perceiver's.
    const std::size_t key = n + 1;
    const std::size_t maps = excludes ? 6 : 4;
    if (scratch.key != key || scratch.words.size() < maps * map_words) {
      scratch.words.assign(maps * map_words, 0);
      scratch.key = key;
      std::uint64_t* base = scratch.words.data();
      if (truth_bits == nullptr) {
        detail::BlockBits t{n, words, base, base + map_words};
        read += detail::fill_bits(array, 0, t);
      }
      if (truth_excluded != nullptr) {
        detail::set_dyad_bits(*truth_excluded, words, base + 4 * map_words);
      }
    }
    std::uint64_t* base = scratch.words.data();
    const detail::BlockBits t =
        truth_bits != nullptr ? *truth_bits : detail::BlockBits{n, words, base, base + map_words};
    detail::BlockBits seen{n, words, base + 2 * map_words, base + 3 * map_words};
    if (seen_bits != nullptr) {
      seen = *seen_bits;
    } else {
      std::fill(seen.rows, seen.rows + 2 * map_words, 0);
      read += detail::fill_bits(array, start, seen);
    }
    std::uint64_t* excluded = nullptr;
    if (excludes) {
      excluded = base + 5 * map_words;
      std::copy(base + 4 * map_words, excluded, excluded);
      if (seen_excluded != nullptr) {
        detail::set_dyad_bits(*seen_excluded, words, excluded);
      }
    }
    detail::count_dense(t, seen, detail::DyadMask(scope, perceiver, n), excluded, states);
    read += map_words / 8;
    return read;
  }

  read += detail::count_sparse(array, n, start, scope, perceiver, states);
  std::uint64_t counted = static_cast<std::uint64_t>(css_dyad_count(n, scope, perceiver));
  detail::each_excluded(truth_excluded, seen_excluded, [&](const Dyad& d) {
    if (css_accepts(scope, perceiver, d.first, d.second)) {
      --states[detail::sparse_state(array, start, d.first, d.second)];
      --counted;
      read += 4;
    }
  });
  for (int state = 1; state < 16; ++state) {
    counted -= states[state];
  }
  states[0] = counted;
  return read;
}

// The bitmaps of a study's networks (the truth, block 0, and each picture,
// block k + 1), made once for the counts that follow: a network gets its
// maps where they take at most words_per_cell words per stored cell of the
// network, and at most max_words; the others are read from the rows. The
// blocks are those of `netsize` and `endpoints`, which the caller has
// checked.
class StudyBits {
 public:
  template <typename Array_Type>
  StudyBits(const Array_Type& array, std::size_t netsize, const std::vector<std::size_t>& endpoints,
            std::size_t threads)
      : netsize_(netsize), endpoints_(endpoints), words_((netsize + 63) / 64) {
    const std::size_t map_words = netsize * words_;
    const std::size_t blocks = endpoints.size() + 1;
    offset_.assign(blocks, none);
    std::size_t total = 0;
    for (std::size_t b = 0; b < blocks && netsize >= 2 && map_words <= detail::max_words; ++b) {
      if (map_words <= detail::words_per_cell * detail::block_cells(array, start(b), netsize)) {
        offset_[b] = total;
        total += 2 * map_words;
      }
    }
    maps_.assign(total, 0);
    // Threads cost more to start than small maps take to fill.
    if (total < (std::size_t(1) << 16)) {
      threads = 1;
    }
    tessel::detail::run_team(threads, [&](tessel::detail::Team& team) {
      for (std::size_t b = tessel::detail::share_start(blocks, team.parts, team.t);
           b < tessel::detail::share_start(blocks, team.parts, team.t + 1); ++b) {
        if (offset_[b] != none) {
          detail::BlockBits bits = block_bits(b);
          detail::fill_bits(array, start(b), bits);
        }
      }
    });
  }

  bool fits(std::size_t netsize, const std::vector<std::size_t>& endpoints) const {
    return netsize == netsize_ && endpoints == endpoints_;
  }

  std::size_t bytes() const { return maps_.size() * sizeof(std::uint64_t); }

  // The maps of block b, null where it is read from the rows.
  const detail::BlockBits* block(std::size_t b, detail::BlockBits& out) const {
    if (offset_[b] == none) {
      return nullptr;
    }
    out = block_bits(b);
    return &out;
  }

 private:
  static constexpr std::size_t none = ~std::size_t(0);

  std::size_t start(std::size_t b) const {
    return b == 0 ? 0 : css_start_of_block(netsize_, endpoints_, b - 1);
  }

  // Counts read the maps through BlockBits, which fills them too.
  detail::BlockBits block_bits(std::size_t b) const {
    std::uint64_t* at = const_cast<std::uint64_t*>(maps_.data()) + offset_[b];
    return {netsize_, words_, at, at + netsize_ * words_};
  }

  std::size_t netsize_;
  std::vector<std::size_t> endpoints_;
  std::size_t words_;
  std::vector<std::size_t> offset_;
  std::vector<std::uint64_t> maps_;
};

// The 16-state histogram of every perceiver of a composite graph (see
// check_css_request for the layout, checked here first): out[s * K + k] is
// the number of perceiver k's dyads in state s, K the perceivers, counted
// over the dyads of `scope` less the excluded ones, from the maps of
// `bits` where given. The perceivers are shared among `threads` threads;
// `between` runs on the calling thread every few perceivers it counts, and
// at the end (an interrupt check, say), and may end the count by throwing.
template <typename Array_Type, typename Hook>
void css_state_histogram(const Array_Type& array, std::size_t netsize,
                         const std::vector<std::size_t>& endpoints, std::size_t scope,
                         const CssExclusions& excluded, double* out, Hook&& between,
                         const StudyBits* bits = nullptr, std::size_t threads = 1) {
  check_css_request(array, netsize, endpoints, scope);
  const std::size_t k_all = endpoints.size();
  detail::BlockBits truth_out;
  const detail::BlockBits* truth = bits != nullptr ? bits->block(0, truth_out) : nullptr;
  const auto count = [&](std::size_t k, TallyScratch& scratch) {
    std::uint64_t states[16];
    detail::BlockBits seen_out;
    const detail::BlockBits* seen = bits != nullptr ? bits->block(k + 1, seen_out) : nullptr;
    const std::size_t start = css_start_of_block(netsize, endpoints, k);
    css_dyad_states(array, netsize, start, scope, k, scratch, &excluded.truth,
                    excluded.seen_by(k), states, truth, seen);
    for (int s = 0; s < 16; ++s) {
      out[s * k_all + k] = static_cast<double>(states[s]);
    }
  };
  // Threads pay for themselves once the perceivers' maps hold some tens of
  // thousands of words; on one thread, `between` runs once the perceivers
  // counted since hold as many.
  const std::size_t per_perceiver = netsize * ((netsize + 63) / 64) + netsize;
  const std::size_t pace = std::size_t(1) << 16;
  if (threads <= 1 || k_all < 2 || per_perceiver * k_all < pace) {
    TallyScratch scratch;
    std::size_t work = 0;
    for (std::size_t k = 0; k < k_all; ++k) {
      count(k, scratch);
      work += per_perceiver;
      if (work >= pace || k + 1 == k_all) {
        between();
        work = 0;
      }
    }
    return;
  }
  // On threads the perceivers go out in chunks: several to a thread, for
  // the threads to end together, and each small enough for the calling
  // thread, which runs `between` after each chunk it counts, to run it often.
  const std::size_t chunk =
      std::max<std::size_t>(1, std::min(pace / per_perceiver, k_all / (8 * threads)));
  tessel::detail::for_each_in_chunks<TallyScratch>(
      k_all, threads, chunk,
      [&](std::size_t k, TallyScratch& scratch, std::size_t) { count(k, scratch); }, between);
}

}  // namespace network
}  // namespace counters
}  // namespace tessel
