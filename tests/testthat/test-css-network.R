test_that("every input form gives the same handle and census", {
  css <- named_css(6, seed = 3)
  truth <- css$truth
  perceptions <- css$perceptions
  unnamed <- function(m) unname(m)
  weighted <- lapply(perceptions, function(m) m * 3)

  forms <- list(
    "list of matrices" = function() css_network(truth, perceptions),
    "array" = function() css_network(truth, as_css_array(perceptions)),
    "array in the sna layout, permuted" = function() {
      sna <- aperm(as_css_array(perceptions), c(3, 1, 2))
      css_network(truth, aperm(sna, c(2, 3, 1)))
    },
    "logical and weighted cells" = function() css_network(truth != 0, weighted),
    "unnamed list, actors given" = function() {
      css_network(unnamed(truth), lapply(unname(perceptions), unnamed),
                  actors = rownames(truth))
    },
    "perceptions named in another order" = function() {
      css_network(truth, rev(perceptions))
    },
    "matrices with actors in another order" = function() {
      shuffled <- lapply(perceptions, function(m) m[6:1, 6:1])
      css_network(truth[c(2, 1, 3:6), c(2, 1, 3:6)], shuffled,
                  actors = rownames(truth))
    },
    "edge lists of names" = function() {
      css_network(tie_frame(truth), perceived_frame(perceptions))
    },
    "edge lists with repeated ties, self-ties and factors" = function() {
      true_ties <- rbind(tie_frame(truth), tie_frame(truth),
                         data.frame(from = "Bo", to = "Bo"))
      seen <- perceived_frame(perceptions)
      seen <- rbind(seen, seen[1, ], data.frame(perceiver = "Cy", from = "Ed", to = "Ed"))
      seen[] <- lapply(seen, factor)
      css_network(true_ties, seen)
    },
    "true matrix, perceived edge list" = function() {
      css_network(truth, perceived_frame(perceptions))
    },
    "true edge list, perceived array" = function() {
      css_network(tie_frame(truth), as_css_array(perceptions))
    }
  )
  if (requireNamespace("igraph", quietly = TRUE)) {
    as_igraph <- function(m) igraph::graph_from_adjacency_matrix(m)
    forms[["igraph"]] <- function() {
      css_network(as_igraph(truth), lapply(perceptions, as_igraph))
    }
  }
  if (requireNamespace("network", quietly = TRUE)) {
    as_net <- function(m) network::as.network(m, directed = TRUE)
    forms[["network"]] <- function() {
      css_network(as_net(truth), lapply(perceptions, as_net))
    }
  }

  expected_edges <- barray_to_edgelist(css_graph(truth, perceptions))
  expected_census <- css_census(css_network(truth, perceptions), wide = TRUE)
  for (form in names(forms)) {
    handle <- forms[[form]]()
    expect_identical(barray_to_edgelist(handle), expected_edges, label = form)
    expect_identical(attr(handle, "actors"), rownames(truth), label = form)
    expect_identical(attr(handle, "netsize"), 6L, label = form)
    expect_identical(attr(handle, "endpoints"), 6L * (2:7), label = form)
    expect_identical(css_census(handle, wide = TRUE), expected_census, label = form)
  }
  expect_equal(census_values(expected_census), reference_census(truth, perceptions, 0))
})

test_that("undirected igraph and network objects give ties both ways", {
  css <- named_css(4, seed = 2)
  symmetric <- (css$truth + t(css$truth)) != 0
  expected <- barray_to_edgelist(css_network(symmetric, list(Ann = symmetric)))
  skip_if_not_installed("igraph")
  g <- igraph::graph_from_adjacency_matrix(symmetric * 1, mode = "undirected")
  expect_identical(barray_to_edgelist(css_network(g, list(Ann = g))), expected)
  skip_if_not_installed("network")
  net <- network::as.network(symmetric * 1, directed = FALSE)
  expect_identical(barray_to_edgelist(css_network(net, list(Ann = net))), expected)
})

test_that("perceivers come first, so each is counted as the actor they are", {
  css <- named_css(5, seed = 4)
  # Only Di and Bo answered.
  answered <- css$perceptions[c("Di", "Bo")]
  handle <- css_network(css$truth, answered)
  expect_identical(attr(handle, "actors"), c("Bo", "Di", "Ann", "Cy", "Ed"))

  order <- c(2, 4, 1, 3, 5)
  moved <- function(m) m[order, order]
  expected <- reference_census(moved(css$truth), lapply(answered[2:1], moved), 1)
  for (form in list(
    handle,
    css_network(tie_frame(css$truth), perceived_frame(answered),
                actors = rownames(css$truth), perceivers = c("Di", "Bo")),
    css_network(css$truth, unname(answered), perceivers = c("Di", "Bo"))
  )) {
    census <- css_census(form, scope = "perceiver", wide = TRUE)
    expect_identical(census$name, c("Bo", "Di"))
    expect_equal(census_values(census), expected)
  }
})

test_that("edge lists name their actors, or number them", {
  # A perceiver without perceived ties counts only when listed.
  true_ties <- data.frame(from = c(10, 2), to = c(2, 3))
  seen <- data.frame(perceiver = c(3, 3), from = c(10, 2), to = c(2, 10))
  handle <- css_network(true_ties, seen)
  expect_identical(attr(handle, "actors"), c("3", "2", "10"))
  expect_identical(attr(handle, "endpoints"), 6L)

  listed <- css_network(true_ties, seen, perceivers = c(2, 3))
  expect_identical(attr(listed, "actors"), c("2", "3", "10"))
  census <- css_census(listed, wide = TRUE)
  expect_identical(census$name, c("2", "3"))
  # Actor 2 sees nothing: the true ties 10 -> 2 and 2 -> 3 are missed.
  expect_identical(census[["(04) Partial false negative (assym)"]][1], 2)

  # Unnamed matrices number their actors from 1, and edge lists use them.
  m <- matrix(0, 3, 3)
  m[1, 2] <- 1
  mixed <- css_network(m, data.frame(perceiver = 2, from = 1, to = 2))
  expect_identical(attr(mixed, "actors"), c("2", "1", "3"))
  expect_identical(css_census(mixed)$name, rep("2", 10))
})

test_that("bad input gives a clear error naming the argument", {
  css <- named_css(3, seed = 5)
  truth <- css$truth
  seen <- css$perceptions
  with_na <- truth
  with_na[1, 2] <- NA
  negative <- truth
  negative[2, 1] <- -1
  expect_snapshot(error = TRUE, {
    css_network("truth", seen)
    css_network(truth, seen[[1]])
    css_network(truth, list())
    css_network(truth[1:2, ], seen)
    css_network(truth, list(truth[1:2, 1:2]))
    css_network(truth, array(0, c(3, 2, 3)))
    css_network(with_na, seen)
    css_network(truth, list(negative))
    css_network(matrix("1", 3, 3), seen)
    css_network(truth, list(tie_frame(truth)))
    css_network(unname(truth), rep(list(unname(truth)), 4))
    css_network(truth, seen, actors = c("Ann", "Bo"))
    css_network(truth, seen, actors = c("Ann", "Bo", "Bo"))
    css_network(truth, seen, actors = c("A", "B", "C"))
    css_network(truth, list(Ann = truth, Zed = truth))
    css_network(truth, list(Ann = truth, truth))
    css_network(truth, list(Ann = truth, Ann = truth))
    css_network(truth, seen, perceivers = c("Ann", "Bo"))
    css_network(`dimnames<-`(truth, list(letters[1:3], LETTERS[1:3])), seen)
    css_network(data.frame(from = "Ann"), seen)
    css_network(data.frame(from = "Ann", to = NA), seen)
    css_network(data.frame(from = 1.5, to = 2), seen)
    css_network(tie_frame(truth), data.frame(perceiver = "Ann", from = "Ann", to = "Zed"),
                actors = rownames(truth))
    css_network(tie_frame(truth), data.frame(perceiver = "Cy", from = "Ann", to = "Bo"),
                perceivers = "Ann")
    css_network(tie_frame(truth), data.frame(perceiver = TRUE, from = "Ann", to = "Bo"))
  })
})
