# A study of 30 with independent errors; `biased` perceivers add the
# reverse of each tie they see with probability 0.5.
reciprocity_study <- function(biased = integer()) {
  sim <- simulate_model_study(30, 0.15, 0.2, 0.03)
  seen <- sim$perceptions
  for (k in biased) {
    y <- seen[, , k]
    y[t(y) == 1 & matrix(stats::runif(900) < 0.5, 30)] <- 1
    diag(y) <- 0
    seen[, , k] <- y
  }
  seen
}

model_handle <- function(seen, ...) {
  css_network(perceptions = seen, consensus = "model", draws = 400, burnin = 200,
              chains = 2, progress = FALSE, ...)
}

test_that("the model's truth is the ties of posterior probability above 0.5", {
  set.seed(51)
  seen <- reciprocity_study()
  x <- model_handle(seen)
  fit <- attr(x, "model")
  expect_s3_class(fit, "css_accuracy_model")
  truth <- (fit$tie_probability > 0.5) * 1
  diag(truth) <- 0
  expect_identical(css_census(x), css_census(css_network(truth, seen)))
  expect_identical(css_census(css_network(fit, seen)), css_census(x))
  expect_output(print(x), "Truth: network accuracy model \\(\"actor\"\\)")
  expect_output(print(summary(x)), "The truth is the network accuracy model")

  expect_error(css_network(fit, seen[1:5, 1:5, 1:5]), class = "dyadscope_error_argument",
               regexp = "other actors or perceivers")
  fewer <- seen
  fewer[, , 4] <- NA
  expect_error(css_network(fit, fewer, missing = "exclude"), regexp = "other actors or perceivers")
  expect_error(css_network(fit, seen, draws = 10), regexp = "`\\.\\.\\.`")
  expect_error(model_handle(seen, drawz = 10), regexp = "`\\.\\.\\.` takes named arguments")
  expect_error(css_network(seen[, , 1], seen, chains = 2), regexp = "only for consensus")
  expect_error(model_handle(seen, prior = 2), class = "dyadscope_error_argument",
               regexp = "`prior`")
})

test_that("the posterior predictive test holds its level and finds a bias of some", {
  set.seed(52)
  null <- unlist(lapply(1:4, function(r) {
    test <- css_reciprocity_test(model_handle(reciprocity_study()), nsim = 300)
    expect_s3_class(test, "css_reciprocity_test")
    expect_identical(attr(test, "nsim"), 300L)
    c(test$p_mutual, test$p_value)
  }))
  expect_lt(mean(null < 0.05), 0.08)

  biased <- lapply(1:3, function(r) {
    css_reciprocity_test(model_handle(reciprocity_study(biased = 1:10)), nsim = 300)
  })
  p <- sapply(biased, `[[`, "p_mutual")
  expect_gt(mean(p[1:10, ] < 0.05), 0.8)
  expect_lt(mean(p[11:30, ] < 0.05), 0.1)
})

test_that("the predictive test counts the dyads of its scope and draws its nsim", {
  set.seed(53)
  seen <- reciprocity_study()
  seen[1, 2, 3] <- NA
  x <- model_handle(seen, missing = "exclude")
  for (scope in c("all", "perceiver", "alters")) {
    test <- css_reciprocity_test(x, scope = scope, nsim = 50)
    wide <- css_census(x, scope = scope, wide = TRUE)
    wide <- as.data.frame(wide)
    mutual <- rowSums(wide[grep("^\\((03|07|10)\\)", names(wide))])
    expect_equal(test$mutual_observed, unname(mutual), label = scope)
  }
  expect_identical(attr(css_reciprocity_test(x, nsim = 5000), "nsim"), 800L)
  expect_output(print(css_reciprocity_test(x, nsim = 20)), "Posterior predictive")
  expect_error(css_reciprocity_test(x, nsim = 0), class = "dyadscope_error_argument")
})

test_that("on a truth with many mutual ties the model's test holds its level", {
  # Half of the ties are mutual. The intersection drops one direction of
  # many of them, and the fixed-truth test against it flags most perceivers.
  set.seed(55)
  n <- 30
  ties <- matrix(stats::rbinom(n * n, 1, 0.1), n)
  ties[lower.tri(ties, diag = TRUE)] <- 0
  truth <- ties + t(ties * (stats::runif(n * n) < 0.5))
  seen <- array(0, c(n, n, n))
  for (k in seq_len(n)) {
    seen[, , k] <- ifelse(truth == 1, stats::rbinom(n * n, 1, 0.8), stats::rbinom(n * n, 1, 0.03))
    diag(seen[, , k]) <- 0
  }
  by_model <- css_reciprocity_test(model_handle(seen), nsim = 300)
  expect_lt(mean(by_model$p_mutual < 0.05), 0.1)
  fixed <- suppressWarnings(
    css_reciprocity_test(css_network(perceptions = seen, consensus = "intersection"), nsim = 300)
  )
  expect_gt(mean(fixed$p_mutual < 0.05), 0.5)
})

test_that("a fixed-truth test against a locally aggregated truth warns", {
  seen <- team_css$perceptions
  for (rule in c("intersection", "union", "row", "column")) {
    x <- css_network(perceptions = seen, consensus = rule)
    expect_warning(css_reciprocity_test(x, nsim = 9), class = "dyadscope_warning_truth",
                   regexp = "consensus = \"model\"")
  }
  for (x in list(css_network(perceptions = seen, consensus = 0.5),
                 css_network(team_css$truth, seen))) {
    expect_no_warning(css_reciprocity_test(x, nsim = 9))
  }
})
