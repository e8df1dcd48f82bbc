#' Tie-level accuracy of every perceiver
#'
#' Turns each perceiver's census (see [css_census()]) into counts of ordered
#' pairs of actors, one pair for each possible tie a → b, and into the
#' usual measures of accuracy. A dyad {a, b} holds two such pairs, a → b and
#' b → a; the counts follow from how many of them each census category
#' holds:
#'
#' | category | hits | omissions | commissions | correct absences |
#' |---|---|---|---|---|
#' | (01) Accurate null | 0 | 0 | 0 | 2 |
#' | (02) Partial false positive (null) | 0 | 0 | 1 | 1 |
#' | (03) Complete false positive (null) | 0 | 0 | 2 | 0 |
#' | (04) Partial false negative (assym) | 0 | 1 | 0 | 1 |
#' | (05) Accurate assym | 1 | 0 | 0 | 1 |
#' | (06) Mixed assym | 0 | 1 | 1 | 0 |
#' | (07) Partial false positive (assym) | 1 | 0 | 1 | 0 |
#' | (08) Complete false negative (full) | 0 | 2 | 0 | 0 |
#' | (09) Partial false negative (full) | 1 | 1 | 0 | 0 |
#' | (10) Accurate full | 2 | 0 | 0 | 0 |
#'
#' Writing (01) to (10) for the census counts:
#'
#' * `hits`, ties seen that exist: (05) + (07) + (09) + 2 × (10);
#' * `omissions`, ties that exist but are missed: (04) + (06) + 2 × (08) +
#'   (09);
#' * `commissions`, ties seen that do not exist: (02) + 2 × (03) + (06) +
#'   (07);
#' * `correct_absences`, absences seen correctly: 2 × (01) + (02) + (04) +
#'   (05);
#' * `pairs` = 2 × the number of dyads, the sum of the four counts;
#'   `true_ties` = `hits` + `omissions`; `perceived_ties` = `hits` +
#'   `commissions`;
#' * `sensitivity` = `hits` / `true_ties`, the share of the true ties seen;
#' * `false_positive_rate` = `commissions` / (`commissions` +
#'   `correct_absences`), the share of absent ties seen as ties;
#' * `jaccard` = `hits` / (`hits` + `omissions` + `commissions`), the
#'   overlap of the true and the perceived ties;
#' * `s14`, Krackhardt's S14 (Gower and Legendre's S14): (`hits` ×
#'   `correct_absences` − `omissions` × `commissions`) / √(`true_ties` ×
#'   (`pairs` − `true_ties`) × `perceived_ties` × (`pairs` −
#'   `perceived_ties`)), the correlation between true and perceived ties
#'   over the pairs, from −1 to 1.
#'
#' On an undirected handle, or its census, the counts are of unordered
#' pairs: a pair is a hit, an omission, a commission or a correct absence,
#' and `pairs` is the number of pairs.
#'
#' A measure whose denominator is 0 is `NA`. Pairs of an actor with itself
#' are not counted.
#'
#' `s14` is the signed correlation (phi) of the true and the perceived ties
#' over the n(n - 1) ordered pairs of two actors: the `correlation` column
#' of the cssTools package's `sliceQuality()` (`sna::gcor()`), to rounding.
#' It is not the value of cssTools' `s14()` or of the `s14` column of
#' `sliceQuality()`: those set the diagonal to 1, so they count all n^2
#' cells with each actor's tie to themselves as n ties seen correctly, and
#' take the square root of (r1 - r2)(r3 - r4), which is the absolute value
#' of that correlation. They are therefore never negative and, on dense
#' agreement along the diagonal, higher: on Krackhardt's high-tech managers
#' (the intersection as the truth) they exceed `s14` by 0.12 to 0.37.
#'
#' @param x A graph handle made by [css_network()], a study set (see
#'   [css_studies()]), a census by group, or a census made by
#'   [css_census()] (long or wide), also as a plain data frame with its
#'   columns (see [as_css_census()]).
#' @param scope Which dyads to count, as in [css_census()]. For a census, it
#'   is taken from the census; given for a census that does not record it
#'   (a plain data frame), it is recorded in the result.
#' @return A data frame of class `c("css_accuracy", "data.frame")` with one
#'   row per perceiver and the columns `perceiver`, `name`, `pairs`,
#'   `true_ties`, `perceived_ties`, `hits`, `omissions`, `commissions`,
#'   `correct_absences`, `sensitivity`, `false_positive_rate`, `jaccard` and
#'   `s14`. The attribute `"scope"` holds the scope. [plot()] draws the
#'   measures ([plot.css_accuracy()]).
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' css_accuracy(x)
#' # Over the ties that involve the perceiver only.
#' css_accuracy(css_census(x, scope = "perceiver"))
#' @export
css_accuracy <- function(x, scope = scope_choices) {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  call <- sys.call()
  if (inherits(x, "tessel_graph")) {
    check_handle(x, call = call)
    scope <- match_scope(scope, call = call)
    census <- state_counts(dyad_state_histogram(x, scope, call = call),
                           if (is_undirected(x)) "undirected" else "census")
    k <- nrow(census)
    counts <- list(perceiver = handle_perceivers(x), name = perceiver_names(x, k),
                   values = census)
  } else if (is.data.frame(x)) {
    counts <- read_counts(x, c("css_census", "css_undirected_census"), call = call)
    scope <- given_scope(if (!missing(scope)) scope, counts$scope, call)
  } else {
    abort_arg("`x` must be a graph handle or a census made by css_census().",
              call = call)
  }
  undirected <- ncol(counts$values) == length(undirected_levels)
  frame <- c(list(perceiver = counts$perceiver, name = counts$name),
             tie_counts(counts$values, if (undirected) "undirected_pairs" else "pairs"))
  new_accuracy(plain_frame(frame, length(counts$perceiver)), scope)
}

accuracy_columns <- c(
  "perceiver", "name", "pairs", "true_ties", "perceived_ties", "hits", "omissions",
  "commissions", "correct_absences", "sensitivity", "false_positive_rate",
  "jaccard", "s14"
)

# Tie-level counts and measures from a perceiver by category census matrix.
# `pairs` names the table of the pairs by kind in each category: "pairs"
# (ordered pairs of the ten categories) or "undirected_pairs" (unordered
# pairs of the four undirected ones).
tie_counts <- function(census, pairs = "pairs") {
  ties <- unname(census) %*% state_kinds[[pairs]]
  hits <- as.vector(ties[, "hits"])
  omissions <- as.vector(ties[, "omissions"])
  commissions <- as.vector(ties[, "commissions"])
  correct <- as.vector(ties[, "correct_absences"])
  true_ties <- hits + omissions
  perceived <- hits + commissions
  pairs <- true_ties + commissions + correct
  s14 <- (hits * correct - omissions * commissions) /
    sqrt(true_ties * (pairs - true_ties) * perceived * (pairs - perceived))
  s14[!is.finite(s14)] <- NA_real_
  list(
    pairs = pairs, true_ties = true_ties, perceived_ties = perceived,
    hits = hits, omissions = omissions, commissions = commissions,
    correct_absences = correct,
    sensitivity = ratio(hits, true_ties),
    false_positive_rate = ratio(commissions, commissions + correct),
    jaccard = ratio(hits, hits + omissions + commissions),
    s14 = s14
  )
}

ratio <- function(x, y) {
  out <- x / y
  out[!(y > 0)] <- NA_real_
  out
}
