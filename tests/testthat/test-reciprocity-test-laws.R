# The counts a simulated census is made of, read back from the simulation
# of one perceiver through weights that pick them out of the census, and
# set against their exact laws under the null "ties": the split of the hits
# between mutual and one-way dyads, the full mutual pairs given that split,
# the split of the commissions, the full null pairs given it, and the
# one-way dyads seen both ways given both splits.

drawn_counts <- function(strata, nsim) {
  picks <- list(
    hits_mutual = c(`(09)` = 1, `(10)` = 2), mutual_both = c(`(10)` = 1),
    commissions_oneway = c(`(06)` = 1, `(07)` = 1), null_both = c(`(03)` = 1),
    oneway_both = c(`(07)` = 1)
  )
  weights <- vapply(picks, function(pick) {
    w <- numeric(10)
    w[as.integer(substr(names(pick), 2, 3))] <- pick
    w
  }, numeric(10))
  counts <- matrix(0, 1, 10)
  expected <- matrix(1, 1, 10)
  simulated <- simulate_null_census_cpp(rbind(strata), TRUE, weights, counts, expected, nsim)
  stats::setNames(as.data.frame(simulated$study[, seq_along(picks)]), names(picks))
}

# The randomised probability integral transform of draws x, given the
# probability of each draw and of the values below it: uniform on (0, 1)
# when each draw follows its law.
transformed <- function(below, at) below + stats::runif(length(at)) * at

hyper_transformed <- function(x, good, bad, drawn) {
  transformed(stats::phyper(x - 1, good, bad, drawn), stats::dhyper(x, good, bad, drawn))
}

# The same for draws from the law of full pairs among m pairs with d of the
# 2m members drawn.
pairs_transformed <- function(x, m, d) {
  below <- at <- numeric(length(x))
  for (i in split(seq_along(x), d)) {
    n <- d[i[1]]
    lo <- max(0, n - m)
    j <- lo:floor(n / 2)
    log_p <- lchoose(m, j) + lchoose(m - j, n - 2 * j) + (n - 2 * j) * log(2)
    p <- exp(log_p - max(log_p))
    p <- p / sum(p)
    below[i] <- c(0, cumsum(p))[x[i] - lo + 1]
    at[i] <- p[x[i] - lo + 1]
  }
  transformed(below, at)
}

test_that("the counts of simulated censuses follow their exact laws", {
  withr::local_seed(21)
  # A perceiver of 500 actors at density 0.15 who flips 15 % of the cells
  # (standard deviations of 20 to 40), one of about 60 actors (4 to 8, the
  # least the draws by rejection serve) and one of 12 (walked from the mode).
  cases <- list(
    large = c(null = 90127, oneway = 31905, mutual = 2718, hits_mutual = 4566,
              hits_oneway = 27006, commissions_null = 27090, commissions_oneway = 4838),
    medium = c(null = 2000, oneway = 400, mutual = 600, hits_mutual = 600, hits_oneway = 200,
               commissions_null = 900, commissions_oneway = 150),
    small = c(null = 40, oneway = 20, mutual = 6, hits_mutual = 9, hits_oneway = 14,
              commissions_null = 8, commissions_oneway = 4)
  )
  for (name in names(cases)) {
    s <- as.list(cases[[name]])
    hits <- s$hits_mutual + s$hits_oneway
    commissions <- s$commissions_null + s$commissions_oneway
    x <- drawn_counts(cases[[name]], 20000L)
    hits_oneway <- hits - x$hits_mutual
    commissions_null <- commissions - x$commissions_oneway
    u <- list(
      hits_mutual = hyper_transformed(x$hits_mutual, 2 * s$mutual, s$oneway, hits),
      mutual_both = pairs_transformed(x$mutual_both, s$mutual, x$hits_mutual),
      commissions_oneway = hyper_transformed(x$commissions_oneway, s$oneway, 2 * s$null,
                                             commissions),
      null_both = pairs_transformed(x$null_both, s$null, commissions_null),
      oneway_both = hyper_transformed(x$oneway_both, hits_oneway, s$oneway - hits_oneway,
                                      x$commissions_oneway)
    )
    # Kolmogorov-Smirnov and a chi-square over twenty bins against the
    # uniform law, for each count.
    p <- vapply(u, function(v) {
      bins <- tabulate(pmin(20, floor(v * 20) + 1), 20)
      min(suppressWarnings(stats::ks.test(v, "punif")$p.value),
          stats::chisq.test(bins)$p.value)
    }, numeric(1))
    expect_true(all(p > 0.001), label = paste(name, format(p, digits = 2), collapse = " "))
  }
})

test_that("the exact laws of the counts are those of every placement, in strata of any make", {
  strata <- rbind(
    c(3, 3, 2, 3, 2, 2, 1), c(4, 2, 2, 2, 1, 3, 2), c(2, 0, 3, 4, 0, 2, 0),
    c(0, 3, 0, 0, 2, 0, 2), c(2, 2, 0, 0, 2, 4, 0), c(1, 1, 1, 2, 1, 2, 1)
  )
  colnames(strata) <- c("null", "oneway", "mutual", "hits_mutual", "hits_oneway",
                        "commissions_null", "commissions_oneway")
  for (pooled in c(TRUE, FALSE)) {
    for (p in seq_len(nrow(strata))) {
      values <- strata_placements(strata[p, ], pooled)
      observed <- matrix(c(1, 1, 2), 1)
      law <- exact_null_tails_cpp(strata[p, , drop = FALSE], pooled, observed, 1e8)
      want <- list(above = colMeans(values > observed[rep(1, nrow(values)), ]),
                   at = colMeans(values == observed[rep(1, nrow(values)), ]),
                   below = colMeans(values < observed[rep(1, nrow(values)), ]))
      for (side in names(want)) {
        expect_equal(as.vector(law[[side]]), unname(want[[side]]), tolerance = 1e-12,
                     label = sprintf("%s, stratum %d, pooled %s", side, p, pooled))
      }
    }
  }
  # A count whose tails cost more than the budget is left to the
  # simulation, the mutual count under the pooled null first; those found
  # do not depend on the budget.
  big <- rbind(c(null = 300, oneway = 60, mutual = 30, hits_mutual = 40, hits_oneway = 40,
                 commissions_null = 30, commissions_oneway = 8))
  observed <- matrix(c(3, 20, 23), 1)
  found <- lapply(10^(0:9), function(budget) exact_null_tails_cpp(big, TRUE, observed, budget))
  known <- t(vapply(found, function(law) !is.na(law$above[1, ]), logical(3)))
  expect_true(any(known[, 1] & known[, 2] & !known[, 3]))
  expect_true(all(known[, 3] <= known[, 1]))
  expect_true(all(known[10, ]))
  for (i in 1:10) {
    expect_equal(found[[i]]$above[known[i, ]], found[[10]]$above[known[i, ]])
  }
})

test_that("exact p-values agree with a long simulation on a study of some size", {
  x <- do.call(css_graph, simulated_study(20, 6, seed = 7, reciprocate = 0.1))
  counts <- c("p_invented", "p_retained", "p_mutual")
  for (null in c("ties", "dyads")) {
    set.seed(1)
    exact <- css_reciprocity_test(x, nsim = 19, null = null)
    simulated <- css_reciprocity_test(x, nsim = 40000, null = null, method = "simulate",
                                      sequential = FALSE)
    expect_identical(attr(exact, "method"), "exact")
    # The simulated p-values' standard deviation is at most 0.0025.
    expect_lt(max(abs(unlist(exact[counts]) - unlist(simulated[counts]))), 0.012, label = null)
    # They do not depend on the simulations.
    expect_identical(exact[counts], css_reciprocity_test(x, nsim = 19, null = null)[counts])
  }
})
