// The dyad states of a handle: the table of what each state is, the
// per-perceiver histogram of states, and the dyads one by one.
#include "states.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace net = tessel::counters::network;

namespace {

// The dyads that the NA cells of a handle take out, from its attribute
// "missing": NULL, or an integer matrix of two columns, 0-based composite
// cells. They are made once for the cells and kept with the handle, which
// compares the cells with its copy at every call: the attribute may have
// been replaced.
std::shared_ptr<const net::CssExclusions> handle_exclusions(SEXP x, GraphHandle& handle,
                                                            std::size_t netsize,
                                                            std::size_t perceivers) {
  SEXP cells = Rf_getAttrib(x, Rf_install("missing"));
  if (cells == R_NilValue) {
    static const auto none = std::make_shared<const net::CssExclusions>();
    return none;
  }
  SEXP dim = Rf_getAttrib(cells, R_DimSymbol);
  if (TYPEOF(cells) != INTSXP || TYPEOF(dim) != INTSXP || Rf_xlength(dim) != 2 ||
      INTEGER(dim)[1] != 2) {
    fail(Failure::handle, Rcpp::exception("The attribute missing must be a matrix of the NA "
                                          "cells' source and target."));
  }
  const std::size_t m = static_cast<std::size_t>(INTEGER(dim)[0]);
  const int* source = INTEGER(cells);
  GraphHandle::Exclusions& kept = handle.exclusions;
  if (kept.dyads != nullptr && kept.netsize == netsize && kept.perceivers == perceivers &&
      kept.cells.size() == 2 * m && std::equal(source, source + 2 * m, kept.cells.begin())) {
    return kept.dyads;
  }
  auto dyads = std::make_shared<const net::CssExclusions>(failing_as(Failure::handle, [&] {
    return net::CssExclusions::from_cells(netsize, perceivers, source, source + m, m);
  }));
  kept = {std::vector<int>(source, source + 2 * m), netsize, perceivers, dyads};
  return dyads;
}

template <typename Array_Type>
Layout handle_layout(SEXP x, GraphHandle& handle, const Array_Type& array, int scope) {
  Layout layout;
  layout.endpoints = handle_endpoints(x);
  layout.netsize = as_index(convert_from_r<int>(Rf_getAttrib(x, Rf_install("netsize"))));
  layout.scope = as_index(scope);
  check_handle_request(array, layout.netsize, layout.endpoints, layout.scope);
  layout.excluded = handle_exclusions(x, handle, layout.netsize, layout.perceivers());
  return layout;
}

// One dyad of a perceiver's listing.
struct DyadRow {
  std::size_t a;
  std::size_t b;
  int state;
};

// The ties of the block at `start` of the rows, read by row (a -> b) and,
// through an index made once, by column (b -> a), as actors.
class BlockTies {
 public:
  BlockTies(const Rows& rows, std::size_t start, std::size_t n)
      : rows_(rows), start_(start), n_(n), first_(n + 1, 0) {
    for (std::size_t a = 0; a < n; ++a) {
      net::detail::each_tie(rows, start, n, a, [&](std::size_t b) { ++first_[b + 1]; });
    }
    for (std::size_t b = 0; b < n; ++b) first_[b + 1] += first_[b];
    from_.resize(first_[n]);
    std::vector<std::size_t> next(first_.begin(), first_.end() - 1);
    for (std::size_t a = 0; a < n; ++a) {
      net::detail::each_tie(rows, start, n, a, [&](std::size_t b) {
        from_[next[b]++] = static_cast<std::uint32_t>(a);
      });
    }
  }

  // The ends b of the ties a -> b (`in` false) or b -> a (`in` true) of
  // actor a, in increasing order.
  template <typename Visit>
  void each(std::size_t a, bool in, Visit visit) const {
    if (!in) {
      net::detail::each_tie(rows_, start_, n_, a, visit);
      return;
    }
    for (std::size_t e = first_[a]; e < first_[a + 1]; ++e) visit(from_[e]);
  }

 private:
  const Rows& rows_;
  std::size_t start_, n_;
  std::vector<std::size_t> first_;
  std::vector<std::uint32_t> from_;
};

// The bitmaps of a handle's networks, made by the first count that needs
// them and kept with the handle, until a count asks for another layout.
const net::StudyBits& bits_of(GraphHandle& handle, const Layout& layout) {
  auto& bits = handle.bits;
  if (bits == nullptr || !bits->fits(layout.netsize, layout.endpoints)) {
    bits.reset();
    bits = std::make_unique<net::StudyBits>(handle.rows, layout.netsize, layout.endpoints,
                                            build_threads());
  }
  return *bits;
}

bool excluded_dyad(const std::vector<net::Dyad>* dyads, std::size_t a, std::size_t b) {
  return dyads != nullptr && std::binary_search(dyads->begin(), dyads->end(), net::Dyad(a, b));
}

// The dyads {a, b}, a < b, of perceiver k in scope and not excluded, in
// order: all of them with `all_dyads`, otherwise those with a tie in either
// block. Each row a merges the actor's ties out and in of both blocks, so
// the cost is in the ties and the rows listed.
std::vector<DyadRow> perceiver_dyads(const BlockTies& truth, const BlockTies& seen,
                                     const Layout& layout, std::size_t k, bool all_dyads) {
  const std::size_t n = layout.netsize;
  const std::vector<net::Dyad>* truth_out = &layout.excluded->truth;
  const std::vector<net::Dyad>* seen_out = layout.excluded->seen_by(k);
  std::vector<DyadRow> rows;
  std::vector<int> state(n, 0);
  std::vector<std::size_t> touched;
  // A scope of the perceiver's dyads alone lists them from rows up to k.
  const net::CssScope& rule = net::css_scope(layout.scope);
  const bool own = rule.with_perceiver && !rule.without_perceiver;
  for (std::size_t a = 0; a + 1 < n; ++a) {
    if (own && (a > k || k >= n)) {
      break;  // the perceiver's dyads {a, k} are all seen from rows up to k
    }
    touched.clear();
    const int bit[4] = {8, 4, 2, 1};
    const BlockTies* blocks[4] = {&truth, &truth, &seen, &seen};
    for (int c = 0; c < 4; ++c) {
      blocks[c]->each(a, c % 2 == 1, [&](std::size_t b) {
        if (b <= a) {
          return;
        }
        if (state[b] == 0) {
          touched.push_back(b);
        }
        state[b] |= bit[c];
      });
    }
    const auto keep = [&](std::size_t b) {
      return net::css_accepts(layout.scope, k, a, b) && !excluded_dyad(truth_out, a, b) &&
             !excluded_dyad(seen_out, a, b);
    };
    if (all_dyads) {
      // In the perceiver's own scope, row a < k holds the one dyad {a, k}.
      const std::size_t first = own && a != k ? k : a + 1;
      const std::size_t last = own && a != k ? k + 1 : n;
      for (std::size_t b = first; b < last; ++b) {
        if (keep(b)) {
          rows.push_back({a, b, state[b]});
        }
      }
    } else {
      std::sort(touched.begin(), touched.end());
      for (std::size_t b : touched) {
        if (keep(b)) {
          rows.push_back({a, b, state[b]});
        }
      }
    }
    for (std::size_t b : touched) {
      state[b] = 0;
    }
  }
  return rows;
}

}  // namespace

std::vector<std::size_t> handle_endpoints(SEXP x) {
  const auto values =
      convert_from_r<Rcpp::NumericVector>(Rf_getAttrib(x, Rf_install("endpoints")));
  std::vector<std::size_t> endpoints(values.size());
  std::transform(values.begin(), values.end(), endpoints.begin(), real_as_index);
  return endpoints;
}

Rcpp::List dyad_state_table() {
  const auto& states = net::dyad_states();
  Rcpp::IntegerVector state(16), t_ab(16), t_ba(16), p_ab(16), p_ba(16), category(16),
      recip(16), hits(16), omissions(16), commissions(16), correct(16);
  Rcpp::LogicalVector seen_mutual(16);
  for (int s = 0; s < 16; ++s) {
    const net::DyadState& d = states[s];
    state[s] = s;
    t_ab[s] = (s >> 3) & 1;
    t_ba[s] = (s >> 2) & 1;
    p_ab[s] = (s >> 1) & 1;
    p_ba[s] = s & 1;
    category[s] = static_cast<int>(d.category) + 1;
    recip[s] = d.recip_error < net::RecipErrorKinds::size ? static_cast<int>(d.recip_error) + 1
                                                           : NA_INTEGER;
    hits[s] = d.hits;
    omissions[s] = d.omissions;
    commissions[s] = d.commissions;
    correct[s] = d.correct_absences;
    seen_mutual[s] = d.seen_mutual;
  }
  Rcpp::CharacterVector census_names, recip_names, colours, coloured;
  const auto colour = [&](auto kind) {
    colours.push_back(decltype(kind)::colour);
    coloured.push_back(decltype(kind)::name);
  };
  net::CensusKinds::each([&](auto kind) { census_names.push_back(decltype(kind)::name); });
  net::RecipErrorKinds::each([&](auto kind) { recip_names.push_back(decltype(kind)::name); });
  net::CensusKinds::each(colour);
  net::RecipErrorKinds::each(colour);
  colours.names() = coloured;
  Rcpp::CharacterVector scope_names, phrases;
  Rcpp::LogicalVector with_perceiver, without_perceiver;
  for (std::size_t s = 0; s < net::css_scope_count; ++s) {
    const net::CssScope& scope = net::css_scope(s);
    scope_names.push_back(scope.name);
    phrases.push_back(scope.phrase);
    with_perceiver.push_back(scope.with_perceiver);
    without_perceiver.push_back(scope.without_perceiver);
  }
  Rcpp::DataFrame scopes = Rcpp::DataFrame::create(
      Rcpp::Named("name") = scope_names, Rcpp::Named("phrase") = phrases,
      Rcpp::Named("with_perceiver") = with_perceiver,
      Rcpp::Named("without_perceiver") = without_perceiver,
      Rcpp::Named("stringsAsFactors") = false);
  return Rcpp::List::create(
      Rcpp::Named("states") = Rcpp::DataFrame::create(
          Rcpp::Named("state") = state, Rcpp::Named("t_ab") = t_ab, Rcpp::Named("t_ba") = t_ba,
          Rcpp::Named("p_ab") = p_ab, Rcpp::Named("p_ba") = p_ba,
          Rcpp::Named("category") = category, Rcpp::Named("recip_error") = recip,
          Rcpp::Named("hits") = hits, Rcpp::Named("omissions") = omissions,
          Rcpp::Named("commissions") = commissions, Rcpp::Named("correct_absences") = correct,
          Rcpp::Named("seen_mutual") = seen_mutual),
      Rcpp::Named("categories") = census_names, Rcpp::Named("recip_errors") = recip_names,
      Rcpp::Named("scopes") = scopes, Rcpp::Named("colours") = colours);
}

SEXP dyad_state_histogram(SEXP x, int scope) {
  GraphHandle& handle = handle_of(x);
  const Layout layout = handle_layout(x, handle, handle.rows, scope);
  const std::size_t k = layout.perceivers();
  if (k > static_cast<std::size_t>(INT_MAX / 16)) {
    too_large_for_memory(16.0 * sizeof(double) * static_cast<double>(k));
  }
  const std::size_t threads = build_threads();
  check_memory(2 * 16.0 * sizeof(double) * static_cast<double>(k));  // in C++ and in R
  std::vector<double> counts;
  try {
    counts.resize(16 * k);
    const net::StudyBits& bits = bits_of(handle, layout);
    net::css_state_histogram(handle.rows, layout.netsize, layout.endpoints, layout.scope,
                             *layout.excluded, counts.data(), check_interrupt, &bits, threads);
  } catch (const std::bad_alloc&) {
    handle.bits.reset();
    too_large_for_memory(16.0 * sizeof(double) * static_cast<double>(k) +
                         4.0 * sizeof(std::uint64_t) * static_cast<double>(layout.netsize) *
                             static_cast<double>(layout.netsize) / 64);
  }
  return Rcpp::unwindProtect([&]() -> SEXP {
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(k), 16));
    std::copy(counts.begin(), counts.end(), REAL(out));
    UNPROTECT(1);
    return out;
  });
}

Rcpp::List dyad_listing(SEXP x, int scope, bool all_dyads) {
  GraphHandle& handle = handle_of(x);
  build_threads();  // the option is checked, though the listing runs on one thread
  const Layout layout = handle_layout(x, handle, handle.rows, scope);
  // Every dyad in scope of every perceiver, four numbers a row, in C++ and
  // then in R; or, without all_dyads, at most a row per cell.
  const double pairs = net::css_dyad_count(layout.netsize, layout.scope, 0);
  const double listed = all_dyads ? static_cast<double>(layout.perceivers()) * pairs
                                  : static_cast<double>(handle.rows.cell_count);
  check_memory(listed * 4 * sizeof(int) * 2);
  std::vector<int> perceiver, actor1, actor2, state;
  try {
    const BlockTies truth(handle.rows, 0, layout.netsize);
    for (std::size_t k = 0; k < layout.perceivers(); ++k) {
      const BlockTies seen(handle.rows, layout.start(k), layout.netsize);
      const std::vector<DyadRow> rows = perceiver_dyads(truth, seen, layout, k, all_dyads);
      if (perceiver.size() + rows.size() > static_cast<std::size_t>(INT_MAX)) {
        throw std::bad_alloc();
      }
      for (const DyadRow& row : rows) {
        perceiver.push_back(static_cast<int>(k) + 1);
        actor1.push_back(static_cast<int>(row.a) + 1);
        actor2.push_back(static_cast<int>(row.b) + 1);
        state.push_back(row.state);
      }
      check_interrupt();
    }
  } catch (const std::bad_alloc&) {
    too_large_for_memory(4.0 * sizeof(int) * static_cast<double>(perceiver.size()) * 2);
  }
  return Rcpp::List::create(Rcpp::Named("perceiver") = perceiver,
                            Rcpp::Named("actor1") = actor1, Rcpp::Named("actor2") = actor2,
                            Rcpp::Named("state") = state);
}

Rcpp::List excluded_dyad_list(SEXP x, int scope) {
  GraphHandle& handle = handle_of(x);
  const Layout layout = handle_layout(x, handle, handle.rows, scope);
  std::vector<int> perceiver, from, to;
  for (std::size_t k = 0; k < layout.perceivers(); ++k) {
    net::detail::each_excluded(&layout.excluded->truth, layout.excluded->seen_by(k),
                               [&](const net::Dyad& d) {
                                 if (net::css_accepts(layout.scope, k, d.first, d.second)) {
                                   perceiver.push_back(static_cast<int>(k) + 1);
                                   from.push_back(static_cast<int>(d.first) + 1);
                                   to.push_back(static_cast<int>(d.second) + 1);
                                 }
                               });
  }
  return Rcpp::List::create(Rcpp::Named("perceiver") = perceiver, Rcpp::Named("from") = from,
                            Rcpp::Named("to") = to);
}

Rcpp::List block_cells(const Rcpp::IntegerVector& source, const Rcpp::IntegerVector& target,
                       int netsize, int blocks) {
  if (source.size() != target.size() || netsize < 0 || blocks < 0) {
    throw std::invalid_argument("The cells do not fit the layout.");
  }
  const R_xlen_t m = source.size();
  Rcpp::IntegerVector block(m, NA_INTEGER), from(m, NA_INTEGER), to(m, NA_INTEGER);
  net::CssCell cell{};
  for (R_xlen_t e = 0; e < m; ++e) {
    if (source[e] < 0 || target[e] < 0 ||
        !net::css_block_cell(static_cast<std::size_t>(netsize), static_cast<std::size_t>(blocks),
                             static_cast<std::size_t>(source[e]),
                             static_cast<std::size_t>(target[e]), cell)) {
      continue;
    }
    block[e] = static_cast<int>(cell.block);
    from[e] = static_cast<int>(cell.a) + 1;
    to[e] = static_cast<int>(cell.b) + 1;
  }
  return Rcpp::List::create(Rcpp::Named("block") = block, Rcpp::Named("from") = from,
                            Rcpp::Named("to") = to);
}

Layout handle_layout_of(SEXP x, int scope) {
  GraphHandle& handle = handle_of(x);
  return handle_layout(x, handle, handle.rows, scope);
}
