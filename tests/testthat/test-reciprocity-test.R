test_that("the simulated censuses average to the closed-form expectation", {
  # Perceivers who see most true ties and few absences, few ties and most
  # absences, most of both and few of both: the simulation draws the
  # smaller side of each, so this covers its four ways of counting.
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
    census <- dyad_census(dyad_study(x, scope, call = NULL))
    simulated <- simulate_census(census, nsim = 20000)
    # A count's standard deviation is at most sqrt(66 / 4) ~ 4.1 dyads.
    expect_lt(max(abs(simulated$mean - simulated$expected)), 0.15, label = scope)
  }
})

test_that("p-values are calibrated under independent tie errors", {
  study <- simulated_study(20, 200, seed = 1)
  withr::local_seed(2)
  result <- css_reciprocity_test(css_graph(study$truth, study$perceptions), nsim = 199)
  # About 5 %; p_mutual, a count, is somewhat conservative.
  expect_gt(mean(result$p_value < 0.05), 0.01)
  expect_lt(mean(result$p_value < 0.05), 0.10)
  expect_gt(mean(result$p_mutual < 0.05), 0.01)
  expect_lt(mean(result$p_mutual < 0.05), 0.10)
})

test_that("perceivers who return the ties they see are found", {
  study <- simulated_study(20, 200, seed = 1, reciprocate = 0.7)
  withr::local_seed(2)
  result <- css_reciprocity_test(css_graph(study$truth, study$perceptions), nsim = 199)
  expect_gt(mean(result$p_mutual < 0.05), 0.9)
  expect_gt(mean(result$p_value < 0.05), 0.9)
  expect_true(all(result$mutual_observed > result$mutual_expected))
})

test_that("the test's columns follow from the expected census and set.seed() reproduces it", {
  x <- css_network(team_css$truth, team_css$perceptions)
  set.seed(10)
  first <- css_reciprocity_test(x, "perceiver", nsim = 99)
  set.seed(10)
  expect_identical(css_reciprocity_test(x, "perceiver", nsim = 99), first)

  expected <- css_expected(x, "perceiver")
  mutual <- expected[as.integer(expected$category) %in% c(3, 7, 10), ]
  expect_equal(first$mutual_observed, as.vector(rowsum(mutual$observed, mutual$perceiver)))
  expect_equal(first$mutual_expected, as.vector(rowsum(mutual$expected, mutual$perceiver)))
  pearson <- with(expected[expected$expected > 0, ],
                  rowsum((observed - expected)^2 / expected, perceiver))
  expect_equal(first$statistic, as.vector(pearson))
  # p-values lie on the grid of (1 + r) / (nsim + 1).
  grid <- c(first$p_value, first$p_mutual) * 100
  expect_true(all(abs(grid - round(grid)) < 1e-9 & round(grid) %in% 1:100))
  expect_named(first, c("perceiver", "statistic", "p_value", "mutual_observed",
                        "mutual_expected", "p_mutual"))
  expect_identical(attributes(first)[c("scope", "nsim")], list(scope = "perceiver", nsim = 99L))
})

test_that("perceivers without dyads get NA and fixed censuses get p-values of 1", {
  truth <- matrix(0, 3, 3)
  truth[1, 2] <- 1
  # Perceiver 4 is no actor, so it has no dyad of its own. The others see
  # all their true ties and none or all of their absences, which leaves the
  # null nothing to vary.
  x <- css_graph(truth, list(truth, truth, 1 - diag(3), truth))
  result <- css_reciprocity_test(x, "perceiver", nsim = 19)
  expect_identical(is.na(result$statistic), c(FALSE, FALSE, FALSE, TRUE))
  expect_identical(is.na(result$p_mutual), c(FALSE, FALSE, FALSE, TRUE))
  expect_identical(result$p_value[1:3], c(1, 1, 1))
  expect_identical(result$mutual_observed, c(0, 0, 2, 0))
  none <- new_tessel_graph(3L, 0L, 1L, 3L, integer())
  expect_identical(nrow(css_reciprocity_test(none)), 0L)
})

test_that("css_reciprocity_test() refuses bad arguments", {
  x <- css_graph(matrix(0, 2, 2), list(matrix(0, 2, 2)))
  expect_snapshot(error = TRUE, {
    css_reciprocity_test(x, nsim = 0)
    css_reciprocity_test(x, nsim = 9.5)
    css_reciprocity_test(x, nsim = Inf)
    css_reciprocity_test(x, nsim = "999")
    css_reciprocity_test(x, scope = "own")
  })
  for (nsim in list(-1, NA_real_, c(9, 9), 2^31, TRUE)) {
    expect_error(css_reciprocity_test(x, nsim = nsim), class = "dyadscope_error_argument")
  }
})

test_that("a long simulation can be interrupted", {
  x <- css_network(team_css$truth, team_css$perceptions)
  # The elapsed-time limit makes R's interrupt check fail, which the
  # simulation turns into an interrupt; R reports the limit on the way.
  interrupted <- function() {
    on.exit(setTimeLimit())
    setTimeLimit(elapsed = 1)
    tryCatch({
      css_reciprocity_test(x, nsim = 2e6)
      "finished"
    }, interrupt = function(i) "interrupted", error = function(e) "failed")
  }
  utils::capture.output(outcome <- interrupted(), type = "message")
  expect_identical(outcome, "interrupted")
  set.seed(1)
  expect_s3_class(css_reciprocity_test(x, nsim = 9), "css_reciprocity_test")
})

test_that("the test prints its null and its draws", {
  study <- simulated_study(8, 3, seed = 4, reciprocate = 0.5)
  x <- css_graph(study$truth, study$perceptions)
  set.seed(4)
  expect_snapshot(print(css_reciprocity_test(x, "alters", nsim = 99)))
})

test_that("the plot marks the perceivers who see too many mutual dyads", {
  x <- css_network(team_css$truth, team_css$perceptions)
  set.seed(5)
  result <- css_reciprocity_test(x, nsim = 99)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(result), result)
  expect_snapshot(error = TRUE, {
    plot(result, alpha = 1)
    plot(result, labels = "yes")
    plot(result[c("perceiver", "statistic")])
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
