# Benchmark of the expected census and the reciprocity test against the
# census, and, on request, their calibration and power.
#
# Usage, from the package root:
#   Rscript bench/inference.R               the timings and their targets
#   Rscript bench/inference.R calibration   the calibration and power tables
#
# Installs this checkout into a temporary library (or uses the one named by
# the environment variable DYADSCOPE_LIB). Times are in seconds, each the
# fastest of several batches; they vary with the machine's load.
#
# The timings, on seeded studies whose truth ties each ordered pair with
# probability 0.2 (n = 30) or 0.15 (n = 300, 500) and whose perceivers flip
# each cell with probability 0.1 or 0.15:
#   n = K = 30   one css_census() call, css_reciprocity_test(x, nsim = 999,
#                method = "simulate") under each null, the cost of one simulated census of all
#                perceivers (test / 999) and of one simulated study drawn in
#                R and counted with css_census() (what the test would cost
#                per simulation without its own simulation). Target: one
#                simulation of all perceivers costs at most a fifth of one
#                census.
#   n = K = 300  css_expected() under each null against one css_census()
#                call. Target: at most 1.5 census calls.
#   n = K = 500  css_reciprocity_test(x, nsim = 999, method = "simulate")
#                against one census call. Target: at most 20 census calls.
#                And the default test, with exact p-values, against it; and
#                the simulated test with its default nsim (about 100 per
#                perceiver) with sequential p-values and without.
#
# The tables, with a fixed seed: the share of perceivers with p < 0.05 under
# independent errors, under errors that are not reciprocity (mutual ties
# more salient, actors more visible than others) and under a reciprocity
# bias, for each p-value column and both nulls; the share of null studies
# whose study-level p-value is below 0.05; and how often some of 20 null
# perceivers gets p < 0.05, before and after Holm's adjustment.

source(file.path("bench", "setup.R"))

# A study as a handle, from sampled cells.
sparse_study <- function(n, k, d, f, seed) {
  s <- composite_study(sampled_study(n, k, d, f, seed))
  new_tessel_graph(s$size, s$source, s$target, n, s$endpoints)
}

fmt <- function(s) formatC(s, format = "g", digits = 3)
verdict <- function(ok) if (ok) "met" else "NOT met"

timings <- function() {
  nsim <- 999
  n <- 30
  set.seed(13)
  study <- flipped_arrays(n, 0.2, 0.1)
  truth <- study$truth
  perceptions <- study$perceptions
  x <- css_network(truth, perceptions)

  # One study drawn under the null in R: perceiver k keeps k's number of
  # hits and commissions, placed at random among the true ties and absences.
  off_diagonal <- which(row(truth) != col(truth))
  ties <- off_diagonal[truth[off_diagonal] == 1]
  absences <- off_diagonal[truth[off_diagonal] == 0]
  hits <- apply(perceptions, 3, function(p) sum(p[ties]))
  commissions <- apply(perceptions, 3, function(p) sum(p[absences]))
  r_simulation <- function() {
    cells <- lapply(seq_len(n), function(k) {
      seen <- c(ties[sample.int(length(ties), hits[k])],
                absences[sample.int(length(absences), commissions[k])]) - 1
      cbind(seen %% n, seen %/% n) + n * k
    })
    true_cells <- cbind((ties - 1) %% n, (ties - 1) %/% n)
    cells <- do.call(rbind, c(list(true_cells), cells))
    g <- new_tessel_graph(n * (n + 1), cells[, 1], cells[, 2], n, n * (seq_len(n) + 1))
    css_census(g)
  }

  census <- time_per_call(function() css_census(x))
  simulated <- function(...) css_reciprocity_test(x, nsim = nsim, method = "simulate", ...)
  test <- time_per_call(function() simulated(), batches = 3)
  test_dyads <- time_per_call(function() simulated(null = "dyads"), batches = 3)
  loop <- time_per_call(r_simulation)
  per_sim <- max(test, test_dyads) / nsim
  cat(sprintf("n = K = %d: %d stored cells\n", n, nrow(barray_to_edgelist(x))))
  cat(sprintf("  %-28s %s\n", c("census", "test, \"ties\"", "test, \"dyads\"",
                               "per simulation (slower null)", "R loop per simulation"),
              fmt(c(census, test, test_dyads, per_sim, loop))), sep = "")
  cat(sprintf("  one simulation / one census:  %.4f\n", per_sim / census))
  cat(sprintf("  R loop / test's simulation:   %.0f x\n\n", loop / per_sim))

  n <- 300
  x <- sparse_study(n, n, 0.15, 0.15, seed = 300)
  census_300 <- time_per_call(function() css_census(x))
  expected <- vapply(c("ties", "dyads"), function(null) {
    time_per_call(function() css_expected(x, null = null))
  }, numeric(1))
  cat(sprintf("n = K = %d: census %s, css_expected() %s (\"ties\") %s (\"dyads\")\n", n,
              fmt(census_300), fmt(expected[[1]]), fmt(expected[[2]])))
  cat(sprintf("  css_expected() / census:      %.2f\n\n", max(expected) / census_300))

  n <- 500
  x <- sparse_study(n, n, 0.15, 0.15, seed = 500)
  census_500 <- time_per_call(function() css_census(x), batches = 3)
  tests <- vapply(c("ties", "dyads"), function(null) {
    time_per_call(function() {
      css_reciprocity_test(x, nsim = nsim, null = null, method = "simulate")
    }, batches = 3)
  }, numeric(1))
  exact <- vapply(c("ties", "dyads"), function(null) {
    time_per_call(function() css_reciprocity_test(x, nsim = nsim, null = null), batches = 1)
  }, numeric(1))
  cat(sprintf("n = K = %d: census %s, test (nsim = 999) %s (\"ties\") %s (\"dyads\")\n", n,
              fmt(census_500), fmt(tests[[1]]), fmt(tests[[2]])))
  cat(sprintf("  test / census:                %.2f (\"ties\") %.2f (\"dyads\")\n",
              tests[[1]] / census_500, tests[[2]] / census_500))
  cat(sprintf(paste("  with exact p-values (the default): %s (\"ties\", the mutual count",
                    "simulated) %s (\"dyads\"), %.1f and %.1f x the simulated test\n"),
              fmt(exact[[1]]), fmt(exact[[2]]), exact[[1]] / tests[[1]],
              exact[[2]] / tests[[2]]))
  # The simulated test with its default nsim (about 100 per perceiver):
  # sequential p-values, the default, against every perceiver reading all.
  long <- vapply(c(TRUE, FALSE), function(sequential) {
    time_per_call(function() {
      css_reciprocity_test(x, method = "simulate", sequential = sequential)
    }, batches = 1)
  }, numeric(1))
  cat(sprintf(paste("  method = \"simulate\", default nsim (%s): sequential %s, all simulations",
                    "%s, %.1f x faster\n\n"),
              format(dyadscope:::default_nsim(n), big.mark = " "), fmt(long[[1]]), fmt(long[[2]]),
              long[[2]] / long[[1]]))

  cat(sprintf("%-64s %s\n", c(
    "n = K = 30: one simulation of all perceivers <= 1/5 of one census",
    "n = K = 300: css_expected() <= 1.5 census calls",
    "n = K = 500: css_reciprocity_test(nsim = 999) <= 20 census calls"
  ), c(verdict(per_sim / census <= 0.2), verdict(max(expected) / census_300 <= 1.5),
       verdict(max(tests) / census_500 <= 20))), sep = "")
}

# A dense study of n actors and k perceivers: a truth of density `density`;
# perceiver p misses a true tie with probability `miss` (`miss_mutual` for
# the ties of mutual dyads), sees an absent tie a -> b with probability
# `invent` times the visibility of b (lognormal with spread `visibility`,
# mean 1), and adds the reverse of each one-sided tie it sees with
# probability `reciprocate`.
dense_study <- function(n, k, density = 0.2, miss = 0.25, invent = 0.05,
                        miss_mutual = miss, visibility = 0, reciprocate = 0) {
  truth <- matrix(rbinom(n * n, 1, density), n)
  diag(truth) <- 0
  miss_rate <- ifelse(truth == 1 & t(truth) == 1, miss_mutual, miss)
  seen_by <- exp(rnorm(n, 0, visibility))
  seen_by <- seen_by / mean(seen_by)
  invent_rate <- pmin(1, invent * matrix(seen_by, n, n, byrow = TRUE))
  perceptions <- array(0, c(n, n, k))
  for (p in seq_len(k)) {
    draw <- matrix(runif(n * n), n)
    seen <- truth
    seen[truth == 1 & draw < miss_rate] <- 0
    seen[truth == 0 & draw < invent_rate] <- 1
    back <- seen == 1 & t(seen) == 0 & matrix(runif(n * n), n) < reciprocate
    seen[t(back)] <- 1
    diag(seen) <- 0
    perceptions[, , p] <- seen
  }
  css_network(truth, perceptions, perceivers = seq_len(k))
}

calibration <- function() {
  set.seed(2026)
  columns <- c("p_value", "p_invented", "p_retained", "p_mutual")
  scenarios <- list(
    `independent, n = 20` = list(n = 20),
    `independent, n = 50` = list(n = 50),
    `salient mutual, n = 20` = list(n = 20, miss = 0.4, miss_mutual = 0.1),
    `salient mutual, n = 50` = list(n = 50, miss = 0.4, miss_mutual = 0.1),
    `visible actors, n = 20` = list(n = 20, visibility = 1),
    `visible actors, n = 50` = list(n = 50, visibility = 1),
    `reverse added 0.3, n = 30` = list(n = 30, reciprocate = 0.3),
    `reverse added 0.1, n = 30` = list(n = 30, reciprocate = 0.1)
  )
  rows <- list()
  for (name in names(scenarios)) {
    args <- scenarios[[name]]
    studies <- lapply(1:10, function(i) do.call(dense_study, c(args, list(k = 20))))
    for (null in c("ties", "dyads")) {
      for (mid_p in c(FALSE, TRUE)) {
        p <- do.call(rbind, lapply(studies, function(x) {
          css_reciprocity_test(x, nsim = 999, null = null, mid_p = mid_p,
                               p_adjust = "none")[columns]
        }))
        rows[[length(rows) + 1]] <- data.frame(
          scenario = name, null = null, p = if (mid_p) "mid-p" else "p",
          as.list(round(colMeans(p < 0.05), 3)), check.names = FALSE
        )
      }
    }
  }
  cat("Share of perceivers with p < 0.05 (10 studies of 20 perceivers each, nsim = 999)\n")
  print(do.call(rbind, rows), row.names = FALSE)

  cat("\nShare of null studies (n = 20, K = 20) with a study-level p < 0.05 (200 studies)\n")
  study_rows <- list()
  studies <- lapply(1:200, function(i) dense_study(20, 20))
  for (null in c("ties", "dyads")) {
    for (mid_p in c(FALSE, TRUE)) {
      p <- t(vapply(studies, function(x) {
        unlist(summary(css_reciprocity_test(x, nsim = 999, null = null, mid_p = mid_p))[columns])
      }, numeric(4)))
      study_rows[[length(study_rows) + 1]] <- data.frame(
        null = null, p = if (mid_p) "mid-p" else "p", as.list(round(colMeans(p < 0.05), 3)),
        check.names = FALSE
      )
    }
  }
  print(do.call(rbind, study_rows), row.names = FALSE)

  cat("\nP(some of 20 null perceivers has p < 0.05), 200 studies, \"ties\" null, exact",
      "p-values of the counts, nsim = 9999 for the departure\n")
  some <- t(vapply(studies, function(x) {
    test <- css_reciprocity_test(x, nsim = 9999)
    unlist(lapply(columns, function(column) {
      c(any(test[[column]] < 0.05), any(test[[paste0(column, "_adjusted")]] < 0.05))
    }))
  }, logical(2 * length(columns))))
  colnames(some) <- paste(rep(columns, each = 2), c("unadjusted", "holm"))
  print(round(colMeans(some), 3))
}

if (identical(commandArgs(trailingOnly = TRUE), "calibration")) {
  calibration()
} else {
  timings()
}
