// The package's .Call routines, in the order R registers them.
#include "study_handle.h"
#include "consensus.h"
#include "errors.h"
#include "graph_handle.h"
#include "inference.h"
#include "ingest.h"
#include "states.h"

#include <stdexcept>

//' Create a graph handle from a composite edge list
//'
//' Builds the sparse composite graph of a cognitive social structure data
//' set: the true network occupies rows and columns `0` to `netsize - 1`, and
//' perceiver `k`'s picture of the network the block that ends (exclusive) at
//' `endpoints[k + 1]`. This is the low-level constructor: indices are
//' 0-based.
//'
//' @param n Number of rows and columns of the composite graph.
//' @param source,target Integer vectors of equal length: edge `e` is the
//'   cell (`source[e]`, `target[e]`), 0-based. A pair listed twice is stored
//'   once, with the value 2.
//' @param netsize Number of actors, the width of every network block.
//' @param endpoints End (exclusive) of each perceiver's block, in perceiver
//'   order. Neither `netsize` nor `endpoints` is validated here.
//' @return An external pointer of class `"tessel_graph"` with the attributes
//'   `"netsize"` and `"endpoints"`. It does not survive serialization: a
//'   handle restored by [readRDS()] must be created anew.
//' @section Memory and threads:
//' The handle keeps its cells as compact rows, 4 bytes a cell; the array
//' the counting framework walks (see [print_tessel_graph()]) is made from
//' them the first time a routine needs it, on as many threads as the option
//' `dyadscope.threads` says (see [css_network()] for its default), and kept.
//' The results are the same on any number of threads.
//' @seealso [print_tessel_graph()], [barray_to_edgelist()].
//' @examples
//' # Two actors, two perceivers: true block 0-1, perceived blocks 2-3 and 4-5.
//' # The true tie 1 -> 0 is seen by perceiver 1 as the cell (5, 4).
//' g <- new_tessel_graph(6, c(1, 3, 5), c(0, 2, 4), 2, c(4, 6))
//' barray_to_edgelist(g)
//' @family low-level interface
//' @keywords internal
//' @export
// [[Rcpp::export(rng = false)]]
SEXP new_tessel_graph(SEXP n, SEXP source, SEXP target, SEXP netsize, SEXP endpoints) {
  return guarded([&] {
    return make_graph_handle(n, source, target, netsize, endpoints);
  });
}

//' Print the corner of a graph handle
//'
//' Prints a one-line summary of a graph handle, then the top-left `n` by `n`
//' corner of its composite graph: a stored cell shows its value, an empty
//' one a dot. Rows and columns left out are counted in a footer.
//'
//' @param x A graph handle made by [new_tessel_graph()].
//' @param n Number of rows and columns to print. A negative value prints
//'   the whole array.
//' @return `0L`, invisibly.
//' @examples
//' g <- new_tessel_graph(6, c(1, 3, 5), c(0, 2, 4), 2, c(4, 6))
//' print_tessel_graph(g, 3)
//' @family low-level interface
//' @keywords internal
//' @export
// [[Rcpp::export(rng = false, invisible = true)]]
int print_tessel_graph(SEXP x, SEXP n) {
  return guarded([&] {
    return print_graph_handle(x, convert_from_r<int>(n));
  });
}

//' Reciprocity errors and perception census of every perceiver
//'
//' Counts, for every perceiver of a graph handle, five kinds of
//' reciprocity error and then the ten categories of the perception census
//' (see [count_imaginary_census_cpp()]). A reciprocity error is a union of
//' census categories:
//'
//' * `"Partially false recip (omission)"`: (04) + (09), a tie missed;
//' * `"Partially false recip (comission)"`: (02) + (07), a tie added;
//' * `"Completely false recip (omission)"`: (08), a mutual dyad seen as
//'   empty;
//' * `"Completely false recip (comission)"`: (03), an empty dyad seen as
//'   mutual;
//' * `"Mixed reciprocity errors"`: (06), a one-sided tie seen the other way.
//'
//' @inheritParams count_imaginary_census_cpp
//' @return A data frame with the columns `id`, `name` and `value` and
//'   `15 * K` rows: the five error kinds, then the ten census categories,
//'   each for perceivers `0` to `K - 1`.
//' @examples
//' # Two actors; perceiver 0 sees the true tie 0 -> 1 the other way round.
//' g <- new_tessel_graph(6, c(0, 3, 4), c(1, 2, 5), 2, c(4, 6))
//' count_recip_errors(g, 0)
//' @family low-level interface
//' @keywords internal
//' @export
// [[Rcpp::export(rng = false)]]
SEXP count_recip_errors(SEXP x, SEXP counter_type) {
  return guarded([&] {
    return census_of_handle(x, convert_from_r<int>(counter_type), true);
  });
}

//' Perception census of a composite graph, by counter type
//'
//' The low-level routine under [css_census()]. Sorts every dyad of the network, separately for each perceiver, by its
//' state in the true network and in the perceiver's picture (null,
//' asymmetric or mutual) into ten categories, and counts the dyads per
//' category:
//'
//' | category | true | perceived |
//' |---|---|---|
//' | (01) Accurate null | null | null |
//' | (02) Partial false positive (null) | null | asymmetric |
//' | (03) Complete false positive (null) | null | mutual |
//' | (04) Partial false negative (assym) | asymmetric | null |
//' | (05) Accurate assym | asymmetric | asymmetric, same way |
//' | (06) Mixed assym | asymmetric | asymmetric, other way |
//' | (07) Partial false positive (assym) | asymmetric | mutual |
//' | (08) Complete false negative (full) | mutual | null |
//' | (09) Partial false negative (full) | mutual | asymmetric |
//' | (10) Accurate full | mutual | mutual |
//'
//' A stored cell is one tie, whatever its multiplicity, and self-ties are
//' ignored: a dyad is a pair of two distinct actors.
//'
//' @param x A graph handle made by [new_tessel_graph()], whose perceived
//'   blocks are each `netsize` wide: perceiver `k` holds rows and columns
//'   `netsize * (k + 1)` to `netsize * (k + 2) - 1`.
//' @param counter_type Which dyads to count: `0` all of them, `1` those
//'   that involve the perceiver, `2` those among the perceiver's alters.
//'   Perceiver `k` is actor `k` of the network; a perceiver numbered
//'   `netsize` or more is in no dyad.
//' @return A data frame with one row per perceiver and category, category
//'   by category, and the columns `id` (the perceiver, from 0), `name` (the
//'   category, the perceiver and the counter type) and `value` (the number
//'   of dyads). It has `10 * K` rows for `K` perceivers.
//' @seealso [count_recip_errors()].
//' @examples
//' # Two actors with the mutual tie 0 <-> 1. Perceiver 0 sees only 0 -> 1,
//' # perceiver 1 sees nothing.
//' g <- new_tessel_graph(6, c(0, 1, 2), c(1, 0, 3), 2, c(4, 6))
//' census <- count_imaginary_census_cpp(g, 0)
//' census[census$value != 0, ]
//' @family low-level interface
//' @keywords internal
//' @export
// [[Rcpp::export(rng = false)]]
SEXP count_imaginary_census_cpp(SEXP x, SEXP counter_type) {
  return guarded([&] {
    return census_of_handle(x, convert_from_r<int>(counter_type), false);
  });
}

//' Edge list of a graph handle
//'
//' Lists the stored cells of a graph handle's composite graph, by row and
//' then by column. Numbers are 1-based: subtract 1 from both columns to get
//' an edge list that [new_tessel_graph()] takes back.
//'
//' @param x A graph handle made by [new_tessel_graph()].
//' @return An integer matrix with one row per stored cell and the columns
//'   `source` and `target`. A pair listed twice when the handle was built
//'   appears once.
//' @examples
//' g <- new_tessel_graph(3, c(2, 0, 0), c(0, 1, 1), 3, integer())
//' barray_to_edgelist(g)
//' @family low-level interface
//' @keywords internal
//' @export
// [[Rcpp::export(rng = false)]]
SEXP barray_to_edgelist(SEXP x) {
  return guarded([&] {
    return graph_handle_edgelist(x);
  });
}

// Reading CSS data (internal; R/read-study.R). Cells of an n x n or
// n x n x K matrix or array as (slice, from, to) ties and NA cells, 1-based,
// diagonal left out; `threshold` NULL reads non-zero values as ties.
// [[Rcpp::export(rng = false)]]
Rcpp::List read_cells_cpp(SEXP x, SEXP threshold) {
  return guarded([&] {
    return ingest_cells(x, threshold);
  });
}

// Whole numbers of an integer or double vector as integers, or the first
// element that is not one (`bad`, from 1) and why.
// [[Rcpp::export(rng = false)]]
Rcpp::List whole_numbers_cpp(SEXP x) {
  return guarded([&] {
    return ingest_whole_numbers(x);
  });
}

// The places where two integer id columns hold the same id (see
// ingest_equal_count()).
// [[Rcpp::export(rng = false)]]
double equal_count_cpp(SEXP x, SEXP y) {
  return guarded([&] {
    return ingest_equal_count(x, y);
  });
}

// The distinct values of integer vectors, sorted.
// [[Rcpp::export(rng = false)]]
Rcpp::IntegerVector unique_ids_cpp(Rcpp::List columns) {
  return guarded([&] {
    return ingest_unique_ids(columns);
  });
}

// Positions (from 1) of `x` in `keys`, NA where absent, and the number of
// those absent: list(positions, unknown).
// [[Rcpp::export(rng = false)]]
Rcpp::List match_ids_cpp(Rcpp::IntegerVector x, Rcpp::IntegerVector keys) {
  return guarded([&] {
    return ingest_match_ids(x, keys);
  });
}

// Rows of an edge list (actor positions from 1; `perceiver` NULL for one
// network) as distinct ties and NA cells per perceiver, diagonal left out,
// with the rows and NA rows per perceiver (element 1 for `perceiver` NULL).
// [[Rcpp::export(rng = false)]]
Rcpp::List read_edges_cpp(SEXP perceiver, Rcpp::IntegerVector from, Rcpp::IntegerVector to,
                          SEXP value, SEXP threshold, int n) {
  return guarded([&] {
    return ingest_edges(perceiver, from, to, value, threshold, n);
  });
}

// The handle of a study given as a 0/1 truth matrix and an n x n x K array
// (or list of K matrices) of pictures, `perceivers` their actors (from 1;
// NULL for K = n in the actors' order), `sna` TRUE for a K x n x n array
// whose first index is the perceiver; or NULL for the general reader.
// [[Rcpp::export(rng = false)]]
SEXP array_study_cpp(SEXP truth, SEXP perceptions, SEXP perceivers, bool sna) {
  return guarded([&] {
    return read_array_study(truth, perceptions, perceivers, sna);
  });
}

// The handle of a study read by the general reader, from its ties (see
// composite_cells_cpp()).
// [[Rcpp::export(rng = false)]]
SEXP study_graph_cpp(Rcpp::IntegerVector truth_from, Rcpp::IntegerVector truth_to,
                     Rcpp::IntegerVector perceiver, Rcpp::IntegerVector from,
                     Rcpp::IntegerVector to, Rcpp::IntegerVector block_of,
                     Rcpp::IntegerVector position, int n, int k) {
  return guarded([&] {
    return make_study_handle(truth_from, truth_to, perceiver, from, to, block_of, position, n, k);
  });
}

// The true ties and the perceived ones as 0-based composite cells, in one
// vector: `block_of[p]` is the block of actor p's picture, `position` the
// actors' places in the handle (all from 1).
// [[Rcpp::export(rng = false)]]
Rcpp::List composite_cells_cpp(Rcpp::IntegerVector truth_from, Rcpp::IntegerVector truth_to,
                               Rcpp::IntegerVector perceiver, Rcpp::IntegerVector from,
                               Rcpp::IntegerVector to, Rcpp::IntegerVector block_of,
                               Rcpp::IntegerVector position, int n) {
  return guarded([&] {
    return ingest_composite(truth_from, truth_to, perceiver, from, to, block_of, position, n);
  });
}

// Consensus network of the reports, for css_consensus(): `rule` is 0 for
// the intersection, 1 the union, 2 the row, 3 the column and 4 the
// threshold rule.
// [[Rcpp::export(rng = false)]]
Rcpp::IntegerMatrix consensus_cpp(int n, Rcpp::IntegerVector perceiver,
                                  Rcpp::IntegerVector from, Rcpp::IntegerVector to,
                                  Rcpp::IntegerVector na_perceiver, Rcpp::IntegerVector na_from,
                                  Rcpp::IntegerVector na_to, Rcpp::LogicalVector silent,
                                  int rule, double threshold, int respondents) {
  return guarded([&] {
    if (rule < 0 || rule > 4) {
      throw std::invalid_argument("Unknown consensus rule.");
    }
    return consensus_matrix(n, perceiver, from, to, na_perceiver, na_from, na_to, silent,
                            static_cast<ConsensusRule>(rule), threshold, respondents);
  });
}

// The dyad states (internal; R/handle.R): the table of the 16 states, each
// perceiver's histogram of states, the dyads one by one and the dyads left
// out for NA cells.
// [[Rcpp::export(rng = false)]]
Rcpp::List dyad_state_table_cpp() {
  return guarded([&] {
    return dyad_state_table();
  });
}

// With `quiet`, a failure returns NULL instead, for a caller that words it
// by calling again without: a small group's count takes less time than
// R's error boundary around it.
// [[Rcpp::export(rng = false)]]
SEXP dyad_state_histogram_cpp(SEXP x, SEXP scope, bool quiet = false) {
  const auto histogram = [&] { return dyad_state_histogram(x, convert_from_r<int>(scope)); };
  if (!quiet) return guarded(histogram);
  try {
    return histogram();
  } catch (const KindedFailure&) {
    return R_NilValue;
  } catch (const std::exception&) {
    return R_NilValue;
  }
}

// [[Rcpp::export(rng = false)]]
Rcpp::List dyad_listing_cpp(SEXP x, SEXP scope, SEXP all_dyads) {
  return guarded([&] {
    return dyad_listing(x, convert_from_r<int>(scope), convert_from_r<bool>(all_dyads));
  });
}

// [[Rcpp::export(rng = false)]]
Rcpp::List excluded_dyads_cpp(SEXP x, SEXP scope) {
  return guarded([&] {
    return excluded_dyad_list(x, convert_from_r<int>(scope));
  });
}

// The stored cells of a handle per diagonal block (internal; R/methods.R).
// [[Rcpp::export(rng = false)]]
Rcpp::List block_ties_cpp(SEXP x, std::vector<double> breaks) {
  return guarded([&] {
    return graph_handle_block_ties(x, breaks);
  });
}

// Composite cells, 0-based, as cells of the networks whose blocks hold them
// (internal; R/study-set.R).
// [[Rcpp::export(rng = false)]]
Rcpp::List block_cells_cpp(Rcpp::IntegerVector source, Rcpp::IntegerVector target, int netsize,
                           int blocks) {
  return guarded([&] {
    return block_cells(source, target, netsize, blocks);
  });
}

// A handle's stored cells and its NA cells (`na_source`, `na_target`: its
// "missing" attribute, composite and 0-based) as cells of the networks
// whose blocks hold them, in one call (internal; R/study-out.R).
// [[Rcpp::export(rng = false)]]
Rcpp::List handle_cells_cpp(SEXP x, int netsize, int blocks, Rcpp::IntegerVector na_source,
                            Rcpp::IntegerVector na_target) {
  return guarded([&] {
    const Rcpp::IntegerMatrix edges(graph_handle_edgelist(x));
    // The edge list counts from 1.
    Rcpp::IntegerVector source = edges(Rcpp::_, 0), target = edges(Rcpp::_, 1);
    source = source - 1;
    target = target - 1;
    return Rcpp::List::create(Rcpp::Named("ties") = block_cells(source, target, netsize, blocks),
                              Rcpp::Named("holes") =
                                  block_cells(na_source, na_target, netsize, blocks));
  });
}

// Internal routine of css_reciprocity_test(): the census counts in, the
// simulated statistics out; `floor` 0 for all `nsim` simulations kept. With
// `exact_budget` (a number of steps per perceiver) also the exact tails of
// the observed statistics, as `exact` (see exact_null_tails()).

// [[Rcpp::export(rng = true)]]
SEXP simulate_null_census_cpp(Rcpp::NumericMatrix strata, bool pooled,
                              Rcpp::NumericMatrix weights, Rcpp::NumericMatrix observed,
                              SEXP expected, int nsim, int floor = 0, int enough = 0,
                              int needed = 3, SEXP exact_budget = R_NilValue) {
  return guarded([&]() -> SEXP {
    Rcpp::List simulated(simulate_null_census(strata, pooled, weights, observed, expected,
                                              nsim, floor == 0 ? nsim : floor, enough,
                                              needed));
    if (Rf_isNull(exact_budget)) return simulated;
    const Rcpp::NumericMatrix statistics(simulated["observed"]);
    Rcpp::List exact(exact_null_tails(strata, pooled, statistics,
                                      Rcpp::as<double>(exact_budget)));
    simulated.push_back(exact, "exact");
    return simulated;
  });
}

// [[Rcpp::export(rng = false)]]
SEXP exact_null_tails_cpp(Rcpp::NumericMatrix strata, bool pooled,
                          Rcpp::NumericMatrix observed, double budget) {
  return guarded([&] { return exact_null_tails(strata, pooled, observed, budget); });
}

// [[Rcpp::export(rng = false)]]
SEXP expected_census_cpp(Rcpp::NumericMatrix strata, bool pooled) {
  return guarded([&] { return expected_null_census(strata, pooled); });
}

// Joins the threads the counts keep between calls, which run the library's
// code, before the library is unloaded (.onUnload()).
// [[Rcpp::export(rng = false)]]
void stop_threads_cpp() {
  tessel::detail::stop_worker_pool();
}
