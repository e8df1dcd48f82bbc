p_columns <- c("p_value", "p_invented", "p_retained", "p_mutual")

test_that("the simulated censuses average to the closed-form expectation", {
  # Perceivers who see most true ties and few absences, few ties and most
  # absences, most of both and few of both, under both nulls.
  withr::local_seed(7)
  truth <- matrix(stats::rbinom(144, 1, 0.35), 12)
  diag(truth) <- 0
  noise <- function(p) matrix(stats::rbinom(144, 1, p), 12)
  perceptions <- list(
    abs(truth - noise(0.15)), abs(truth - noise(0.85)),
    pmax(truth * noise(0.8), noise(0.7)), truth * noise(0.2) + (1 - truth) * noise(0.2)
  )
  perceptions <- lapply(perceptions, function(p) `diag<-`(p, 0))
  x <- css_graph(truth, perceptions)
  for (scope in c("all", "alters")) {
    for (null in c("ties", "dyads")) {
      study <- inference_study(x, scope, null, call = NULL)
      simulated <- simulate_null_census_cpp(
        study$strata, null == "ties", reciprocity_weights(study$kinds), study$counts,
        study$expected, 20000L
      )
      # A count's standard deviation is at most sqrt(66 / 4) ~ 4.1 dyads.
      expect_lt(max(abs(simulated$mean - study$expected)), 0.15,
                label = paste(scope, null))
    }
  }
})

test_that("large strata are drawn from their law too", {
  # The strata of a perceiver of 300 actors at density 0.15 who flips 15 %
  # of the cells: the law of full pairs has thousands of values.
  strata <- rbind(c(
    null = 38000, oneway = 6800, mutual = 1100, hits_mutual = 1870, hits_oneway = 5780,
    commissions_null = 11400, commissions_oneway = 1020
  ))
  kinds <- inference_kinds()
  for (null in c("ties", "dyads")) {
    expected <- expected_census(strata, null, kinds)
    simulated <- simulate_null_census_cpp(strata, null == "ties", reciprocity_weights(kinds),
                                          expected, expected, 4000L)
    # Standard deviations of at most about 60 dyads, over 4000 draws.
    expect_lt(max(abs(simulated$mean - expected)), 5, label = null)
  }
})

test_that("perceivers whose strata hold as many pairs share their pair laws unchanged", {
  # Three perceivers with the null and mutual dyads of the large strata
  # above share the laws of their full pairs; the fourth holds other strata.
  # The first perceiver's seed is the same alone as in the study, and so
  # must be its simulations, drawn from laws of its own.
  strata <- rbind(
    c(38000, 6800, 1100, 1870, 5780, 11400, 1020),
    c(38000, 6800, 1100, 1700, 5900, 11000, 1100),
    c(38000, 6800, 1100, 2000, 5600, 12000, 900),
    c(30000, 6000, 900, 1500, 5000, 9000, 800)
  )
  colnames(strata) <- c("null", "oneway", "mutual", "hits_mutual", "hits_oneway",
                        "commissions_null", "commissions_oneway")
  kinds <- inference_kinds()
  weights <- reciprocity_weights(kinds)
  expected <- expected_census(strata, "ties", kinds)
  simulate <- function(rows) {
    withr::with_seed(5, simulate_null_census_cpp(
      strata[rows, , drop = FALSE], TRUE, weights, expected[rows, , drop = FALSE],
      expected[rows, , drop = FALSE], 2000L
    ))
  }
  study <- simulate(1:4)
  alone <- simulate(1)
  for (part in c("greater", "equal", "low", "high", "mean")) {
    expect_identical(study[[part]][1, ], alone[[part]][1, ], label = part)
  }
})

test_that("the simulations do not depend on the threads they run on", {
  # Enough censuses (30 perceivers x 9999) for the simulation to take
  # threads; with 110 perceivers their simulations no longer fit in memory
  # at once and go in rounds.
  on_threads <- function(x, threads, null) {
    withr::local_options(dyadscope.threads = threads)
    withr::local_seed(3)
    css_reciprocity_test(x, nsim = 9999, null = null)
  }
  for (k in c(30, 110)) {
    x <- do.call(css_graph, simulated_study(if (k > 30) 40 else 20, k, seed = 4))
    for (null in c("ties", "dyads")) {
      expect_identical(on_threads(x, 1, null), on_threads(x, 4, null), label = paste(k, null))
    }
  }
})

test_that("p-values follow the exact law of the null in both tails", {
  truth <- tiny_truth()
  dyads <- counted_dyads(5, 0, 0)
  # Hits on mutual dyads first and commissions on null dyads first, or the
  # reverse of every one-way tie and one more hit: the nulls tell them apart.
  reversed <- truth
  reversed[cbind(c(3, 4, 2), c(1, 3, 5))] <- 1
  reversed[1, 2] <- 0
  pictures <- list(picture_with(truth, dyads, 4, 3), reversed)
  statistics <- list(invented = c(3, 7), retained = 10, mutual = c(3, 7, 10))
  for (i in seq_along(pictures)) {
    x <- css_graph(truth, pictures[i])
    for (null in c("ties", "dyads")) {
      censuses <- null_censuses(truth, pictures[[i]], dyads, null)
      observed <- reference_census(truth, pictures[i], 0)[1, ]
      expected <- colMeans(censuses)
      pearson <- function(counts) {
        colSums(((t(counts) - expected)^2 / expected)[expected > 0, , drop = FALSE])
      }
      exact <- list(greater = c(p_value = mean(pearson(censuses) >= pearson(rbind(observed)) - 1e-9)),
                    less = numeric())
      mid <- list()
      for (s in names(statistics)) {
        seen <- rowSums(censuses[, statistics[[s]], drop = FALSE])
        at <- sum(observed[statistics[[s]]])
        exact$greater[[paste0("p_", s)]] <- mean(seen >= at)
        exact$less[[paste0("p_", s)]] <- mean(seen <= at)
        mid[[paste0("p_", s)]] <- mean(seen > at) + mean(seen == at) / 2
      }
      counts <- paste0("p_", names(statistics))
      for (alternative in c("greater", "less")) {
        label <- sprintf("picture %d, null %s, %s", i, null, alternative)
        set.seed(i)
        result <- css_reciprocity_test(x, nsim = 20000, null = null, alternative = alternative,
                                       method = "simulate", sequential = FALSE)
        # The p-values' standard deviation is at most 0.0036.
        error <- unlist(result[names(exact[[alternative]])]) - exact[[alternative]]
        expect_lt(max(abs(error)), 0.015, label = label)
        # The exact method gives the counts' laws themselves.
        exact_result <- css_reciprocity_test(x, nsim = 19, null = null,
                                             alternative = alternative)
        expect_equal(unlist(exact_result[counts]), exact[[alternative]][counts],
                     tolerance = 1e-12, label = label)
      }
      exact_mid <- css_reciprocity_test(x, nsim = 19, null = null, mid_p = TRUE)
      expect_equal(unlist(exact_mid[counts]), unlist(mid), tolerance = 1e-12)
      two_sided <- css_reciprocity_test(x, nsim = 19, null = null, alternative = "two.sided")
      expect_equal(unname(unlist(two_sided[counts])),
                   unname(pmin(1, 2 * pmin(exact$greater[counts], exact$less[counts]))),
                   tolerance = 1e-12)
    }
  }
})

test_that("p-values are calibrated under independent tie errors, for both nulls", {
  x <- do.call(css_graph, simulated_study(20, 200, seed = 1))
  for (null in c("ties", "dyads")) {
    for (mid_p in c(FALSE, TRUE)) {
      withr::local_seed(2)
      result <- css_reciprocity_test(x, nsim = 199, null = null, mid_p = mid_p)
      # About 5 %; counts are discrete, so the ordinary p-values err on the
      # side of caution.
      shares <- share_below(result, p_columns)
      label <- paste(null, if (mid_p) "mid-p" else "p")
      expect_true(all(shares > 0.002 & shares < 0.10), label = label)
    }
  }
})

test_that("with the \"dyads\" null, salience is no reciprocity and invention still is", {
  # Mutual ties missed at 0.1, one-way ties at 0.4: no reciprocity bias.
  salient <- do.call(css_graph, simulated_study(50, 60, seed = 3, miss = 0.4,
                                                miss_mutual = 0.1))
  set.seed(2)
  ties <- css_reciprocity_test(salient, nsim = 199)
  dyads <- css_reciprocity_test(salient, nsim = 199, null = "dyads")
  expect_gt(mean(ties$p_mutual < 0.05), 0.9)
  expect_lt(mean(dyads$p_invented < 0.05), 0.12)
  expect_gt(mean(ties$mutual_ratio), 1.05)

  # The reverse of a perceived tie added with probability 0.3.
  reversing <- do.call(css_graph, simulated_study(30, 60, seed = 4, reciprocate = 0.3))
  result <- css_reciprocity_test(reversing, nsim = 199, null = "dyads")
  expect_gt(mean(result$p_invented < 0.05), 0.8)
  expect_true(all(result$invented_ratio > 1))
  expect_gt(mean(result$invented_ratio > result$invented_high), 0.8)
})

test_that("the study-level test holds its level over null studies and finds a biased study", {
  withr::local_seed(5)
  p <- vapply(1:150, function(i) {
    x <- do.call(css_graph, simulated_study(12, 6, seed = 100 + i))
    unlist(summary(css_reciprocity_test(x, nsim = 99, null = "dyads", mid_p = TRUE))[p_columns])
  }, numeric(4))
  shares <- rowMeans(p < 0.05)
  expect_true(all(shares > 0.005 & shares < 0.11), label = paste(shares, collapse = " "))

  # Weakly biased perceivers, each seldom flagged, are found together.
  x <- do.call(css_graph, simulated_study(12, 12, seed = 6, reciprocate = 0.15))
  result <- css_reciprocity_test(x, nsim = 999, null = "dyads")
  expect_lt(summary(result)$p_invented, 0.01)
  expect_lt(mean(result$p_invented_adjusted < 0.05), 0.5)
})

test_that("the columns follow from the expected census, the tails and the adjustment", {
  x <- css_network(team_css$truth, team_css$perceptions)
  set.seed(10)
  first <- css_reciprocity_test(x, "perceiver", nsim = 99, null = "dyads", method = "simulate")
  set.seed(10)
  expect_identical(
    css_reciprocity_test(x, "perceiver", nsim = 99, null = "dyads", method = "simulate"), first
  )

  expected <- css_expected(x, "perceiver", null = "dyads")
  statistics <- list(invented = c(3, 7), retained = 10, mutual = c(3, 7, 10))
  for (s in names(statistics)) {
    rows <- expected[as.integer(expected$category) %in% statistics[[s]], ]
    observed <- as.vector(rowsum(rows$observed, rows$perceiver, reorder = FALSE))
    mean <- as.vector(rowsum(rows$expected, rows$perceiver, reorder = FALSE))
    expect_equal(first[[paste0(s, "_observed")]], observed, label = s)
    expect_equal(first[[paste0(s, "_expected")]], mean, label = s)
    expect_equal(first[[paste0(s, "_ratio")]], ifelse(mean > 0, observed / mean, NA), label = s)
    low <- first[[paste0(s, "_low")]]
    high <- first[[paste0(s, "_high")]]
    expect_true(all(is.na(low) | low <= high), label = s)
  }
  pearson <- with(expected[expected$expected > 0, ],
                  rowsum((observed - expected)^2 / expected, perceiver, reorder = FALSE))
  expect_equal(first$departure, as.vector(pearson))
  # p-values lie on the grid of (1 + r) / (nsim + 1); the adjusted ones are
  # Holm's.
  grid <- unlist(first[p_columns]) * 100
  expect_true(all(abs(grid - round(grid)) < 1e-9 & round(grid) %in% 1:100))
  for (column in p_columns) {
    expect_identical(first[[paste0(column, "_adjusted")]], stats::p.adjust(first[[column]], "holm"))
  }
  expect_named(first, c(
    "perceiver", "departure", "p_value",
    paste0(rep(c("invented", "retained", "mutual"), each = 6),
           c("_observed", "_expected", "_ratio", "_low", "_high", ""))
  ) |> sub(pattern = "^(invented|retained|mutual)$", replacement = "p_\\1") |>
    c(paste0(p_columns, "_adjusted")))
  expect_identical(
    attributes(first)[c("scope", "nsim", "null", "alternative", "mid_p", "p_adjust")],
    list(scope = "perceiver", nsim = 99L, null = "dyads", alternative = "greater",
         mid_p = FALSE, p_adjust = "holm")
  )

  # The tails of one set of simulations: mid-p values of both sides add up
  # to 1, two-sided ones are twice the smaller, and "none" adjusts nothing.
  tails <- lapply(list(greater = "greater", less = "less", both = "two.sided"), function(a) {
    set.seed(11)
    css_reciprocity_test(x, nsim = 99, alternative = a, mid_p = TRUE, p_adjust = "none")
  })
  statistic_p <- p_columns[-1]
  greater <- unlist(tails$greater[statistic_p])
  less <- unlist(tails$less[statistic_p])
  expect_equal(greater + less, rep(1, 36), ignore_attr = TRUE)
  expect_equal(unlist(tails$both[statistic_p]), pmin(1, 2 * pmin(greater, less)),
               ignore_attr = TRUE)
  expect_identical(tails$less$p_value, tails$greater$p_value)
  expect_false(any(grepl("_adjusted$", names(tails$greater))))
})

test_that("the summary sums the perceivers into one row with the same columns", {
  study <- simulated_study(8, 4, seed = 4, reciprocate = 0.5)
  x <- css_graph(study$truth, study$perceptions)
  set.seed(4)
  result <- css_reciprocity_test(x, "alters", nsim = 99)
  study <- summary(result)
  expect_s3_class(study, "summary.css_reciprocity_test")
  expect_identical(names(study), names(result))
  expect_identical(nrow(study), 1L)
  expect_true(is.na(study$perceiver))
  for (column in c("departure", paste0(c("invented", "retained", "mutual"), "_observed"),
                   paste0(c("invented", "retained", "mutual"), "_expected"))) {
    expect_equal(study[[column]], sum(result[[column]]), label = column)
  }
  expect_equal(study$mutual_ratio, study$mutual_observed / study$mutual_expected)
  expect_identical(study$p_mutual_adjusted, study$p_mutual)
  expect_identical(attr(study, "perceivers"), 4L)
  expect_snapshot({
    print(result)
    study
  })
  expect_snapshot(error = TRUE, summary(result[1:2, ]))
})

test_that("perceivers without dyads get NA and fixed censuses p-values of 1", {
  truth <- matrix(0, 3, 3)
  truth[1, 2] <- 1
  # Perceiver 4 is no actor, so it has no dyad of its own. The others see
  # all their true ties and none or all of their absences, which leaves the
  # null nothing to vary.
  x <- css_graph(truth, list(truth, truth, 1 - diag(3), truth))
  for (mid_p in c(FALSE, TRUE)) {
    result <- css_reciprocity_test(x, "perceiver", nsim = 19, mid_p = mid_p)
    expect_identical(is.na(result$departure), c(FALSE, FALSE, FALSE, TRUE))
    expect_identical(is.na(result$p_mutual), c(FALSE, FALSE, FALSE, TRUE))
    fixed <- unlist(result[1:3, p_columns])
    expect_true(all(fixed == if (mid_p) 0.5 else 1))
  }
  expect_identical(result$mutual_observed, c(0, 0, 2, 0))
  expect_identical(attr(summary(result), "perceivers"), 3L)
  none <- new_tessel_graph(3L, 0L, 1L, 3L, integer())
  expect_identical(nrow(css_reciprocity_test(none)), 0L)

  # Every true tie seen, and three one-way ties seen returned: the
  # commissions are not where the null puts them.
  study <- simulated_study(12, 1, seed = 8, density = 0.3)
  seen <- study$truth
  oneway <- which(seen == 1 & t(seen) == 0, arr.ind = TRUE)[1:3, ]
  seen[oneway[, 2:1]] <- 1
  set.seed(8)
  result <- css_reciprocity_test(css_graph(study$truth, list(seen)), nsim = 999)
  expect_lt(result$p_invented, 0.05)
})

test_that("css_reciprocity_test() refuses bad arguments", {
  x <- css_graph(matrix(0, 2, 2), list(matrix(0, 2, 2)))
  expect_snapshot(error = TRUE, {
    css_reciprocity_test(x, nsim = 0)
    css_reciprocity_test(x, nsim = 9.5)
    css_reciprocity_test(x, nsim = Inf)
    css_reciprocity_test(x, nsim = "999")
    css_reciprocity_test(x, scope = "own")
    css_reciprocity_test(x, null = "pairs")
    css_reciprocity_test(x, alternative = "more")
    css_reciprocity_test(x, mid_p = NA)
    css_reciprocity_test(x, p_adjust = "Holm")
  })
  for (nsim in list(-1, NA_real_, c(9, 9), 2^31, TRUE)) {
    expect_error(css_reciprocity_test(x, nsim = nsim), class = "dyadscope_error_argument")
  }
})

test_that("a time limit stops a long simulation with a catchable error", {
  x <- do.call(css_graph, simulated_study(30, 60, seed = 9))
  limited <- function() {
    on.exit(setTimeLimit())
    setTimeLimit(elapsed = 0.5)
    tryCatch({
      css_reciprocity_test(x, nsim = 1e6, sequential = FALSE)
      "finished"
    }, interrupt = function(i) "interrupted", error = conditionMessage)
  }
  expect_match(limited(), "time limit")
  set.seed(1)
  expect_s3_class(css_reciprocity_test(x, nsim = 9), "css_reciprocity_test")
})

test_that("the plot marks the perceivers by adjusted p-values and says so", {
  x <- css_network(team_css$truth, team_css$perceptions)
  set.seed(5)
  result <- css_reciprocity_test(x, nsim = 99, null = "dyads")
  plain <- css_reciprocity_test(x, nsim = 99, p_adjust = "none")
  expect_identical(p_marking(result, "p_invented_adjusted"), "holm-adjusted p")
  expect_identical(p_marking(plain, "p_retained"), "p (unadjusted)")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (statistic in c("invented", "retained", "mutual")) {
    expect_identical(plot(result, statistic), result)
  }
  expect_identical(plot(plain), plain)
  expect_snapshot(error = TRUE, {
    plot(result, alpha = 1)
    plot(result, labels = "yes")
    plot(result, statistic = "all")
    plot(result[c("perceiver", "departure")])
  })
})

test_that("labels are kept only where they cover no other point or label", {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  graphics::plot.new()
  graphics::plot.window(c(0, 100), c(0, 100))
  labels <- function(point, pos) data.frame(point = as.integer(point), pos = pos)
  # Two points on top of each other, whose labels cover each other's point,
  # one just to their right, labelled on its right, and two far apart.
  x <- c(50, 50, 51, 10, 90)
  y <- c(50, 50, 50, 10, 90)
  text <- c("a", "b", "c", "d", "e")
  expect_identical(apart_labels(x, y, text, 1:5, most = 12, cex = 0.7),
                   labels(3:5, c(4, 2, 2)))
  expect_identical(apart_labels(x, y, text, c(5, 4, 1), most = 1, cex = 0.7), labels(5, 2))
  # Labels stay inside the plot region: on the right of a point at the left
  # edge, and none for a label wider than the region.
  edges <- c("at the left edge", "at the right edge", strrep("wide ", 40))
  expect_identical(apart_labels(c(0, 100, 50), c(50, 50, 20), edges, 1:3, most = 12, cex = 0.7),
                   labels(1:2, c(4, 2)))
})

test_that("the legend goes to the first corner it leaves free", {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  graphics::plot.new()
  graphics::plot.window(c(0, 100), c(0, 100))
  key <- list(pch = 19, legend = "a point", inset = 0.02)
  corners <- c("bottomright", "topleft")
  expect_identical(free_corner(c(10, 50), c(90, 50), key, corners), "bottomright")
  expect_identical(free_corner(c(10, 98), c(90, 2), key, corners), "topleft")
  expect_identical(free_corner(c(2, 98), c(98, 2), key, corners), "bottomright")
})

test_that("by default the test can flag reciprocators among many perceivers after Holm", {
  # 60 perceivers of one truth; the first 20 add the reverse of a tie they
  # see with probability 0.2.
  plain <- simulated_study(60, 40, seed = 1, density = 0.15)
  biased <- simulated_study(60, 20, seed = 2, density = 0.15, reciprocate = 0.2)
  biased <- withr::with_seed(3, lapply(biased$perceptions, function(seen) {
    seen <- plain$truth
    seen[plain$truth == 1 & matrix(runif(3600), 60) < 0.25] <- 0
    seen[plain$truth == 0 & matrix(runif(3600), 60) < 0.05] <- 1
    seen[t(seen == 1 & t(seen) == 0 & matrix(runif(3600), 60) < 0.2)] <- 1
    diag(seen) <- 0
    seen
  }))
  x <- css_network(plain$truth, simplify2array(c(biased, plain$perceptions)))
  set.seed(1)
  exact <- css_reciprocity_test(x)
  expect_gte(sum(exact$p_invented_adjusted[1:20] < 0.05), 15)
  expect_lte(sum(exact$p_invented_adjusted[21:60] < 0.05), 2)
  expect_output(print(exact), "exact p-values of the counts")
  # 999 simulations cannot: the print says so, and what would do.
  simulated <- css_reciprocity_test(x, method = "simulate", nsim = 999)
  expect_identical(sum(simulated$p_invented_adjusted < 0.05), 0L)
  expect_output(print(simulated), "No adjusted p-value can fall below 0.06 .* about 6,999")
  expect_identical(attr(css_reciprocity_test(x, method = "simulate"), "nsim"), 6999L)
  expect_error(css_reciprocity_test(x, method = "exactly"), class = "dyadscope_error_argument",
               regexp = "`method`")
})

test_that("sequential p-values read on only where they are small, and keep the floor's columns", {
  x <- do.call(css_graph, simulated_study(20, 40, seed = 3, reciprocate = 0.1))
  run <- function(nsim, sequential, ...) {
    withr::with_seed(4, css_reciprocity_test(x, nsim = nsim, method = "simulate",
                                             sequential = sequential, ...))
  }
  p_columns <- c("p_invented", "p_retained", "p_mutual", "p_value")
  floor <- run(999, FALSE)
  for (alternative in c("greater", "two.sided")) {
    quick <- run(5999, TRUE, alternative = alternative)
    full <- run(5999, FALSE, alternative = alternative)
    read <- attr(quick, "simulations")
    expect_identical(colnames(read), c("invented", "retained", "mutual", "departure"))
    expect_true(all(read >= 999 & read <= 5999))
    expect_gt(mean(read < 5999), 0.5)
    expect_output(print(quick), "at most 5 999 censuses")
    for (j in seq_along(p_columns)) {
      ends <- read[, j] == 5999
      label <- paste(alternative, p_columns[j])
      expect_identical(quick[[p_columns[j]]][ends], full[[p_columns[j]]][ends], label = label)
      expect_true(all(quick[[p_columns[j]]][!ends] > 20 / 5999), label = label)
    }
  }
  # Stopped after the floor at the 20th census at least as extreme.
  late <- read[, "invented"] > 999 & read[, "invented"] < 5999
  expect_true(any(late))
  expect_equal(run(5999, TRUE)$p_invented[late] * read[late, "invented"], rep(20, sum(late)))
  # The intervals and the study come from the first 999 censuses.
  quick <- run(5999, TRUE)
  expect_identical(quick$invented_low, floor$invented_low)
  expect_identical(quick$departure, floor$departure)
  expect_identical(summary(quick)$p_mutual, summary(floor)$p_mutual)
})

test_that("sequential p-values hold the level under independent errors", {
  skip_on_cran()
  p <- unlist(lapply(1:4, function(seed) {
    x <- do.call(css_graph, simulated_study(20, 50, seed = seed))
    set.seed(seed)
    test <- css_reciprocity_test(x, nsim = 4999, method = "simulate")
    unlist(test[c("p_invented", "p_mutual")])
  }))
  expect_gt(mean(p < 0.05), 0.02)
  expect_lt(mean(p < 0.05), 0.09)
})
