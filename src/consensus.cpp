// Consensus structures of CSS reports: one pass over the reported ties and
// NA cells, then one over the cells of the result; the locally aggregated
// rules of an array or a handle read each actor's own row and column only.


#include "consensus.h"

#include "errors.h"
#include "graph_handle.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// What a cell i -> j has heard from its two ends: whether i reported the
// tie, whether j did, and whether either report is NA.
enum : int { from_tie = 1, to_tie = 2, from_na = 4, to_na = 8 };

struct Reports {
  const int* perceiver;
  const int* from;
  const int* to;
  std::size_t size;
};

// The cells of an R vector of integers (or logicals), read where they lie;
// a vector of another type is converted, once, and NULL has none.
class Integers {
 public:
  explicit Integers(SEXP x) {
    if (Rf_isNull(x)) return;
    if (TYPEOF(x) != INTSXP && TYPEOF(x) != LGLSXP) {
      held_ = convert_from_r<Rcpp::IntegerVector>(x);
      x = held_;
    }
    data_ = TYPEOF(x) == INTSXP ? INTEGER(x) : LOGICAL(x);
    size_ = static_cast<std::size_t>(Rf_xlength(x));
  }
  const int* begin() const { return data_; }
  std::size_t size() const { return size_; }
  int operator[](std::size_t i) const { return data_[i]; }

 private:
  Rcpp::RObject held_;
  const int* data_ = nullptr;
  std::size_t size_ = 0;
};

template <typename Vector>
Reports reports_of(const Vector& perceiver, const Vector& from, const Vector& to) {
  const auto size = static_cast<std::size_t>(perceiver.size());
  if (static_cast<std::size_t>(from.size()) != size ||
      static_cast<std::size_t>(to.size()) != size) {
    throw std::invalid_argument("The reports' perceivers, sources and targets differ in length.");
  }
  return {perceiver.begin(), from.begin(), to.begin(), size};
}

// Report e names actors inside the network, checked as it is read.
inline void check_report(const Reports& r, std::size_t e, std::size_t n) {
  const auto outside = [n](int v) {
    return static_cast<std::size_t>(static_cast<unsigned>(v) - 1u) >= n;
  };
  if (outside(r.perceiver[e]) | outside(r.from[e]) | outside(r.to[e])) {
    throw std::out_of_range("A report names an actor outside the network.");
  }
}

// Column-major cell of i -> j, 0-based actors.
inline std::size_t cell(std::size_t i, std::size_t j, std::size_t n) { return i + j * n; }

// Marks each cell with the reports of its two ends.
void mark_ends(int* flags, const Reports& r, std::size_t n, int at_from, int at_to) {
  for (std::size_t e = 0; e < r.size; ++e) {
    check_report(r, e, n);
    const int p = r.perceiver[e];
    const int i = r.from[e];
    const int j = r.to[e];
    if (i == j) continue;
    const std::size_t c = cell(i - 1, j - 1, n);
    if (p == i) flags[c] |= at_from;
    if (p == j) flags[c] |= at_to;
  }
}

// Three-valued logic as R's `&` and `|`: a missing report decides nothing
// only when the other one cannot settle the cell.
inline int both(int a, int b) {
  if (a == 0 || b == 0) return 0;
  if (a == NA_INTEGER || b == NA_INTEGER) return NA_INTEGER;
  return 1;
}

inline int either(int a, int b) {
  if (a == 1 || b == 1) return 1;
  if (a == NA_INTEGER || b == NA_INTEGER) return NA_INTEGER;
  return 0;
}

// `silent[a]` true for an actor who did not answer.
void aggregate_locally(int* out, std::size_t n, const int* silent, ConsensusRule rule) {
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      int& c = out[cell(i, j, n)];
      if (i == j) {
        c = 0;
        continue;
      }
      const int flags = c;
      const int a = (flags & from_na) || silent[i] ? NA_INTEGER : (flags & from_tie) != 0;
      const int b = (flags & to_na) || silent[j] ? NA_INTEGER : (flags & to_tie) != 0;
      switch (rule) {
        case ConsensusRule::intersection: c = both(a, b); break;
        case ConsensusRule::union_: c = either(a, b); break;
        case ConsensusRule::row: c = a; break;
        default: c = b; break;
      }
    }
  }
}

// Ties per cell.
void count_ties(int* out, std::size_t n, const Reports& ties) {
  for (std::size_t e = 0; e < ties.size; ++e) {
    check_report(ties, e, n);
    if (ties.from[e] != ties.to[e]) ++out[cell(ties.from[e] - 1, ties.to[e] - 1, n)];
  }
}

// Each cell's count of ties made a tie where it is at least the share
// `threshold` of the perceivers who did not leave the cell NA.
void decide_shares(int* out, std::size_t n, const Reports& na, double threshold,
                   int respondents) {
  std::vector<std::size_t> holes;
  holes.reserve(na.size);
  for (std::size_t e = 0; e < na.size; ++e) {
    check_report(na, e, n);
    if (na.from[e] != na.to[e]) holes.push_back(cell(na.from[e] - 1, na.to[e] - 1, n));
  }
  std::sort(holes.begin(), holes.end());
  auto hole = holes.begin();
  const std::size_t cells = n * n;
  for (std::size_t c = 0; c < cells; ++c) {
    int missing = 0;
    while (hole != holes.end() && *hole == c) {
      ++missing;
      ++hole;
    }
    const int answered = respondents - missing;
    if (c % n == c / n) {
      out[c] = 0;
    } else if (answered <= 0) {
      out[c] = NA_INTEGER;
    } else {
      out[c] = static_cast<double>(out[c]) / answered >= threshold;
    }
  }
}

}  // namespace

Rcpp::IntegerMatrix consensus_matrix(int n, const Rcpp::IntegerVector& perceiver,
                                     const Rcpp::IntegerVector& from,
                                     const Rcpp::IntegerVector& to,
                                     const Rcpp::IntegerVector& na_perceiver,
                                     const Rcpp::IntegerVector& na_from,
                                     const Rcpp::IntegerVector& na_to,
                                     const Rcpp::LogicalVector& silent, ConsensusRule rule,
                                     double threshold, int respondents) {
  if (n < 0 || silent.size() != n) {
    throw std::invalid_argument("There must be one nonrespondent flag per actor.");
  }
  const auto size = static_cast<std::size_t>(n);
  const Reports ties = reports_of(perceiver, from, to);
  const Reports na = reports_of(na_perceiver, na_from, na_to);
  Rcpp::IntegerMatrix out(n, n);  // zero-filled
  int* cells = out.begin();
  if (rule == ConsensusRule::threshold) {
    count_ties(cells, size, ties);
    decide_shares(cells, size, na, threshold, respondents);
  } else {
    mark_ends(cells, ties, size, from_tie, to_tie);
    mark_ends(cells, na, size, from_na, to_na);
    aggregate_locally(cells, size, silent.begin(), rule);
  }
  return out;
}

namespace {

// A report read from an array cell: 0, 1, NA, or -1 for any other value.
inline int report_of(double v) {
  if (ISNAN(v)) return NA_INTEGER;
  return v == 0 ? 0 : v == 1 ? 1 : -1;
}
inline int report_of(int v) {
  if (v == NA_INTEGER) return NA_INTEGER;
  return v == 0 ? 0 : v == 1 ? 1 : -1;
}

// The locally aggregated consensus of an n x n x n array, picture k that of
// actor k, from the cells i -> j of the pictures of i and of j alone:
// 2n(n - 1) cells of the n^3. NULL where a cell read is neither 0, 1 nor
// NA, or is NA under `missing` 0 (refused): the full reader words those.
// Under `missing` 2 an NA report is no tie.
template <typename T>
SEXP own_consensus(const T* a, std::size_t n, bool sna, ConsensusRule rule, int missing) {
  // Cell (i, j) of picture k.
  const auto at = [&](std::size_t i, std::size_t j, std::size_t k) {
    return sna ? a[k + i * n + j * n * n] : a[i + j * n + k * n * n];
  };
  Rcpp::IntegerMatrix out(static_cast<int>(n), static_cast<int>(n));
  int* cells = out.begin();
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i == j) continue;
      int from = report_of(at(i, j, i));
      int to = report_of(at(i, j, j));
      if (from < 0 && from != NA_INTEGER) return R_NilValue;
      if (to < 0 && to != NA_INTEGER) return R_NilValue;
      if (from == NA_INTEGER || to == NA_INTEGER) {
        if (missing == 0) return R_NilValue;
        if (missing == 2) {
          if (from == NA_INTEGER) from = 0;
          if (to == NA_INTEGER) to = 0;
        }
      }
      int& c = cells[cell(i, j, n)];
      switch (rule) {
        case ConsensusRule::intersection: c = both(from, to); break;
        case ConsensusRule::union_: c = either(from, to); break;
        case ConsensusRule::row: c = from; break;
        default: c = to; break;
      }
    }
  }
  return out;
}

// Whether picture k of an n x n x n array is a nonrespondent's: NA in
// every cell off the diagonal.
template <typename T>
bool silent_picture(const T* a, std::size_t n, bool sna, std::size_t k) {
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      const T v = sna ? a[k + i * n + j * n * n] : a[i + j * n + k * n * n];
      if (i != j && report_of(v) != NA_INTEGER) return false;
    }
  }
  return n > 1;
}

// The share rule of an n x n x n array, picture k that of actor k, in one
// pass over its cells: as consensus_cpp() makes it of the same reports, a
// nonrespondent's picture left out of every share. NULL where the full
// reader has something to say: a cell neither 0, 1 nor NA, a diagonal cell
// other than 0 (NA in a nonrespondent's picture), an NA report under
// `missing` 0, no respondent at all.
template <typename T>
SEXP share_consensus(const T* a, std::size_t n, bool sna, double threshold, int missing) {
  std::vector<char> silent(n);
  int respondents = 0;
  for (std::size_t k = 0; k < n; ++k) {
    silent[k] = silent_picture(a, n, sna, k);
    respondents += !silent[k];
  }
  if (respondents == 0) return R_NilValue;
  Rcpp::IntegerMatrix out(static_cast<int>(n), static_cast<int>(n));  // zero-filled
  int* ties = out.begin();
  std::vector<int> holes(missing == 1 ? n * n : 0);
  // Report v of picture k on cell c (`diagonal` or not); false where the
  // full reader words it.
  const auto take = [&](T v, std::size_t c, bool diagonal, std::size_t k) {
    const int r = report_of(v);
    if (diagonal) return r == 0 || (silent[k] && r == NA_INTEGER);
    if (silent[k]) return true;
    if (r == 1) {
      ++ties[c];
    } else if (r == NA_INTEGER) {
      if (missing == 0) return false;
      if (missing == 1) ++holes[c];
    } else if (r != 0) {
      return false;
    }
    return true;
  };
  const std::size_t cells = n * n;
  if (sna) {
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t c = cell(i, j, n);
        const T* v = a + c * n;
        for (std::size_t k = 0; k < n; ++k) {
          if (!take(v[k], c, i == j, k)) return R_NilValue;
        }
      }
    }
  } else {
    for (std::size_t k = 0; k < n; ++k) {
      const T* v = a + k * cells;
      for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < n; ++i) {
          const std::size_t c = cell(i, j, n);
          if (!take(v[c], c, i == j, k)) return R_NilValue;
        }
      }
    }
  }
  for (std::size_t c = 0; c < cells; ++c) {
    const int answered = respondents - (missing == 1 ? holes[c] : 0);
    if (c % (n + 1) == 0) {
      ties[c] = 0;
    } else if (answered <= 0) {
      ties[c] = NA_INTEGER;
    } else {
      ties[c] = static_cast<double>(ties[c]) / answered >= threshold;
    }
  }
  return out;
}

}  // namespace

// The consensus of an n x n x n array under a locally aggregated rule (0 to
// 3 as for consensus_cpp()), read from each actor's own row and column (see
// own_consensus()), or under the share rule (4) `threshold` from one pass
// over its cells (see share_consensus()); `sna` for arrays with the
// perceiver first, `missing` 0 "error", 1 "exclude", 2 "absent".
// [[Rcpp::export(rng = false)]]
SEXP array_own_consensus_cpp(SEXP perceptions, int rule, int missing, bool sna,
                             double threshold) {
  return guarded([&]() -> SEXP {
    if (rule < 0 || rule > 4 || missing < 0 || missing > 2) {
      throw std::invalid_argument("Unknown consensus rule.");
    }
    SEXP dim = Rf_getAttrib(perceptions, R_DimSymbol);
    if (Rf_length(dim) != 3) return R_NilValue;
    const std::size_t n = static_cast<std::size_t>(INTEGER(dim)[0]);
    if (static_cast<std::size_t>(INTEGER(dim)[1]) != n ||
        static_cast<std::size_t>(INTEGER(dim)[2]) != n) {
      return R_NilValue;
    }
    const auto how = static_cast<ConsensusRule>(rule);
    if (how == ConsensusRule::threshold) {
      switch (TYPEOF(perceptions)) {
        case REALSXP: return share_consensus(REAL(perceptions), n, sna, threshold, missing);
        case INTSXP: return share_consensus(INTEGER(perceptions), n, sna, threshold, missing);
        case LGLSXP: return share_consensus(LOGICAL(perceptions), n, sna, threshold, missing);
        default: return R_NilValue;
      }
    }
    switch (TYPEOF(perceptions)) {
      case REALSXP: return own_consensus(REAL(perceptions), n, sna, how, missing);
      case INTSXP: return own_consensus(INTEGER(perceptions), n, sna, how, missing);
      case LGLSXP: return own_consensus(LOGICAL(perceptions), n, sna, how, missing);
      default: return R_NilValue;
    }
  });
}

// The consensus of the reports handle `x` holds (perceiver b that of block
// b, actor b of the handle), as consensus_cpp() makes it of the same
// reports: under a locally aggregated rule from each perceiver's own row
// (read whole) and own column (kept with the handle's rows, or one look-up
// in each row of the block), each only where the rule reads it; under the
// share rule from one pass over the pictures' cells. The handle's layout
// and names (its dimnames, or 1 to n) are its attributes; the NA reports
// and the nonrespondents' flags (NULL: everyone answered, and a locally
// aggregated rule needs every actor a perceiver) are given. With `quiet`,
// any failure returns NULL instead: the caller words it by calling again
// without.
// [[Rcpp::export(rng = false)]]
SEXP handle_consensus_cpp(SEXP x, SEXP na_perceiver, SEXP na_from, SEXP na_to, SEXP silent_in,
                          int rule, double threshold, bool quiet) {
  // The vectors are read in place: their conversions by Rcpp would cost
  // more than the consensus of a small group.
  const auto consensus = [&]() -> SEXP {
    GraphHandle& handle = handle_of(x);
    const Rows& rows = handle.rows;
    const int netsize = convert_from_r<int>(Rf_getAttrib(x, Rf_install("netsize")));
    const Integers endpoints(Rf_getAttrib(x, Rf_install("endpoints")));
    const std::size_t n = static_cast<std::size_t>(netsize), k = endpoints.size();
    for (std::size_t b = 0; b < k; ++b) {
      if (as_index(endpoints[b]) != (b + 2) * n) {
        throw std::invalid_argument("The study's cells do not fit its layout.");
      }
    }
    if (netsize < 0 || k == 0 || (k + 1) * n > rows.N) {
      throw std::invalid_argument("The study's cells do not fit its layout.");
    }
    if (rule < 0 || rule > 4) {
      throw std::invalid_argument("Unknown consensus rule.");
    }
    const OwnColumns* own = handle_own_columns(x, handle);
    const Integers flags(silent_in);
    std::vector<int> none;
    if (Rf_isNull(silent_in)) {
      if (rule != 4 && k < n) {
        throw std::invalid_argument("Every actor must be a perceiver for the rule.");
      }
      none.assign(n, 0);
    } else if (flags.size() != n) {
      throw std::invalid_argument("There must be one nonrespondent flag per actor.");
    }
    const int* silent = Rf_isNull(silent_in) ? none.data() : flags.begin();
    const int respondents = static_cast<int>(k);
    const auto how = static_cast<ConsensusRule>(rule);
    const Integers na_p(na_perceiver), na_i(na_from), na_j(na_to);
    const Reports na = reports_of(na_p, na_i, na_j);
    Rcpp::RObject actors = Rf_getAttrib(x, Rf_install("actors"));
    if (TYPEOF(actors) != STRSXP || Rf_xlength(actors) != netsize) {
      Rcpp::CharacterVector numbers(netsize);
      for (int a = 0; a < netsize; ++a) numbers[a] = std::to_string(a + 1);
      actors = numbers;
    }
    Rcpp::IntegerMatrix out(netsize, netsize);  // zero-filled
    int* cells = out.begin();
    for (std::size_t b = 1; b <= k; ++b) {
      const std::size_t first = b * n;
      const auto in_block = [&](std::size_t c) { return c >= first && c < first + n; };
      if (how == ConsensusRule::threshold) {
        for (std::size_t i = 0; i < n; ++i) {
          for (const auto& entry : rows.row(first + i)) {
            if (in_block(entry.first) && entry.first - first != i) {
              ++cells[cell(i, entry.first - first, n)];
            }
          }
        }
        continue;
      }
      const std::size_t p = b - 1;
      if (p >= n) break;
      if (how != ConsensusRule::column) {
        for (const auto& entry : rows.row(first + p)) {
          if (in_block(entry.first)) cells[cell(p, entry.first - first, n)] |= from_tie;
        }
      }
      if (how == ConsensusRule::row) continue;
      // The column kept with the rows, or one look-up a row.
      int* column = cells + cell(0, p, n);
      if (own != nullptr) {
        const std::uint8_t* in = own->of(b);
        for (std::size_t i = 0; i < n; ++i) column[i] |= in[i] * to_tie;
        continue;
      }
      constexpr std::size_t ahead = 32;
      for (std::size_t i = 0; i < n; ++i) {
        if (i + ahead < n) prefetch_column(rows.row(first + i + ahead), first + p, first, n);
        if (holds_column(rows.row(first + i), first + p, first, n)) column[i] |= to_tie;
      }
    }
    if (how == ConsensusRule::threshold) {
      decide_shares(cells, n, na, threshold, respondents);
    } else {
      mark_ends(cells, na, n, from_na, to_na);
      aggregate_locally(cells, n, silent, how);
    }
    Rcpp::List names(2);
    names[0] = actors;
    names[1] = actors;
    out.attr("dimnames") = names;
    return out;
  };
  if (!quiet) return guarded(consensus);
  try {
    return consensus();
  } catch (...) {
    return R_NilValue;
  }
}

// The reports of the pictures handle `x` holds, perceiver b that of block
// b (1 to k), as list(perceiver, from, to) of actors from 1, in the order
// of the rows: what the rules that weigh the perceivers read. A cell
// outside its row's block reports nothing.
// [[Rcpp::export(rng = false)]]
SEXP handle_reports_cpp(SEXP x) {
  return guarded([&]() -> SEXP {
    GraphHandle& handle = handle_of(x);
    const Rows& rows = handle.rows;
    const int netsize = convert_from_r<int>(Rf_getAttrib(x, Rf_install("netsize")));
    const Integers endpoints(Rf_getAttrib(x, Rf_install("endpoints")));
    const std::size_t n = as_index(netsize), k = endpoints.size();
    if (netsize < 1 || (k + 1) * n > rows.N) {
      throw std::invalid_argument("The study's cells do not fit its layout.");
    }
    for (std::size_t b = 0; b < k; ++b) {
      if (as_index(endpoints[b]) != (b + 2) * n) {
        throw std::invalid_argument("The study's cells do not fit its layout.");
      }
    }
    const auto each_report = [&](const auto& f) {
      for (std::size_t b = 1; b <= k; ++b) {
        const std::size_t first = b * n;
        for (std::size_t i = 0; i < n; ++i) {
          const Rows::Row row = rows.row(first + i);
          const std::uint32_t* column = row.columns();
          for (std::size_t e = 0; e < row.size(); ++e) {
            if (column[e] >= first && column[e] < first + n) f(b, i, column[e] - first);
          }
        }
      }
    };
    std::size_t count = 0;
    each_report([&](std::size_t, std::size_t, std::size_t) { ++count; });
    check_memory(3.0 * static_cast<double>(count) * sizeof(int));
    return Rcpp::unwindProtect([&]() -> SEXP {
      const R_xlen_t m = static_cast<R_xlen_t>(count);
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
      SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
      int* field[3];
      const char* labels[3] = {"perceiver", "from", "to"};
      for (int f = 0; f < 3; ++f) {
        SET_VECTOR_ELT(out, f, Rf_allocVector(INTSXP, m));
        SET_STRING_ELT(names, f, Rf_mkChar(labels[f]));
        field[f] = INTEGER(VECTOR_ELT(out, f));
      }
      Rf_setAttrib(out, R_NamesSymbol, names);
      std::size_t e = 0;
      each_report([&](std::size_t b, std::size_t i, std::size_t j) {
        field[0][e] = static_cast<int>(b);
        field[1][e] = static_cast<int>(i + 1);
        field[2][e] = static_cast<int>(j + 1);
        ++e;
      });
      UNPROTECT(2);
      return out;
    });
  });
}
