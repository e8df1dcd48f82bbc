#' Tidy summaries of tests, the accuracy model and accuracy
#'
#' `tidy()`, `glance()` and `augment()` (generics from the generics package,
#' as broom uses them) turn dyadscope's results into plain data frames with
#' broom's column names: `estimate`, `p.value`, `conf.low` and `conf.high`.
#' A result by group (a study set's) keeps its column `group`.
#'
#' * Reciprocity test ([css_reciprocity_test()]): `tidy()` gives one row per
#'   perceiver and statistic (`term`: `"invented"`, `"retained"`,
#'   `"mutual"`) with the `observed` and `expected` counts, their ratio as
#'   `estimate`, the central 95 % interval of the ratio under the null
#'   (`null.low`, `null.high`: these are not a confidence interval of the
#'   estimate), `p.value` and, when the p-values were adjusted, `p.adjusted`.
#'   `glance()` gives the test of the study as a whole (one row, or one per
#'   group and one over all groups): `statistic` (Pearson's departure, when
#'   there is one), `p.value`, the number of `perceivers` and the test's
#'   settings; for each statistic its ratio (`invented.estimate`) and p-value
#'   (`invented.p.value`).
#' * Transitivity test ([css_transitivity_test()]): `tidy()` gives one row
#'   per perceiver (and distance, with `by = "distance"`), `glance()` the
#'   study-level test from [summary()] (one row per distance with
#'   `by = "distance"`), both with the columns above.
#' * Accuracy model ([css_accuracy_model()]): `tidy()` gives one row per
#'   informant and rate (`term`: `"omission"`, `"commission"`) with the
#'   posterior mean as `estimate`, the credible interval at the model's
#'   level as `conf.low` and `conf.high`, and `rhat`. `glance()` gives one
#'   row: the model, the numbers of informants and actors, the sampler's
#'   settings, the largest `rhat` and the mean rates. `augment()` gives one
#'   row per ordered pair of actors (`from`, `to`) with the posterior
#'   probability of a true tie as `.fitted`.
#' * Accuracy ([css_accuracy()]): `tidy()` gives one row per perceiver and
#'   measure (`term`: `"sensitivity"`, `"false_positive_rate"`,
#'   `"jaccard"`, `"s14"`) with its value as `estimate`; `glance()` one row
#'   (per group, for a study set) with the number of perceivers, the scope,
#'   the pooled counts of hits, omissions and commissions and the mean of
#'   each measure over the perceivers.
#'
#' @param x A result of [css_reciprocity_test()], [css_transitivity_test()],
#'   [css_accuracy_model()] or [css_accuracy()].
#' @param ... Not used.
#' @return A data frame.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' set.seed(1)
#' test <- css_reciprocity_test(x, nsim = 99)
#' head(generics::tidy(test))
#' generics::glance(test)
#' generics::tidy(css_accuracy(x))[1:4, ]
#' generics::glance(css_accuracy(x))
#' @name tidy.css_reciprocity_test
NULL

#' @importFrom generics tidy
#' @export
generics::tidy

#' @importFrom generics glance
#' @export
generics::glance

#' @importFrom generics augment
#' @export
generics::augment

# The id columns a result by group or perceiver starts with.
id_columns_of <- function(x) {
  intersect(c("group", "perceiver", "distance"), names(x))
}

# A plain data frame of `columns` (named by what they become) from `x`,
# those missing from `x` left out.
renamed <- function(x, columns) {
  columns <- columns[columns %in% names(x)]
  out <- as.data.frame(lapply(stats::setNames(columns, names(columns)), function(c) x[[c]]),
                       optional = TRUE, stringsAsFactors = FALSE)
  names(out) <- names(columns)
  out
}

# `x` as a result of `class` made by `made_by` must be: a data frame with
# the numeric columns `needed`.
check_result <- function(x, class, made_by, call, needed = character()) {
  if (!inherits(x, class) || !is.data.frame(x)) {
    abort_arg("`x` must be a result of ", made_by, ".", call = call)
  }
  lacking <- needed[!vapply(needed, function(column) is.numeric(x[[column]]), logical(1))]
  if (length(lacking) > 0) {
    abort_arg("`x` must be a result of ", made_by, ": it lacks the numbers of ",
              quote_some(lacking), ".", call = call)
  }
}

test_statistics <- function(x) {
  sub("_observed$", "", grep("_observed$", names(x), value = TRUE))
}

tidy_test_columns <- function(statistics) {
  c(outer(statistics, c("_observed", "_expected", "_ratio", "_low", "_high"), paste0),
    paste0("p_", statistics))
}

accuracy_measures <- c("sensitivity", "false_positive_rate", "jaccard", "s14")

#' @rdname tidy.css_reciprocity_test
#' @method tidy css_reciprocity_test
#' @export
tidy.css_reciprocity_test <- function(x, ...) {
  statistics <- test_statistics(x)
  check_result(x, "css_reciprocity_test", "css_reciprocity_test()", sys.call(),
               if (length(statistics) == 0) "invented_observed" else tidy_test_columns(statistics))
  ids <- id_columns_of(x)
  parts <- lapply(statistics, function(s) {
    columns <- c(stats::setNames(ids, ids), observed = paste0(s, "_observed"),
                 expected = paste0(s, "_expected"), estimate = paste0(s, "_ratio"),
                 null.low = paste0(s, "_low"), null.high = paste0(s, "_high"),
                 p.value = paste0("p_", s), p.adjusted = paste0("p_", s, "_adjusted"))
    part <- renamed(x, columns)
    part <- cbind(part[ids], term = rep(s, nrow(part)), part[setdiff(names(part), ids)],
                  stringsAsFactors = FALSE)
    part
  })
  out <- do.call(rbind, parts)
  # Perceiver by perceiver, the statistics in turn.
  key <- do.call(order, c(unname(lapply(ids, function(i) match(out[[i]], unique(x[[i]])))),
                          list(match(out$term, statistics))))
  out <- out[key, , drop = FALSE]
  rownames(out) <- NULL
  out
}

#' @rdname tidy.css_reciprocity_test
#' @method glance css_reciprocity_test
#' @export
glance.css_reciprocity_test <- function(x, ...) {
  check_result(x, "css_reciprocity_test", "css_reciprocity_test()", sys.call())
  whole <- summary(x)
  statistics <- test_statistics(whole)
  by_statistic <- unlist(lapply(statistics, function(s) {
    stats::setNames(c(paste0(s, "_ratio"), paste0("p_", s)),
                    paste0(s, c(".estimate", ".p.value")))
  }))
  out <- renamed(whole, c(group = "group", statistic = "departure", p.value = "p_value",
                          perceivers = "perceivers", by_statistic))
  if (!"perceivers" %in% names(out)) {
    out$perceivers <- rep(attr(whole, "perceivers", exact = TRUE) %||% NA_integer_,
                          nrow(out))
  }
  settings <- c("scope", "null", "nsim", "alternative", "p_adjust")
  for (s in settings) {
    out[[s]] <- rep(attr(x, s, exact = TRUE) %||% NA, nrow(out))
  }
  rownames(out) <- NULL
  out
}

#' @rdname tidy.css_reciprocity_test
#' @method tidy css_transitivity_test
#' @export
tidy.css_transitivity_test <- function(x, ...) {
  check_result(x, "css_transitivity_test", "css_transitivity_test()", sys.call(),
               transitivity_columns)
  transitivity_frame(x)
}

#' @rdname tidy.css_reciprocity_test
#' @method glance css_transitivity_test
#' @export
glance.css_transitivity_test <- function(x, ...) {
  check_result(x, "css_transitivity_test", "css_transitivity_test()", sys.call(),
               transitivity_columns)
  out <- transitivity_frame(summary(x))
  for (s in c("scope", "by", "null", "nsim")) {
    out[[s]] <- rep(attr(x, s, exact = TRUE) %||% NA, nrow(out))
  }
  out
}

transitivity_columns <- c("observed", "expected", "ratio", "low", "high",
                          "p_value")

transitivity_frame <- function(x) {
  ids <- intersect(c("group", "perceiver", "distance"), names(x))
  out <- renamed(x, c(stats::setNames(ids, ids), observed = "observed",
                      expected = "expected", estimate = "ratio", null.low = "low",
                      null.high = "high", p.value = "p_value",
                      p.adjusted = "p_value_adjusted", perceivers = "perceivers"))
  rownames(out) <- NULL
  out
}

#' @rdname tidy.css_reciprocity_test
#' @method tidy css_accuracy_model
#' @export
tidy.css_accuracy_model <- function(x, ...) {
  rates <- model_rates(x, sys.call())
  terms <- grep("_lower$", names(rates), value = TRUE)
  terms <- sub("_lower$", "", terms)
  terms <- terms[terms %in% names(rates) & paste0(terms, "_upper") %in% names(rates)]
  parts <- lapply(terms, function(term) {
    data.frame(perceiver = rates$perceiver, term = term, estimate = rates[[term]],
               conf.low = rates[[paste0(term, "_lower")]],
               conf.high = rates[[paste0(term, "_upper")]],
               rhat = if (is.null(rates$rhat)) NA_real_ else rates$rhat,
               stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, parts)
  out <- out[order(match(out$perceiver, rates$perceiver), match(out$term, terms)), ,
             drop = FALSE]
  rownames(out) <- NULL
  out
}

#' @rdname tidy.css_reciprocity_test
#' @method glance css_accuracy_model
#' @export
glance.css_accuracy_model <- function(x, ...) {
  rates <- model_rates(x, sys.call())
  settings <- x$settings
  rhat <- rates$rhat[is.finite(rates$rhat)]
  data.frame(
    model = settings$model %||% NA_character_,
    informants = nrow(rates),
    actors = length(x$actors),
    draws = settings$draws %||% NA_integer_,
    burnin = settings$burnin %||% NA_integer_,
    chains = settings$chains %||% NA_integer_,
    level = settings$level %||% NA_real_,
    max_rhat = if (length(rhat) > 0) max(rhat) else NA_real_,
    omission = mean(rates$omission),
    commission = mean(rates$commission),
    stringsAsFactors = FALSE
  )
}

#' @rdname tidy.css_reciprocity_test
#' @method augment css_accuracy_model
#' @export
augment.css_accuracy_model <- function(x, ...) {
  model_rates(x, sys.call())
  p <- x$tie_probability
  actors <- x$actors
  n <- length(actors)
  cells <- which(row(p) != col(p))
  cells <- cells[order((cells - 1) %% n, (cells - 1) %/% n)]
  data.frame(from = actors[(cells - 1) %% n + 1], to = actors[(cells - 1) %/% n + 1],
             .fitted = p[cells], stringsAsFactors = FALSE)
}

model_rates <- function(x, call) {
  if (!inherits(x, "css_accuracy_model") || !is.data.frame(x$rates) ||
      !is.matrix(x$tie_probability)) {
    abort_arg("`x` must be a result of css_accuracy_model().", call = call)
  }
  x$rates
}

#' @rdname tidy.css_reciprocity_test
#' @method tidy css_accuracy
#' @export
tidy.css_accuracy <- function(x, ...) {
  check_result(x, "css_accuracy", "css_accuracy()", sys.call(), accuracy_measures)
  ids <- intersect(c("group", "perceiver", "name"), names(x))
  terms <- accuracy_measures
  parts <- lapply(terms, function(term) {
    cbind(as.data.frame(unclass(x)[ids], optional = TRUE, stringsAsFactors = FALSE),
          term = term, estimate = x[[term]], stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, parts)
  out <- out[order(rep(seq_len(nrow(x)), length(terms)), match(out$term, terms)), ,
             drop = FALSE]
  rownames(out) <- NULL
  out
}

#' @rdname tidy.css_reciprocity_test
#' @method glance css_accuracy
#' @export
glance.css_accuracy <- function(x, ...) {
  counts <- c("hits", "omissions", "commissions", "correct_absences")
  check_result(x, "css_accuracy", "css_accuracy()", sys.call(), c(counts, accuracy_measures))
  frame <- as.data.frame(unclass(x), optional = TRUE, stringsAsFactors = FALSE)
  groups <- if ("group" %in% names(frame)) {
    split(frame, factor(frame$group, levels = unique(frame$group)))
  } else {
    list(frame)
  }
  measures <- accuracy_measures
  rows <- lapply(groups, function(g) {
    out <- data.frame(perceivers = nrow(g),
                      scope = attr(x, "scope", exact = TRUE) %||% NA_character_,
                      stringsAsFactors = FALSE)
    for (c in counts) out[[c]] <- sum(g[[c]])
    for (m in measures) out[[m]] <- mean(g[[m]], na.rm = TRUE)
    out
  })
  out <- do.call(rbind, rows)
  if ("group" %in% names(frame)) {
    out <- cbind(group = names(groups), out, stringsAsFactors = FALSE)
  }
  rownames(out) <- NULL
  out
}
