#include "study_handle.h"

#include "graph_handle.h"
#include "ingest.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace {

// A cell holds a tie (1), no tie (0) or something the fast read leaves to
// the general one. NA_INTEGER and every other integer but 0 and 1 have a
// bit beyond the lowest.
inline bool plain(int v) { return (v & ~1) == 0; }
inline int tie(int v) { return v; }
inline bool plain(double v) { return v == 0 || v == 1; }
inline int tie(double v) { return v == 1; }

// Where the actors sit in the handle: actor i in place `place[i]`, place c
// held by actor `actor[c]`; both null when the handle keeps the actors'
// order.
struct Order {
  const int* place = nullptr;
  const int* actor = nullptr;
};

// Counts the ties of each row into counts[place of i]; false where a cell is
// not plain or the diagonal is not empty.
template <typename T>
bool count_rows(const T* cells, std::size_t n, std::size_t* counts, const Order& order) {
  bool ok = true;
  for (std::size_t j = 0; j < n; ++j) {
    const T* column = cells + n * j;
    if (order.place == nullptr) {
      for (std::size_t i = 0; i < n; ++i) {
        ok &= plain(column[i]);
        counts[i] += tie(column[i]);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        ok &= plain(column[i]);
        counts[order.place[i]] += tie(column[i]);
      }
    }
    ok &= tie(column[j]) == 0;
  }
  return ok;
}

// Writes each row's columns, those of block `block`, in increasing order of
// the handle's places: the actors' columns are read in that order. `own`,
// unless null, takes the column of place block - 1, the perceiver's own.
template <typename T>
void fill_rows(const T* cells, std::size_t n, std::size_t block, std::size_t* next,
               std::uint32_t* cols, const Order& order, std::uint8_t* own) {
  const std::uint32_t offset = static_cast<std::uint32_t>(block * n);
  for (std::size_t c = 0; c < n; ++c) {
    const std::size_t j = order.actor == nullptr ? c : static_cast<std::size_t>(order.actor[c]);
    const T* column = cells + n * j;
    const std::uint32_t col = offset + static_cast<std::uint32_t>(c);
    if (order.place == nullptr) {
      for (std::size_t i = 0; i < n; ++i) {
        if (tie(column[i])) cols[next[i]++] = col;
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        if (tie(column[i])) cols[next[order.place[i]]++] = col;
      }
    }
    if (own != nullptr && c + 1 == block) {
      for (std::size_t i = 0; i < n; ++i) {
        own[order.place == nullptr ? i : static_cast<std::size_t>(order.place[i])] =
            static_cast<std::uint8_t>(tie(column[i]));
      }
    }
  }
}

// A network's n x n cells, column by column, integers (or logicals) or
// doubles; taken from R on R's thread, read on any.
struct Network {
  const void* cells = nullptr;
  bool real = false;

  bool count(std::size_t n, std::size_t* counts, const Order& order) const {
    return real ? count_rows(static_cast<const double*>(cells), n, counts, order)
                : count_rows(static_cast<const int*>(cells), n, counts, order);
  }
  void fill(std::size_t n, std::size_t block, std::size_t* next, std::uint32_t* cols,
            const Order& order, std::uint8_t* own = nullptr) const {
    if (real) {
      fill_rows(static_cast<const double*>(cells), n, block, next, cols, order, own);
    } else {
      fill_rows(static_cast<const int*>(cells), n, block, next, cols, order, own);
    }
  }
};

// Runs f(b) for every block, the blocks shared out among the threads.
template <typename F>
void each_block(std::size_t blocks, std::size_t threads, const F& f) {
  tessel::detail::run_team(threads, [&](tessel::detail::Team& team) {
    for (std::size_t b = tessel::detail::share_start(blocks, team.parts, team.t);
         b < tessel::detail::share_start(blocks, team.parts, team.t + 1); ++b) {
      f(b);
    }
  });
}

// The handle of networks 0 (the truth) to k, each n x n; null where a cell
// is not plain.
std::unique_ptr<GraphHandle> read_networks(const std::vector<Network>& networks, std::size_t n,
                                           const Order& order) {
  const std::size_t blocks = networks.size(), size = n * blocks;
  const std::size_t option = build_threads();  // checked on small studies too
  const std::size_t threads = n * n * blocks < (std::size_t(1) << 18) ? 1 : option;
  std::vector<std::size_t> starts(size + 1, 0);
  std::atomic<bool> ok{true};
  each_block(blocks, threads, [&](std::size_t b) {
    if (!networks[b].count(n, starts.data() + b * n + 1, order)) ok = false;
  });
  if (!ok) return nullptr;
  for (std::size_t r = 0; r < size; ++r) starts[r + 1] += starts[r];

  collect_dropped_handles(double(starts.back()) * sizeof(std::uint32_t));
  std::vector<std::uint32_t> cols(starts.back());
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  OwnColumns own;
  own.resize(n, blocks - 1);
  each_block(blocks, threads, [&](std::size_t b) {
    networks[b].fill(n, b, next.data() + b * n, cols.data(), order,
                     b == 0 ? nullptr : own.of(b));
  });
  next = std::vector<std::size_t>();
  auto handle = std::make_unique<GraphHandle>(size, std::move(starts), std::move(cols));
  handle->own = std::move(own);
  return handle;
}

// The pictures of a K x n x n array in the sna layout, x[s, i, j] the cell
// (i, j) of picture s: every picture's cells of one ordered pair lie side
// by side, so a thread that owns the actors i0 to i1 - 1 reads, column by
// column, one run of memory for all their rows. `row_of[s]` is the first
// row of picture s's block, `place[i]` actor i's place in the handle and
// `actor[c]` the actor in place c, `slice_of[c]` the picture of the
// perceiver in place c < k, whose own column `own` (k rows of n) takes.
struct SnaPictures {
  const void* cells;
  bool real;
  std::size_t n, k;
  const std::size_t* row_of;
  const int* place;
  const int* actor;
  const std::size_t* slice_of;
  std::uint8_t* own;

  template <typename T>
  bool count_as(std::size_t i0, std::size_t i1, std::size_t* counts) const {
    const T* x = static_cast<const T*>(cells);
    bool ok = true;
    for (std::size_t j = 0; j < n; ++j) {
      const T* cell = x + k * (i0 + n * j);
      for (std::size_t i = i0; i < i1; ++i) {
        std::size_t* row = counts + place[i];
        for (std::size_t s = 0; s < k; ++s, ++cell) {
          ok &= plain(*cell);
          row[row_of[s]] += tie(*cell);
        }
      }
      if (j >= i0 && j < i1) {
        const T* diagonal = x + k * (j + n * j);
        for (std::size_t s = 0; s < k; ++s) ok &= tie(diagonal[s]) == 0;
      }
    }
    return ok;
  }

  template <typename T>
  void fill_as(std::size_t i0, std::size_t i1, std::size_t* next, std::uint32_t* cols) const {
    const T* x = static_cast<const T*>(cells);
    for (std::size_t c = 0; c < n; ++c) {
      const T* cell = x + k * (i0 + n * static_cast<std::size_t>(actor[c]));
      for (std::size_t i = i0; i < i1; ++i) {
        std::size_t* row = next + place[i];
        if (c < k) own[c * n + place[i]] = static_cast<std::uint8_t>(tie(cell[slice_of[c]]));
        for (std::size_t s = 0; s < k; ++s, ++cell) {
          if (tie(*cell)) {
            cols[row[row_of[s]]++] = static_cast<std::uint32_t>(row_of[s] + c);
          }
        }
      }
    }
  }

  bool count(std::size_t i0, std::size_t i1, std::size_t* counts) const {
    return real ? count_as<double>(i0, i1, counts) : count_as<int>(i0, i1, counts);
  }
  void fill(std::size_t i0, std::size_t i1, std::size_t* next, std::uint32_t* cols) const {
    if (real) {
      fill_as<double>(i0, i1, next, cols);
    } else {
      fill_as<int>(i0, i1, next, cols);
    }
  }
};

// The handle of the truth (block 0) and the pictures of an sna-layout
// array, the actors' rows shared out among the threads (the truth's on the
// first); null where a cell is not plain.
std::unique_ptr<GraphHandle> read_sna(const Network& truth, const SnaPictures& pictures,
                                      const Order& order) {
  const std::size_t n = pictures.n, size = n * (pictures.k + 1);
  const std::size_t threads = n * size < (std::size_t(1) << 18) ? 1 : build_threads();
  std::vector<std::size_t> starts(size + 1, 0);
  std::atomic<bool> ok{true};
  const auto rows = [n](const tessel::detail::Team& team, std::size_t t) {
    return tessel::detail::share_start(n, team.parts, t);
  };
  tessel::detail::run_team(threads, [&](tessel::detail::Team& team) {
    if (team.t == 0 && !truth.count(n, starts.data() + 1, order)) ok = false;
    if (!pictures.count(rows(team, team.t), rows(team, team.t + 1), starts.data() + 1)) {
      ok = false;
    }
  });
  if (!ok) return nullptr;
  for (std::size_t r = 0; r < size; ++r) starts[r + 1] += starts[r];

  collect_dropped_handles(double(starts.back()) * sizeof(std::uint32_t));
  std::vector<std::uint32_t> cols(starts.back());
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  OwnColumns own;
  own.resize(n, pictures.k);
  SnaPictures filled = pictures;
  filled.own = own.ties.data();
  tessel::detail::run_team(threads, [&](tessel::detail::Team& team) {
    if (team.t == 0) truth.fill(n, 0, next.data(), cols.data(), order);
    filled.fill(rows(team, team.t), rows(team, team.t + 1), next.data(), cols.data());
  });
  next = std::vector<std::size_t>();
  auto handle = std::make_unique<GraphHandle>(size, std::move(starts), std::move(cols));
  handle->own = std::move(own);
  return handle;
}

// The cells of an R vector, from `offset` on, as a network; false for a
// type the fast read does not take.
bool network_of(SEXP x, std::size_t offset, Network& network) {
  switch (TYPEOF(x)) {
    case REALSXP: network = {REAL(x) + offset, true}; return true;
    case INTSXP: network = {INTEGER(x) + offset, false}; return true;
    case LGLSXP: network = {LOGICAL(x) + offset, false}; return true;
    default: return false;
  }
}

// The ties among `count` cells of `network`, `step` cells apart from the
// first (cells read plain already).
template <typename T>
double strided_ties(const T* cells, std::size_t count, std::size_t step) {
  double ties = 0;
  for (std::size_t c = 0; c < count; ++c) ties += tie(cells[c * step]);
  return ties;
}

// The ties on the diagonals of the pictures of an n x n x n array read in
// the other layout, as the record of the reading states them: those of
// x[i, j, j] for the slices, of x[i, i, k] for the sna layout.
double other_diagonal(const Network& all, std::size_t n, bool sna) {
  double ties = 0;
  for (std::size_t a = 0; a < n; ++a) {
    // sna: x[a, a, k] for every k; slices: x[i, a, a] for every i
    const std::size_t first = sna ? a * (n + 1) : a * n * (n + 1);
    const std::size_t step = sna ? n * n : 1;
    ties += all.real ? strided_ties(static_cast<const double*>(all.cells) + first, n, step)
                     : strided_ties(static_cast<const int*>(all.cells) + first, n, step);
  }
  return ties;
}

// An n x n matrix.
bool square_matrix(SEXP x, R_xlen_t n) {
  return Rf_isMatrix(x) && Rf_nrows(x) == n && Rf_ncols(x) == n;
}

}  // namespace

SEXP read_array_study(SEXP truth, SEXP perceptions, SEXP perceivers, bool sna) {
  const R_xlen_t n = Rf_isMatrix(truth) ? Rf_nrows(truth) : 0;
  const bool list = TYPEOF(perceptions) == VECSXP;
  if (list && sna) return R_NilValue;
  const double square = double(n) * double(n);
  const R_xlen_t slices = list ? Rf_xlength(perceptions)
                               : (n > 0 ? static_cast<R_xlen_t>(Rf_xlength(perceptions) / square)
                                        : 0);
  if (n < 2 || Rf_ncols(truth) != n || slices < 1 || slices > n ||
      (!list && double(Rf_xlength(perceptions)) != square * double(slices)) ||
      double(n) * double(slices + 1) > 2147483647.0) {
    return R_NilValue;
  }
  const std::size_t size = static_cast<std::size_t>(n), k = static_cast<std::size_t>(slices);

  // The actor of each slice (from 0): the actors' order unless given, each
  // at most once.
  std::vector<int> who(k);
  if (Rf_isNull(perceivers)) {
    if (k != size) return R_NilValue;
    for (std::size_t s = 0; s < k; ++s) who[s] = static_cast<int>(s);
  } else {
    if (TYPEOF(perceivers) != INTSXP || Rf_xlength(perceivers) != slices) return R_NilValue;
    const int* given = INTEGER(perceivers);
    for (std::size_t s = 0; s < k; ++s) {
      if (given[s] == NA_INTEGER || given[s] < 1 || given[s] > n) return R_NilValue;
      who[s] = given[s] - 1;
    }
  }
  // The handle's places: the perceivers first, then the other actors, each
  // in the actors' order; perceiver p's picture is block place[p] + 1.
  std::vector<char> perceives(size, 0);
  for (int a : who) {
    if (perceives[a]) return R_NilValue;
    perceives[a] = 1;
  }
  std::vector<int> place(size), actor(size);
  int next_place = 0;
  for (int pass = 1; pass >= 0; --pass) {
    for (std::size_t a = 0; a < size; ++a) {
      if (perceives[a] == pass) {
        place[a] = next_place;
        actor[next_place++] = static_cast<int>(a);
      }
    }
  }
  Order order;
  if (k < size) order = {place.data(), actor.data()};

  Rcpp::IntegerVector endpoints(Rcpp::no_init(slices));
  for (std::size_t b = 0; b < k; ++b) endpoints[b] = static_cast<int>(size * (b + 2));
  std::vector<Network> networks(sna ? 1 : k + 1);
  if (!network_of(truth, 0, networks[0])) return R_NilValue;
  Network all;
  if (sna && !network_of(perceptions, 0, all)) return R_NilValue;
  for (std::size_t s = 0; !sna && s < k; ++s) {
    SEXP slice = list ? VECTOR_ELT(perceptions, static_cast<R_xlen_t>(s)) : perceptions;
    if ((list && !square_matrix(slice, n)) ||
        !network_of(slice, list ? 0 : size * size * s, networks[place[who[s]] + 1])) {
      return R_NilValue;
    }
  }
  std::vector<std::size_t> row_of(sna ? k : 0), slice_of(sna ? k : 0);
  for (std::size_t s = 0; s < row_of.size(); ++s) {
    row_of[s] = (static_cast<std::size_t>(place[who[s]]) + 1) * size;
    slice_of[place[who[s]]] = s;
  }
  const SnaPictures pictures{all.cells, all.real, size, k, row_of.data(), place.data(),
                             actor.data(), slice_of.data(), nullptr};
  std::unique_ptr<GraphHandle> handle;
  try {
    handle = sna ? read_sna(networks[0], pictures, order) : read_networks(networks, size, order);
  } catch (const std::bad_alloc&) {
    too_large_for_memory(double(size) * double(k + 1) * double(size) / 4);
  }
  if (handle == nullptr) return R_NilValue;
  // For the record of the reading: the ties on the diagonals of the other
  // layout's pictures, NA where the array's shape has none.
  double other = NA_REAL;
  if (!list && k == size && (sna || network_of(perceptions, 0, all))) {
    other = other_diagonal(all, size, sna);
  }
  Rcpp::Shield<SEXP> out(wrap_graph_handle(std::move(handle), static_cast<int>(size), endpoints));
  return Rcpp::unwindProtect([&]() -> SEXP {
    Rf_setAttrib(out, Rf_install("other_diagonal"), Rf_ScalarReal(other));
    return out;
  });
}

SEXP make_study_handle(const Rcpp::IntegerVector& truth_from, const Rcpp::IntegerVector& truth_to,
                       const Rcpp::IntegerVector& perceiver, const Rcpp::IntegerVector& from,
                       const Rcpp::IntegerVector& to, const Rcpp::IntegerVector& block_of,
                       const Rcpp::IntegerVector& position, int n, int k) {
  const R_xlen_t size = composite_size(truth_from, truth_to, perceiver, from, to);
  Rcpp::IntegerVector endpoints(Rcpp::no_init(k));
  for (int b = 0; b < k; ++b) endpoints[b] = n * (b + 2);
  const std::size_t rows = as_index(n) * (as_index(k) + 1);
  const double bytes = Rows::build_bytes(rows, static_cast<std::size_t>(size)) +
                       2.0 * double(size) * sizeof(int);
  collect_dropped_handles(bytes);
  std::unique_ptr<GraphHandle> handle;
  try {
    std::vector<int> source(static_cast<std::size_t>(size)), target(source.size());
    composite_fill(truth_from, truth_to, perceiver, from, to, block_of, position, n,
                   source.data(), target.data());
    handle = std::make_unique<GraphHandle>(rows, source, target, build_threads());
  } catch (const std::bad_alloc&) {
    too_large_for_memory(bytes);
  }
  return wrap_graph_handle(std::move(handle), n, endpoints);
}
