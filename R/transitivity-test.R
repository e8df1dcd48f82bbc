#' Test whether perceivers see more transitivity than their errors explain
#'
#' Counts, for every perceiver, the transitive triples in the perceiver's
#' picture (ordered triples of distinct actors i, j, k with i → j, j → k and
#' i → k) among the triads in scope, and compares the count with the counts
#' in `nsim` pictures drawn at random with the perceiver's own tie-level
#' accuracy. A perceiver who closes two-paths that are open in truth (sees
#' i → k because they see i → j → k) sees more transitive triples than
#' chance placement of their ties gives. With `by = "distance"`, each
#' perceiver is tested at each social distance from the triads, as in
#' Krackhardt and Kilduff's (1999) question whether people see more balance
#' far from themselves than close by.
#'
#' @section The nulls:
#' A picture is drawn by placing the perceiver's hits (true ties seen) and
#' commissions (absent ties seen) at random, uniformly, on the ordered
#' pairs of the dyads that the triads in scope are made of: every dyad for
#' `scope = "all"` and `"perceiver"`, the dyads among the perceiver's
#' alters for `"alters"`. Dyads whose cells are missing and excluded (see
#' [css_network()]) are in no pool and their triads in no count.
#'
#' * `null = "ties"`: the hits fall on the true ties, the commissions on
#'   the true absences, as in [css_reciprocity_test()]: the perceiver's
#'   numbers of hits and commissions are fixed, nothing else.
#' * `null = "dyads"`: the hits are fixed separately among the ties of true
#'   mutual dyads and of true one-way dyads, and the commissions separately
#'   among the absences of true null dyads and of true one-way dyads (the
#'   reverse of a one-way tie); uniform within each of these four sets. A
#'   perceiver who sees mutual ties better than one-way ones, or makes up
#'   the reverse of one-way ties, keeps that under this null, so the
#'   test asks for transitivity beyond the perceiver's dyad-level accuracy.
#'
#' Both nulls keep the true network and redraw only the picture; they do
#' not keep an actor's visibility (how often ties to or from that actor are
#' seen), so a perceiver whose errors cluster on a few actors may depart
#' from them for that reason too.
#'
#' @section What is reported:
#' `expected` is the mean of the simulated counts and `ratio` is
#' `observed / expected`; `low` and `high` are the 2.5 % and 97.5 %
#' quantiles of the simulated counts over `expected`, the central 95 %
#' interval of the ratio under the null (`NA` when `expected` is 0), as the
#' `<s>_low` and `<s>_high` of [css_reciprocity_test()]. With r the number
#' of simulated counts above the observed one and t the number equal to it,
#' `alternative = "greater"` (the default) gives `p_value` = (1 + r + t) /
#' (`nsim` + 1), never 0 and valid for any `nsim`, small when the perceiver
#' sees more transitivity than chance gives; `mid_p = TRUE` counts the
#' observed count and the ties with it half, (r + t / 2 + 1 / 2) / (`nsim` +
#' 1); `"less"` is the same from below and `"two.sided"` twice the smaller,
#' at most 1: the tails of [css_reciprocity_test()]. A perceiver whose
#' picture the null fixes completely (no error to place) gets a p-value of 1
#' (`"greater"`). With many perceivers (and distances), some p-values are
#' small by chance alone: `p_adjust` (Holm's method by default, as in
#' [css_reciprocity_test()]) adjusts them over all rows of the result with
#' [stats::p.adjust()], and [summary()] gives the study-level answer, one
#' test of the summed counts ([summary.css_transitivity_test()]).
#'
#' @section Sequential p-values:
#' With `sequential = TRUE` (the default), `nsim` is the most simulations a
#' perceiver gets (Besag and Clifford, 1991). Every perceiver runs the first
#' 199 (all `nsim` when fewer); a row whose p-value is already large then,
#' with h = 20 or more of them at least as extreme as the observed count,
#' keeps the p-value above from those 199. Otherwise its simulations go on
#' until the h-th at least as extreme, the L-th, and its p-value is h / L
#' (with `mid_p`, the ties with the observed count among them counted half),
#' or, when fewer than h are that extreme in all `nsim`, the p-value above
#' from all of them. These p-values are valid: under the null, the chance of
#' a p-value at most a is at most a (mid-p values, as without the rule, only
#' about so). A row that runs to `nsim` has exactly
#' the p-value of `sequential = FALSE` from the same seed, and every
#' p-value below h / `nsim` (0.02 for `nsim = 999`) comes from such a row,
#' so the small p-values that survive an adjustment are those of the full
#' simulation; the rows that stop early are those far from it, and a
#' p-value of about 0.05 still reads some 400 simulations (relative error
#' about 1 / sqrt(h), 22 %). With `alternative = "two.sided"` each tail stops
#' by the rule on its own and the p-value is twice the smaller, at most 1.
#' The attribute `"simulations"` holds the simulations each row's p-value
#' read, and [print()] says how many rows stopped early. `expected`,
#' `ratio`, `low`, `high`, the attribute `"simulated"` and the study-level
#' test of [summary()] come from the first 199 simulations of every
#' perceiver (a fixed number, so the interval and the study's test stay
#' valid), not from all `nsim`: set `sequential = FALSE` for all of them
#' from `nsim` simulations, at up to `nsim` / 199 times the cost.
#'
#' The smallest p-value is 1 / (`nsim` + 1), and Holm's method multiplies
#' the smallest by the number of rows: with 179 rows and `nsim = 999` no
#' adjusted p-value falls below 0.179. By default (`nsim = NULL`) the test
#' draws 999 pictures, or about 100 times the number of tests (perceivers,
#' or four per perceiver with `by = "distance"`) when that is more, so that
#' the smallest adjusted p-value falls below 0.01; [print()] says when the
#' `nsim` of a result is too small for an adjusted p-value to fall below
#' 0.05.
#'
#' @section A truth that was not measured:
#' Against a truth made by a locally aggregated rule of [css_consensus()]
#' the nulls are biased, and the test warns. On the 40 seeded studies of
#' [css_reciprocity_test()]'s section on such truths (30 actors, each a
#' perceiver with independent errors and no bias), 5 % to 7 % of the
#' perceivers had p-values below 0.05 against every truth, but the
#' study-level test rejected 35 % of the studies against the
#' `"intersection"`, 38 % against the `"union"`, 40 % against `"row"` and
#' 28 % against `"column"`, and 8 % against the measured truth and the
#' majority (`"share"`).
#'
#' The simulations run in C++ on the package's threads (the option
#' `dyadscope.threads`, see [css_network()]), each from a random stream of
#' its own seeded from R's random number generator: [set.seed()] reproduces
#' them, on any number of threads. Their cost grows with the ties and
#' two-paths of the pictures, not with the square of the actors. The memory
#' they hold at once is asked for before they run: the counts of the
#' simulations every row returns (all `nsim` with `sequential = FALSE`, the
#' first 199 otherwise) and of one batch of simulations after them, so that
#' a large `nsim` costs memory only without the sequential rule.
#'
#' @inheritParams css_triads
#' @param nsim Number of simulated pictures per perceiver, a positive whole
#'   number, or `NULL` (the default) for enough for the adjustment (see the
#'   section on what is reported).
#' @inheritParams css_reciprocity_test
#' @param null `"ties"` or `"dyads"`, see the section on the nulls. A unique
#'   start is enough.
#' @param p_adjust How to adjust the p-values for testing many perceivers
#'   (and distances): one of [stats::p.adjust.methods], `"holm"` by default,
#'   which adds `p_value_adjusted`; `"none"` adds nothing.
#' @param sequential `TRUE` (the default) to stop a perceiver's simulations
#'   once its p-value is known to be far from small, `FALSE` to run all
#'   `nsim` for every perceiver: see the section on sequential p-values.
#' @return A data frame of class `c("css_transitivity_test", "data.frame")`
#'   with one row per perceiver (and distance, in increasing order, those
#'   that the perceiver's triads in scope have) and the columns `perceiver`
#'   (as in [css_census()]), `distance` (with `by = "distance"`),
#'   `observed`, `expected`, `ratio`, `low`, `high`, `p_value` and, unless
#'   `p_adjust = "none"`, `p_value_adjusted`. The attributes `"scope"`,
#'   `"by"`, `"null"`, `"nsim"`, `"alternative"`, `"mid_p"` and
#'   `"p_adjust"`, `"sequential"` hold the arguments; `"simulated"` holds the simulated counts
#'   (one column per row, the first 199 sequentially), from which [summary()] sums the study's,
#'   and `"simulations"` the simulations each row's p-value read. [plot()] draws it
#'   ([plot.css_transitivity_test()]).
#' @references Besag, J. and Clifford, P. (1991). Sequential Monte Carlo
#'   p-values. *Biometrika*, 78, 301–304.
#'
#'   Krackhardt, D. and Kilduff, M. (1999). Whether close or far:
#'   social distance effects on perceived balance in friendship networks.
#'   *Journal of Personality and Social Psychology*, 76, 770–782.
#' @seealso [css_triads()] for the triads, [css_reciprocity_test()] for
#'   reciprocity.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' set.seed(1)
#' test <- css_transitivity_test(x, nsim = 199)
#' test
#' summary(test)
#' set.seed(1)
#' plot(css_transitivity_test(x, scope = "alters", by = "distance", nsim = 199))
#' @export
css_transitivity_test <- function(x, scope = scope_choices,
                                  by = c("none", "distance"), nsim = NULL,
                                  null = c("ties", "dyads"),
                                  alternative = c("greater", "less", "two.sided"),
                                  mid_p = FALSE, p_adjust = "holm", sequential = TRUE) {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  call <- sys.call()
  refuse_undirected(x, "the transitivity test", call)
  study <- triad_request(x, scope, by, call)
  if (is.null(nsim)) {
    nsim <- default_nsim(study$perceivers * if (study$by == "distance") 4 else 1)
  }
  tails <- test_tails(nsim, alternative, mid_p, p_adjust, call)
  null <- match_choice(null, c("ties", "dyads"), "null", call = call)
  check_flag(sequential, "sequential", call = call)
  plan <- sequential_plan(nsim, sequential, sequential_floor[["transitivity"]])
  p_adjust <- tails$p_adjust
  warn_fixed_truth(x, call, "transitivity")

  # Progress for the studies whose simulations take long enough to be
  # watched: the floor every perceiver runs at 1e8 or more of actors squared
  # by perceivers by simulations (a tenth of a second and up).
  k <- length(attr(x, "endpoints", exact = TRUE))
  large <- as.double(attr(x, "netsize", exact = TRUE))^2 * k * plan$floor >= 1e8
  step <- progress_steps(k, "Testing transitivity", on = progress_on(call) && large,
                         call = call)
  tested <- with_handle(transitivity_test_cpp(
    x, study$type, study$by == "distance", if (null == "ties") 0L else 1L, as.integer(nsim),
    plan$floor, plan$enough, plan$needed[[tails$alternative]], progress_report(step)
  ), call = call)
  out <- data.frame(perceiver = result_perceivers(x)[tested$perceiver])
  if (study$by == "distance") {
    out$distance <- tested$distance
  }
  out <- cbind(out, null_columns(tested$observed, tested$simulated, tails))
  out$p_value <- sequential_p(tested$upper, tested$lower, tails)
  if (p_adjust != "none") {
    out$p_value_adjusted <- stats::p.adjust(out$p_value, p_adjust)
  }
  structure(out, class = c("css_transitivity_test", "data.frame"), scope = study$scope,
            by = study$by, null = null, nsim = as.integer(nsim),
            alternative = tails$alternative, mid_p = mid_p, p_adjust = p_adjust,
            sequential = sequential,
            simulations = simulations_read(tested$upper, tested$lower, tails$alternative),
            simulated = tested$simulated)
}

# The columns of a test from observed counts and their simulations (one
# column of `simulated` per count), the p-values by `tails` as tail_p()
# reads them. `low` and `high` bound the ratio, as the reciprocity test's.
null_columns <- function(observed, simulated, tails) {
  nsim <- nrow(simulated)
  expected <- colMeans(simulated)
  bounds <- apply(simulated, 2, stats::quantile, probs = c(0.025, 0.975), names = FALSE)
  bounds <- matrix(bounds, nrow = 2)
  share <- function(a) ifelse(expected > 0, a / expected, NA_real_)
  above <- colSums(simulated > rep(observed, each = nsim))
  equal <- colSums(simulated == rep(observed, each = nsim))
  tails$nsim <- nsim
  data.frame(
    observed = observed,
    expected = expected,
    ratio = share(observed),
    low = share(bounds[1, ]),
    high = share(bounds[2, ]),
    p_value = tail_p(above, equal, tails)
  )
}

# The tails a transitivity test was run with, from its attributes.
transitivity_tails <- function(x) {
  alternative <- attr(x, "alternative", exact = TRUE)
  if (!(is.character(alternative) && length(alternative) == 1 &&
        alternative %in% c("greater", "less", "two.sided"))) {
    alternative <- "greater"
  }
  list(alternative = alternative, mid_p = isTRUE(attr(x, "mid_p", exact = TRUE)))
}

#' @export
print.css_transitivity_test <- function(x, ...) {
  cat(sprintf("Transitivity test against the \"%s\" null\n", attr(x, "null", exact = TRUE)))
  nsim <- attr(x, "nsim", exact = TRUE)
  adjust <- attr(x, "p_adjust", exact = TRUE)
  tails <- transitivity_tails(x)
  cat(sprintf("Scope \"%s\", %s perceivers tested, %s%s pictures simulated per perceiver, %s\n",
              attr(x, "scope", exact = TRUE), length(unique(x$perceiver)),
              if (isTRUE(attr(x, "sequential", exact = TRUE))) "at most " else "",
              format(nsim, big.mark = " "),
              if (identical(adjust, "none")) "p-values not adjusted" else
                sprintf("p-values adjusted by \"%s\" over %d tests", adjust, nrow(x))))
  cat(sprintf("alternative \"%s\"%s\n", tails$alternative, if (tails$mid_p) ", mid-p values" else ""))
  print_sequential(x)
  floor <- if (is.numeric(nsim) && length(nsim) == 1) nrow(x) / (nsim + 1) else 0
  if (is.character(adjust) && length(adjust) == 1 &&
      adjust %in% c("holm", "hochberg", "hommel", "bonferroni") && floor > 0.05) {
    cat(sprintf(paste0("No adjusted p-value can fall below %s with %s and nsim = %s: ",
                       "raise nsim to about %s.\n"),
                format(signif(floor, 2)), counted(nrow(x), "test"), format_count(nsim),
                format_count(default_nsim(nrow(x)))))
  }
  frame <- as.data.frame(unclass(x), optional = TRUE)[names(x)]
  do.call(print, c(list(frame), utils::modifyList(list(digits = 3), list(...))))
  invisible(x)
}

# What the sequential rule read, where it stopped some perceivers early.
print_sequential <- function(x) {
  read <- attr(x, "simulations", exact = TRUE)
  simulated <- attr(x, "simulated", exact = TRUE)
  nsim <- attr(x, "nsim", exact = TRUE)
  if (!isTRUE(attr(x, "sequential", exact = TRUE)) || !is.numeric(read) ||
      length(read) != nrow(x) || !is.matrix(simulated) || !is.numeric(nsim) ||
      length(nsim) != 1 || nrow(simulated) >= nsim) {
    return(invisible())
  }
  cat(sprintf(paste0("Sequential p-values: %s of %s rows stopped before nsim (a median of %s ",
                     "simulations read); expected, low, high and summary() from the first %s\n"),
              format_count(sum(read < nsim)), format_count(length(read)),
              format_count(stats::median(read)), format_count(nrow(simulated))))
}

#' The study-level transitivity test
#'
#' Sums the observed transitive triples of [css_transitivity_test()] over
#' the perceivers, and the simulated ones simulation by simulation, and tests
#' the sum against the sums: do the members of the group, taken together,
#' see more transitivity than their errors explain? The p-value and the
#' interval come from the same simulations as the perceivers' tests: with
#' sequential p-values, the first 199 of every perceiver's (the attribute
#' `"simulated"`), which all perceivers run.
#'
#' @param object A result of [css_transitivity_test()].
#' @param ... Unused.
#' @return A data frame of class `c("summary.css_transitivity_test",
#'   "data.frame")` with one row (one per distance, with `by = "distance"`)
#'   and the columns of the test without `perceiver`: `observed`, `expected`,
#'   `ratio`, `low`, `high`, `p_value` (in the test's `alternative`), and
#'   `perceivers`, the number of perceivers summed.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' set.seed(1)
#' summary(css_transitivity_test(x, nsim = 199))
#' @export
summary.css_transitivity_test <- function(object, ...) {
  simulated <- attr(object, "simulated", exact = TRUE)
  if (!is.data.frame(object) || !is.numeric(object$observed) || !is.matrix(simulated) ||
      ncol(simulated) != nrow(object)) {
    abort_arg("`object` must be a result of css_transitivity_test() with its simulations.",
              call = sys.call())
  }
  group <- if (is.null(object$distance)) rep(1, nrow(object)) else object$distance
  groups <- sort(unique(group))
  sums <- vapply(groups, function(g) rowSums(simulated[, group == g, drop = FALSE]),
                 numeric(nrow(simulated)))
  sums <- matrix(sums, nrow = nrow(simulated))
  out <- null_columns(as.vector(tapply(object$observed, group, sum)[as.character(groups)]),
                      sums, transitivity_tails(object))
  if (!is.null(object$distance)) {
    out <- cbind(distance = groups, out)
  }
  out$perceivers <- as.vector(table(group)[as.character(groups)])
  structure(out, class = c("summary.css_transitivity_test", "data.frame"),
            null = attr(object, "null", exact = TRUE), nsim = nrow(simulated),
            alternative = transitivity_tails(object)$alternative)
}

#' @export
print.summary.css_transitivity_test <- function(x, ...) {
  cat(sprintf("Transitivity of the whole study against the \"%s\" null, %s simulations\n",
              attr(x, "null", exact = TRUE), format(attr(x, "nsim", exact = TRUE))))
  print(as.data.frame(unclass(x), optional = TRUE)[names(x)], ...)
  invisible(x)
}

#' Plot seen against expected transitivity
#'
#' Without distances, draws every perceiver's transitive triples against
#' their number expected under the null (see [css_transitivity_test()]);
#' perceivers above the diagonal see more transitivity than their errors
#' explain, those whose p-value (adjusted, if the test adjusted them) is
#' below `alpha` are drawn filled. With `by = "distance"`, draws the ratio of
#' observed to expected transitive triples against the distance: each
#' perceiver's as a small dot, the whole study's (see
#' [summary.css_transitivity_test()]) as a line with its 95 % null interval
#' as a band around 1. The axis covers the study's ratios and nine in ten of
#' the perceivers'; the higher ones are drawn at its top as triangles.
#' Distances that no path reaches are drawn at the right, as "none".
#'
#' @param x A result of [css_transitivity_test()].
#' @param alpha Level below which a p-value marks a perceiver, a number
#'   between 0 and 1.
#' @param main Title.
#' @param ... Passed to [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' set.seed(1)
#' plot(css_transitivity_test(x, nsim = 199))
#' @export
plot.css_transitivity_test <- function(x, alpha = 0.05,
                                       main = "Transitive triples seen and expected by chance",
                                       ...) {
  call <- sys.call()
  if (!is.data.frame(x) || !all(c("observed", "expected", "p_value") %in% names(x)) ||
      !is.numeric(x$observed) || !is.numeric(x$expected) || !is.numeric(x$p_value)) {
    abort_arg("`x` must be a result of css_transitivity_test() with its columns.",
              call = call)
  }
  if (!is.numeric(alpha) || length(alpha) != 1 || is.na(alpha) || alpha <= 0 ||
      alpha >= 1) {
    abort_arg("`alpha` must be a number between 0 and 1, such as 0.05.", call = call)
  }
  if (!is.character(main) && !is.expression(main)) {
    abort_arg("`main` must be a title: a string.", call = call)
  }
  old <- graphics::par(mar = c(4.5, 4.5, 3, 1))
  on.exit(graphics::par(old))
  if (is.null(x$distance)) {
    plot_transitivity_points(x, alpha, main, ...)
  } else {
    plot_transitivity_distance(x, main, ...)
  }
  invisible(x)
}

plot_transitivity_points <- function(x, alpha, main, ...) {
  p <- if (is.numeric(x$p_value_adjusted)) x$p_value_adjusted else x$p_value
  which_p <- if (is.numeric(x$p_value_adjusted)) "adjusted p" else "p"
  shown <- is.finite(x$observed) & is.finite(x$expected)
  seen <- x$observed[shown]
  expected <- x$expected[shown]
  marked <- p[shown] < alpha
  limits <- range(seen, expected, 0, finite = TRUE)
  limits <- limits + c(-1, 1) * max(diff(limits) * 0.04, 0.5)
  candidates <- which(marked)
  candidates <- candidates[order(expected[candidates] - seen[candidates])]
  plot_scatter(expected, seen, marked, as.character(x$perceiver[shown]), candidates, 12,
               legend = c(paste(which_p, "<", alpha), paste(which_p, ">=", alpha)),
               xlim = limits, ylim = limits, xlab = "Expected from tie-level errors alone",
               ylab = "Transitive triples seen", main = main, ...)
}

plot_transitivity_distance <- function(x, main, ...) {
  study <- summary(x)
  finite <- study$distance[is.finite(study$distance)]
  far <- if (length(finite) > 0) max(finite) + 1 else 0
  position <- function(d) ifelse(is.finite(d), d, far)
  at <- position(study$distance)
  ratio <- x$ratio
  # The axis fits the study's ratios and nine in ten of the perceivers';
  # the others are drawn at its top, as triangles. The null band is not
  # fitted: at a distance few triads reach it is wide, and would flatten
  # every other point.
  top <- stats::quantile(ratio, 0.9, na.rm = TRUE, names = FALSE)
  limits <- range(top, study$ratio, 1, 0, finite = TRUE)
  high <- is.finite(ratio) & ratio > limits[2]
  ratio <- pmin(ratio, limits[2])
  # Headroom above the points for the legend.
  graphics::plot(position(x$distance), ratio, type = "n", xaxt = "n",
                 ylim = limits + c(0, 0.35 * diff(limits)),
                 xlim = range(at) + c(-0.3, 0.3), xlab = "Distance from the perceiver",
                 ylab = "Transitive triples seen / expected", main = main, ...)
  graphics::axis(1, at = at, labels = ifelse(is.finite(study$distance), study$distance,
                                             "none"))
  band <- is.finite(study$low) & is.finite(study$high)
  if (any(band)) {
    graphics::polygon(c(at[band], rev(at[band])),
                      c(study$low[band], rev(study$high[band])),
                      col = "grey88", border = NA)
  }
  graphics::abline(h = 1, col = "grey60", lty = 2)
  jitter <- (match(x$perceiver, unique(x$perceiver)) / length(unique(x$perceiver)) - 0.5) * 0.3
  dots <- is.finite(ratio)
  graphics::points(position(x$distance[dots]) + jitter[dots], ratio[dots],
                   pch = ifelse(high[dots], 17, 20), cex = ifelse(high[dots], 0.8, 0.6),
                   col = "grey45")
  graphics::lines(at, study$ratio, type = "b", pch = 19, lwd = 2, col = "#D55E00")
  key <- list(legend = c("whole study", "one perceiver", "95 % under the null"),
              pch = c(19, 20, 15), col = c("#D55E00", "grey45", "grey80"),
              pt.cex = c(1, 1, 2),
              lty = c(1, NA, NA), lwd = c(2, NA, NA), cex = 0.8, inset = 0.02)
  do.call(graphics::legend, c(list("top", bty = "n", horiz = TRUE), key))
}
