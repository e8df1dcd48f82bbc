# Tie-level counts straight from the matrices: every ordered pair a -> b,
# a != b, that the scope covers for perceiver k.
direct_accuracy <- function(truth, seen, k, scope) {
  n <- nrow(truth)
  pair <- row(truth) != col(truth)
  involved <- row(truth) == k | col(truth) == k
  pair <- pair & switch(scope, all = TRUE, perceiver = involved, alters = !involved)
  t <- truth[pair] != 0
  p <- seen[pair] != 0
  c(hits = sum(t & p), omissions = sum(t & !p), commissions = sum(!t & p),
    correct_absences = sum(!t & !p), s14 = suppressWarnings(cor(t, p)),
    jaccard = sum(t & p) / sum(t | p))
}

test_that("tie-level counts agree with the ties of every pair", {
  for (seed in 1:4) {
    css <- named_css(7, k = 6, seed = seed, density = 0.2 + seed / 10)
    handle <- css_network(css$truth, css$perceptions)
    for (scope in c("all", "perceiver", "alters")) {
      accuracy <- css_accuracy(handle, scope)
      expected <- t(vapply(seq_along(css$perceptions), function(k) {
        direct_accuracy(css$truth, css$perceptions[[k]], k, scope)
      }, numeric(6)))
      label <- sprintf("seed %i, scope %s", seed, scope)
      expect_equal(as.matrix(accuracy[colnames(expected)]), expected,
                   ignore_attr = TRUE, label = label)
      expect_equal(accuracy$sensitivity, expected[, "hits"] /
                     (expected[, "hits"] + expected[, "omissions"]), label = label)
      expect_equal(accuracy$false_positive_rate, expected[, "commissions"] /
                     (expected[, "commissions"] + expected[, "correct_absences"]),
                   label = label)
      expect_identical(accuracy$name, names(css$perceptions))
    }
  }
})

test_that("errors of omission and commission add up from the reciprocity errors", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  for (scope in c("all", "perceiver", "alters")) {
    accuracy <- css_accuracy(handle, scope)
    census <- css_census(handle, scope, wide = TRUE)
    recip <- css_recip_errors(handle, scope, wide = TRUE)
    # A missed tie is a partial or complete omission, or half of a reversed
    # tie; an invented one likewise.
    expect_equal(
      accuracy$omissions,
      recip[["Partially false recip (omission)"]] + recip[["Mixed reciprocity errors"]] +
        2 * recip[["Completely false recip (omission)"]]
    )
    expect_equal(
      accuracy$commissions,
      recip[["Partially false recip (comission)"]] + recip[["Mixed reciprocity errors"]] +
        2 * recip[["Completely false recip (comission)"]]
    )
    expect_equal(accuracy$pairs, 2 * rowSums(census_values(census)))
    expect_equal(accuracy$true_ties, accuracy$hits + accuracy$omissions)
  }
})

test_that("accuracy takes a census in either form", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  expected <- css_accuracy(handle, "perceiver")
  expect_identical(css_accuracy(css_census(handle, "perceiver")), expected)
  expect_identical(css_accuracy(css_census(handle, "perceiver", wide = TRUE)), expected)
  expect_identical(attr(expected, "scope"), "perceiver")
})

test_that("measures without a denominator are NA", {
  empty <- matrix(0, 3, 3)
  full <- 1 - diag(3)
  # Ann sees nothing where there is nothing; Bo sees every tie of a full
  # network.
  accuracy <- css_accuracy(css_network(empty, list(empty), perceivers = 1))
  expect_identical(accuracy$correct_absences, 6)
  expect_true(all(is.na(accuracy[c("sensitivity", "jaccard", "s14")])))
  expect_identical(accuracy$false_positive_rate, 0)
  accuracy <- css_accuracy(css_network(full, list(full), perceivers = 1))
  expect_identical(c(accuracy$sensitivity, accuracy$jaccard), c(1, 1))
  expect_true(is.na(accuracy$false_positive_rate))
  expect_true(is.na(accuracy$s14))
})

test_that("accuracy arguments are checked", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  census <- css_census(handle)
  expect_snapshot(error = TRUE, {
    css_accuracy(team_css$truth)
    css_accuracy(handle, scope = "everyone")
    css_accuracy(census, scope = "alters")
    css_accuracy(css_recip_errors(handle))
    css_accuracy(census[census$perceiver != 3 | census$count > 0, ][-1, ])
  })
})

test_that("S14 is cssTools' s14() but for the diagonal", {
  skip_if_not_installed("cssTools")
  css <- named_css(8, seed = 11, density = 0.4)
  accuracy <- css_accuracy(css_network(css$truth, css$perceptions))
  # cssTools sets the diagonal of both networks to 1: n more hits.
  with_diagonal <- with(accuracy, {
    hits <- hits + 8
    (hits * correct_absences - omissions * commissions) /
      sqrt((hits + omissions) * (commissions + correct_absences) *
             (hits + commissions) * (omissions + correct_absences))
  })
  expected <- vapply(css$perceptions, cssTools::s14, numeric(1), d1 = css$truth)
  expect_equal(with_diagonal, unname(expected))
})
