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
#' invent reciprocity. On simulated studies of 30 whose true network has
#' many mutual ties, with independent errors and no bias, the test against
#' the intersection flagged nearly all perceivers (and as many under
#' `"union"`, `"row"` and `"column"`). The
#' test warns on such a handle. The share rule of [css_consensus()] is far
#' less biased.
#'
#' On a handle built with `consensus = "model"` (see [css_network()]) the
#' test is posterior predictive instead: for `nsim` draws of the accuracy
#' model's posterior, a network and the rates, each perceiver's picture is
#' simulated from the network with that perceiver's rates, and the
#' statistics of the real picture against the drawn network are compared
#' with those of the simulated one. Pearson's statistic is taken against
#' the census the model expects from the drawn network and rates, the
#' mutual count as above; the p-values are (1 + the draws whose simulated
#' statistic reaches the real one) / (`nsim` + 1). The draws are spread
#' evenly over the fit's draws (all of them when `nsim` is larger), and
#' `mutual_expected` and `statistic` are means over them. Posterior
#' predictive p-values are conservative: below `alpha` less often than
#' `alpha` when the model holds. A bias that every perceiver shares cannot
#' be found this way: the estimated truth moves with it.
NULL

# css_reciprocity_test() on a handle whose truth is a model. `tails` and
# `p_adjust` have been checked by the caller.
predictive_reciprocity_test <- function(x, scope, tails, p_adjust, call) {
  check_handle(x, call = call)
  fit <- handle_model(x)
  scope <- match_scope(scope, call = call)
  omission <- do.call(rbind, fit$draws$omission)
  commission <- do.call(rbind, fit$draws$commission)
  used <- unique(round(seq(1, nrow(omission), length.out = min(tails$nsim, nrow(omission)))))
  reports <- fit$reports
  prior <- prior_matrix(fit$settings$prior, fit$actors, call)
  tested <- match(handle_perceivers(x), fit$rates$perceiver)
  weights <- reciprocity_weights(inference_kinds())
  draws <- predictive_reciprocity_cpp(
    reports$n, nrow(fit$rates), reports$tie_informant, reports$tie_cell,
    reports$na_informant, reports$na_cell, stats::qlogis(prior),
    omission[used, , drop = FALSE], commission[used, , drop = FALSE],
    tested - 1L, fit$informants[tested] - 1L, scope_types[[scope]], weights
  )
  statistics <- colnames(weights)
  dimnames(draws$expected) <- list(NULL, NULL, statistics)
  dimnames(draws$real) <- dimnames(draws$simulated) <- list(NULL, NULL,
                                                            c(statistics, "departure"))
  tails$nsim <- length(used)
  with_dyads <- draws$dyads > 0

  out <- data.frame(perceiver = result_perceivers(x),
                    predictive_columns(draws, with_dyads, tails))
  out <- adjust_p_values(out, p_adjust)
  # The study: each draw's statistics summed over the perceivers with dyads.
  study <- lapply(draws[c("real", "simulated", "expected")], function(values) {
    sums <- apply(values[, with_dyads, , drop = FALSE], c(1, 3), sum)
    array(sums, c(nrow(sums), 1, ncol(sums)), list(NULL, NULL, colnames(sums)))
  })
  whole <- predictive_columns(study, TRUE, tails)
  reciprocity_test_result(out, whole, sum(with_dyads), list(
    scope = scope, nsim = tails$nsim, null = "posterior predictive",
    alternative = tails$alternative, mid_p = tails$mid_p, p_adjust = p_adjust
  ), p_adjust, model = TRUE, draws = used)
}

# The columns of test_columns() from the draws of predictive_reciprocity_cpp()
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

# The warning of a fixed-truth test against a truth that a locally
# aggregated rule made.
warn_fixed_truth <- function(x, call) {
  rule <- biased_consensus(x)
  if (is.null(rule)) {
    return(invisible())
  }
  warn(
    "The truth is the \"", rule, "\" consensus of the reports, and the fixed-truth ",
    "null is biased against it: accurate perceivers seem to see too much reciprocity. ",
    "Build the handle with consensus = \"model\" to test against the accuracy model.",
    kind = "truth", call = call
  )
}
