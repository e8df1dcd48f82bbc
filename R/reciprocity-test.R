#' Test whether perceivers see more reciprocity than their errors explain
#'
#' Asks, for every perceiver, whether the perceiver sees more (or fewer)
#' mutual dyads than their tie-level errors alone would produce, and which
#' mutual dyads: made up, or true ones kept. The baseline is a null of
#' [css_expected()]: the perceiver's hits placed at random among the true
#' ties and the commissions at random among the true absences, over all of
#' them (`null = "ties"`) or within strata of dyads (`null = "dyads"`).
#'
#' @section The statistics and what they detect:
#' Three counts of dyads seen mutual, each with its observed value, its
#' expectation under the null, their ratio and a p-value:
#'
#' * `invented`: dyads seen mutual that are not mutual, categories (03) and
#'   (07). A perceiver who makes up reciprocation (sees a tie returned
#'   that is not) has more of them than the null gives.
#' * `retained`: true mutual dyads seen mutual, category (10). Under
#'   `null = "ties"` it is large for a perceiver for whom mutual ties are
#'   simply easier to see; under `null = "dyads"`, which fixes the hits on
#'   mutual ties, only for one who sees both ties of a mutual dyad together
#'   more often than chance (remembering dyads rather than ties).
#' * `mutual`: their sum, all dyads seen mutual.
#'
#' And Pearson's statistic Σ (O − E)² / E over the ten categories with
#' E > 0, for O the observed and E the expected count (`departure`, with
#' its p-value `p_value`): a departure of the census from the null anywhere,
#' reciprocity or not. It is not a test of reciprocity bias: perceivers
#' whose error rates differ between actors or dyads depart from the null
#' with no reciprocity in their errors at all.
#'
#' Under `null = "ties"` all three counts also respond to errors that are
#' not reciprocity: a perceiver who misses one-way ties more often than
#' mutual ones (mutual ties being more salient) sees more mutual dyads,
#' retained ones, than the null gives; a perceiver who sees the ties of some
#' actors more readily (actor visibility) makes errors that cluster in
#' dyads. `null = "dyads"` fixes the hits on the ties of mutual and of
#' one-way dyads separately, and the commissions on the absences of null and
#' of one-way dyads separately: salience is then part of the null, and
#' `invented` asks only whether the perceiver's made-up ties fall where they
#' complete a dyad more often than chance. Actor visibility is part of
#' neither null; when it is strong, small p-values of `invented` may come
#' from it. Use `null = "dyads"` and `invented` to ask about a bias towards
#' reciprocity. Each scope is a study of its own, with its own pools (see
#' [css_expected()]).
#'
#' @section P-values, effect sizes and the study:
#' Every p-value is computed from the same `nsim` censuses, simulated per
#' perceiver under the null from the census counts alone: in C++, each
#' perceiver from a random number stream of its own seeded from R's
#' generator, so that [set.seed()] reproduces them whatever the number of
#' threads they run on (the option `dyadscope.threads`, see
#' [css_network()]). With r
#' the number of simulated values above the observed one and t the number
#' equal to it, `alternative = "greater"` gives (1 + r + t) / (`nsim` + 1),
#' and with `mid_p = TRUE` (r + t / 2 + 1 / 2) / (`nsim` + 1), which counts
#' the observed value and the ties with it half: less conservative for
#' counts with few possible values. `"less"` is the same from below, and
#' `"two.sided"` twice the smaller of the two, at most 1. `p_value`
#' (Pearson's statistic) is always the upper tail. A p-value is never 0
#' and its resolution is 1 / (`nsim` + 1). The statistics are not compared
#' with a chi-squared or normal distribution: with few dyads per category
#' those approximations do not hold.
#'
#' The ratio `<s>_ratio` is observed over expected; `<s>_low` and
#' `<s>_high` are the 2.5 % and 97.5 % quantiles of the simulated count
#' over the expected one (type 7 of [stats::quantile()]): a ratio of 1.8
#' where `low` and `high` are 0.7 and 1.4 is more than chance gives. They
#' are `NA` where the expected count is 0.
#'
#' [summary()] answers for the study as a whole: do the perceivers, taken
#' together, see more reciprocity than their errors explain? It sums each
#' count over the perceivers, observed and expected, and tests the sum
#' against the same simulations summed over the perceivers; Pearson's
#' statistics are summed too.
#'
#' @section Many perceivers:
#' A study tests every perceiver, so some small p-values are expected by
#' chance alone: with 20 perceivers and no bias at all, the chance that one
#' of them has a p-value below 0.05 is about 0.4. `p_adjust` (by default
#' Holm's method, see [stats::p.adjust()]) adds adjusted p-values, adjusted
#' over the perceivers with dyads, one set for each p-value column; read
#' those when asking which perceivers are biased, and the study-level test
#' of [summary()] when asking whether the group is. The smallest p-value
#' the simulations can give is 1 / (`nsim` + 1), and Holm's method
#' multiplies the smallest by the number of perceivers: with 60 perceivers
#' and `nsim = 999` no adjusted p-value falls below 0.06. Take `nsim` of
#' about 200 times the number of perceivers or more (the simulation costs
#' little: it is drawn from the census counts, not from the networks);
#' [print()] says when `nsim` is too small for the adjustment.
#'
#' @section Fixed and empty censuses:
#' A perceiver without any dyad in scope gets `NA` statistics and p-values.
#' When the null leaves nothing to vary, every simulated census equals the
#' observed one and the p-values are 1 (0.5 with `mid_p`). Under
#' `null = "ties"` that happens when the perceiver sees none or all of the
#' true ties and none or all of the absences. A perceiver who sees every
#' true tie still has their commissions placed at random: one who also sees
#' three one-way ties returned gets a small p-value, for those three are
#' where the null rarely puts commissions.
#'
#' @inheritParams css_expected
#' @param nsim Number of simulated censuses per perceiver, a positive whole
#'   number.
#' @param alternative The direction of the counts' tests: `"greater"` (the
#'   default: more dyads seen mutual than chance gives), `"less"` or
#'   `"two.sided"`. Matched exactly.
#' @param mid_p `TRUE` for mid-p values, `FALSE` (the default) for ordinary
#'   ones: see the section on p-values.
#' @param p_adjust How to adjust the p-values for testing many perceivers:
#'   one of [stats::p.adjust.methods], `"holm"` by default; `"none"` adds no
#'   adjusted columns.
#' @return A data frame of class `"css_reciprocity_test"` with one row per
#'   perceiver and the columns
#'   * `perceiver`, as in [css_census()];
#'   * `departure` (Pearson's statistic) and `p_value`, its p-value;
#'   * for each statistic s of `invented`, `retained` and `mutual`:
#'     `s_observed`, `s_expected`, `s_ratio`, `s_low`, `s_high` and `p_s`;
#'   * unless `p_adjust = "none"`, the adjusted p-values `p_value_adjusted`,
#'     `p_invented_adjusted`, `p_retained_adjusted` and
#'     `p_mutual_adjusted`.
#'
#'   The attributes `"scope"`, `"nsim"`, `"null"`, `"alternative"`,
#'   `"mid_p"` and `"p_adjust"` hold the arguments, `"study"` the summary.
#'   [summary()] gives the study-level test as a one-row data frame with the
#'   same columns (`perceiver` is `NA`, adjusted p-values equal the
#'   unadjusted ones, for the study is one test) and the attribute
#'   `"perceivers"`, the number of perceivers with dyads. [print()] shows
#'   both; [plot()] draws a count observed against expected
#'   ([plot.css_reciprocity_test()]).
#' @seealso [css_expected()] for the expected census.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' set.seed(1)
#' test <- css_reciprocity_test(x, nsim = 499, null = "dyads")
#' test
#' summary(test)
#' # Perceivers who make up reciprocation, after Holm's adjustment:
#' test$perceiver[test$p_invented_adjusted < 0.05]
#' plot(test)
#' @export
css_reciprocity_test <- function(x, scope = c("all", "perceiver", "alters"),
                                 nsim = 999, null = c("ties", "dyads"),
                                 alternative = c("greater", "less", "two.sided"),
                                 mid_p = FALSE, p_adjust = "holm") {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  call <- sys.call()
  if (!is.null(handle_model(x))) {
    if (!missing(null) && !identical(null, c("ties", "dyads"))) {
      abort_arg("`null` does not apply to a handle whose truth is the accuracy model: ",
                "its test is posterior predictive, with no fixed-count null. Leave out ",
                "`null`, or build the handle on a measured truth.", call = call)
    }
    tails <- test_tails(nsim, alternative, mid_p, p_adjust, call)
    return(predictive_reciprocity_test(x, scope, tails, p_adjust, call))
  }
  warn_fixed_truth(x, call)
  tails <- test_tails(nsim, alternative, mid_p, p_adjust, call)
  study <- inference_study(x, scope, null, call, expected = FALSE)
  weights <- reciprocity_weights(study$kinds)
  # The simulation works out the expected census, and gives it back.
  simulated <- with_inference(simulate_null_census_cpp(
    study$strata, study$null == "ties", weights, study$counts, NULL, as.integer(nsim)
  ), call = call)
  study$expected <- simulated$expected
  dimnames(study$expected) <- list(NULL, study$kinds$category)

  observed <- simulated$observed
  dimnames(observed) <- list(NULL, colnames(weights))
  expected <- study$expected %*% weights
  tested <- !is.na(simulated$departure[, 1])
  columns <- test_columns(
    observed, expected, simulated$low, simulated$high,
    greater = simulated$greater, equal = simulated$equal, tails = tails
  )
  columns$departure[tested] <- simulated$departure[tested, 1]
  out <- with_perceiver(study$perceivers, columns)
  out <- adjust_p_values(out, p_adjust)

  # The study: each statistic summed over the perceivers with dyads.
  sums <- rbind(c(colSums(observed[tested, , drop = FALSE]),
                  departure = sum(simulated$departure[tested, 1])))
  draws <- simulated$study
  margin <- rep(c(0, 1e-9 * (1 + sums[1, ncol(sums)])), c(ncol(observed), 1))
  above <- sweep(draws, 2, sums + margin) > 0
  level <- abs(sweep(draws, 2, sums)) <= rep(margin, each = nrow(draws))
  quantiles <- apply(draws[, seq_len(ncol(observed)), drop = FALSE], 2, stats::quantile,
                     probs = c(0.025, 0.975), names = FALSE)
  whole <- test_columns(
    sums[, seq_len(ncol(observed)), drop = FALSE],
    rbind(colSums(expected[tested, , drop = FALSE])),
    quantiles[1, , drop = FALSE], quantiles[2, , drop = FALSE],
    greater = rbind(colSums(above)), equal = rbind(colSums(level)), tails = tails
  )
  whole$departure <- sums[1, ncol(sums)]
  statistics <- seq_len(ncol(observed))
  reciprocity_test_result(out, whole, sum(tested), list(
    scope = study$scope, nsim = as.integer(nsim), null = study$null,
    alternative = tails$alternative, mid_p = mid_p, p_adjust = p_adjust
  ), sums = structure(draws[, statistics, drop = FALSE],
                      dimnames = list(NULL, colnames(observed))))
}

# The checked `nsim`, `alternative` and `mid_p` of a test, as tail_p()
# reads them; `p_adjust` checked.
test_tails <- function(nsim, alternative, mid_p, p_adjust, call) {
  if (!is.numeric(nsim) || length(nsim) != 1 || is.na(nsim) || nsim < 1 ||
      nsim > .Machine$integer.max || nsim != round(nsim)) {
    abort_arg("`nsim` must be a positive whole number, such as 999.", call = call)
  }
  alternative <- match_choice(alternative, c("greater", "less", "two.sided"),
                              "alternative", call = call)
  check_flag(mid_p, "mid_p", call = call)
  check_choice(p_adjust, stats::p.adjust.methods, "p_adjust", call = call)
  list(nsim = nsim, alternative = alternative, mid_p = mid_p)
}

# A test result: the perceivers' rows `out`, the study's columns `whole`
# over `perceivers` perceivers with dyads, the arguments `about` as
# attributes of both. A posterior predictive test has a class of its own
# and keeps the `draws` of the fit it used. A fixed-truth test keeps `sums`,
# each statistic summed over the perceivers in every simulation, so that
# tests of several groups can be pooled simulation by simulation.
reciprocity_test_result <- function(out, whole, perceivers, about, draws = NULL,
                                    sums = NULL) {
  summary <- with_perceiver(out$perceiver[NA_integer_], whole)
  summary <- adjust_p_values(summary, about$p_adjust, one_test = TRUE)
  summary <- structure(summary, class = c("summary.css_reciprocity_test", "data.frame"),
                       perceivers = perceivers, rows = out$perceiver)
  about$nsim <- as.integer(about$nsim)
  attributes(summary)[names(about)] <- about
  class(out) <- c(if (!is.null(draws)) "css_predictive_test", "css_reciprocity_test",
                  "data.frame")
  attributes(out)[names(about)] <- about
  attr(out, "draws") <- draws
  attr(out, "study") <- summary
  attr(out, "simulated_sums") <- sums
  out
}

# The columns of a test result, one row per perceiver or one for the
# study: the departure (filled by the caller) and its p-value, then for
# each statistic its observed and expected counts, their ratio, the null
# interval of the ratio and the p-value. `greater` and `equal` count the
# simulations above and at the observed value, per statistic and then for
# Pearson's statistic in the last column.
test_columns <- function(observed, expected, low, high, greater, equal, tails) {
  tests <- ncol(greater)
  p <- tail_p(greater, equal, tails)
  upper <- utils::modifyList(tails, list(alternative = "greater"))
  columns <- list(departure = rep(NA_real_, nrow(observed)),
                  p_value = tail_p(greater[, tests], equal[, tests], upper))
  for (j in seq_len(ncol(observed))) {
    s <- colnames(observed)[j]
    e <- expected[, j]
    ratio <- function(count) ifelse(e > 0, count / e, NA_real_)
    columns[paste0(s, c("_observed", "_expected", "_ratio", "_low", "_high"))] <- list(
      observed[, j], e, ratio(observed[, j]), ratio(low[, j]), ratio(high[, j])
    )
    columns[[paste0("p_", s)]] <- p[, j]
  }
  plain_frame(lapply(columns, unname), nrow(observed))
}

# The data frame of the `perceiver` column, then the columns of `frame`.
with_perceiver <- function(perceiver, frame) {
  plain_frame(c(list(perceiver = perceiver), frame), nrow(frame))
}

# P-values from the simulations above (`greater`) and at (`equal`) the
# observed value, out of `tails$nsim`, for `tails$alternative`, as mid-p
# values with `tails$mid_p`. NA counts give NA.
tail_p <- function(greater, equal, tails) {
  n <- tails$nsim
  at <- if (tails$mid_p) (equal + 1) / 2 else equal + 1
  upper <- (greater + at) / (n + 1)
  lower <- (n - greater - equal + at) / (n + 1)
  p <- switch(tails$alternative, greater = upper, less = lower, two.sided = upper)
  if (tails$alternative == "two.sided") {
    p[] <- pmin(1, 2 * pmin(upper, lower))
  }
  p
}

# `x` with, unless `method` is "none", the adjusted p-values at the end:
# `p_value_adjusted`, then `p_<s>_adjusted` for each statistic. A study is
# one test (`one_test`), whose adjusted p-values are its p-values.
adjust_p_values <- function(x, method, one_test = FALSE) {
  if (method == "none") {
    return(x)
  }
  for (column in grep("^p_", names(x), value = TRUE)) {
    x[[paste0(column, "_adjusted")]] <- if (one_test) x[[column]] else {
      stats::p.adjust(x[[column]], method)
    }
  }
  x
}

# Runs the simulation routine; what it refuses (counts that do not fit, or
# more simulations than memory holds) comes back as a data error. A time
# limit or an interrupt passes through as R reports it.
with_inference <- function(expr, call) {
  tryCatch(expr, `C++Error` = function(e) abort_data(conditionMessage(e), call = call))
}

#' @export
summary.css_reciprocity_test <- function(object, ...) {
  study <- attr(object, "study", exact = TRUE)
  if (!inherits(study, "summary.css_reciprocity_test") || !is.data.frame(object) ||
      !identical(object[["perceiver"]], attr(study, "rows", exact = TRUE))) {
    abort_arg("`object` must be a whole result of css_reciprocity_test(): its ",
              "study-level results do not fit a result whose rows were taken out or ",
              "changed. Summarise the whole result, or run the test again.",
              call = sys.call())
  }
  study
}

#' @export
print.css_reciprocity_test <- function(x, ...) {
  test_header(x)
  p_adjust <- attr(x, "p_adjust", exact = TRUE)
  tested <- sum(!is.na(x[["p_value"]]))
  if (is.character(p_adjust) && length(p_adjust) == 1 && is.numeric(x[["p_value"]])) {
    cat(sprintf("%s tested; %s\n", counted(tested, "perceiver"),
                if (p_adjust == "none") {
                  "p-values not adjusted for testing many (p_adjust = \"none\")"
                } else {
                  sprintf("p-values adjusted over them by \"%s\" in the columns *_adjusted",
                          p_adjust)
                }))
  }
  nsim <- attr(x, "nsim", exact = TRUE)
  floor <- if (is.numeric(nsim) && length(nsim) == 1) tested / (nsim + 1) else 0
  if (is.character(p_adjust) && length(p_adjust) == 1 &&
      p_adjust %in% c("holm", "hochberg", "hommel", "bonferroni") && floor > 0.05) {
    cat(sprintf(paste0("No adjusted p-value can fall below %s with %s and nsim = %s: ",
                       "raise nsim%s to about %s.\n"),
                format(signif(floor, 2)), counted(tested, "perceiver"), format_count(nsim),
                if (inherits(x, "css_predictive_test")) " and the fit's draws" else "",
                format_count(ceiling(tested / 0.005 / 1000) * 1000 - 1)))
  }
  print(as.data.frame(unclass(x), optional = TRUE), digits = 3, ...)
  study <- attr(x, "study", exact = TRUE)
  if (inherits(study, "summary.css_reciprocity_test")) {
    cat("\nThe study, its perceivers taken together (summary()):\n")
    print_study(study, ...)
  }
  invisible(x)
}

#' @export
print.summary.css_reciprocity_test <- function(x, ...) {
  test_header(x)
  perceivers <- attr(x, "perceivers", exact = TRUE)
  if (is.numeric(perceivers) && length(perceivers) == 1) {
    cat(sprintf("The study: %s taken together\n", counted(perceivers, "perceiver")))
  }
  print_study(x, ...)
  invisible(x)
}

print_study <- function(x, ...) {
  frame <- as.data.frame(unclass(x), optional = TRUE)
  frame <- frame[setdiff(names(frame), c("perceiver", grep("_adjusted$", names(frame),
                                                         value = TRUE)))]
  print(frame, digits = 3, row.names = FALSE, ...)
}

# The null, the scope and the simulations of a test result, as far as its
# attributes hold them.
test_header <- function(x) {
  null <- attr(x, "null", exact = TRUE)
  known <- function(value, choices) {
    is.character(value) && length(value) == 1 && !is.na(value) && value %in% choices
  }
  # A subset of the columns keeps the class but none of the attributes.
  predictive <- known(null, "posterior predictive")
  if (!known(null, c("ties", "dyads")) && !predictive) {
    return(invisible())
  }
  if (predictive) {
    cat("Posterior predictive reciprocity test against the network accuracy model\n")
  } else {
    cat("Reciprocity test against the fixed-count null ", c(
      ties = "\"ties\" (hits among all true ties, commissions among all absences)",
      dyads = "\"dyads\" (hits and commissions kept within strata of dyads)"
    )[[null]], "\n", sep = "")
  }
  nsim <- attr(x, "nsim", exact = TRUE)
  scope <- attr(x, "scope", exact = TRUE)
  alternative <- attr(x, "alternative", exact = TRUE)
  mid_p <- attr(x, "mid_p", exact = TRUE)
  about <- c(
    if (known(scope, names(scope_types))) sprintf("Scope \"%s\"", scope),
    if (is.numeric(nsim) && length(nsim) == 1 && !is.na(nsim)) {
      if (predictive) {
        sprintf("%s of the posterior", counted(nsim, "draw"))
      } else {
        sprintf("%s %s simulated per perceiver", format(nsim, big.mark = " "),
                if (nsim == 1) "census" else "censuses")
      }
    },
    if (known(alternative, c("greater", "less", "two.sided"))) {
      sprintf("alternative \"%s\"", alternative)
    },
    if (isTRUE(mid_p)) "mid-p values"
  )
  if (length(about) > 0) {
    cat(paste(about, collapse = ", "), "\n", sep = "")
  }
}

#' Plot a reciprocity count seen against expected
#'
#' Draws, for every perceiver, one of the counts of
#' [css_reciprocity_test()] (by default the dyads seen mutual that are not)
#' against its expectation under the null. Perceivers above the diagonal
#' see more of them than their errors explain; those whose p-value is below
#' `alpha` are drawn filled, and labelled where a label fits beside the
#' point without covering another. The p-values are the adjusted ones when
#' the test adjusted them (its `p_adjust`), and the legend says which.
#' Both axes cover the same range, that of the points. Perceivers without
#' dyads are left out.
#'
#' @param x A result of [css_reciprocity_test()].
#' @param statistic The count to draw: `"invented"`, `"retained"` or
#'   `"mutual"`. Matched exactly.
#' @param alpha Level below which the p-value marks a perceiver, a number
#'   between 0 and 1.
#' @param labels Largest number of marked perceivers to label, those
#'   furthest above the diagonal: `TRUE` for 12, `FALSE` or 0 for none.
#' @param main Title; `NULL` for one that names the count.
#' @param ... Passed to [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' set.seed(1)
#' test <- css_reciprocity_test(x, nsim = 499, null = "dyads")
#' plot(test)
#' plot(test, "mutual")
#' @export
plot.css_reciprocity_test <- function(x, statistic = c("invented", "retained", "mutual"),
                                      alpha = 0.05, labels = TRUE, main = NULL, ...) {
  call <- sys.call()
  statistic <- match_choice(statistic, c("invented", "retained", "mutual"), "statistic",
                            call = call)
  observed_column <- paste0(statistic, "_observed")
  expected_column <- paste0(statistic, "_expected")
  p_column <- paste0("p_", statistic)
  adjusted <- paste0(p_column, "_adjusted")
  if (is.data.frame(x) && adjusted %in% names(x)) {
    p_column <- adjusted
  }
  columns <- c("perceiver", observed_column, expected_column, p_column)
  if (!is.data.frame(x) || !all(columns %in% names(x)) ||
      !is.numeric(x[[observed_column]]) || !is.numeric(x[[expected_column]]) ||
      !is.numeric(x[[p_column]])) {
    abort_arg("`x` must be a result of css_reciprocity_test() with its columns.",
              call = call)
  }
  if (!is.numeric(alpha) || length(alpha) != 1 || is.na(alpha) || alpha <= 0 ||
      alpha >= 1) {
    abort_arg("`alpha` must be a number between 0 and 1, such as 0.05.", call = call)
  }
  labels <- label_count(labels, call)
  what <- c(invented = "Dyads seen mutual that are not",
            retained = "Mutual dyads seen mutual", mutual = "Dyads seen as mutual")[[statistic]]
  if (is.null(main)) {
    main <- c(invented = "Invented mutual dyads, seen and by chance",
              retained = "Retained mutual dyads, seen and by chance",
              mutual = "Mutual dyads, seen and by chance")[[statistic]]
  }
  if (!is.character(main) && !is.expression(main)) {
    abort_arg("`main` must be a title: a string.", call = call)
  }
  p_label <- p_marking(x, p_column)

  p <- x[[p_column]]
  shown <- !is.na(p) & is.finite(x[[observed_column]]) & is.finite(x[[expected_column]])
  seen <- x[[observed_column]][shown]
  expected <- x[[expected_column]][shown]
  marked <- p[shown] < alpha
  # The expected counts across the width; the observed ones and the
  # diagonal over them up the height.
  pad <- function(r) r + c(-1, 1) * max(diff(r) * 0.04, 0.5)
  xlim <- pad(if (length(seen) > 0) range(expected) else c(0, 0))
  limits <- pad(if (length(seen) > 0) range(seen, expected) else c(0, 0))

  old <- graphics::par(mar = c(4.5, 4.5, 3, 1))
  on.exit(graphics::par(old))
  candidates <- which(marked)
  candidates <- candidates[order(expected[candidates] - seen[candidates])]
  plot_scatter(expected, seen, marked, as.character(x$perceiver[shown]), candidates, labels,
               legend = paste(p_label, c("<", ">="), alpha), xlim = xlim, ylim = limits,
               xlab = "Expected from tie-level errors alone", ylab = what, main = main, ...)
  invisible(x)
}

# How the plot names the p-values of `column` in its legend.
p_marking <- function(x, column) {
  if (!endsWith(column, "_adjusted")) {
    return("p (unadjusted)")
  }
  method <- attr(x, "p_adjust", exact = TRUE)
  if (is.character(method) && length(method) == 1 && !is.na(method)) {
    sprintf("%s-adjusted p", method)
  } else {
    "adjusted p"
  }
}
