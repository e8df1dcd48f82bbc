#' @name css_consensus
#' @rdname css_consensus
#' @section Rules that weigh the perceivers:
#' Four rules ask every perceiver, as the share rule does, but give some
#' more say than others, by how far their pictures agree with the others'.
#' They count informants who are not actors like everyone, and leave out
#' perceivers who did not answer.
#' * `"single_reweight"`: each perceiver's weight is the sum of the
#'   correlations of their picture with every picture (their own included,
#'   as 1), scaled to sum to 1; a cell is a tie when the weighted share of
#'   the perceivers who answered about it that report it is at least
#'   `share`.
#' * `"pca_reweight"`: the weights are the absolute loadings of the
#'   perceivers on the first principal component of the correlations of
#'   their pictures, the rest as `"single_reweight"`.
#' * `"iterative_reweight"`: starts from the share rule's majority and
#'   alternates between each perceiver's competence (the share of their
#'   cells that they report as the consensus has them, at least 0.5) and
#'   bias (the share of their cells that they report as ties the
#'   consensus lacks), and the consensus that is the more likely truth of
#'   each cell given every report under these (a report of a tie has
#'   probability `c + (1 - c) b` when the tie is there and `(1 - c) b`
#'   when it is not, for competence `c` and bias `b`), until the
#'   competences change by less than 1e-6 in sum (or 1000 rounds).
#' * `"romney_batchelder"`: the informant accuracy model of Romney and
#'   Batchelder's cultural consensus theory, fitted in the same way: a
#'   perceiver knows each cell with probability `c`, their competence, and
#'   guesses a tie with probability `b`, their bias, otherwise. The start
#'   is the cells more than half of their answers report; the competence
#'   is the share of cells reported as the consensus has them, corrected
#'   for what guessing gets right, and the bias follows from the
#'   perceiver's share of ties reported; the largest change of a
#'   competence must fall below 1e-6.
#'
#' The names of `sna::consensus()`, `"single.reweight"`, `"PCA.reweight"`,
#' `"iterative.reweight"` and `"romney.batchelder"` (and those of the other
#' rules), are accepted too. The result has the attribute `"competence"`,
#' the perceivers' weights or competences named by perceiver; the fitted
#' rules add `"bias"` and `"iterations"`, and the reweighting rules
#' `"scores"`, the weighted sums of the reports before the cut by `share`
#' (the weights scaled as sna scales them: to sum 1 under
#' `"single_reweight"`, to length 1 under `"pca_reweight"`).
#'
#' On complete reports the scores of `"single_reweight"` and
#' `"pca_reweight"` equal the undichotomised results of sna's
#' `"single.reweight"` and `"PCA.reweight"`, cell for cell, and
#' `"romney_batchelder"` gives sna's `"romney.batchelder"` network. Where
#' they differ:
#' * Under `missing = "exclude"` the weighted share is taken over the
#'   perceivers who answered about the cell; sna's reweighting rules give
#'   `NA` to any cell one perceiver left open.
#' * sna's `"iterative.reweight"` computes the biases with a `sweep()` over
#'   the wrong margins (it warns "STATS is longer than the extent"), which
#'   pairs each perceiver's reports with cells of other perceivers; here
#'   each bias is the perceiver's own share of ties reported against the
#'   consensus, as the method defines it.
#' * sna's `"romney.batchelder"` counts the diagonal, and cells nobody
#'   answered about, as absent true ties in the share of true ties after
#'   its first round (though not in the first), and leaves the bias of a
#'   perceiver of competence 1 undefined then; here the share is over the
#'   cells off the diagonal that someone answered about, and such a
#'   perceiver's bias is 0.5 throughout.
#'
#' On Krackhardt's managers (21 perceivers, 420 cells) the corrections
#' change 10 cells of the iterative reweighting and 20 of the
#' Romney-Batchelder network, and its competences by up to 0.09.
NULL

weighted_methods <- c("single_reweight", "iterative_reweight", "pca_reweight",
                      "romney_batchelder")

# The rules' names in sna::consensus().
sna_method_names <- c(
  LAS.intersection = "intersection", LAS.union = "union", OR.row = "row",
  OR.col = "column", central.graph = "share", single.reweight = "single_reweight",
  iterative.reweight = "iterative_reweight", PCA.reweight = "pca_reweight",
  romney.batchelder = "romney_batchelder"
)

# A rule named as sna names it, in this package's name; anything else as
# it is.
consensus_alias <- function(method) {
  if (is.character(method) && length(method) == 1 && !is.na(method) &&
      method %in% names(sna_method_names)) {
    return(sna_method_names[[method]])
  }
  method
}

weighted_description <- function(method, share) {
  at_least <- paste0(format(100 * share, digits = 3), "%")
  switch(method,
    single_reweight = sprintf(
      "a tie when at least %s of the reports, weighted by the perceivers' agreement, have it",
      at_least),
    pca_reweight = sprintf(
      "a tie when at least %s of the reports, weighted by the first principal component, have it",
      at_least),
    iterative_reweight = "the likelier tie given every report, competences fitted by reweighting",
    romney_batchelder = "the likelier tie under the Romney-Batchelder informant model"
  )
}

# The consensus of a study read by read_study() under a rule that weighs
# the perceivers who answered.
weighted_consensus <- function(study, method, share, missing, call) {
  n <- length(study$actors)
  respondents <- study$perceivers
  k <- length(respondents)
  if (k < 2) {
    abort_arg("method = \"", method, "\" weighs the perceivers by their agreement and ",
              "needs reports from at least two of them; `perceptions` has ", k, ".",
              call = call)
  }
  ties <- study$ties
  na <- if (missing == "absent") list(perceiver = integer(), from = integer(),
                                      to = integer()) else study$na
  reports <- list(
    n, k, match(ties$perceiver, respondents), as.integer(ties$from), as.integer(ties$to),
    match(na$perceiver, respondents), as.integer(na$from), as.integer(na$to)
  )
  ids <- c(as.character(study$ids), as.character(study$informants))[respondents]
  out <- if (method %in% c("single_reweight", "pca_reweight")) {
    reweighted(reports, method, share, n, ties, na, respondents)
  } else {
    fit <- do.call(informant_model_cpp,
                   c(reports, list(model = if (method == "iterative_reweight") 0L else 1L,
                                   tol = 1e-6, maxiter = 1000L)))
    if (fit$iterations >= 1000L) {
      warn("method = \"", method, "\" did not settle in 1000 rounds: its competences still ",
           "changed.", kind = "convergence", call = call)
    }
    structure(fit$truth, competence = fit$competence, bias = stats::setNames(fit$bias, ids),
              iterations = fit$iterations)
  }
  attr(out, "competence") <- stats::setNames(attr(out, "competence"), ids)
  dimnames(out) <- list(study$actors, study$actors)
  if (!is.null(attr(out, "scores"))) dimnames(attr(out, "scores")) <- dimnames(out)
  out
}

# The reweighting rules: weights from the correlations of the pictures, the
# weighted share of the answers per cell cut at `share`.
reweighted <- function(reports, method, share, n, ties, na, respondents) {
  gc <- do.call(picture_gcor_cpp, reports)
  gc[is.na(gc)] <- 0
  diag(gc) <- 1
  weights <- if (method == "single_reweight") {
    rowSums(gc) / sum(gc)
  } else {
    abs(eigen(gc, symmetric = TRUE)$vectors[, 1])
  }
  weight_of <- function(cells) weights[match(cells$perceiver, respondents)]
  at <- function(cells) as.integer(cells$from) + (as.integer(cells$to) - 1L) * n
  off <- ties$from != ties$to
  reported <- numeric(n * n)
  sums <- rowsum(weight_of(ties)[off], at(ties)[off], reorder = FALSE)
  reported[as.integer(rownames(sums))] <- sums[, 1]
  answered <- rep(sum(weights), n * n)
  if (length(na$from) > 0) {
    open <- rowsum(weight_of(na), at(na), reorder = FALSE)
    answered[as.integer(rownames(open))] <- answered[as.integer(rownames(open))] - open[, 1]
  }
  weighted <- ifelse(answered > 1e-12 * sum(weights), reported / answered, NA_real_)
  scores <- matrix(weighted * sum(weights), n, n)
  truth <- matrix(as.integer(weighted >= share - 1e-12), n, n)
  diag(truth) <- 0L
  diag(scores) <- 0
  structure(truth, competence = weights, scores = scores)
}
