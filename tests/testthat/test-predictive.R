# A study of `n` (30) with independent errors; `biased` perceivers add the
# reverse of each tie they see with probability 0.5.
reciprocity_study <- function(biased = integer(), n = 30) {
  sim <- simulate_model_study(n, 0.15, 0.2, 0.03)
  seen <- sim$perceptions
  for (k in biased) {
    y <- seen[, , k]
    y[t(y) == 1 & matrix(stats::runif(n * n) < 0.5, n)] <- 1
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
    c(test$p_invented, test$p_retained, test$p_mutual, test$p_value)
  }))
  expect_lt(mean(null < 0.05), 0.08)

  biased <- lapply(1:3, function(r) {
    css_reciprocity_test(model_handle(reciprocity_study(biased = 1:10)), nsim = 300)
  })
  for (statistic in c("p_invented", "p_mutual")) {
    p <- sapply(biased, `[[`, statistic)
    expect_gt(mean(p[1:10, ] < 0.05), 0.8, label = statistic)
    expect_lt(mean(p[11:30, ] < 0.05), 0.1, label = statistic)
  }
  # Made-up returns of one-way ties are invented, not retained, mutual dyads.
  p <- sapply(biased, `[[`, "p_retained")
  expect_lt(mean(p < 0.05), 0.1)
  for (test in biased) {
    expect_gt(test$invented_ratio[1], test$invented_high[1])
    expect_lt(summary(test)$p_invented, 0.05)
  }
})

test_that("with few informants of a reciprocal truth, the dyads' truth model keeps the level", {
  # 30 actors, about 35 mutual dyads; three informants with independent
  # errors. Independent ties at 0.5 cannot explain the mutual dyads they
  # all see, and charge them to the informants.
  reciprocal <- function(n = 30, k = 3) {
    truth <- matrix(0, n, n)
    upper <- which(upper.tri(truth))
    state <- sample(0:2, length(upper), TRUE, prob = c(0.82, 0.1, 0.08))
    truth[upper[state == 2]] <- 1
    truth <- truth + t(truth)
    truth[upper[state == 1]] <- 1
    seen <- array(0, c(n, n, k), list(NULL, NULL, as.character(seq_len(k))))
    for (p in seq_len(k)) {
      u <- matrix(stats::runif(n * n), n)
      seen[, , p] <- ifelse(truth == 1, u >= 0.25, u < 0.03)
      diag(seen[, , p]) <- 0
    }
    seen
  }
  set.seed(55)
  p <- lapply(1:3, function(r) {
    seen <- reciprocal()
    by_model <- function(...) {
      x <- css_network(perceptions = seen, perceivers = 1:3, consensus = "model",
                       draws = 500, burnin = 300, chains = 2, progress = FALSE, ...)
      unlist(css_reciprocity_test(x)[c("p_invented", "p_retained", "p_mutual")])
    }
    list(dyads = by_model(), ties = by_model(prior = 0.5))
  })
  expect_lt(mean(unlist(lapply(p, `[[`, "dyads")) < 0.05), 0.1)
  expect_gt(mean(unlist(lapply(p, `[[`, "ties")) < 0.05), 0.4)
})

test_that("the study-level predictive test holds its level", {
  set.seed(54)
  p <- sapply(1:20, function(r) {
    study <- summary(css_reciprocity_test(model_handle(reciprocity_study(n = 20)), nsim = 200))
    unlist(study[c("p_invented", "p_retained", "p_mutual", "p_value")])
  })
  expect_lt(mean(p < 0.05), 0.12)
})

test_that("the predictive test speaks the fixed-truth test's language", {
  set.seed(56)
  seen <- reciprocity_study(n = 12)
  x <- model_handle(seen)
  fixed <- css_reciprocity_test(css_network(seen[, , 1], seen), nsim = 19)
  one_sided <- function(alternative, ...) {
    set.seed(1)
    css_reciprocity_test(x, nsim = 200, alternative = alternative, ...)
  }
  greater <- one_sided("greater")
  expect_s3_class(greater, "css_predictive_test")
  expect_named(greater, names(fixed))
  expect_named(summary(greater), names(summary(fixed)))
  expect_identical(attr(greater, "null"), "posterior predictive")
  expect_length(attr(greater, "draws"), 200)

  # Same draws, so the tails and their adjustments fit together.
  less <- one_sided("less")
  both <- one_sided("two.sided", p_adjust = "none")
  mid <- one_sided("greater", mid_p = TRUE)
  for (s in c("p_invented", "p_retained", "p_mutual")) {
    expect_equal(both[[s]], pmin(1, 2 * pmin(greater[[s]], less[[s]])), label = s)
    expect_true(all(mid[[s]] < greater[[s]]), label = s)
    expect_equal(greater[[paste0(s, "_adjusted")]], stats::p.adjust(greater[[s]], "holm"))
  }
  expect_identical(less$p_value, greater$p_value)
  expect_false(any(grepl("_adjusted$", names(both))))
  expect_equal(greater$invented_observed + greater$retained_observed,
               greater$mutual_observed)
  # The null interval of the ratio is about the expected count: around 1.
  for (s in c("invented", "retained", "mutual")) {
    low <- greater[[paste0(s, "_low")]]
    high <- greater[[paste0(s, "_high")]]
    expect_true(all(low <= 1 & 1 <= high, na.rm = TRUE), label = s)
  }

  study <- summary(greater)
  expect_s3_class(study, "summary.css_reciprocity_test")
  expect_equal(study$invented_observed, sum(greater$invented_observed))
  expect_equal(study$mutual_expected, sum(greater$mutual_expected))
  expect_equal(study$departure, sum(greater$departure))
  expect_identical(study$p_mutual_adjusted, study$p_mutual)

  expect_output(print(greater), "Posterior predictive.*200 draws of the posterior.*holm")
  expect_output(print(greater), "raise nsim and the fit's draws")
  expect_output(print(study), "The study: 12 perceivers taken together")
  path <- withr::local_tempfile(fileext = ".png")
  grDevices::png(path)
  expect_invisible(plot(greater))
  grDevices::dev.off()

  for (null in list("ties", "dyads")) {
    expect_error(css_reciprocity_test(x, null = null), class = "dyadscope_error_argument",
                 regexp = "`null` does not apply.*posterior predictive")
  }
  expect_no_error(css_reciprocity_test(x, nsim = 5, null = c("ties", "dyads")))
  expect_error(css_reciprocity_test(x, alternative = "more"), regexp = "`alternative`")
  expect_error(css_reciprocity_test(x, mid_p = NA), regexp = "`mid_p`")
  expect_error(css_reciprocity_test(x, p_adjust = "tukey"), regexp = "`p_adjust`")
})

test_that("the predictive test counts the dyads of its scope and draws its nsim", {
  set.seed(53)
  seen <- reciprocity_study()
  seen[1, 2, 3] <- NA
  # Perceiver 4 says nothing of their own ties: no dyads in scope "perceiver".
  seen[4, , 4] <- NA
  seen[, 4, 4] <- NA
  x <- model_handle(seen, missing = "exclude")
  for (scope in c("all", "perceiver", "alters")) {
    test <- css_reciprocity_test(x, scope = scope, nsim = 50)
    wide <- css_census(x, scope = scope, wide = TRUE)
    wide <- as.data.frame(wide)
    mutual <- rowSums(wide[grep("^\\((03|07|10)\\)", names(wide))])
    expect_equal(test$mutual_observed, unname(mutual), label = scope)
    expect_equal(test$invented_observed + test$retained_observed, test$mutual_observed,
                 label = scope)
  }
  own <- css_reciprocity_test(x, scope = "perceiver", nsim = 50)
  empty <- unlist(own[4, grep("^p_|_low$|_high$|_ratio$|^departure$", names(own))])
  expect_true(all(is.na(empty)))
  expect_false(anyNA(own$p_mutual[-4]))
  expect_identical(attr(summary(own), "perceivers"), 29L)
  expect_identical(attr(css_reciprocity_test(x, nsim = 5000), "nsim"), 800L)
  expect_output(print(css_reciprocity_test(x, nsim = 20)), "Posterior predictive")
  expect_error(css_reciprocity_test(x, nsim = 0), class = "dyadscope_error_argument")
})

test_that("the predictive test gives the same answers on any number of threads", {
  set.seed(57)
  seen <- reciprocity_study(biased = 1:3)
  # Enough draws for the perceivers' simulations to go on threads.
  x <- css_network(perceptions = seen, consensus = "model", draws = 700, burnin = 100,
                   chains = 4, progress = FALSE, errors = c("rates", "reciprocation"))
  test_on <- function(threads) {
    withr::local_options(dyadscope.threads = threads)
    set.seed(8)
    css_reciprocity_test(x, nsim = 2800)
  }
  one <- test_on(1)
  expect_identical(test_on(3), one)
  expect_identical(attr(one, "nsim"), 2800L)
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
  expect_lt(mean(c(by_model$p_invented, by_model$p_mutual) < 0.05), 0.1)
  fixed <- suppressWarnings(
    css_reciprocity_test(css_network(perceptions = seen, consensus = "intersection"), nsim = 300)
  )
  expect_gt(mean(fixed$p_mutual < 0.05), 0.5)
})

test_that("every fixed-truth test and the expected census warn against a locally aggregated truth", {
  seen <- team_css$perceptions
  calls <- list(
    reciprocity = function(x) css_reciprocity_test(x, nsim = 9),
    transitivity = function(x) css_transitivity_test(x, nsim = 9),
    expected = function(x) css_expected(x)
  )
  for (rule in c("intersection", "union", "row", "column")) {
    # The rule travels with the consensus matrix into the handle.
    handles <- list(css_network(perceptions = seen, consensus = rule),
                    css_network(css_consensus(seen, rule), seen))
    for (x in handles) {
      for (name in names(calls)) {
        expect_warning(calls[[name]](x), class = "dyadscope_warning_truth",
                       regexp = "consensus = \"model\"", label = paste(rule, name))
      }
    }
  }
  for (x in list(css_network(perceptions = seen, consensus = 0.5),
                 css_network(css_consensus(seen, "share"), seen),
                 css_network(team_css$truth, seen))) {
    for (call in calls) expect_no_warning(call(x))
  }
})
