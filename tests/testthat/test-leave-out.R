# The truth of perceiver k by brute force: the rule applied to the reports
# of the others, in R. For the locally aggregated rules k's report is open,
# and R's logic decides what the other end settles.
left_out_truth <- function(d, k, method, share = 0.5) {
  n <- dim(d)[1]
  others <- d
  others[, , k] <- NA
  out <- matrix(0L, n, n)
  for (i in seq_len(n)) {
    for (j in seq_len(n)[-i]) {
      v <- others[i, j, ]
      out[i, j] <- switch(method,
        intersection = v[i] & v[j], union = v[i] | v[j], row = v[i] == 1, column = v[j] == 1,
        share = if (all(is.na(v))) NA else mean(v, na.rm = TRUE) >= share
      )
    }
  }
  out
}

# The truth of each group of a leave-out study set, in the order of `names`.
group_truths <- function(set, names) {
  lapply(set, function(record) {
    truth <- css_truth(dyadscope:::group_handle(record))
    truth[names, names]
  })
}

test_that("each perceiver's truth is the consensus of the others, for every rule", {
  d <- reports_array(9, seed = 7, density = 0.3, holes = 0.05)
  names <- paste0("a", 1:9)
  dimnames(d) <- list(names, names, names)
  rules <- c("intersection", "union", "row", "column", "share", "single_reweight",
             "pca_reweight", "iterative_reweight", "romney_batchelder")
  for (method in rules) {
    set <- css_network(perceptions = d, consensus = method, leave_out = TRUE,
                       missing = "exclude")
    expect_s3_class(set, "css_study_set")
    expect_named(set, names)
    truths <- group_truths(set, names)
    for (k in 1:9) {
      expected <- if (method %in% c("intersection", "union", "row", "column", "share")) {
        left_out_truth(d, k, method)
      } else {
        unname(css_consensus(d[, , -k], method, missing = "exclude"))
      }
      expect_identical(unname(truths[[k]]), `attributes<-`(expected, list(dim = c(9L, 9L))),
                       label = paste(method, k))
    }
  }
  # A share given as a number, and missing = "absent" under a local rule.
  set <- css_network(perceptions = d, consensus = 0.3, leave_out = TRUE, missing = "exclude")
  expect_identical(unname(group_truths(set, names)[[4]]), left_out_truth(d, 4, "share", 0.3))
  zero <- d
  zero[is.na(zero)] <- 0
  set <- css_network(perceptions = d, consensus = "union", leave_out = TRUE, missing = "absent")
  expect_identical(unname(group_truths(set, names)[[2]]), left_out_truth(zero, 2, "union"))
})

test_that("every analysis takes a leave-out study, one group per perceiver", {
  d <- team_css$perceptions
  set <- css_network(perceptions = d, consensus = "share", leave_out = TRUE)
  accuracy <- css_accuracy(set)
  expect_identical(as.character(accuracy$group), dimnames(d)[[3]])
  expect_identical(accuracy$perceiver, dimnames(d)[[3]])
  # Each group's counts are those of a handle on the same truth and picture.
  k <- 3
  truth <- css_consensus(d[, , -k], "share")
  one <- css_network(truth, d[, , k, drop = FALSE])
  expect_equal(as.data.frame(accuracy[k, -1]), as.data.frame(css_accuracy(one)),
               ignore_attr = TRUE)
  census <- css_census(set, scope = "perceiver")
  expect_identical(unique(census$perceiver), dimnames(d)[[3]])
  # The own report raises agreement with a consensus that counts it.
  with_own <- css_accuracy(css_network(perceptions = d, consensus = "share"))
  expect_gt(mean(with_own$s14), mean(accuracy$s14))
})

test_that("leave_out is refused where it cannot work", {
  d <- team_css$perceptions
  expect_error(css_network(team_css$truth, d, leave_out = TRUE), "`leave_out`",
               class = "dyadscope_error_argument")
  expect_error(css_network(perceptions = d, consensus = "share", leave_out = NA),
               "`leave_out`", class = "dyadscope_error_argument")
  expect_error(css_network(perceptions = d[, , 1, drop = FALSE], perceivers = "Ada",
                           consensus = "share", leave_out = TRUE),
               "at least two", class = "dyadscope_error_argument")
})

test_that("the accessors and the agreement test take a leave-out study", {
  d <- team_css$perceptions
  set <- css_network(perceptions = d, consensus = "share", leave_out = TRUE)
  truths <- css_truth(set)
  expect_named(truths, dimnames(d)[[3]])
  expect_identical(truths$Bo["Ada", "Cleo"], as.integer(mean(d["Ada", "Cleo", -2]) >= 0.5))
  expect_identical(css_perceptions(set)$Eli[, , 1], `storage.mode<-`(d[, , "Eli"], "integer")[
    rownames(truths$Eli), rownames(truths$Eli)])
  set.seed(1)
  agreement <- css_agreement(set, nperm = 99)
  expect_identical(as.character(agreement$group), dimnames(d)[[3]])
  expect_equal(agreement$correlation, css_accuracy(set)$s14, tolerance = 1e-12)
})
