#include "study_handle.h"

#include "graph_handle.h"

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

// A network's n x n cells, column by column, as block `block` of the
// handle.
template <typename T>
struct Network {
  const T* cells;
  std::size_t block;
};

// Counts the ties of each row into counts[i]; false where a cell is not
// plain or the diagonal is not empty.
template <typename T>
bool count_rows(const Network<T>& net, std::size_t n, std::size_t* counts) {
  bool ok = true;
  for (std::size_t j = 0; j < n; ++j) {
    const T* column = net.cells + n * j;
    for (std::size_t i = 0; i < n; ++i) {
      ok &= plain(column[i]);
      counts[i] += tie(column[i]);
    }
    ok &= tie(column[j]) == 0;
  }
  return ok;
}

// Writes each row's columns, in increasing order as the columns come.
template <typename T>
void fill_rows(const Network<T>& net, std::size_t n, std::size_t* next, std::uint32_t* cols) {
  const std::uint32_t offset = static_cast<std::uint32_t>(net.block * n);
  for (std::size_t j = 0; j < n; ++j) {
    const T* column = net.cells + n * j;
    for (std::size_t i = 0; i < n; ++i) {
      if (tie(column[i])) cols[next[i]++] = offset + static_cast<std::uint32_t>(j);
    }
  }
}

// A study's truth (block 0) and pictures, counted and filled block by
// block.
template <typename TT, typename TS>
struct Study {
  const TT* truth;
  const TS* seen;
  std::size_t n;

  bool count(std::size_t b, std::size_t* counts) const {
    return b == 0 ? count_rows(Network<TT>{truth, 0}, n, counts)
                  : count_rows(Network<TS>{seen + n * n * (b - 1), b}, n, counts);
  }
  void fill(std::size_t b, std::size_t* next, std::uint32_t* cols) const {
    if (b == 0) {
      fill_rows(Network<TT>{truth, 0}, n, next, cols);
    } else {
      fill_rows(Network<TS>{seen + n * n * (b - 1), b}, n, next, cols);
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

template <typename TT, typename TS>
std::unique_ptr<GraphHandle> read_networks(const Study<TT, TS>& study, std::size_t k) {
  const std::size_t n = study.n, blocks = k + 1, size = n * blocks;
  const std::size_t threads = n * n * blocks < (std::size_t(1) << 18) ? 1 : build_threads();
  std::vector<std::size_t> starts(size + 1, 0);
  std::atomic<bool> ok{true};
  each_block(blocks, threads, [&](std::size_t b) {
    if (!study.count(b, starts.data() + b * n + 1)) ok = false;
  });
  if (!ok) return nullptr;
  for (std::size_t r = 0; r < size; ++r) starts[r + 1] += starts[r];

  collect_dropped_handles(double(starts.back()) * sizeof(std::uint32_t));
  std::vector<std::uint32_t> cols(starts.back());
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  each_block(blocks, threads, [&](std::size_t b) {
    study.fill(b, next.data() + b * n, cols.data());
  });
  next = std::vector<std::size_t>();
  return std::make_unique<GraphHandle>(size, std::move(starts), std::move(cols));
}

template <typename TT>
std::unique_ptr<GraphHandle> read_pictures(const TT* truth, SEXP seen, std::size_t n,
                                           std::size_t k) {
  switch (TYPEOF(seen)) {
    case REALSXP: return read_networks(Study<TT, double>{truth, REAL(seen), n}, k);
    case INTSXP: return read_networks(Study<TT, int>{truth, INTEGER(seen), n}, k);
    case LGLSXP: return read_networks(Study<TT, int>{truth, LOGICAL(seen), n}, k);
    default: return nullptr;
  }
}

std::unique_ptr<GraphHandle> read_cells(SEXP truth, SEXP seen, std::size_t n, std::size_t k) {
  switch (TYPEOF(truth)) {
    case REALSXP: return read_pictures(REAL(truth), seen, n, k);
    case INTSXP: return read_pictures(INTEGER(truth), seen, n, k);
    case LGLSXP: return read_pictures(LOGICAL(truth), seen, n, k);
    default: return nullptr;
  }
}

}  // namespace

SEXP read_array_study(SEXP truth, SEXP perceptions) {
  const R_xlen_t n = Rf_isMatrix(truth) ? Rf_nrows(truth) : 0;
  if (n < 2 || Rf_ncols(truth) != n || Rf_xlength(perceptions) != n * n * n ||
      double(n) * double(n + 1) > 2147483647.0) {
    return R_NilValue;
  }
  const std::size_t size = static_cast<std::size_t>(n), k = size;
  Rcpp::IntegerVector endpoints(Rcpp::no_init(static_cast<R_xlen_t>(k)));
  for (std::size_t b = 0; b < k; ++b) endpoints[b] = static_cast<int>(size * (b + 2));
  std::unique_ptr<GraphHandle> handle;
  try {
    handle = read_cells(truth, perceptions, size, k);
  } catch (const std::bad_alloc&) {
    too_large_for_memory(double(size) * double(k + 1) * double(size) / 4);
  }
  if (handle == nullptr) return R_NilValue;
  return wrap_graph_handle(std::move(handle), static_cast<int>(size), endpoints);
}

SEXP make_study_handle(const Rcpp::IntegerVector& truth_from, const Rcpp::IntegerVector& truth_to,
                       const Rcpp::IntegerVector& perceiver, const Rcpp::IntegerVector& from,
                       const Rcpp::IntegerVector& to, const Rcpp::IntegerVector& block_of,
                       const Rcpp::IntegerVector& position, int n, int k) {
  const R_xlen_t own = truth_from.size(), size = own + from.size();
  if (truth_to.size() != own || to.size() != from.size() || perceiver.size() != from.size()) {
    Rcpp::stop("cell columns differ in length");
  }
  Rcpp::IntegerVector endpoints(Rcpp::no_init(k));
  for (int b = 0; b < k; ++b) endpoints[b] = n * (b + 2);
  const std::size_t rows = as_index(n) * (as_index(k) + 1);
  const double bytes = Rows::build_bytes(rows, static_cast<std::size_t>(size)) +
                       2.0 * double(size) * sizeof(int);
  collect_dropped_handles(bytes);
  std::unique_ptr<GraphHandle> handle;
  try {
    std::vector<int> source(static_cast<std::size_t>(size)), target(source.size());
    for (R_xlen_t e = 0; e < own; ++e) {
      source[e] = position[truth_from[e] - 1] - 1;
      target[e] = position[truth_to[e] - 1] - 1;
    }
    for (R_xlen_t e = own; e < size; ++e) {
      const R_xlen_t t = e - own;
      const int offset = block_of[perceiver[t] - 1] * n;
      source[e] = offset + position[from[t] - 1] - 1;
      target[e] = offset + position[to[t] - 1] - 1;
    }
    handle = std::make_unique<GraphHandle>(rows, source, target, build_threads());
  } catch (const std::bad_alloc&) {
    too_large_for_memory(bytes);
  }
  return wrap_graph_handle(std::move(handle), n, endpoints);
}
