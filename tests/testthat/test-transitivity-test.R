# Transitive triples (i, j, k) of a 0/1 matrix, by brute force, among the
# triads of `scope` for perceiver k.
transitive_triples <- function(m, k, scope = "all") {
  m[is.na(m)] <- 0
  n <- nrow(m)
  count <- 0
  for (i in seq_len(n)) for (j in seq_len(n)) for (l in seq_len(n)) {
    if (length(unique(c(i, j, l))) < 3) next
    has_k <- k %in% c(i, j, l)
    if ((scope == "perceiver" && !has_k) || (scope == "alters" && has_k)) next
    count <- count + (m[i, j] * m[j, l] * m[i, l] != 0)
  }
  count
}

# Every picture the null can draw for `seen` among the cells `pool` (a
# two-column matrix of ordered pairs): the same number of seen cells in each
# stratum, every choice equally likely. The strata are the true ties and
# absences, or with `by_dyads` the ties of mutual and one-way dyads and the
# absences of null and one-way dyads.
null_pictures <- function(truth, seen, pool, by_dyads) {
  tie <- truth[pool] == 1
  back <- truth[pool[, 2:1, drop = FALSE]] == 1
  stratum <- if (by_dyads) 1 + 2 * (!tie) + (tie != back) else 1 + (!tie)
  choices <- lapply(split(seq_len(nrow(pool)), stratum), function(cells) {
    subsets(cells, sum(seen[pool[cells, , drop = FALSE]]))
  })
  grid <- expand.grid(lapply(choices, seq_along))
  lapply(seq_len(nrow(grid)), function(g) {
    cells <- unlist(Map(function(options, pick) options[[pick]], choices, grid[g, ]))
    picture <- matrix(0, nrow(truth), ncol(truth))
    picture[pool[cells, , drop = FALSE]] <- 1
    picture
  })
}

test_that("the observed count is that of the joint census, in every scope and by distance", {
  css <- with_na(named_css(7, 4, seed = 9, density = 0.35), 0.05, seed = 2)
  x <- css_network(css$truth, css$perceptions, missing = "exclude")
  transitive <- c(rep(0, 8), 1, 0, 0, 2, 2, 1, 3, 6)
  for (scope in c("all", "perceiver", "alters")) {
    for (by in c("none", "distance")) {
      triads <- css_triads(x, scope, by)
      from_census <- rowsum(triads$count * transitive[triads$perceived_type],
                            paste(triads$perceiver, triads$distance), reorder = FALSE)
      test <- css_transitivity_test(x, scope, by, nsim = 9)
      expect_equal(test$observed,
                   unname(from_census[paste(test$perceiver, test$distance), 1]),
                   label = paste(scope, by))
    }
  }
  # Without NA, the count is the brute force one.
  plain <- named_css(6, 3, seed = 4, density = 0.4)
  y <- css_network(plain$truth, plain$perceptions)
  for (scope in c("all", "perceiver", "alters")) {
    expect_equal(css_transitivity_test(y, scope, nsim = 9)$observed,
                 vapply(1:3, function(k) transitive_triples(plain$perceptions[[k]], k, scope), 1))
  }
})

test_that("the simulated pictures are uniform over the placements each null allows", {
  # Five actors; perceiver 1 misses ties and makes some up. The exact mean
  # and upper tail over every placement against many simulations.
  truth <- matrix(0, 5, 5)
  truth[cbind(c(1, 2, 2, 3, 4, 5, 3), c(2, 1, 3, 4, 5, 3, 2))] <- 1
  seen <- truth
  seen[2, 3] <- 0
  seen[4, 5] <- 0
  seen[cbind(c(1, 4, 5), c(3, 3, 4))] <- 1
  x <- css_graph(truth, list(seen))
  cells <- which(row(truth) != col(truth), arr.ind = TRUE)
  for (case in list(list("all", FALSE), list("alters", FALSE), list("all", TRUE),
                    list("alters", TRUE))) {
    scope <- case[[1]]
    pool <- if (scope == "alters") cells[cells[, 1] != 1 & cells[, 2] != 1, ] else cells
    counts <- vapply(null_pictures(truth, seen, pool, case[[2]]), transitive_triples, 1,
                     k = 1, scope = scope)
    observed <- transitive_triples(seen, 1, scope)
    set.seed(11)
    test <- css_transitivity_test(x, scope, nsim = 20000, sequential = FALSE,
                                  null = if (case[[2]]) "dyads" else "ties")
    label <- paste(scope, if (case[[2]]) "dyads" else "ties")
    expect_equal(test$observed, observed, label = label)
    expect_equal(test$expected, mean(counts), tolerance = 0.03, label = label)
    expect_equal(test$p_value, mean(counts >= observed), tolerance = 0.03, label = label)
  }
})

test_that("a picture the null fixes has its own count as expectation and a p-value of 1", {
  css <- random_css(8, 2, seed = 3, density = 0.4)
  x <- css_graph(css$truth, list(css$truth, 1 - diag(8)))
  for (null in c("ties", "dyads")) {
    test <- css_transitivity_test(x, nsim = 19, null = null)
    expect_equal(test$expected, test$observed)
    expect_equal(test$ratio, c(1, 1))
    expect_equal(test$p_value, c(1, 1))
    expect_equal(test$low, test$high)
  }
})

test_that("the study summary and the adjusted p-values come from the same simulations", {
  study <- simulated_study(15, 6, seed = 8)
  x <- css_graph(study$truth, study$perceptions)
  set.seed(2)
  test <- css_transitivity_test(x, scope = "alters", by = "distance", nsim = 99)
  set.seed(2)
  again <- css_transitivity_test(x, scope = "alters", by = "distance", nsim = 99,
                                 p_adjust = "none")
  expect_identical(test$p_value, again$p_value)
  expect_equal(test$p_value_adjusted, stats::p.adjust(test$p_value, "holm"))
  expect_null(again$p_value_adjusted)
  # The tails of the reciprocity test, from the same simulations.
  set.seed(2)
  tails <- css_transitivity_test(x, scope = "alters", by = "distance", nsim = 99,
                                 mid_p = TRUE, alternative = "two.sided")
  simulated <- attr(test, "simulated")
  above <- colSums(t(t(simulated) > test$observed))
  equal <- colSums(t(t(simulated) == test$observed))
  mid_upper <- (above + equal / 2 + 0.5) / 100
  mid_lower <- (99 - above - equal + equal / 2 + 0.5) / 100
  expect_equal(tails$p_value, pmin(1, 2 * pmin(mid_upper, mid_lower)))
  expect_equal(test$high, apply(simulated, 2, stats::quantile, 0.975, names = FALSE) /
                 test$expected)
  overall <- summary(test)
  expect_s3_class(overall, "summary.css_transitivity_test")
  expect_identical(overall$distance, sort(unique(test$distance)))
  expect_equal(overall$observed, as.vector(tapply(test$observed, test$distance, sum)))
  expect_equal(overall$expected, as.vector(tapply(test$expected, test$distance, sum)))
  sums <- vapply(overall$distance, function(d) {
    rowSums(attr(test, "simulated")[, test$distance == d, drop = FALSE])
  }, numeric(99))
  expect_equal(overall$p_value, (1 + colSums(t(t(sums) >= overall$observed))) / 100)
  expect_output(print(test), "6 perceivers tested.*adjusted by \"holm\"")
  expect_output(print(overall), "whole study")
})

test_that("the default nsim lets the adjusted p-values fall below 0.01, and print() says when one cannot", {
  study <- simulated_study(15, 15, seed = 8)
  x <- css_graph(study$truth, study$perceptions)
  set.seed(1)
  test <- css_transitivity_test(x)
  expect_identical(attr(test, "nsim"), 1999L)
  expect_lt(nrow(test) / (attr(test, "nsim") + 1), 0.01)
  short <- css_transitivity_test(x, nsim = 99)
  expect_output(print(short), "No adjusted p-value can fall below 0.15 with 15 tests and nsim = 99")
  expect_false(any(grepl("No adjusted", capture.output(print(test)))))
})

test_that("sequential p-values are those of the full simulation wherever they are small", {
  study <- simulated_study(15, 15, seed = 8)
  x <- css_graph(study$truth, study$perceptions)
  for (case in list(list("greater", FALSE), list("less", FALSE), list("two.sided", FALSE),
                    list("greater", TRUE))) {
    run <- function(sequential) {
      withr::with_seed(5, css_transitivity_test(x, scope = "alters", by = "distance",
                                                nsim = 999, alternative = case[[1]],
                                                mid_p = case[[2]], sequential = sequential))
    }
    quick <- run(TRUE)
    full <- run(FALSE)
    label <- paste(case, collapse = " ")
    read <- attr(quick, "simulations")
    expect_identical(attr(full, "simulations"), rep(999L, nrow(full)), label = label)
    expect_true(all(read >= 199 & read <= 999), label = label)
    expect_gt(mean(read < 999), 0.5, label = label)
    # A row read to the end has the full simulation's p-value; one stopped
    # early is far from small.
    expect_identical(quick$p_value[read == 999], full$p_value[read == 999], label = label)
    expect_true(all(quick$p_value[read < 999] > 0.015), label = label)
    expect_lt(max(abs(quick$p_value - full$p_value)), 0.2, label = label)
    # The columns of the floor are the first 199 of the full simulation.
    expect_identical(attr(quick, "simulated"), attr(full, "simulated")[1:199, ], label = label)
    expect_equal(quick$expected, colMeans(attr(full, "simulated")[1:199, ]), label = label)
    expect_equal(summary(quick)$observed, summary(full)$observed, label = label)
  }
  # Stopped after the floor at the 20th simulation at least as extreme.
  quick <- withr::with_seed(5, css_transitivity_test(x, nsim = 999))
  read <- attr(quick, "simulations")
  late <- read > 199 & read < 999
  expect_equal(quick$p_value[late] * read[late], rep(20, sum(late)))
  expect_output(print(quick), "at most 999 pictures.*Sequential p-values: .* rows stopped before nsim")
  # Fewer simulations than the floor: all of them, as without the rule.
  short <- withr::with_seed(5, css_transitivity_test(x, nsim = 99))
  expect_identical(short$p_value,
                   withr::with_seed(5, css_transitivity_test(x, nsim = 99, sequential = FALSE))$p_value)
  expect_false(any(grepl("Sequential", capture.output(print(short)))))
})

test_that("bad arguments are refused by name", {
  x <- css_network(team_css$truth, team_css$perceptions)
  cases <- list(
    list(nsim = 0, arg = "nsim"), list(nsim = 2.5, arg = "nsim"), list(nsim = NA, arg = "nsim"),
    list(null = "dyadic", arg = "null"), list(null = c("ties", "dyads", "x"), arg = "null"),
    list(p_adjust = "ho", arg = "p_adjust"), list(by = "distances", arg = "by"),
    list(alternative = "more", arg = "alternative"), list(mid_p = NA, arg = "mid_p"),
    list(scope = "ALL", arg = "scope"), list(sequential = NA, arg = "sequential")
  )
  for (case in cases) {
    arg <- case$arg
    case$arg <- NULL
    expect_error(do.call(css_transitivity_test, c(list(x), case)),
                 class = "dyadscope_error_argument", regexp = paste0("`", arg, "`"))
  }
})

# Studies of 30 actors who all perceive: independent errors, mutual ties
# more salient than one-way ones, and perceivers who close 30 % of the open
# two-paths they see.
salient_study <- function(n, seed) {
  withr::with_seed(seed, {
    truth <- matrix(stats::rbinom(n * n, 1, 0.2), n)
    diag(truth) <- 0
    mutual <- truth == 1 & t(truth) == 1
    perceptions <- replicate(n, {
      u <- matrix(stats::runif(n * n), n)
      seen <- truth
      seen[mutual & u < 0.1] <- 0
      seen[truth == 1 & !mutual & u < 0.4] <- 0
      seen[truth == 0 & u < 0.03] <- 1
      diag(seen) <- 0
      seen
    }, simplify = FALSE)
  })
  list(truth = truth, perceptions = perceptions)
}

closing_study <- function(n, seed, close = 0.3) {
  study <- simulated_study(n, n, seed, density = 0.15, miss = 0.25, invent = 0.03)
  withr::with_seed(seed, {
    study$perceptions <- lapply(study$perceptions, function(seen) {
      open <- (seen %*% seen) > 0 & seen == 0
      diag(open) <- FALSE
      seen[open & matrix(stats::runif(n * n), n) < close] <- 1
      seen
    })
  })
  study
}

rejections <- function(make, seeds, ..., level = 0.05) {
  p <- unlist(lapply(seeds, function(seed) {
    study <- make(seed)
    set.seed(seed)
    css_transitivity_test(css_graph(study$truth, study$perceptions), ...)$p_value
  }))
  mean(p < level)
}

test_that("the test holds its level under independent and salience errors, and finds closure", {
  skip_on_cran()
  independent <- function(seed) simulated_study(30, 30, seed, density = 0.15, invent = 0.03)
  for (null in c("ties", "dyads")) {
    expect_gt(rejections(independent, 1:10, nsim = 199, null = null), 0.01)
    expect_lt(rejections(independent, 1:10, nsim = 199, null = null), 0.09)
    expect_lt(rejections(independent, 1:5, scope = "alters", by = "distance", nsim = 199,
                         null = null), 0.09)
    expect_gt(rejections(function(seed) closing_study(30, seed), 1:3, nsim = 199, null = null), 0.8)
  }
  # Seeing mutual ties better is no transitivity bias under the "dyads" null.
  salient <- function(seed) salient_study(30, seed)
  expect_lt(rejections(salient, 1:10, nsim = 199, null = "dyads"), 0.09)
  # Sequential p-values hold the level and find closure as the full ones.
  expect_gt(rejections(independent, 1:10, nsim = 999), 0.01)
  expect_lt(rejections(independent, 1:10, nsim = 999), 0.09)
  expect_gt(rejections(function(seed) closing_study(30, seed), 1:3, nsim = 999), 0.8)
})

test_that("the study-level p-value holds its level over null studies", {
  skip_on_cran()
  p <- vapply(1:150, function(seed) {
    study <- simulated_study(20, 10, seed, density = 0.15, invent = 0.03)
    set.seed(seed)
    summary(css_transitivity_test(css_graph(study$truth, study$perceptions), nsim = 99))$p_value
  }, 1)
  expect_gt(mean(p < 0.05), 0.01)
  expect_lt(mean(p < 0.05), 0.1)
})
