# Five actors: 1 <-> 2 and 4 <-> 5 mutual, 1 -> 3, 3 -> 4 and 5 -> 2 one-sided.
tiny_truth <- function() {
  truth <- matrix(0, 5, 5)
  truth[cbind(c(1, 2, 4, 5, 1, 3, 5), c(2, 1, 5, 4, 3, 4, 2))] <- 1
  truth
}

# A picture of `truth` with h hits and c commissions among `dyads`.
picture_with <- function(truth, dyads, h, c) {
  pairs <- rbind(dyads, dyads[, 2:1, drop = FALSE])
  tied <- truth[pairs] != 0
  seen <- matrix(0, nrow(truth), ncol(truth))
  seen[pairs[c(which(tied)[seq_len(h)], which(!tied)[seq_len(c)]), , drop = FALSE]] <- 1
  seen
}

expected_of <- function(result, perceiver = 1) {
  rows <- result[result$perceiver == perceiver, ]
  stats::setNames(rows$expected[order(rows$category)], census_categories)
}

test_that("the expected census is the mean over every placement of the hits and commissions", {
  truth <- tiny_truth()
  empty <- matrix(0, 5, 5)
  full <- 1 - diag(5)
  one_tie <- empty
  one_tie[2, 4] <- 1
  all_dyads <- counted_dyads(5, 0, 0)
  # truth, h, c, scope: mixed, all seen, nothing seen, no true ties, no
  # absences, one true tie (no mutual dyad), all absences seen, and the
  # scopes that count the perceiver's dyads or its alters'.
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
    expect_equal(expected_of(css_expected(x, case$scope)),
                 brute_force_expected(case$truth, dyads, case$h, case$c),
                 tolerance = 1e-12,
                 label = sprintf("h = %d, c = %d, scope %s", case$h, case$c, case$scope))
  }
})

test_that("observed counts are the census and expected counts keep each true state's total", {
  study <- random_css(9, 4, seed = 3)
  x <- css_graph(study$truth, study$perceptions)
  for (scope in names(scope_types)) {
    result <- css_expected(x, scope)
    census <- css_census(x, scope)
    expect_identical(result$observed, census$count)
    expect_identical(result$category, census$category)
    expect_identical(result$perceiver, census$perceiver)
    by_state <- function(counts) {
      rowsum(counts, paste(result$perceiver, c(1, 1, 1, 2, 2, 2, 2, 3, 3, 3)[result$category]))
    }
    expect_equal(by_state(result$expected), by_state(result$observed), tolerance = 1e-12)
  }
  expect_s3_class(result, c("css_expected", "data.frame"), exact = TRUE)
  expect_identical(attr(result, "scope"), "alters")
})

test_that("excluded dyads are in no count", {
  truth <- tiny_truth()
  seen <- picture_with(truth, counted_dyads(5, 0, 0), 5, 4)
  x <- css_graph(truth, list(seen, truth))
  # Perceiver 1 loses the mutual dyad {1, 2} and the null dyad {2, 3}.
  local_excluded(data.frame(perceiver = c(1L, 1L), from = c(1L, 2L), to = c(2L, 3L)))
  dyads <- counted_dyads(5, 0, 0)
  kept <- dyads[!paste(dyads[, 1], dyads[, 2]) %in% c("1 2", "2 3"), ]
  result <- css_expected(x)
  h <- sum(truth[rbind(kept, kept[, 2:1])] & seen[rbind(kept, kept[, 2:1])])
  c <- sum(!truth[rbind(kept, kept[, 2:1])] & seen[rbind(kept, kept[, 2:1])])
  expect_equal(expected_of(result), brute_force_expected(truth, kept, h, c), tolerance = 1e-12)
  expect_identical(sum(result$observed[result$perceiver == 1]), 8)
  expect_identical(result$observed[result$perceiver == 2], css_census(x)$count[c(FALSE, TRUE)])
})

test_that("css_expected() refuses bad arguments and takes studies without dyads", {
  x <- css_graph(tiny_truth(), list(tiny_truth()))
  expect_snapshot(error = TRUE, {
    css_expected(x, scope = "ALL")
    css_expected(matrix(0, 3, 3))
  })
  # One actor: no dyad at all, every count is 0.
  single <- css_graph(matrix(0, 1, 1), list(matrix(0, 1, 1)))
  expect_identical(css_expected(single)$expected, rep(0, 10))
  none <- new_tessel_graph(3L, 0L, 1L, 3L, integer())
  expect_identical(nrow(css_expected(none)), 0L)
  expect_named(css_expected(none), c("perceiver", "category", "observed", "expected"))
})
