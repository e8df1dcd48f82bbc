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

# css_reciprocity_test() on a handle whose truth is a model.
predictive_reciprocity_test <- function(x, scope, nsim, call) {
  check_handle(x, call = call)
  fit <- handle_model(x)
  scope <- match_scope(scope, call = call)
  if (!is.numeric(nsim) || length(nsim) != 1 || is.na(nsim) || nsim < 1 ||
      nsim > .Machine$integer.max || nsim != round(nsim)) {
    abort_arg("`nsim` must be a positive whole number, such as 999.", call = call)
  }
  omission <- do.call(rbind, fit$draws$omission)
  commission <- do.call(rbind, fit$draws$commission)
  used <- unique(round(seq(1, nrow(omission), length.out = min(nsim, nrow(omission)))))
  reports <- fit$reports
  prior <- prior_matrix(fit$settings$prior, fit$actors, call)
  tested <- match(handle_perceivers(x), fit$rates$perceiver)
  result <- predictive_reciprocity_cpp(
    reports$n, nrow(fit$rates), reports$tie_informant, reports$tie_cell,
    reports$na_informant, reports$na_cell, stats::qlogis(prior),
    omission[used, , drop = FALSE], commission[used, , drop = FALSE],
    tested - 1L, fit$informants[tested] - 1L, scope_types[[scope]]
  )
  draws <- length(used)
  out <- data.frame(
    perceiver = result_perceivers(x),
    statistic = result$statistic,
    p_value = (1 + result$reach_statistic) / (draws + 1),
    mutual_observed = result$mutual_observed,
    mutual_expected = result$mutual_expected,
    p_mutual = (1 + result$reach_mutual) / (draws + 1)
  )
  structure(out, class = c("css_predictive_test", "css_reciprocity_test", "data.frame"),
            scope = scope,
            nsim = as.integer(draws), null = "posterior predictive", draws = used)
}

#' @export
print.css_predictive_test <- function(x, ...) {
  cat("Posterior predictive reciprocity test against the network accuracy model\n")
  nsim <- attr(x, "nsim", exact = TRUE)
  cat(sprintf("Scope \"%s\", %s of the posterior\n", attr(x, "scope", exact = TRUE),
              counted(nsim, "draw")))
  print(as.data.frame(unclass(x), optional = TRUE), ...)
  invisible(x)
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
