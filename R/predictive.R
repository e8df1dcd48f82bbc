# The reciprocity test on a handle whose truth is the accuracy model's: the
# truth's uncertainty is carried into the p-values by posterior predictive
# checks.

#' @name css_reciprocity_test
#' @rdname css_reciprocity_test
#' @section A truth that was not measured:
#' Against a truth built from the reports by a rule of [css_consensus()],
#' the fixed-truth null is biased. The `"intersection"` keeps a mutual tie
#' only when both ends report both directions, so it drops one direction of
#' many real mutual ties; perceivers who see them accurately then seem to
#' invent reciprocity. On 40 seeded studies of 30 actors whose true network
#' has about 35 mutual dyads, every actor a perceiver who misses a true tie
#' with probability 0.25 and reports an absent one with probability 0.03,
#' independently and without bias, the share of perceivers with a p-value
#' of `invented` below 0.05 (`null = "dyads"`), and of studies whose
#' study-level p-value was, were:
#'
#' | truth | perceivers | studies |
#' |---|---|---|
#' | measured | 2 % | 5 % |
#' | `"intersection"` | 46 % | 100 % |
#' | `"union"` | 10 % | 80 % |
#' | `"row"` | 41 % | 100 % |
#' | `"column"` | 43 % | 100 % |
#' | `"share"` (a majority) | 2 % | 5 % |
#'
#' (`bench/calibration.R` in the sources.) The tests warn on a handle whose
#' truth one of the four locally aggregated rules made, whether built with
#' `consensus =` or from the matrix of [css_consensus()] given as `truth`
#' (the matrix keeps its rule as an attribute). The share rule is far less
#' biased.
#'
#' On a handle built with `consensus = "model"` (see [css_network()]) the
#' test is posterior predictive instead, and `null` does not apply (giving
#' one is an error): for `nsim` draws of the accuracy model's posterior, a
#' network and the rates, each perceiver's picture is simulated from the
#' network with that perceiver's rates, and the statistics of the real
#' picture against the drawn network are compared with those of the
#' simulated one, draw by draw. Given the drawn network, a picture's census
#' depends on the network only through its dyads by true state, and each
#' dyad's cells are reported independently, so each simulated census is drawn
#' from its multinomial laws rather than tie by tie, and each real census is
#' carried from draw to draw through the dyads whose state changed (a dyad
#' whose reports settle its state in every draw is drawn once): the test
#' costs about what its draws do, not draws times perceivers times ties. On a
#' seeded study of 150 actors who all perceive (density 0.15, every cell
#' flipped with probability 0.1), the test with all 8 000 draws of the
#' default fit took 5.5 times as long as the fixed-truth test of the same
#' study (`bench/predictive.R` in the sources). With `"visibility"` among
#' the fit's `errors`, a dyad's chances depend on its actors, so each
#' picture is simulated dyad by dyad with the draw's visibility instead
#' (the perceivers side by side on threads): on a seeded study of 60 actors
#' who all perceive, the test with 6 999 of the default fit's draws took 2.9 s
#' against 0.3 s without visibility. Under the `"actors"` truth model each
#' network is drawn with the draw's effects of the actors. The draws are spread evenly over the fit's
#' draws (all of them when `nsim` is larger); the attribute `"nsim"` is the
#' number used, `"draws"` which they are, and `"null"` is
#' `"posterior predictive"`. The result, of class `"css_predictive_test"`
#' as well as `"css_reciprocity_test"`, has the columns described above:
#'
#' * `s_observed` is the mean over the draws of the real picture's count.
#'   `mutual` does not depend on the network, but `invented` and
#'   `retained` do, so they may differ from the census against the model's
#'   truth (the ties above 0.5) and need not be whole numbers.
#' * `s_expected` is the mean over the draws of the count the model
#'   expects of the perceiver given the drawn network and rates, and
#'   `s_ratio` their ratio.
#' * `s_low` and `s_high` are the 2.5 % and 97.5 % quantiles of the
#'   simulated counts over `s_expected`: they carry the uncertainty of the
#'   truth as well as the perceiver's errors.
#' * `departure` is the mean of Pearson's statistic against the census the
#'   model expects; `p_value` its upper tail.
#'
#' With r the draws whose simulated statistic is above the real one and t
#' those equal to it, the p-values are those of the section on p-values with
#' `nsim` the draws used: (1 + r + t) / (`nsim` + 1) for `"greater"`, and so
#' on, `alternative`, `mid_p` and `p_adjust` as above. [summary()] sums,
#' draw by draw, the real and the simulated counts over the perceivers with
#' dyads and compares the sums. The smallest p-value is 1 / (draws used +
#' 1): for many perceivers and an adjustment, fit the model with more
#' draws.
#'
#' Posterior predictive p-values are conservative: below `alpha` less often
#' than `alpha` when the model holds, the study-level ones more so. On 30
#' seeded studies of 30 actors with a reciprocal truth (about 35 mutual
#' dyads) and informants with independent errors and no bias, under the
#' default truth model (`"dyads"`, see [css_accuracy_model()]), the shares
#' of perceivers with p < 0.05, by number K of informants, were:
#'
#' | K | `invented` | `retained` | `mutual` | `p_value` | studies, `invented` | studies, `p_value` |
#' |---|---|---|---|---|---|---|
#' | 3 | 0 % | 0 % | 0 % | 0 % | 0 % | 0 % |
#' | 5 | 1.3 % | 0 % | 0 % | 2.0 % | 0 % | 0 % |
#' | 10 | 2.0 % | 0 % | 0 % | 4.3 % | 3.3 % | 6.7 % |
#' | 30 | 2.2 % | 0 % | 0.1 % | 3.8 % | 6.7 % | 13.3 % |
#'
#' (no study-level p-value of `retained` or `mutual` fell below 0.05; on
#' 100 studies, 3 % of the studies on `invented` with K = 10 and 2 % with
#' K = 30, and 5 % and 6 % on `p_value`).
#' Under independent ties (`truth_model = "ties"`) the test flagged 97 % of
#' the perceivers on `retained` with K = 3 and 78 % with K = 5. When a third
#' of 30 perceivers added the reverse of each tie they saw with probability
#' 0.3, `invented` flagged all of them and 2.2 % of the others, and the
#' study-level `invented` every study. A bias of the same content that
#' every perceiver shares, all making up the same ties, cannot be found this
#' way, for the estimated truth moves with it: with every perceiver adding
#' the reverses of the same third of the one-way ties, 1.3 % of the
#' perceivers and none of 20 studies were flagged. A shared tendency that
#' each perceiver acts on alone is found: with every perceiver adding the
#' reverse of a tie it sees with probability 0.3, all perceivers and all 20
#' studies were. (`bench/calibration.R` in the sources.)
NULL

# css_reciprocity_test() on a handle whose truth is a model. By default
# (`nsim` NULL) the test uses as many of the fit's draws as let the
# smallest p-value fall below 0.01 after adjustment over the perceivers, or
# all of them when the fit has fewer.
predictive_reciprocity_test <- function(x, scope, nsim, alternative, mid_p, p_adjust, call) {
  check_handle(x, call = call)
  fit <- handle_model(x)
  scope <- match_scope(scope, call = call)
  omission <- do.call(rbind, fit$draws$omission)
  commission <- do.call(rbind, fit$draws$commission)
  if (is.null(nsim)) {
    nsim <- min(nrow(omission), default_nsim(length(handle_perceivers(x))))
  }
  tails <- test_tails(nsim, alternative, mid_p, p_adjust, call)
  p_adjust <- tails$p_adjust
  used <- unique(round(seq(1, nrow(omission), length.out = min(tails$nsim, nrow(omission)))))
  reports <- fit$reports
  prior_logit <- model_prior_logit(fit$settings, fit$actors, call)
  chances <- if (is.null(fit$draws$dyads)) matrix(0, length(used), 0) else
    do.call(rbind, fit$draws$dyads)[used, , drop = FALSE]
  tested <- match(handle_perceivers(x), fit$rates$perceiver)
  weights <- reciprocity_weights(inference_kinds())
  reciprocation <- if (is.null(fit$draws$reciprocation)) matrix(0, length(used), 0) else
    do.call(rbind, fit$draws$reciprocation)[used, , drop = FALSE]
  visible <- function(kind) {
    chains <- fit$draws[[paste0("visibility_", kind)]]
    if (is.null(chains)) matrix(0, length(used), 0) else
      do.call(rbind, chains)[used, , drop = FALSE]
  }
  effects <- function(role) {
    chains <- fit$draws[[role]]
    if (is.null(chains)) matrix(0, length(used), 0) else
      do.call(rbind, chains)[used, , drop = FALSE]
  }
  step <- progress_steps(1, "Simulating the posterior predictive census", call = call)
  draws <- predictive_reciprocity_cpp(
    reports$n, nrow(fit$rates), reports$tie_informant, reports$tie_cell,
    reports$na_informant, reports$na_cell, prior_logit,
    omission[used, , drop = FALSE], commission[used, , drop = FALSE],
    chances, reciprocation, visible("tie"), visible("absent"), effects("sender"),
    effects("receiver"), tested - 1L, fit$informants[tested] - 1L, scope_types[[scope]],
    weights
  )
  step()
  statistics <- colnames(weights)
  tails$nsim <- length(used)
  with_dyads <- draws$dyads > 0
  untested <- function(values) {
    values[!with_dyads, ] <- NA
    values
  }
  named <- function(values) {
    colnames(values) <- statistics
    values
  }
  columns <- test_columns(
    named(draws$observed), named(draws$expected), named(untested(draws$low)),
    named(untested(draws$high)), greater = untested(draws$greater),
    equal = untested(draws$equal), tails = tails
  )
  columns$departure <- ifelse(with_dyads, draws$departure, NA_real_)
  out <- with_perceiver(result_perceivers(x), columns)
  out <- adjust_p_values(out, p_adjust)
  # The study: each draw's statistics summed over the perceivers with dyads.
  study <- draws$study
  dimnames(study$expected) <- list(NULL, NULL, statistics)
  dimnames(study$real) <- dimnames(study$simulated) <- list(NULL, NULL,
                                                            c(statistics, "departure"))
  whole <- predictive_columns(study, TRUE, tails)
  reciprocity_test_result(out, whole, sum(with_dyads), list(
    scope = scope, nsim = tails$nsim, null = "posterior predictive", method = "simulate",
    alternative = tails$alternative, mid_p = tails$mid_p, p_adjust = p_adjust
  ), draws = used)
}

# The columns of test_columns() from draws of the study's statistics
# (arrays draw by unit by statistic, Pearson's last): each statistic of the
# real picture is compared with the simulated one draw by draw; observed and
# expected are means over the draws, the interval the quantiles of the
# simulated counts. Units outside `with_dyads` get NA tests.
predictive_columns <- function(draws, with_dyads, tails) {
  real <- draws$real
  simulated <- draws$simulated
  counts <- seq_len(dim(draws$expected)[3])
  # Two censuses with the same Pearson statistic may sum it in different
  # orders.
  margin <- array(0, dim(real))
  margin[, , -counts] <- 1e-9 * (1 + real[, , -counts])
  difference <- simulated - real
  untested <- function(values) {
    values[!with_dyads, ] <- NA
    values
  }
  quantiles <- function(p) {
    untested(apply(simulated[, , counts, drop = FALSE], c(2, 3), stats::quantile,
                   probs = p, names = FALSE))
  }
  columns <- test_columns(
    colMeans(real[, , counts, drop = FALSE]), colMeans(draws$expected),
    quantiles(0.025), quantiles(0.975),
    greater = untested(colSums(difference > margin)),
    equal = untested(colSums(abs(difference) <= margin)), tails = tails
  )
  columns$departure <- ifelse(with_dyads, colMeans(real[, , -counts, drop = FALSE]), NA_real_)
  columns
}

# The warning of a fixed-truth test of `what` ("reciprocity",
# "transitivity", or "expected" for css_expected()) against a truth that a
# locally aggregated rule made.
warn_fixed_truth <- function(x, call, what = "reciprocity") {
  rule <- biased_consensus(x)
  if (is.null(rule)) {
    return(invisible())
  }
  warn(
    "The truth is the \"", rule, "\" consensus of the reports, and the fixed-truth ",
    "null is biased against it: ", switch(what,
      reciprocity = "accurate perceivers seem to see too much reciprocity. ",
      transitivity = "perceivers without any bias depart from it. ",
      expected = "the expected census is that of the consensus, not of the network. "
    ),
    "Build the handle with consensus = \"model\" to test against the accuracy model.",
    kind = "truth", call = call
  )
}
