#' dyadscope: how accurately each person perceives their group's network
#'
#' A cognitive social structure (CSS) study holds one true network of
#' directed ties among a group of actors and, for every perceiver, that
#' perceiver's picture of the whole network. dyadscope compares each picture
#' with the truth. `vignette("getting-started", package = "dyadscope")` walks
#' through a study; the functions by task:
#'
#' @section Reading a study:
#' * [css_network()] reads a true network and the perceptions (matrices,
#'   arrays, lists of matrices, data frames of ties, igraph and network
#'   objects) into a graph handle that every analysis takes; its `print()`
#'   and `summary()` describe the study ([tessel_graph-methods]).
#' * [team_css] is a small example study.
#'
#' @section Census and accuracy:
#' * [css_census()]: the ten-category perception census of every perceiver.
#' * [css_reciprocity_errors()]: the five reciprocity errors.
#' * [css_accuracy()]: tie-level accuracy (hits, omissions, commissions,
#'   sensitivity, false positive rate, Jaccard index, S14).
#' * [css_dyads()]: one row per perceiver and dyad.
#' * [as_css_census()], [as_css_reciprocity_errors()], [as_css_accuracy()]: a
#'   result that lost its class (written to a file, made a tibble) gets it
#'   back.
#'
#' @section Consensus and the accuracy model:
#' * [css_consensus()]: a true network from the reports (locally aggregated
#'   structures, or the ties a share of the perceivers report).
#' * [css_accuracy_model()]: a truth estimated with every informant's error
#'   rates, and its uncertainty.
#'
#' @section Tests:
#' * [css_expected()]: the census each perceiver would have by chance.
#' * [css_reciprocity_test()]: made-up or missed reciprocation.
#' * [css_transitivity_test()]: more transitivity than errors explain.
#' * `tidy()`, `glance()` and `augment()` (from the generics package)
#'   summarise tests, models and accuracy as data frames.
#'
#' @section Triads and positions:
#' * [css_triads()]: triads by type in the truth and each picture.
#' * [css_positions()]: every actor's degrees and betweenness in every
#'   picture; self-views against the others' views.
#'
#' @section Study sets:
#' * [css_studies()] (or `css_network(group = )`) makes a set of many groups
#'   that every analysis takes, run over R's future framework.
#'
#' @section Plots:
#' `plot()` draws a census or reciprocity errors ([plot.css_census()]),
#' accuracy ([plot.css_accuracy()]), tests ([plot.css_reciprocity_test()],
#' [plot.css_transitivity_test()]), the accuracy model
#' ([plot.css_accuracy_model()]) and positions ([plot.css_positions()]);
#' [census_colours()] gives their colours.
#'
#' @section Errors:
#' Every error the package raises has the class `dyadscope_error` and one of
#' `dyadscope_error_argument` (a bad argument, named in the message),
#' `dyadscope_error_data` (data that cannot be read as a study, or a study
#' too large for memory), `dyadscope_error_handle` (a graph handle that
#' cannot be used) and `dyadscope_error_undirected` (an analysis of the
#' direction of ties asked of an undirected study), so callers can catch
#' them with `tryCatch(..., dyadscope_error = ...)`. A choice
#' argument takes any unique prefix of a choice, as [match.arg()] does.
#'
#' @section Options:
#' * `dyadscope.threads`: the threads a count runs on (default: the cores
#'   the process may use).
#' * `dyadscope.memory_limit`: the bytes a call may ask for, below what the
#'   machine or the process has (see "The handle" in [css_network()]).
#' * `dyadscope.plan_overhead`: the seconds a call to a future plan's
#'   workers costs, for the study sets' choice of how to share out their
#'   groups (see [css_studies()]); measured once per plan where unset.
#' * `dyadscope.progress`: `TRUE` (the default) to report the progress of
#'   the long calls (the accuracy model, the reciprocity test on a model's
#'   truth, the triad census and the transitivity test of large studies,
#'   every analysis of a study set) through the progressr package,
#'   `FALSE` to report nothing. The reports show where progressr's handlers
#'   are on: `progressr::handlers(global = TRUE)` once, or a call wrapped
#'   in [progressr::with_progress()]; `progressr::handlers("cli")` formats
#'   them with the cli package.
#'
#' @section Low-level interface:
#' The routines the functions above are built on take and give the
#' composite graph as a 0-based edge list: see [low_level].
#'
#' @references
#' Krackhardt, D. (1987). Cognitive social structures. *Social Networks*,
#' 9(2), 109--134. \doi{10.1016/0378-8733(87)90009-8}
#'
#' Butts, C. T. (2003). Network inference, error, and informant
#' (in)accuracy: a Bayesian approach. *Social Networks*, 25(2), 103--140.
#' \doi{10.1016/S0378-8733(02)00038-2}
#' @keywords internal
"_PACKAGE"

## usethis namespace: start
#' @useDynLib dyadscope, .registration = TRUE
#' @importFrom Rcpp sourceCpp
## usethis namespace: end
NULL

#' The low-level interface
#'
#' The routines under the user functions. They take a composite graph: the
#' true network in rows and columns `0` to `n - 1`, perceiver `k`'s picture
#' in the block `n * (k + 1)` to `n * (k + 2) - 1`, given as a 0-based edge
#' list, and return the engine's counts as they come. Most users want
#' [css_network()] and [css_census()] instead.
#'
#' * [new_tessel_graph()] builds a handle from a composite edge list.
#' * [print_tessel_graph()] prints the corner of its array.
#' * [barray_to_edgelist()] lists its cells.
#' * [count_imaginary_census_cpp()] counts the perception census.
#' * [count_recip_errors()] counts the reciprocity errors and the census.
#'
#' @examples
#' g <- new_tessel_graph(6, source = c(1, 3, 5), target = c(0, 2, 4),
#'                       netsize = 2, endpoints = c(4, 6))
#' print_tessel_graph(g, 6)
#' barray_to_edgelist(g)
#' count_imaginary_census_cpp(g, counter_type = 0)  # 0, 1, 2: all, perceiver, alters
#' count_recip_errors(g, counter_type = 0)
#' @family low-level interface
#' @keywords internal
#' @name low_level
NULL
