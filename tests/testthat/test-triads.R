sorted_rows <- function(frame) {
  frame <- frame[do.call(order, frame), ]
  rownames(frame) <- NULL
  frame
}

test_that("the joint census equals a census of every triple, in every scope and by distance", {
  skip_if_not_installed("igraph")
  skip_if_not_installed("sna")
  # Seven actors, an isolate among them (distance Inf), NA cells in the
  # truth and in the pictures.
  css <- named_css(7, 4, seed = 5, density = 0.3)
  css$truth["Gil", ] <- 0
  css$truth[, "Gil"] <- 0
  css$truth["Ann", "Bo"] <- NA
  css$perceptions$Cy["Di", "Ed"] <- NA
  css$perceptions$Bo["Flo", "Gil"] <- NA
  x <- css_network(css$truth, css$perceptions, missing = "exclude")
  for (scope in c("all", "perceiver", "alters")) {
    for (by in c("none", "distance")) {
      result <- css_triads(x, scope = scope, by = by)
      for (k in 1:4) {
        expected <- brute_force_triads(css$truth, css$perceptions[[k]], k, scope)
        if (by == "none") {
          expected$distance <- 0
          expected <- stats::aggregate(count ~ distance + true_type + perceived_type,
                                       expected, sum)
        }
        expect_equal(sorted_rows(nonzero_triads(result, names(css$perceptions)[k])),
                     sorted_rows(expected[c("distance", "true_type", "perceived_type", "count")]),
                     label = sprintf("perceiver %d, scope %s, by %s", k, scope, by))
      }
    }
  }
})

test_that("the margins are the triad censuses of the truth and of each picture", {
  skip_if_not_installed("igraph")
  skip_if_not_installed("sna")
  for (seed in 1:3) {
    css <- random_css(25, 5, seed = seed, density = 0.1 * seed, flip = 0.1)
    x <- css_graph(css$truth, css$perceptions)
    result <- css_triads(x)
    truth_census <- as.vector(sna::triad.census(css$truth))
    for (k in 1:5) {
      rows <- result[result$perceiver == k, ]
      expect_equal(as.vector(tapply(rows$count, rows$true_type, sum)), truth_census)
      seen <- igraph::graph_from_adjacency_matrix(css$perceptions[[k]])
      expect_equal(as.vector(tapply(rows$count, rows$perceived_type, sum)),
                   igraph::triad_census(seen))
    }
    # The triads with the perceiver and those without make up all of them.
    expect_equal(css_triads(x, "perceiver")$count + css_triads(x, "alters")$count,
                 result$count)
  }
})

test_that("perceivers who did not answer get no rows, the others every distance", {
  css <- named_css(6, 3, seed = 2, density = 0.25)
  css$perceptions["Bo"] <- list(NULL)
  x <- css_network(css$truth, css$perceptions, missing = "exclude")
  result <- css_triads(x, scope = "alters", by = "distance")
  expect_identical(unique(result$perceiver), c("Ann", "Cy"))
  per_perceiver <- split(result$distance, result$perceiver)
  expect_identical(per_perceiver$Ann, per_perceiver$Cy)
  expect_false(0 %in% result$distance)
  expect_identical(attr(result, "scope"), "alters")
  expect_identical(attr(result, "by"), "distance")
  expect_error(css_triads(x, by = "Distance"), class = "dyadscope_error_argument",
               regexp = "`by`")
})

test_that("a census prints its non-zero rows", {
  css <- random_css(5, 1, seed = 1)
  x <- css_graph(css$truth, css$perceptions)
  result <- css_triads(x, by = "distance")
  expect_output(print(result, n = 2),
                "1 perceiver, over all triads, by distance\n.*not zero.*\\.\\.\\. and")
  expect_error(print(result, n = 0), class = "dyadscope_error_argument", regexp = "`n`")
})

test_that("the triad and position routines read a handle of the truth alone, and refuse it restored", {
  truth_only <- new_tessel_graph(3, c(0L, 1L), c(1L, 2L), 3L, integer())
  calls <- list(
    css_triads = function(x) css_triads(x),
    css_positions = function(x) css_positions(x),
    css_transitivity_test = function(x) css_transitivity_test(x, nsim = 9)
  )
  for (name in names(calls)) {
    expect_identical(nrow(calls[[name]](truth_only)), 0L, label = name)
    expect_error(calls[[name]](restored_handle(truth_only)), "not valid any more",
                 class = "dyadscope_error_handle", label = name)
  }
})
