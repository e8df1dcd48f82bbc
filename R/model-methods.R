# What users of a fitted accuracy model ask of it: the estimates, their
# intervals, the draws, and the networks drawn.

#' Estimates, intervals and draws of an accuracy model
#'
#' `coef()` gives the posterior means of the model's parameters: every
#' informant's omission and commission rates and, under the `"dyads"` truth
#' model, the chances of a null, a one-way and a mutual dyad. `confint()`
#' gives their central posterior intervals, from the quantiles of the draws.
#' `as.data.frame()` gives the draws themselves, one row per draw, to carry
#' the uncertainty of the rates into a statistic of one's own.
#' `css_posterior_networks()` gives the networks recorded during the fit
#' (see `networks` of [css_accuracy_model()]), to carry the truth's
#' uncertainty into density, centrality or any other statistic of the
#' network: as an array of draws by actors by actors, like the `net` of
#' `sna::bbnam()`, or as the edge list the fit stores.
#'
#' The parameters are named `omission[<perceiver>]`,
#' `commission[<perceiver>]`, with reciprocation among the fit's `errors`
#' `reciprocation[<perceiver>]`, under the `"actors"` truth model
#' `sender[<actor>]` and `receiver[<actor>]`, with visibility
#' `visibility_tie[<actor>]` and `visibility_absent[<actor>]`, and under the
#' `"dyads"` and `"actors"` truth models
#' `dyads[null]`, `dyads[asymmetric]`, `dyads[mutual]`.
#'
#' @param object,x A result of [css_accuracy_model()].
#' @param parm Parameters to give, by name or position; all by default.
#' @param level Level of the intervals, in (0, 1).
#' @param row.names,optional Not used.
#' @param format `"array"` (draws by actors by actors, 0 and 1, with the
#'   actors' names) or `"edges"` (a data frame of the ties of each draw:
#'   `network`, `chain`, `from`, `to`, the last two the actors' names).
#'   A unique start is enough. For a fit of an undirected study (`mode =
#'   "undirected"`) each draw's array is symmetric and its edges list each
#'   pair once.
#' @param ... Not used.
#' @return `coef()`: a named numeric vector. `confint()`: a matrix with one
#'   row per parameter and the columns of the lower and upper bounds, named
#'   by their percentages as [stats::confint()] names them.
#'   `as.data.frame()`: a data frame with the columns `chain`, `draw`
#'   (within the chain) and one per parameter. `css_posterior_networks()`:
#'   an array or a data frame, as `format` says.
#' @examples
#' set.seed(1)
#' fit <- css_accuracy_model(team_css$perceptions, draws = 300, burnin = 100,
#'                           chains = 2, networks = 50, progress = FALSE)
#' head(coef(fit))
#' confint(fit, c("dyads[null]", "dyads[asymmetric]", "dyads[mutual]"), level = 0.9)
#' draws <- as.data.frame(fit)
#' mean(draws[["omission[Ada]"]] > 0.2)
#' # The density of the true network, with its uncertainty:
#' nets <- css_posterior_networks(fit)
#' quantile(apply(nets, 1, sum) / (dim(nets)[2] * (dim(nets)[2] - 1)), c(0.05, 0.95))
#' @name css_accuracy_model_methods
NULL

#' @rdname css_accuracy_model_methods
#' @export
coef.css_accuracy_model <- function(object, ...) {
  colMeans(model_draw_matrix(object, sys.call()))
}

#' @rdname css_accuracy_model_methods
#' @export
confint.css_accuracy_model <- function(object, parm, level = 0.95, ...) {
  call <- sys.call()
  draws <- model_draw_matrix(object, call)
  if (!is.numeric(level) || length(level) != 1 || is.na(level) || level <= 0 || level >= 1) {
    abort_arg("`level` must be a number in (0, 1), such as 0.95.", call = call)
  }
  if (!missing(parm)) {
    known <- if (is.character(parm)) parm %in% colnames(draws) else
      is.numeric(parm) && all(parm >= 1 & parm <= ncol(draws) & parm == round(parm))
    if (length(parm) == 0 || anyNA(parm) || !all(known)) {
      abort_arg("`parm` must name parameters of the fit, such as \"",
                colnames(draws)[1], "\", or give their positions.", call = call)
    }
    draws <- draws[, parm, drop = FALSE]
  }
  tails <- c((1 - level) / 2, 1 - (1 - level) / 2)
  out <- t(apply(draws, 2, stats::quantile, probs = tails, names = FALSE))
  dimnames(out) <- list(colnames(draws), paste(format(100 * tails, trim = TRUE,
                                                      scientific = FALSE, digits = 3), "%"))
  out
}

#' @rdname css_accuracy_model_methods
#' @export
as.data.frame.css_accuracy_model <- function(x, row.names = NULL, optional = FALSE, ...) {
  draws <- model_draw_matrix(x, sys.call(), arg = "x")
  chains <- length(x$draws$omission)
  per_chain <- nrow(draws) / chains
  cbind(data.frame(chain = rep(seq_len(chains), each = per_chain),
                   draw = rep(seq_len(per_chain), chains)),
        as.data.frame(draws, optional = TRUE))
}

#' @rdname css_accuracy_model_methods
#' @export
css_posterior_networks <- function(x, format = c("array", "edges")) {
  call <- sys.call()
  format <- match_choice(format, c("array", "edges"), "format", call = call)
  if (!inherits(x, "css_accuracy_model")) {
    abort_arg("`x` must be a result of css_accuracy_model().", call = call)
  }
  edges <- x$networks
  if (!is.data.frame(edges)) {
    abort_arg("`x` kept no networks: fit it with `networks`, such as networks = 100.",
              call = call)
  }
  actors <- x$actors
  count <- attr(edges, "count", exact = TRUE)
  # An undirected fit reads each pair as its cell below the diagonal (from
  # > to); the cells above it hold no report and are drawn from the prior
  # alone, so each pair's tie is the one below, and in the array its mirror.
  undirected <- is_undirected(x)
  if (undirected) {
    edges <- edges[edges$from > edges$to, , drop = FALSE]
    rownames(edges) <- NULL
  }
  if (format == "edges") {
    edges$from <- actors[edges$from]
    edges$to <- actors[edges$to]
    attr(edges, "count") <- NULL
    return(edges)
  }
  n <- length(actors)
  out <- array(0L, c(count, n, n), list(NULL, actors, actors))
  out[cbind(edges$network, edges$from, edges$to)] <- 1L
  if (undirected) out[cbind(edges$network, edges$to, edges$from)] <- 1L
  out
}

# The draws of a fit as one matrix, draws (chain after chain) by
# parameters, named as coef() names them. `arg` names the fit in messages.
model_draw_matrix <- function(x, call, arg = "object") {
  if (!inherits(x, "css_accuracy_model") || !is.list(x$draws) ||
      !is.list(x$draws$omission)) {
    abort_arg("`", arg, "` must be a result of css_accuracy_model().", call = call)
  }
  named <- function(rate) {
    d <- do.call(rbind, x$draws[[rate]])
    colnames(d) <- sprintf("%s[%s]", rate, colnames(d))
    d
  }
  out <- cbind(named("omission"), named("commission"))
  if (is.list(x$draws$reciprocation)) out <- cbind(out, named("reciprocation"))
  for (kind in c("sender", "receiver", "visibility_tie", "visibility_absent")) {
    if (is.list(x$draws[[kind]])) out <- cbind(out, named(kind))
  }
  if (is.list(x$draws$dyads)) out <- cbind(out, named("dyads"))
  out
}
