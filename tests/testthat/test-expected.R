expected_of <- function(result, perceiver = 1) {
  rows <- result[result$perceiver == perceiver, ]
  stats::setNames(rows$expected[order(rows$category)], census_categories)
}

test_that("the expected census is the mean over every placement the null allows", {
  truth <- tiny_truth()
  empty <- matrix(0, 5, 5)
  full <- 1 - diag(5)
  one_tie <- empty
  one_tie[2, 4] <- 1
  # truth, h, c, scope: mixed, all seen, nothing seen, no true ties, no
  # absences, one true tie (no mutual dyad), all absences seen, and the
  # scopes that count the perceiver's dyads or its alters'. The first hits
  # fall on mutual dyads, the first commissions on null ones: the nulls
  # differ on them.
  cases <- list(
    list(truth, 4, 3, "all"), list(truth, 7, 0, "all"), list(truth, 0, 0, "all"),
    list(empty, 0, 2, "all"), list(full, 18, 0, "all"), list(one_tie, 1, 3, "all"),
    list(truth, 5, 11, "all"), list(truth, 2, 2, "perceiver"), list(truth, 3, 4, "alters")
  )
  for (case in cases) {
    names(case) <- c("truth", "h", "c", "scope")
    dyads <- counted_dyads(5, 0, scope_types[[case$scope]])
    seen <- picture_with(case$truth, dyads, case$h, case$c)
    x <- css_graph(case$truth, list(seen))
    for (null in c("ties", "dyads")) {
      expect_equal(expected_of(css_expected(x, case$scope, null)),
                   colMeans(null_censuses(case$truth, seen, dyads, null)),
                   tolerance = 1e-12,
                   label = sprintf("h = %d, c = %d, scope %s, null %s", case$h, case$c,
                                   case$scope, null))
    }
  }
})

test_that("observed counts are the census and expected counts keep what the null fixes", {
  study <- random_css(9, 4, seed = 3)
  x <- css_graph(study$truth, study$perceptions)
  truth_of <- c(1, 1, 1, 2, 2, 2, 2, 3, 3, 3)
  # Hits and commissions by category, and the stratum of each under "dyads".
  hits <- c(0, 0, 0, 0, 1, 0, 1, 0, 1, 2)
  commissions <- c(0, 1, 2, 0, 0, 1, 1, 0, 0, 0)
  for (scope in names(scope_types)) {
    census <- css_census(x, scope)
    for (null in c("ties", "dyads")) {
      result <- css_expected(x, scope, null)
      expect_identical(result$observed, census$count)
      expect_identical(result$category, census$category)
      expect_identical(result$perceiver, census$perceiver)
      key <- function(group) paste(result$perceiver, group[result$category])
      totals <- function(weights, group) {
        list(observed = rowsum(result$observed * weights, key(group)),
             expected = rowsum(result$expected * weights, key(group)))
      }
      label <- paste(scope, null)
      by_state <- totals(1, truth_of)
      expect_equal(by_state$expected, by_state$observed, tolerance = 1e-12, label = label)
      together <- if (null == "ties") rep(1, 10) else truth_of
      for (seen in list(hits, commissions)) {
        kept <- totals(seen[result$category], together)
        expect_equal(kept$expected, kept$observed, tolerance = 1e-12, label = label)
      }
    }
  }
  expect_s3_class(result, c("css_expected", "data.frame"), exact = TRUE)
  expect_identical(attributes(result)[c("scope", "null")], list(scope = "alters", null = "dyads"))
  # Each scope pools its own rates: "all" is not "perceiver" plus "alters".
  whole <- css_expected(x, "all")$expected
  parts <- css_expected(x, "perceiver")$expected + css_expected(x, "alters")$expected
  expect_gt(max(abs(whole - parts)), 0.01)
})

test_that("every dyad state of a category has the category's ties, hits and commissions", {
  kinds <- dyadscope:::inference_kinds()
  state <- 0:15
  bits <- cbind(state %/% 8 %% 2, state %/% 4 %% 2, state %/% 2 %% 2, state %% 2)
  category <- dyad_category_of(bits[, 1], bits[, 2], bits[, 3], bits[, 4])
  expect_identical(as.integer(dyadscope:::dyad_states$category), as.integer(category))
  expect_identical(kinds$true_ties[category], bits[, 1] + bits[, 2])
  expect_identical(kinds$hits[category], bits[, 1] * bits[, 3] + bits[, 2] * bits[, 4])
  expect_identical(kinds$commissions[category],
                   (1 - bits[, 1]) * bits[, 3] + (1 - bits[, 2]) * bits[, 4])
  expect_identical(kinds$seen_mutual[category], bits[, 3] * bits[, 4] == 1)
})

test_that("dyads with missing cells are in no count", {
  actors <- c("a", "b", "c", "d", "e")
  study <- random_css(5, 2, seed = 2, density = 0.4)
  named <- function(m) `dimnames<-`(m, list(actors, actors))
  truth <- named(study$truth)
  seen <- list(d = named(study$perceptions[[1]]), b = named(study$perceptions[[2]]))
  complete <- css_network(truth, seen)
  truth["c", "e"] <- NA
  seen$d["a", "d"] <- NA
  seen$b["e", "b"] <- NA
  seen$b["b", "e"] <- NA
  x <- css_network(truth, seen, missing = "exclude")
  # By hand: {c, e} is gone for both perceivers, {a, d} for d and {b, e}
  # for b, where the scope counts them.
  excluded <- list(
    all = c("d a d", "d c e", "b b e", "b c e"),
    perceiver = c("d a d", "b b e"),
    alters = c("d c e", "b c e")
  )
  dyad_key <- function(dyads) {
    paste(dyads$perceiver, pmin(dyads$actor1, dyads$actor2), pmax(dyads$actor1, dyads$actor2))
  }
  for (scope in names(excluded)) {
    every <- css_dyads(complete, scope, accurate_null = TRUE)
    kept <- every[!dyad_key(every) %in% excluded[[scope]], ]
    rownames(kept) <- NULL
    expect_identical(css_dyads(x, scope, accurate_null = TRUE), kept, label = scope)
    expect_identical(css_expected(x, scope)$observed, css_census(x, scope)$count,
                     label = scope)
  }

  # The null over the dyads that are left, for perceiver d.
  every <- css_dyads(complete, accurate_null = TRUE)
  left <- every[every$perceiver == "d" & !dyad_key(every) %in% excluded$all, ]
  dyads <- cbind(match(left$actor1, actors), match(left$actor2, actors))
  picture <- matrix(0, 5, 5)
  picture[rbind(dyads, dyads[, 2:1])] <- c(left$perceived_12, left$perceived_21)
  for (null in c("ties", "dyads")) {
    by_hand <- colMeans(null_censuses(study$truth, picture, dyads, null))
    result <- css_expected(x, null = null)
    expect_equal(expected_of(result, "d"), by_hand, tolerance = 1e-12, label = null)
    expect_identical(sum(result$observed[result$perceiver == "d"]), 8)
  }

  set.seed(3)
  test <- css_reciprocity_test(x, nsim = 19)
  expect_identical(test$perceiver, c("b", "d"))
  expect_equal(test$mutual_observed[2], sum(as.integer(left$category) %in% c(3, 7, 10)))
  expect_equal(test$mutual_expected[2],
               sum(colMeans(null_censuses(study$truth, picture, dyads, "ties"))[c(3, 7, 10)]),
               tolerance = 1e-12)
})

test_that("css_expected() refuses bad arguments and takes studies without dyads", {
  x <- css_graph(tiny_truth(), list(tiny_truth()))
  expect_snapshot(error = TRUE, {
    css_expected(x, scope = "ALL")
    css_expected(x, null = "pairs")
    css_expected(matrix(0, 3, 3))
  })
  # One actor: no dyad at all, every count is 0.
  single <- css_graph(matrix(0, 1, 1), list(matrix(0, 1, 1)))
  expect_identical(css_expected(single, null = "dyads")$expected, rep(0, 10))
  none <- new_tessel_graph(3L, 0L, 1L, 3L, integer())
  expect_identical(nrow(css_expected(none)), 0L)
  expect_named(css_expected(none), c("perceiver", "category", "observed", "expected"))
})
