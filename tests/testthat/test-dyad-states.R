test_that("the table of dyad states sorts each state as the definitions do", {
  states <- dyad_state_table()
  expect_identical(states$state, 0:15)
  expect_identical(states$t_ab * 8L + states$t_ba * 4L + states$p_ab * 2L + states$p_ba, 0:15)
  category <- dyad_category_of(states$t_ab, states$t_ba, states$p_ab, states$p_ba)
  expect_identical(as.character(states$category), census_categories[category])
  expect_identical(levels(states$category), census_categories)
  expect_identical(levels(states$recip_error), recip_errors)
  # Each error is the union of its categories; the accurate ones have none.
  unions <- list(c(4, 9), c(2, 7), 8, 3, 6)
  error_of <- rep(NA_character_, 10)
  for (e in seq_along(unions)) error_of[unions[[e]]] <- recip_errors[e]
  expect_identical(as.character(states$recip_error), error_of[category])
  expect_identical(states$seen_mutual, states$p_ab == 1 & states$p_ba == 1)
  expect_identical(as.character(states$true_state),
                   c("null", "asym", "mutual")[states$t_ab + states$t_ba + 1])
  expect_identical(states$hits + states$omissions + states$commissions +
                     states$correct_absences, rep(2L, 16))
  expect_identical(names(scope_types), c("all", "perceiver", "alters"))
})

# The histogram straight from dense 0/1 matrices with NA: per perceiver, the
# dyads in scope with no NA cell in the truth nor the picture, by state.
reference_histogram <- function(truth, perceptions, scope) {
  t(vapply(seq_along(perceptions), function(p) {
    pairs <- counted_dyads(nrow(truth), p - 1L, scope_types[[scope]])
    seen <- perceptions[[p]]
    back <- pairs[, 2:1, drop = FALSE]
    state <- 8 * truth[pairs] + 4 * truth[back] + 2 * seen[pairs] + seen[back]
    tabulate(state[!is.na(state)] + 1, nbins = 16)
  }, numeric(16)))
}

# A seeded study with NA cells in the truth and the pictures, all actors
# perceivers (so the handle keeps the actor order).
study_with_na <- function(n, density, flip, na, seed) {
  study <- random_css(n, n, seed = seed, density = density, flip = flip)
  withr::with_seed(seed, {
    study$truth[sample(n * n, round(na * n * n))] <- NA
    study$perceptions <- lapply(study$perceptions, function(p) {
      p[sample(n * n, round(na * n * n))] <- NA
      p
    })
  })
  study
}

test_that("the histogram counts the dyads in scope by state, NA dyads left out", {
  cases <- list(
    dense = list(n = 12, density = 0.4, flip = 0.3, na = 0.1),
    sparse = list(n = 140, density = 0.003, flip = 0.002, na = 0.001),
    "truth half NA" = list(n = 20, density = 0.3, flip = 0.15, na = 0.5)
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    study <- study_with_na(case$n, case$density, case$flip, case$na, seed = 3)
    x <- css_network(study$truth, study$perceptions, missing = "exclude")
    for (scope in names(scope_types)) {
      label <- paste(name, scope)
      histogram <- dyad_state_histogram(x, scope)
      expected <- reference_histogram(study$truth, study$perceptions, scope)
      expect_identical(unname(histogram), expected, label = label)
      census <- unname(census_values(css_census(x, scope, wide = TRUE)))
      expect_identical(census, expected %*% table(0:15, dyad_state_table()$category),
                       ignore_attr = TRUE, label = label)
      # Listing the dyads one by one gives the same states.
      dyads <- css_dyads(x, scope, accurate_null = TRUE)
      state <- with(dyads, 8 * true_12 + 4 * true_21 + 2 * perceived_12 + perceived_21)
      listed <- table(factor(dyads$perceiver, seq_len(case$n)), factor(state, 0:15))
      expect_identical(unname(unclass(listed)), matrix(as.integer(expected), case$n),
                       label = label)
    }
  }
})

test_that("the NA dyads follow the handle's NA cells when they are replaced", {
  # The NA cells' dyads are kept with the handle between counts; a handle
  # whose attribute is replaced, by new cells or by none, counts anew.
  study <- study_with_na(12, 0.4, 0.3, 0.2, seed = 5)
  x <- css_network(study$truth, study$perceptions, missing = "exclude")
  with_na <- dyad_state_histogram(x)
  cells <- attr(x, "missing")
  attr(x, "missing") <- cells[-1, , drop = FALSE]
  fewer <- dyad_state_histogram(x)
  expect_false(identical(fewer, with_na))
  attr(x, "missing") <- NULL
  expect_identical(dyad_state_histogram(x), dyad_state_histogram(css_network(
    study$truth, study$perceptions, missing = "absent"
  )))
  attr(x, "missing") <- cells
  expect_identical(dyad_state_histogram(x), with_na)
})

test_that("the dyads of a large study are listed in memory of its ties", {
  n <- 60000L
  # The truth and two pictures, each with a few ties around actors 0 and 1.
  source <- c(0L, 1L, 5L, n + 0L, n + 5L, 2L * n + 1L, 2L * n + 7L)
  target <- c(1L, 0L, 0L, n + 1L, n + 0L, 2L * n + 0L, 2L * n + 1L)
  x <- new_tessel_graph(3L * n, source, target, n, c(2L, 3L) * n)
  dyads <- css_dyads(x, "perceiver", accurate_null = FALSE)
  expect_identical(dyads$perceiver, c(1L, 1L, 2L, 2L))
  expect_identical(dyads$actor1, c(1L, 1L, 1L, 2L))
  expect_identical(dyads$actor2, c(2L, 6L, 2L, 8L))
  expect_identical(as.character(dyads$category), census_categories[c(9, 5, 9, 2)])
  all <- css_dyads(x, "perceiver", accurate_null = TRUE)
  expect_identical(nrow(all), 2L * (n - 1L))
  expect_identical(rowSums(dyad_state_histogram(x, "perceiver")), c(n - 1, n - 1))
})
