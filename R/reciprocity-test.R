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
#' With `method = "exact"` (the default), the p-values of the three counts
#' come from their exact laws under the null: within strata (`null =
#' "dyads"`) each count is a sum of independent hypergeometric and
#' full-pair counts, whose laws are convolved; under `null = "ties"` these
#' are mixed over the hypergeometric splits of the hits and the
#' commissions between the strata. With X the count under the null and x
#' the observed one, `alternative = "greater"` gives P(X >= x), and with
#' `mid_p = TRUE` P(X > x) + P(X = x) / 2; `"less"` the same from below, and
#' `"two.sided"` twice the smaller of the two, at most 1. Exact p-values
#' have no floor set by `nsim` (values below 1e-20 are given as 1e-20), so
#' an adjustment over many perceivers can still flag them: with 60
#' perceivers, 20 of whom add the reverse of a tie they see with
#' probability 0.2 (about three times the invented mutual dyads the null
#' expects), all 20 and none of the others had Holm-adjusted p-values of
#' `invented` below 0.05 in each of three seeded studies, where 999
#' simulations flag none (their smallest adjusted p-value is 0.06). The
#' mutual count's exact law under `"ties"` costs the most, a mixture over
#' both splits; in large studies (from some 300 actors) it is too costly,
#' as any count's can be in very large ones, and a count whose exact law
#' costs too much keeps its simulated p-value, which [print()] says.
#'
#' Pearson's statistic, the intervals below and the study-level test of
#' [summary()] are simulated, as are all p-values with `method =
#' "simulate"`: `nsim` censuses per perceiver under the null, drawn from the
#' census counts alone, in C++, each perceiver from a random number stream
#' of its own seeded from R's generator, so that [set.seed()] reproduces
#' them whatever the number of threads they run on (the option
#' `dyadscope.threads`, see [css_network()]). With r the number of
#' simulated values above the observed one and t the number equal to it,
#' `alternative = "greater"` gives (1 + r + t) / (`nsim` + 1), and with
#' `mid_p = TRUE` (r + t / 2 + 1 / 2) / (`nsim` + 1), which counts the
#' observed value and the ties with it half: less conservative for counts
#' with few possible values. `"less"` is the same from below, and
#' `"two.sided"` twice the smaller of the two, at most 1. `p_value`
#' (Pearson's statistic) is always the upper tail. A simulated p-value is
#' never 0 and its resolution is 1 / (`nsim` + 1). The statistics are not
#' compared with a chi-squared or normal distribution: with few dyads per
#' category those approximations do not hold.
#'
#' With `sequential = TRUE` (the default), `nsim` is the most censuses a
#' perceiver gets: every perceiver draws the first 999 (all `nsim` when
#' fewer), and a simulated p-value that is large then, with h = 20 or more
#' of them at least as extreme as the observed value, is the one above from
#' those 999; otherwise its simulations go on until the h-th at least as
#' extreme, the L-th, and the p-value is h / L (Besag and Clifford, 1991;
#' with `mid_p`, the ties among them counted half), or the one above from
#' all `nsim` when fewer than h are that extreme. They stay valid (mid-p
#' values only about so, as without the rule), and a
#' p-value that reads all `nsim` is the one `sequential = FALSE` gives from
#' the same seed; each p-value column stops by its own tails (both, for
#' `"two.sided"`, whose p-value is twice the smaller). The attribute
#' `"simulations"` (a perceiver by statistic matrix) holds the censuses each
#' p-value read. The intervals and the study-level test
#' come from the first 999 of every perceiver. With the default `nsim` of
#' the exact method (999) nothing stops early; with `method = "simulate"`
#' and its default `nsim` (about 100 per perceiver), most perceivers stop
#' long before it. The posterior predictive test reads all its draws.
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
#' chance alone: on 200 seeded studies of 20 perceivers with independent
#' errors and no bias (`null = "ties"`), some perceiver had a p-value below
#' 0.05 in 44 % of the studies on `invented`, 33 % on `retained`, 47 % on
#' `mutual` and 68 % on `departure`; after Holm's adjustment in 1.5 %,
#' 1.0 %, 1.5 % and 4.0 % (`bench/inference.R` in the sources). `p_adjust` (by default
#' Holm's method, see [stats::p.adjust()]) adds adjusted p-values, adjusted
#' over the perceivers with dyads, one set for each p-value column; read
#' those when asking which perceivers are biased, and the study-level test
#' of [summary()] when asking whether the group is. The smallest simulated
#' p-value is 1 / (`nsim` + 1), and Holm's method multiplies the smallest by
#' the number of perceivers: with 60 perceivers and `nsim = 999` no
#' adjusted simulated p-value falls below 0.06. The exact p-values of the
#' counts have no such floor; Pearson's `p_value` has. With `method =
#' "simulate"` and `nsim` left `NULL`, the test takes enough simulations
#' (999, or about 100 times the number of perceivers) for the smallest
#' adjusted p-value to fall below 0.01; [print()] says when the `nsim`
#' given is too small for an adjusted p-value to fall below 0.05.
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
#'   number, or `NULL` (the default) for 999 with `method = "exact"` and
#'   enough for the adjustment with `"simulate"` (see the section on many
#'   perceivers). On a handle whose truth is the accuracy model, the number
#'   of the fit's draws to use; `NULL` for as many as the adjustment needs,
#'   or all of them.
#' @param method `"exact"` (the default) for the exact p-values of the
#'   counts, `"simulate"` for p-values from the simulations (see the
#'   section on p-values). Matched exactly; the posterior predictive test
#'   simulates.
#' @param alternative The direction of the counts' tests: `"greater"` (the
#'   default: more dyads seen mutual than chance gives), `"less"` or
#'   `"two.sided"`; a unique start (`"g"`) is enough.
#' @param mid_p `TRUE` for mid-p values, `FALSE` (the default) for ordinary
#'   ones: see the section on p-values.
#' @param sequential `TRUE` (the default) to stop a perceiver's simulations
#'   beyond the first 999 once its simulated p-values are known to be far
#'   from small, `FALSE` to draw all `nsim`: see the section on p-values.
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
#'   The attributes `"scope"`, `"nsim"`, `"null"`, `"method"`,
#'   `"alternative"`, `"mid_p"`, `"p_adjust"` and `"sequential"` hold the arguments,
#'   `"simulations"` the censuses each simulated p-value read,
#'   `"study"` the summary, and `"simulated_counts"`, where some exact laws
#'   cost too much, the number of perceivers whose count kept its simulated
#'   p-value, by count.
#'   [summary()] gives the study-level test as a one-row data frame with the
#'   same columns (`perceiver` is `NA`, adjusted p-values equal the
#'   unadjusted ones, for the study is one test) and the attribute
#'   `"perceivers"`, the number of perceivers with dyads. [print()] shows
#'   both; [plot()] draws a count observed against expected
#'   ([plot.css_reciprocity_test()]).
#' @references Besag, J. and Clifford, P. (1991). Sequential Monte Carlo
#'   p-values. *Biometrika*, 78, 301–304.
#' @seealso [css_expected()] for the expected census.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' set.seed(1)
#' test <- css_reciprocity_test(x, null = "dyads")
#' test
#' summary(test)
#' # Perceivers who make up reciprocation, after Holm's adjustment:
#' test$perceiver[test$p_invented_adjusted < 0.05]
#' plot(test)
#' @export
css_reciprocity_test <- function(x, scope = scope_choices,
                                 nsim = NULL, null = c("ties", "dyads"),
                                 method = c("exact", "simulate"),
                                 alternative = c("greater", "less", "two.sided"),
                                 mid_p = FALSE, p_adjust = "holm", sequential = TRUE) {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  call <- sys.call()
  refuse_undirected(x, "the reciprocity test", call)
  check_flag(sequential, "sequential", call = call)
  if (!is.null(handle_model(x))) {
    if (!missing(null) && !identical(null, c("ties", "dyads"))) {
      abort_arg("`null` does not apply to a handle whose truth is the accuracy model: ",
                "its test is posterior predictive, with no fixed-count null. Leave out ",
                "`null`, or build the handle on a measured truth.", call = call)
    }
    if (!missing(method) && !identical(method, c("exact", "simulate")) &&
        match_choice(method, c("exact", "simulate"), "method", call = call) != "simulate") {
      abort_arg("`method` must be \"simulate\" on a handle whose truth is the accuracy ",
                "model: its posterior predictive test has no exact law.", call = call)
    }
    return(predictive_reciprocity_test(x, scope, nsim, alternative, mid_p, p_adjust, call))
  }
  warn_fixed_truth(x, call)
  method <- match_choice(method, c("exact", "simulate"), "method", call = call)
  study <- inference_study(x, scope, null, call, expected = FALSE)
  tested <- rowSums(study$strata[, c("null", "oneway", "mutual"), drop = FALSE]) > 0
  if (is.null(nsim)) {
    nsim <- if (method == "exact") 999 else default_nsim(sum(tested))
  }
  tails <- test_tails(nsim, alternative, mid_p, p_adjust, call)
  p_adjust <- tails$p_adjust
  weights <- reciprocity_weights(study$kinds)
  # The simulation works out the expected census, and gives it back.
  plan <- sequential_plan(nsim, sequential, sequential_floor[["reciprocity"]])
  # With the exact law, the same call gives the exact tails of the
  # observed statistics too.
  simulated <- with_inference(simulate_null_census_cpp(
    study$strata, study$null == "ties", weights, study$counts, NULL,
    as.integer(nsim), plan$floor, plan$enough, plan$needed[[tails$alternative]],
    if (method == "exact") exact_budget(nrow(study$strata))
  ), call = call)
  study$expected <- simulated$expected
  dimnames(study$expected) <- list(NULL, study$kinds$category)

  observed <- simulated$observed
  dimnames(observed) <- list(NULL, colnames(weights))
  expected <- study$expected %*% weights
  tested <- !is.na(simulated$departure[, 1])
  p <- sequential_p(simulated$upper, simulated$lower, tails)
  p[, ncol(p)] <- sequential_p(simulated$upper, simulated$lower,
                               utils::modifyList(tails, list(alternative = "greater")))[, ncol(p)]
  columns <- test_columns(observed, expected, simulated$low, simulated$high, p = p)
  read <- simulations_read(simulated$upper, simulated$lower, tails$alternative)
  read[, ncol(read)] <- as.integer(simulated$upper$sims[, ncol(read)])
  dimnames(read) <- list(NULL, c(colnames(observed), "departure"))
  inexact <- NULL
  if (method == "exact") {
    exact <- exact_p(simulated$exact, tails)
    for (s in colnames(observed)) {
      known <- !is.na(exact[, s])
      columns[[paste0("p_", s)]][known] <- exact[known, s]
    }
    inexact <- colSums(is.na(exact[tested, , drop = FALSE]))
  }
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
    greater = rbind(colSums(above)), equal = rbind(colSums(level)), tails = utils::modifyList(tails, list(nsim = nrow(draws)))
  )
  whole$departure <- sums[1, ncol(sums)]
  statistics <- seq_len(ncol(observed))
  result <- reciprocity_test_result(out, whole, sum(tested), list(
    scope = study$scope, nsim = as.integer(nsim), null = study$null, method = method,
    alternative = tails$alternative, mid_p = mid_p, p_adjust = p_adjust,
    sequential = sequential
  ), sums = structure(draws[, statistics, drop = FALSE],
                      dimnames = list(NULL, colnames(observed))))
  attr(result, "simulations") <- read
  if (any(inexact > 0)) {
    attr(result, "simulated_counts") <- inexact[inexact > 0]
  }
  result
}

# The number of simulations a test of `tests` perceivers (or rows) takes
# by default: 999, or more, so that the smallest p-value the simulations
# can give stays below 0.01 after Holm's or Bonferroni's adjustment.
default_nsim <- function(tests) {
  max(999, ceiling((100 * tests + 1) / 1000) * 1000 - 1)
}

# The work the exact law of a fixed-truth test may take for each of its
# `perceivers`: some 1e10 steps for the study.
exact_budget <- function(perceivers) {
  max(2e6, 1e10 / max(1, perceivers))
}

# The exact p-values of the counts of a fixed-truth test from their exact
# tails `law` (exact_null_tails_cpp()), a perceiver by statistic matrix: NA
# for perceivers without dyads, and for a count whose exact law costs too
# much (the mutual count under the pooled null in large studies first),
# which keeps its simulated p-value.
exact_p <- function(law, tails) {
  at <- if (tails$mid_p) law$at / 2 else law$at
  upper <- law$above + at
  lower <- law$below + at
  p <- switch(tails$alternative, greater = upper, less = lower,
              two.sided = 2 * pmin(upper, lower))
  p <- pmax(pmin(p, 1), 1e-20)
  colnames(p) <- c("invented", "retained", "mutual")
  p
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
  p_adjust <- match_choice(p_adjust, stats::p.adjust.methods, "p_adjust", call = call)
  list(nsim = nsim, alternative = alternative, mid_p = mid_p, p_adjust = p_adjust)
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
# Pearson's statistic in the last column; or `p` holds the p-values so.
test_columns <- function(observed, expected, low, high, greater, equal, tails, p = NULL) {
  if (is.null(p)) {
    p <- tail_p(greater, equal, tails)
    upper <- utils::modifyList(tails, list(alternative = "greater"))
    p[, ncol(p)] <- tail_p(greater[, ncol(p)], equal[, ncol(p)], upper)
  }
  columns <- list(departure = rep(NA_real_, nrow(observed)), p_value = p[, ncol(p)])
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

# The sequential rule of the simulated tests (Besag and Clifford, 1991):
# a tail stops at the first simulation beyond the `floor` common to every
# perceiver where `sequential_enough` of them are at least as extreme as the
# observed value. With `sequential = FALSE`, the floor is `nsim`.
sequential_enough <- 20L

# The simulations every perceiver runs, from which the intervals and the
# study's test come, by test.
sequential_floor <- c(reciprocity = 999L, transitivity = 199L)

sequential_plan <- function(nsim, sequential, floor) {
  list(floor = as.integer(if (sequential) min(nsim, floor) else nsim),
       enough = if (sequential) sequential_enough else 0L,
       needed = c(greater = 1L, less = 2L, two.sided = 3L))
}

# P-values from the tails `upper` and `lower` counted along the
# simulations (lists of `sims`, the simulations read, `beyond` and `equal`,
# those beyond and at the observed value among them, and `late`, a tail
# stopped after the floor), for `tails$alternative` and `tails$mid_p`. A
# tail that stopped late at the h-th simulation at least as extreme, the
# L-th, gives h / L (Besag and Clifford); the others (r + t + 1) / (L + 1)
# as tail_p() does. Mid-p values count the ties half.
sequential_p <- function(upper, lower, tails) {
  one <- function(tail) {
    at <- if (tails$mid_p) tail$equal / 2 else tail$equal
    p <- (tail$beyond + at + if (tails$mid_p) 0.5 else 1) / (tail$sims + 1)
    late <- !is.na(tail$late) & tail$late == 1
    p[late] <- ((tail$beyond + at) / tail$sims)[late]
    p
  }
  if (tails$alternative != "two.sided") {
    return(one(if (tails$alternative == "greater") upper else lower))
  }
  p <- 2 * pmin(one(upper), one(lower))
  p[] <- pmin(1, p)
  p
}

# The simulations each p-value of sequential_p() read: those of its tail,
# or, two-sided, of both tails.
simulations_read <- function(upper, lower, alternative) {
  read <- switch(alternative, greater = upper$sims, less = lower$sims,
                 two.sided = pmax(upper$sims, lower$sims))
  storage.mode(read) <- "integer"
  read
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
    exact <- identical(attr(x, "method", exact = TRUE), "exact")
    cat(sprintf(paste0("No adjusted p-value%s can fall below %s with %s and nsim = %s: ",
                       "raise nsim%s to about %s.\n"),
                if (exact) " of the departure (simulated)" else "",
                format(signif(floor, 2)), counted(tested, "perceiver"), format_count(nsim),
                if (inherits(x, "css_predictive_test")) " and the fit's draws" else "",
                format_count(default_nsim(tested))))
  }
  inexact <- attr(x, "simulated_counts", exact = TRUE)
  if (is.numeric(inexact) && length(inexact) > 0) {
    cat(sprintf("Simulated, not exact (the exact law costs too much): the p-values of %s\n",
                paste(sprintf("\"%s\" for %s", names(inexact),
                              vapply(inexact, counted, "", "perceiver")), collapse = ", ")))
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
        sprintf("%s%s %s simulated per perceiver",
                if (isTRUE(attr(x, "sequential", exact = TRUE)) &&
                    nsim > sequential_floor[["reciprocity"]]) "at most " else "",
                format(nsim, big.mark = " "), if (nsim == 1) "census" else "censuses")
      }
    },
    if (identical(attr(x, "method", exact = TRUE), "exact")) "exact p-values of the counts",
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
#'   `"mutual"`; a unique start is enough.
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
