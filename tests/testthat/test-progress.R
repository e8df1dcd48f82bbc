# The long calls report progress through progressr, and the option
# dyadscope.progress turns that off; what they return does not change.

progressions <- function(expr) {
  n <- 0
  value <- withCallingHandlers(expr, progression = function(condition) {
    n <<- n + 1
  })
  list(value = value, steps = n)
}

test_that("progress is reported when the option allows it, and the results stay the same", {
  set.seed(1)
  fit <- css_accuracy_model(team_css$perceptions, draws = 200, burnin = 50, chains = 2,
                            progress = FALSE)
  x <- css_network(fit, team_css$perceptions)
  set <- css_studies(list(a = team_css, b = team_css))
  calls <- list(
    model = function() {
      set.seed(2)
      css_accuracy_model(team_css$perceptions, draws = 100, burnin = 50, chains = 2)$rates
    },
    predictive = function() {
      set.seed(3)
      css_reciprocity_test(x, nsim = 150)
    },
    study_set = function() css_accuracy(set)
  )
  for (name in names(calls)) {
    on <- withr::with_options(list(dyadscope.progress = TRUE, progressr.enable = TRUE),
                              progressions(calls[[name]]()))
    off <- withr::with_options(list(dyadscope.progress = FALSE, progressr.enable = TRUE),
                               progressions(calls[[name]]()))
    expect_gt(on$steps, 0, label = name)
    expect_identical(off$steps, 0, label = name)
    expect_identical(on$value, off$value, label = name)
  }
})

test_that("a progress option that is not TRUE or FALSE is refused", {
  set <- css_studies(list(a = team_css))
  withr::local_options(dyadscope.progress = "yes")
  expect_error(css_accuracy(set), "dyadscope.progress", class = "dyadscope_error_argument")
  # Refused on a small study too, whose count reports no progress.
  x <- css_network(team_css$truth, team_css$perceptions)
  expect_error(css_triads(x), "dyadscope.progress", class = "dyadscope_error_argument")
  expect_error(css_transitivity_test(x, nsim = 9), "dyadscope.progress",
               class = "dyadscope_error_argument")
})

# A study large enough for the triad census and the transitivity test to
# report progress: 100 actors, all of them perceivers.
large_study <- function(n = 100) {
  set.seed(4)
  truth <- matrix(stats::rbinom(n * n, 1, 0.15), n)
  diag(truth) <- 0
  seen <- array(stats::rbinom(n * n * n, 1, 0.15), c(n, n, n))
  for (k in seq_len(n)) diag(seen[, , k]) <- 0
  css_network(truth, seen)
}

# The value of `expr` on `threads` threads, and the amounts its progress
# updates told.
told <- function(expr, threads) {
  amounts <- numeric()
  value <- withr::with_options(list(dyadscope.threads = threads), withCallingHandlers(
    expr,
    progression = function(p) {
      if (identical(p$type, "update")) amounts <<- c(amounts, p$amount)
    }
  ))
  list(value = value, amounts = amounts)
}

test_that("the triad census tells its perceivers as it counts them, on any threads", {
  x <- large_study()
  on <- withr::with_options(list(dyadscope.progress = TRUE, progressr.enable = TRUE),
                            told(css_triads(x), 1))
  # Every perceiver told, in one step or more.
  expect_equal(sum(on$amounts), 100)
  off <- withr::with_options(list(dyadscope.progress = FALSE), told(css_triads(x), 2))
  expect_identical(off$amounts, numeric())
  expect_identical(on$value, off$value)
})

test_that("the transitivity test tells its perceivers as it tests them, on any threads", {
  x <- large_study()
  tested <- function(threads) {
    set.seed(5)
    # Past the sequential floor, so that later batches run too.
    told(css_transitivity_test(x, nsim = 399, alternative = "two.sided"), threads)
  }
  on <- withr::with_options(list(dyadscope.progress = TRUE, progressr.enable = TRUE),
                            tested(1))
  expect_equal(sum(on$amounts), 100)
  off <- withr::with_options(list(dyadscope.progress = FALSE), tested(4))
  expect_identical(off$amounts, numeric())
  expect_identical(on$value, off$value)
  # A small study reports nothing: its test takes less than a progressor.
  small <- withr::with_options(list(dyadscope.progress = TRUE, progressr.enable = TRUE),
                               told(css_transitivity_test(large_study(20), nsim = 199), 1))
  expect_identical(small$amounts, numeric())
})
