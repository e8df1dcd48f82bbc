# Showing study sets and results by group: summaries, printing, plots.

#' @rdname css_studies
#' @param object,x A study set.
#' @export
summary.css_study_set <- function(object, ...) {
  check_study_set(object, sys.call())
  rows <- lapply(unclass(object), function(r) {
    a <- r$attributes
    truth <- r$source < r$netsize & r$target < r$netsize
    data.frame(
      actors = as.integer(r$netsize), perceivers = length(r$endpoints),
      # An undirected tie is stored as its two cells.
      nonrespondents = length(a$nonrespondents),
      true_ties = sum(truth) %/% if (identical(a$mode, "undirected")) 2L else 1L,
      truth = if (is.character(a$truth)) a$truth else "measured"
    )
  })
  out <- cbind(data.frame(group = attr(object, "ids", exact = TRUE)),
               do.call(rbind, unname(rows)))
  structure(out, class = c("summary.css_study_set", "data.frame"))
}

#' @export
print.summary.css_study_set <- function(x, ...) {
  cat("Study set of ", counted(nrow(x), "group"), "\n", sep = "")
  print(bare_frame(x), row.names = FALSE, ...)
  invisible(x)
}

#' @rdname css_studies
#' @export
print.css_study_set <- function(x, ...) {
  facts <- summary(x)
  sizes <- range(facts$actors)
  cat(sprintf("<css_study_set> %s: %s, %s\n", counted(nrow(facts), "group"),
              counted(sum(facts$actors), "actor"),
              counted(sum(facts$perceivers), "perceiver")))
  cat(sprintf("Group sizes: %s actors (mean %s)\n",
              if (sizes[1] == sizes[2]) sizes[1] else paste(sizes, collapse = " to "),
              format(mean(facts$actors), digits = 3)))
  silent <- facts$nonrespondents > 0
  if (any(silent)) {
    cat(sprintf("Did not answer: %s in %s\n",
                counted(sum(facts$nonrespondents), "perceiver"),
                counted(sum(silent), "group")))
  }
  truth <- table(factor(facts$truth, levels = unique(facts$truth)))
  cat("Truth: ", paste0(names(truth), if (length(truth) > 1) sprintf(" (%i)", truth),
                         collapse = "; "), "\n", sep = "")
  cat("Groups: ", shorten(as.character(facts$group)), "\n", sep = "")
  invisible(x)
}

#' Results by group
#'
#' An analysis of a study set (see [css_studies()]) returns the result of
#' one group with a first column `group` and the class `"css_study_result"`
#' in front of its own (an analysis whose result is not a data frame, such
#' as a fitted model, returns a list of results named by group). The
#' attributes that all groups share stay, and the others are kept by group
#' in the attribute `"group_attributes"`. `print()` shows its first rows. `plot()` draws the
#' groups side by side where one bar or row per group reads better than one
#' per perceiver. `summary()` of a reciprocity test pools it: one row per
#' group and one for all groups.
#'
#' @section Pooled reciprocity test:
#' For each statistic of [css_reciprocity_test()] (the columns
#' `<statistic>_observed` and `<statistic>_expected`, such as `mutual`),
#' the row of a group sums its perceivers' observed and expected counts, and
#' the row `"(all groups)"` sums them over every perceiver of every group.
#' `<statistic>_ratio` is observed / expected. The interval
#' (`<statistic>_low`, `<statistic>_high`: the central 95 % of the
#' simulated ratio) and `p_<statistic>` (the upper tail, (1 + the
#' simulations at least as large as the observed sum) / (`nsim` + 1)) come
#' from the same simulations as the test: simulation `j` of all groups
#' summed is one draw of the pooled sum under the null, as the groups are
#' simulated independently. They are `NA` when the test did not keep, per
#' group, the sums over its perceivers of every simulation.
#'
#' @param x,object A result by group.
#' @param n The number of rows to show.
#' @param by `"group"` to draw one bar or row per group (the census and
#'   errors summed over its perceivers and drawn as shares, the accuracy as
#'   the mean over its perceivers, the test's observed and expected sums),
#'   or `"perceiver"` for every perceiver, named by group and perceiver.
#' @param ... Passed to the plot of one result, such as
#'   [plot.css_census()], and to [print.data.frame()].
#' @return `summary()` of a reciprocity test: a data frame with the columns
#'   `group`, `perceivers` and, per statistic, `<statistic>_observed`,
#'   `_expected`, `_ratio`, `_low`, `_high` and `p_<statistic>`. `print()`
#'   and `plot()` return `x` invisibly.
#' @examples
#' set <- css_studies(list(
#'   a = list(truth = team_css$truth, perceptions = team_css$perceptions),
#'   b = list(perceptions = team_css$perceptions, consensus = "union")
#' ))
#' census <- css_census(set)
#' census
#' plot(census)
#' plot(css_accuracy(set), by = "perceiver")
#' set.seed(1)
#' summary(css_reciprocity_test(set, nsim = 199))
#' @name css_study_result
NULL

#' @rdname css_study_result
#' @export
print.css_study_result <- function(x, n = 20, ...) {
  check_count(n, "n", call = sys.call())
  inner <- setdiff(class(x), c("css_study_result", "data.frame"))[1]
  groups <- attr(x, "groups", exact = TRUE)
  cat(sprintf("%s by group: %s, %s\n", result_title(inner), counted(length(groups), "group"),
              counted(nrow(x), "row")))
  scope <- attr(x, "scope", exact = TRUE)
  if (is.character(scope) && length(scope) == 1) {
    cat("Scope: ", scope_phrase(scope), "\n", sep = "")
  }
  # Some of the rows or columns of counts print as the data frame they are.
  whole <- inherits(x, "css_counts") && "group" %in% names(x) &&
    !is.null(tryCatch(lapply(result_groups(x), read_counts),
                      dyadscope_error = function(e) NULL))
  if (whole) {
    return(print_group_counts(x, n, ...))
  }
  shown <- utils::head(bare_frame(x), n)
  print_digits(if (identical(inner, "css_accuracy")) round_rates(shown) else shown, ...)
  if (nrow(x) > n) {
    cat("... and ", counted(nrow(x) - n, "more row"), "\n", sep = "")
  }
  invisible(x)
}

# Counts by group as one row per perceiver, the columns headed by the
# categories' numbers, long form or wide, with a key below.
print_group_counts <- function(x, n, ...) {
  parts <- result_groups(x)
  rows <- lapply(names(parts), function(id) {
    counts <- read_counts(parts[[id]])
    values <- counts$values
    colnames(values) <- kind_codes(colnames(values))
    cbind(data.frame(group = rep(id, nrow(values)), perceiver = counts$perceiver),
          as.data.frame(values, optional = TRUE))
  })
  table <- do.call(rbind, rows)
  print_table(utils::head(table, n), ...)
  if (nrow(table) > n) {
    cat("... and ", counted(nrow(table) - n, "more perceiver"), "\n", sep = "")
  }
  kinds <- count_kinds()[[intersect(class(x), names(count_kinds()))[1]]]
  cat("Key:\n")
  cat(paste0("  ", format(paste(kind_codes(kinds), sub("^\\([0-9]+\\) ", "", kinds)))),
      fill = getOption("width"))
  invisible(x)
}

result_title <- function(class) {
  titles <- c(css_census = "Perception census", css_recip_errors = "Reciprocity errors",
              css_accuracy = "Tie-level accuracy", css_expected = "Expected census",
              css_reciprocity_test = "Reciprocity test")
  if (!is.na(class) && class %in% names(titles)) titles[[class]] else "Results"
}

# The attribute in which a reciprocity test keeps, per simulation, the sums
# over its perceivers of each statistic: a matrix with `nsim` rows and one
# column per statistic, named by it.
simulated_sums <- "simulated_sums"

#' @rdname css_study_result
#' @export
summary.css_study_result <- function(object, ...) {
  if (inherits(object, "css_transitivity_test")) {
    return(pooled_transitivity(object))
  }
  if (!inherits(object, "css_reciprocity_test")) {
    return(NextMethod())
  }
  parts <- result_groups(object)
  statistics <- sub("_observed$", "", grep("_observed$", names(object), value = TRUE))
  statistics <- statistics[paste0(statistics, "_expected") %in% names(object)]
  sums <- lapply(parts, function(part) {
    s <- attr(part, simulated_sums, exact = TRUE)
    if (is.matrix(s) && all(statistics %in% colnames(s))) s[, statistics, drop = FALSE]
  })
  kept <- !any(vapply(sums, is.null, logical(1))) &&
    length(unique(vapply(sums, nrow, integer(1)))) == 1
  pooled <- if (kept) Reduce(`+`, sums)
  # The tails of the groups' own tests.
  first <- parts[[1]]
  tails <- list(nsim = if (kept) nrow(pooled),
                alternative = attr(first, "alternative", exact = TRUE),
                mid_p = isTRUE(attr(first, "mid_p", exact = TRUE)))
  if (!is.character(tails$alternative)) tails$alternative <- "greater"
  # A group whose simulations were not kept (a posterior predictive test)
  # has its own study-level test, which is its row.
  rows <- c(lapply(names(parts), function(id) {
    own <- attr(parts[[id]], "study", exact = TRUE)
    columns <- unlist(lapply(statistics, paste0, c("_observed", "_expected", "_ratio",
                                                     "_low", "_high")))
    columns <- c(rbind(matrix(columns, 5), paste0("p_", statistics)))
    if (!kept && is.data.frame(own) && all(columns %in% names(own))) {
      return(cbind(data.frame(perceivers = nrow(parts[[id]])), bare_frame(own)[columns]))
    }
    pooled_row(parts[[id]], statistics, if (kept) sums[[id]], tails)
  }), list(pooled_row(bare_frame(object), statistics, pooled, tails)))
  out <- do.call(rbind, rows)
  row.names(out) <- NULL
  cbind(data.frame(group = c(names(parts), "(all groups)")), out)
}

# The transitivity test of each group, and of all groups together: their
# perceivers' rows with the simulations side by side, as the groups were
# simulated independently.
pooled_transitivity <- function(object) {
  parts <- result_groups(object)
  all <- do.call(rbind, lapply(parts, bare_frame))
  attributes(all) <- c(attributes(all), attributes(parts[[1]])[c("null", "scope", "by",
                                                                      "alternative", "mid_p")])
  class(all) <- class(parts[[1]])
  attr(all, "simulated") <- do.call(cbind, lapply(parts, attr, "simulated", exact = TRUE))
  rows <- c(lapply(parts, summary), list(summary(all)))
  ids <- c(names(parts), "(all groups)")
  out <- do.call(rbind, lapply(seq_along(rows), function(i) {
    cbind(data.frame(group = rep(ids[i], nrow(rows[[i]]))), bare_frame(rows[[i]]))
  }))
  row.names(out) <- NULL
  structure(out, class = c("summary.css_transitivity_test", "data.frame"),
            null = attr(rows[[1]], "null", exact = TRUE),
            nsim = attr(rows[[1]], "nsim", exact = TRUE))
}

# Summed observed and expected counts of each statistic, their ratio, and
# the interval and p-value from the summed simulations `sums` (NULL: NA).
pooled_row <- function(x, statistics, sums, tails) {
  row <- list(perceivers = nrow(x))
  for (s in statistics) {
    observed <- sum(x[[paste0(s, "_observed")]], na.rm = TRUE)
    expected <- sum(x[[paste0(s, "_expected")]], na.rm = TRUE)
    interval <- c(NA_real_, NA_real_)
    p <- NA_real_
    if (!is.null(sums)) {
      simulated <- sums[, s]
      if (expected > 0) {
        interval <- unname(stats::quantile(simulated / expected, c(0.025, 0.975)))
      }
      p <- tail_p(sum(simulated > observed), sum(simulated == observed), tails)
    }
    row[paste0(s, c("_observed", "_expected", "_ratio", "_low", "_high"))] <-
      list(observed, expected, if (expected > 0) observed / expected else NA_real_,
           interval[1], interval[2])
    row[[paste0("p_", s)]] <- p
  }
  as.data.frame(row)
}

#' @rdname css_study_result
#' @export
plot.css_study_result <- function(x, by = c("group", "perceiver"), ...) {
  call <- sys.call()
  parts <- result_groups(x)
  inner <- setdiff(class(x), c("css_study_result", "data.frame"))[1]
  # The test's groups are marked by their pooled p-values, which need the
  # simulations; without them every perceiver is drawn.
  if (missing(by) && identical(inner, "css_reciprocity_test") &&
      anyNA(summary(x)$p_mutual)) {
    by <- "perceiver"
  }
  by <- match_choice(by, c("group", "perceiver"), "by", call = call)
  drawable <- c("css_census", "css_recip_errors", "css_accuracy", "css_reciprocity_test")
  if (is.na(inner) || !inner %in% drawable) {
    abort_arg("`x` must be a census, reciprocity errors, accuracy or a reciprocity ",
              "test by group.", call = call)
  }
  args <- list(...)
  one <- if (by == "perceiver") {
    perceivers_as_one(parts)
  } else {
    switch(inner,
      css_accuracy = accuracy_by_group(parts),
      css_reciprocity_test = test_by_group(x, parts),
      counts_by_group(parts, inner)
    )
  }
  counts <- inner %in% c("css_census", "css_recip_errors")
  if (by == "perceiver" && counts && is.null(args$space) &&
      (is.null(args$order) || identical(args$order, "given"))) {
    # A wider gap before the first perceiver of each group.
    first <- !duplicated(rep(names(parts), vapply(parts, function(p) {
      nrow(read_counts(p)$values)
    }, integer(1))))
    args$space <- ifelse(first, 0.9, 0.15)
    args$space[1] <- 0.15
  }
  if (by == "group") {
    if (inner %in% c("css_census", "css_recip_errors") && is.null(args$proportion)) {
      args$proportion <- TRUE
    }
    if (inner == "css_accuracy" && is.null(args$main)) {
      args$main <- paste0("Mean accuracy by group: ",
                          sub("^over (the )?", "", scope_phrase(attr(x, "scope"))))
    }
    if (inner %in% c("css_census", "css_recip_errors") && is.null(args$main)) {
      args$main <- paste0(default_title(inner, attr(x, "scope", exact = TRUE)),
                          ", by group")
    }
    if (inner == "css_reciprocity_test" && is.null(args$main)) {
      statistic <- if (is.null(args$statistic)) "invented" else args$statistic[[1]]
      args$main <- paste0(c(invented = "Invented mutual dyads",
                            retained = "Retained mutual dyads",
                            mutual = "Mutual dyads")[statistic],
                          ", summed by group")
    }
  }
  do.call(graphics::plot, c(list(one), args))
  invisible(x)
}

# Every perceiver of every group in one result, named "group: perceiver".
perceivers_as_one <- function(parts) {
  label <- function(id, part) {
    name <- if ("name" %in% names(part)) part$name else part$perceiver
    paste0(id, ": ", name)
  }
  one <- do.call(rbind, lapply(names(parts), function(id) {
    part <- parts[[id]]
    labelled <- label(id, part)
    part$perceiver <- labelled
    if ("name" %in% names(part)) part$name <- labelled
    bare_frame(part)
  }))
  attributes(one) <- c(attributes(one)[c("names", "row.names")],
                       attributes(parts[[1]])[setdiff(names(attributes(parts[[1]])),
                                                      c("names", "row.names", "dyads"))])
  if (inherits(one, "css_recip_errors")) {
    dyads <- lapply(names(parts), function(id) {
      read <- read_counts(parts[[id]])
      named_dyads(read$dyads, paste0(id, ": ", read$name))
    })
    if (!any(vapply(dyads, is.null, logical(1)))) attr(one, "dyads") <- unlist(dyads)
  }
  one
}

# Each group's census or errors summed over its perceivers, as one
# "perceiver" per group.
counts_by_group <- function(parts, class) {
  reads <- lapply(parts, read_counts, want = class)
  values <- t(vapply(reads, function(read) colSums(read$values),
                     numeric(length(count_kinds()[[class]]))))
  colnames(values) <- count_kinds()[[class]]
  frame <- counts_frame(values, names(parts), names(parts), wide = TRUE)
  dyads <- lapply(reads, `[[`, "dyads")
  dyads <- if (class == "css_recip_errors" && !any(vapply(dyads, is.null, logical(1)))) {
    named_dyads(vapply(dyads, sum, numeric(1)), names(parts))
  }
  new_counts(frame, class, attr(parts[[1]], "scope", exact = TRUE), dyads)
}

# Each group's counts summed and measures averaged over its perceivers.
accuracy_by_group <- function(parts) {
  measures <- c("sensitivity", "false_positive_rate", "jaccard", "s14")
  rows <- lapply(names(parts), function(id) {
    part <- parts[[id]]
    counts <- setdiff(accuracy_columns, c("perceiver", "name", measures))
    data.frame(perceiver = id, name = id, as.list(colSums(part[counts])),
               as.list(colMeans(part[measures], na.rm = TRUE)))
  })
  frame <- do.call(rbind, rows)[accuracy_columns]
  new_accuracy(frame, attr(parts[[1]], "scope", exact = TRUE))
}

# Each group's counts seen and expected, summed over its perceivers, marked
# by the group's pooled p-values.
test_by_group <- function(x, parts) {
  pooled <- summary(x)
  pooled <- pooled[pooled$group != "(all groups)", , drop = FALSE]
  p_columns <- grep("^p_", names(pooled), value = TRUE)
  if (length(p_columns) == 0 || anyNA(pooled[p_columns])) {
    abort_arg("`x` does not keep the simulated sums of its groups, which ",
              "`by = \"group\"` marks them by; use `by = \"perceiver\"`.",
              call = sys.call(-1))
  }
  counts <- grep("_(observed|expected)$", names(pooled), value = TRUE)
  structure(data.frame(perceiver = pooled$group, pooled[c(counts, p_columns)]),
            class = c("css_reciprocity_test", "data.frame"))
}
