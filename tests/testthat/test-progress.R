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
})

test_that("the triad census tells its perceivers as it counts them, on any threads", {
  # Large enough to report progress: 100 actors, all of them perceivers.
  set.seed(4)
  n <- 100
  truth <- matrix(stats::rbinom(n * n, 1, 0.15), n)
  diag(truth) <- 0
  seen <- array(stats::rbinom(n * n * n, 1, 0.15), c(n, n, n))
  for (k in seq_len(n)) diag(seen[, , k]) <- 0
  x <- css_network(truth, seen)
  amounts <- numeric()
  counted <- function(threads) {
    withr::with_options(list(dyadscope.threads = threads), withCallingHandlers(
      css_triads(x),
      progression = function(p) {
        if (identical(p$type, "update")) amounts <<- c(amounts, p$amount)
      }
    ))
  }
  on <- withr::with_options(list(dyadscope.progress = TRUE, progressr.enable = TRUE),
                            counted(1))
  # Every perceiver told, in one step or more.
  expect_equal(sum(amounts), n)
  off <- withr::with_options(list(dyadscope.progress = FALSE), counted(2))
  expect_identical(on, off)
})
