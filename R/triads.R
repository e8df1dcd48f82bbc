# The names of the 16 triad types, in the order of the counts: read from
# C++ when the package loads (see .onLoad()).
triad_types <- NULL

#' Joint triad census of every perceiver
#'
#' Sorts every triad (unordered triple of distinct actors), separately for
#' each perceiver, by its type in the true network and its type in the
#' perceiver's picture, and counts the triads of each pair of types. The
#' types are the 16 of Holland and Leinhardt, named by their numbers of
#' mutual, asymmetric and null dyads and a letter (**D**own, **U**p,
#' **C**yclic, **T**ransitive), in the usual order: "003", "012", "102",
#' "021D", "021U", "021C", "111D", "111U", "030T", "030C", "201", "120D",
#' "120U", "120C", "210", "300" (those of [sna::triad.census()] and
#' [igraph::triad_census()]).
#'
#' Summing a perceiver's counts over the perceived type gives the triad
#' census of the true network in scope, summing over the true type the
#' census of the perceiver's picture. The counting visits only the triads
#' that some true or perceived tie touches (and those with an excluded
#' dyad); the triads empty in both networks are counted by difference, so
#' the cost grows with the ties, not with the n³/6 triads. The perceivers
#' are counted side by side on the threads the option `dyadscope.threads`
#' allows (see [css_network()]), with the same counts on any number.
#'
#' Dyads whose cells are missing and excluded (see [css_network()],
#' `missing = "exclude"`) take their triads out of every count: a triad with
#' an `NA` among its twelve cells (six true, six perceived) is in none.
#' Perceivers who did not answer have no block in the handle and no rows.
#'
#' @inheritParams css_census
#' @param scope Which triads to count: `"all"` of them (the default), those
#'   that contain the `"perceiver"`, or those among the perceiver's
#'   `"alters"` (that do not contain the perceiver). A unique start (`"alt"`) is enough.
#' @param by `"none"`, or `"distance"` to count separately by the
#'   perceiver's social distance to the triad: the length of the shortest
#'   path in the true network, ties read in either direction, from the
#'   perceiver to the nearest member of the triad; 0 when the perceiver is a
#'   member and `Inf` when no path reaches any member. A unique start (`"alt"`) is enough.
#' @return A data frame of class `c("css_triads", "data.frame")` with the
#'   columns `perceiver` (as in [css_census()]), `distance` (with
#'   `by = "distance"` only), `true_type` and `perceived_type` (factors with
#'   the 16 types as levels, in order) and `count`: all 256 pairs of types
#'   for every perceiver (and every distance that some triad in scope has
#'   for some perceiver, in increasing order), true type major. The
#'   attributes `"scope"` and `"by"` hold the arguments.
#' @seealso [css_transitivity_test()] for transitivity by chance,
#'   [css_census()] for the dyad census.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' triads <- css_triads(x)
#' # The perceiver 1's 16 x 16 table, true types in rows:
#' xtabs(count ~ true_type + perceived_type, triads[triads$perceiver == 1, ])
#' # How far away the triads are that perceivers see as transitive:
#' by_distance <- css_triads(x, scope = "alters", by = "distance")
#' aggregate(count ~ distance, by_distance[by_distance$perceived_type == "030T", ], sum)
#' @export
css_triads <- function(x, scope = scope_choices,
                       by = c("none", "distance")) {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  call <- sys.call()
  study <- triad_request(x, scope, by, call)
  # Progress for the studies whose count takes long enough to be watched:
  # a million cells or more (a tenth of a second on one thread and up).
  k <- length(attr(x, "endpoints", exact = TRUE))
  large <- as.double(attr(x, "netsize", exact = TRUE))^2 * k >= 1e6
  step <- progress_steps(k, "Counting triads", on = progress_on(call) && large, call = call)
  census <- with_handle(triad_census_cpp(x, study$type, study$by == "distance",
                                         progress_report(step)), call = call)
  rows <- triad_rows(census, study$by)
  ids <- result_perceivers(x)
  types <- factor(triad_types, levels = triad_types)
  out <- data.frame(perceiver = rep(ids[rows$perceiver], each = 256))
  if (study$by == "distance") {
    out$distance <- rep(rows$distance, each = 256)
  }
  out$true_type <- rep(rep(types, each = 16), ncol(rows$counts))
  out$perceived_type <- rep(rep(types, 16), ncol(rows$counts))
  out$count <- as.vector(rows$counts)
  if (is_undirected(x)) out <- undirected_triads(out)
  structure(out, class = c("css_triads", "data.frame"), scope = study$scope,
            by = study$by)
}

# What the triad functions check in R before their one call: the handle
# and scope as handle_request() checks them, and the matched `by`.
triad_request <- function(x, scope, by, call) {
  study <- handle_request(x, scope, call)
  study$by <- match_choice(by, c("none", "distance"), "by", call = call)
  study
}

# The routine's rows as a perceiver by distance grid: with distances, every
# perceiver gets every distance that one of them has, zeros where it has
# no triad. A list of `perceiver` and `distance` per row and `counts`, a
# 256 by row matrix.
triad_rows <- function(census, by) {
  counts <- census$counts
  if (by != "distance" || length(census$perceiver) == 0) {
    return(list(perceiver = census$perceiver, distance = census$distance, counts = counts))
  }
  distances <- sort(unique(census$distance))
  perceivers <- unique(census$perceiver)
  grid <- list(perceiver = rep(perceivers, each = length(distances)),
               distance = rep(distances, length(perceivers)))
  full <- matrix(0, 256, length(grid$perceiver))
  at <- match(paste(census$perceiver, census$distance),
              paste(grid$perceiver, grid$distance))
  full[, at] <- counts
  c(grid, list(counts = full))
}

#' Print a joint triad census
#'
#' Prints what a result of [css_triads()] counts and its first non-zero
#' rows; the zero rows are in the data frame but not shown.
#'
#' @param x A result of [css_triads()].
#' @param n Largest number of rows to show, a positive whole number.
#' @param ... Passed to [print()] for the table.
#' @return `x`, invisibly.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' print(css_triads(x, scope = "perceiver"), n = 5)
#' @export
print.css_triads <- function(x, n = 20, ...) {
  check_count(n, "n", call = sys.call())
  scope <- attr(x, "scope", exact = TRUE)
  cat("Joint triad census of ", counted(length(unique(x$perceiver)), "perceiver"), ", ",
      scope_phrase(scope, "triads"),
      if (identical(attr(x, "by", exact = TRUE), "distance")) ", by distance", "", "\n",
      sep = "")
  shown <- as.data.frame(unclass(x), optional = TRUE)
  shown <- shown[is.na(shown$count) | shown$count != 0, , drop = FALSE]
  cat(sprintf("%s of %s rows are not zero:\n", format_count(nrow(shown)),
              format_count(nrow(x))))
  print_table(utils::head(shown, n), ...)
  if (nrow(shown) > n) {
    cat("... and ", format_count(nrow(shown) - n), " more (print(x, n = ", nrow(shown),
        ") shows them)\n", sep = "")
  }
  invisible(x)
}
