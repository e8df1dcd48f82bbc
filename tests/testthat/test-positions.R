test_that("positions are igraph's degrees and betweenness of the truth and of every picture", {
  skip_if_not_installed("igraph")
  # Sparse and dense studies; the sparse ones have actors no path reaches.
  for (density in c(0.05, 0.3)) {
    css <- named_css(8, 5, seed = 7, density = density)
    x <- css_network(css$truth, css$perceptions)
    result <- css_positions(x)
    blocks <- c(list(truth = css$truth), css$perceptions)
    reference <- function(m, measure) {
      g <- igraph::graph_from_adjacency_matrix(m)
      switch(measure,
        indegree = igraph::degree(g, mode = "in"),
        outdegree = igraph::degree(g, mode = "out"),
        betweenness = igraph::betweenness(g, directed = TRUE)
      )[rownames(css$truth)]
    }
    for (measure in c("indegree", "outdegree", "betweenness")) {
      for (k in names(css$perceptions)) {
        rows <- result[result$measure == measure & result$perceiver == k, ]
        expect_identical(rows$actor, rownames(css$truth))
        expect_equal(rows$perceived, unname(reference(css$perceptions[[k]], measure)),
                     label = paste(measure, k, density))
        expect_equal(rows$true, unname(reference(css$truth, measure)))
      }
    }
  }
})

test_that("betweenness splits between shortest paths of equal length", {
  # 1 -> 2 -> 4, 1 -> 3 -> 4, 4 -> 5: two shortest paths from 1 to 4 and to
  # 5, half of each through 2 and half through 3; 4 is on the paths to 5.
  truth <- matrix(0, 5, 5)
  truth[cbind(c(1, 1, 2, 3, 4), c(2, 3, 4, 4, 5))] <- 1
  x <- css_graph(truth, list(truth))
  rows <- css_positions(x, "betweenness")
  expect_equal(rows$true, c(0, 1, 1, 3, 0))
  expect_identical(levels(rows$measure), c("indegree", "outdegree", "betweenness"))
})

test_that("the summary sets each perceiver's self-view against the others' view", {
  # Three actors who all perceive; actor 1 sees two ties to itself, the
  # others see one and none.
  truth <- matrix(0, 3, 3)
  truth[2, 1] <- 1
  self_rich <- truth
  self_rich[3, 1] <- 1
  x <- css_graph(truth, list(self_rich, truth, matrix(0, 3, 3)))
  views <- summary(css_positions(x, "indegree"))
  expect_s3_class(views, "summary.css_positions")
  expect_identical(views$actor, 1:3)
  expect_equal(views$self, c(2, 0, 0))
  expect_equal(views$others, c(0.5, 0, 0))
  expect_equal(views$true, c(1, 0, 0))
  expect_equal(views$self_minus_others, c(1.5, 0, 0))
  expect_output(print(views), "indegree: 1 of 3 actors see themselves higher")
})

test_that("a study set's self-views are set against the views of the same group", {
  truth <- matrix(0, 3, 3)
  truth[2, 1] <- 1
  self_rich <- truth
  self_rich[3, 1] <- 1
  # Group B's actors have group A's names; its actor 1 sees no tie to itself.
  frames <- function(group, pictures) {
    do.call(rbind, lapply(1:3, function(k) {
      ties <- which(pictures[[k]] == 1, arr.ind = TRUE)
      data.frame(g = rep(group, nrow(ties)), perceiver = rep(k, nrow(ties)),
                 from = ties[, 1], to = ties[, 2])
    }))
  }
  reports <- rbind(frames("A", list(self_rich, truth, matrix(0, 3, 3))),
                   frames("B", list(matrix(0, 3, 3), truth, truth)))
  ids <- list(A = 1:3, B = 1:3)
  set <- css_network(perceptions = reports, consensus = "union", group = "g",
                     actors = ids, perceivers = ids)
  views <- summary(css_positions(set, "indegree"))
  one <- lapply(c("A", "B"), function(g) summary(css_positions(set[g], "indegree")))
  expect_identical(as.character(views$group), rep(c("A", "B"), each = 3))
  expect_equal(views$others, c(one[[1]]$others, one[[2]]$others))
  expect_equal(views$others[c(1, 4)], c(0.5, 1))
  # A leave-out set's groups are one study: the others are the other groups.
  d <- team_css$perceptions
  loo <- summary(css_positions(css_network(perceptions = d, consensus = "share",
                                           leave_out = TRUE), "indegree"))
  expect_false("group" %in% names(loo))
  expect_identical(nrow(loo), dim(d)[3])
  expect_false(anyNA(loo$others))
})

test_that("bad measures are refused by name", {
  x <- css_network(team_css$truth, team_css$perceptions)
  for (measure in list("closeness", character(), NA_character_, c("indegree", "indegree"), 1)) {
    expect_error(css_positions(x, measure), class = "dyadscope_error_argument",
                 regexp = "`measure`")
  }
  positions <- css_positions(x, "outdegree")
  expect_error(plot_off_screen(positions, measure = "indegree"), regexp = "`measure`",
               class = "dyadscope_error_argument")
  # The positions of a handle of the truth alone have nothing to draw.
  none <- css_positions(new_tessel_graph(4L, c(0L, 1L), c(1L, 2L), 4L, integer()))
  expect_error(plot_off_screen(none), regexp = "`x` holds no positions",
               class = "dyadscope_error_argument")
})
