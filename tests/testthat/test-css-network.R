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
    "logical and weighted cells" = function() css_network(truth != 0, weighted, threshold = 1),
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

test_that("arrays of every cell type are read cell by cell, whatever their size", {
  # 19 actors: whole runs of eight cells and a remainder in every column.
  css <- with_na(random_css(19, 4, seed = 6, density = 0.2), rate = 0.03, seed = 1)
  truth <- css$truth
  seen <- css$perceptions
  names(seen) <- 1:4
  zero <- function(m) replace(m, is.na(m), 0)
  as_array <- function(perceptions) array(unlist(perceptions), c(19, 19, 4))
  named <- function(m) `dimnames<-`(m, list(1:19, 1:19))
  forms <- list(
    "double" = function(m) m,
    "integer" = function(m) `storage.mode<-`(m, "integer"),
    "logical" = function(m) m == 1,
    "weights and negative zeros" = function(m) ifelse(m == 1, 2.5, -0)
  )
  for (form in names(forms)) {
    as_form <- function(m) `diag<-`(forms[[form]](m), forms[[form]](1))
    array <- as_array(lapply(seen, as_form))
    # Ties on the diagonals are dropped, with a word.
    expect_warning(
      handle <- css_network(as_form(truth), array, perceivers = 1:4, missing = "exclude",
                            threshold = if (form == "weights and negative zeros") 1),
      "76 ties on the diagonals", class = "dyadscope_warning_read"
    )
    expect_study_census(handle, named(truth), lapply(seen, named), label = form)
  }
  likert <- function(m) m * 4 + 1
  handle <- css_network(likert(zero(truth)), as_array(lapply(lapply(seen, zero), likert)),
                        perceivers = 1:4, threshold = 4)
  expect_study_census(handle, named(zero(truth)), lapply(lapply(seen, zero), named),
                      label = "Likert")
  # A negative cell deep in the array is found and named.
  negative <- as_array(lapply(seen, zero))
  negative[17, 9, 3] <- -1
  expect_snapshot(error = TRUE, css_network(zero(truth), negative, perceivers = 1:4))
})

test_that("long data frames of numbered actors read alike in any row order", {
  css <- random_css(7, 7, seed = 8, density = 0.4)
  truth <- css$truth
  seen <- css$perceptions
  # Cells as rows (perceiver, from, to, tie), every cell of every picture.
  cells <- function(ids = seq_len(7)) {
    frame <- do.call(rbind, lapply(seq_along(seen), function(p) {
      at <- which(row(seen[[p]]) != col(seen[[p]]), arr.ind = TRUE)
      data.frame(perceiver = p, from = at[, 1], to = at[, 2], tie = seen[[p]][at])
    }))
    frame[1:3] <- lapply(frame[1:3], function(v) as.integer(ids[v]))
    frame
  }
  ties <- function(frame) frame[frame$tie == 1, 1:3]
  shuffled <- function(frame) frame[withr::with_seed(3, sample(nrow(frame))), ]
  true_ties <- function(ids = seq_len(7)) {
    at <- which(truth == 1, arr.ind = TRUE)
    data.frame(from = as.integer(ids[at[, 1]]), to = as.integer(ids[at[, 2]]))
  }
  cases <- list(
    "ties in perceiver order" = list(ties(cells())),
    "ties in any order" = list(shuffled(ties(cells()))),
    "ties repeated, with self-ties" = list(rbind(
      ties(cells()), ties(cells())[c(1, 5), ],
      data.frame(perceiver = 2L, from = 3L, to = 3L)
    )),
    "ties repeated, in any order" = list(shuffled(rbind(ties(cells()), ties(cells())))),
    "every cell with a 0/1 value" = list(cells()),
    "every cell in any order, and again as no tie" = list(
      shuffled(rbind(cells(), transform(ties(cells()), tie = 0)))
    ),
    "actors numbered from 101" = list(ties(cells(101:107)), ids = 101:107),
    "actors numbered apart" = list(shuffled(ties(cells(7:1 * 10))), ids = 7:1 * 10),
    "actors with large numbers" = list(ties(cells(c(1:6, 2e9L))), ids = c(1:6, 2e9L))
  )
  for (case in names(cases)) {
    ids <- if (is.null(cases[[case]]$ids)) seq_len(7) else cases[[case]]$ids
    frame <- cases[[case]][[1]]
    handle <- css_network(true_ties(ids), frame, actors = ids)
    expected <- css_network(`dimnames<-`(truth, list(ids, ids)), seen, perceivers = ids)
    expect_identical(barray_to_edgelist(handle), barray_to_edgelist(expected), label = case)
    expect_identical(css_census(handle), css_census(expected), label = case)
    for (method in c("intersection", "share")) {
      expect_identical(unname(css_consensus(frame, method, actors = ids)),
                       unname(css_consensus(seen, method)),
                       label = paste(case, method))
    }
  }
})

test_that("a threshold that leaves a network without ties is refused", {
  css <- named_css(5, seed = 4)
  truth <- css$truth
  seen <- css$perceptions
  likert <- function(m) m * 4 + 1
  long <- function(perceptions) {
    do.call(rbind, Map(function(m, p) cbind(perceiver = p, cell_frame(m)),
                       perceptions, names(perceptions)))
  }
  expect_snapshot(error = TRUE, {
    css_network(truth, lapply(seen, likert), threshold = 4)
    css_network(likert(truth), seen, threshold = 4)
    css_network(consensus = "union", perceptions = lapply(seen, likert), threshold = 6)
  })
  refused <- list(
    "long data frames" = function() {
      css_network(cell_frame(truth), long(lapply(seen, likert)), threshold = 4)
    },
    "an array" = function() css_network(likert(truth), as_css_array(seen), threshold = 4)
  )
  for (case in names(refused)) {
    expect_error(refused[[case]](), class = "dyadscope_error_argument", label = case)
  }
  # One scale for both is read; a truth without any tie is no mistake.
  expect_identical(css_census(css_network(likert(truth), lapply(seen, likert), threshold = 4)),
                   css_census(css_network(truth, seen)))
  expect_no_error(css_network(truth * 0, lapply(seen, likert), threshold = 4))
})

test_that("natural layouts are read as the researcher means them", {
  css <- named_css(6, seed = 3)
  truth <- css$truth
  seen <- css$perceptions
  actors <- rownames(truth)
  long <- function(perceptions, cells = cell_frame) {
    do.call(rbind, Map(function(m, p) cbind(perceiver = p, cells(m)),
                       perceptions, names(perceptions)))
  }
  # Likert answers: 4 and 5 are ties, 1 to 3 are not.
  likert <- function(m) {
    withr::with_seed(1, m * sample(4:5, length(m), TRUE) +
                          (1 - m) * sample(1:3, length(m), TRUE))
  }
  weighted <- function(m) {
    frame <- cell_frame(m)
    names(frame)[3] <- "weight"
    frame
  }
  cases <- list(
    "0/1 tie columns" = list(function() css_network(cell_frame(truth), long(seen))),
    "a weight column of zeros and ones" = list(function() {
      css_network(weighted(truth), long(seen, weighted))
    }),
    "logical tie columns" = list(function() {
      frame <- long(seen)
      frame$tie <- frame$tie == 1
      css_network(truth, frame)
    }),
    "a value column named by `value`, next to one without zeros" = list(function() {
      frame <- long(seen)
      names(frame)[4] <- "strength"
      frame$wave <- 2
      css_network(truth, frame, value = "strength")
    }),
    "Likert matrices with a threshold" = list(function() {
      css_network(likert(truth), lapply(seen, likert), threshold = 4)
    }),
    "a Likert array with a threshold" = list(function() {
      css_network(likert(truth), as_css_array(lapply(seen, likert)), threshold = 4)
    }),
    "Likert edge lists with a threshold" = list(function() {
      frame <- long(lapply(seen, likert))
      css_network(likert(truth), frame, threshold = 4)
    }),
    "unnamed perceptions of a subset, named by `perceivers`" = list(
      function() {
        css_network(truth, unname(as_css_array(seen))[, , c(2, 5)],
                    perceivers = c("Bo", "Ed"))
      },
      perceivers = c("Bo", "Ed")
    ),
    "unnamed matrices, `actors` in another order" = list(
      function() css_network(truth, lapply(unname(seen), unname), actors = rev(actors)),
      perceivers = rev(actors)
    ),
    "a data frame of perceptions cut to `perceivers`" = list(
      function() css_network(truth, perceived_frame(seen), perceivers = c("Di", "Bo")),
      perceivers = c("Bo", "Di")
    )
  )
  if (requireNamespace("igraph", quietly = TRUE)) {
    # Every pair an edge, the weight 0 where there is no tie.
    weighted_graph <- function(m, attr = "weight") {
      g <- igraph::graph_from_adjacency_matrix(1 - diag(nrow(m)))
      g <- igraph::set_vertex_attr(g, "name", value = rownames(m))
      igraph::set_edge_attr(g, attr, value = m[igraph::as_edgelist(g, names = FALSE)])
    }
    cases[["igraph weights, some 0"]] <- list(function() {
      css_network(weighted_graph(truth), lapply(seen, weighted_graph))
    })
    cases[["igraph values in another attribute"]] <- list(function() {
      css_network(weighted_graph(truth, "trust"), lapply(seen, weighted_graph, "trust"),
                  value = "trust")
    })
  }
  if (requireNamespace("network", quietly = TRUE)) {
    valued_net <- function(m) {
      net <- network::network(1 - diag(nrow(m)), directed = TRUE)
      network::network.vertex.names(net) <- rownames(m)
      ties <- network::as.matrix.network.edgelist(net)
      network::set.edge.attribute(net, "strength", m[ties])
      net
    }
    cases[["network edge values through `value`"]] <- list(function() {
      css_network(valued_net(truth), lapply(seen, valued_net), value = "strength")
    })
  }
  for (case in names(cases)) {
    perceivers <- if (is.null(cases[[case]]$perceivers)) actors else cases[[case]]$perceivers
    handle <- cases[[case]][[1]]()
    expect_study_census(handle, truth, seen[perceivers], label = case)
    expect_identical(handle_perceivers(handle), perceivers, label = case)
  }
})

test_that("results name perceivers as the user does", {
  truth <- unname(team_css$truth)
  seen <- unname(team_css$perceptions)[, , c(2, 5, 7)]
  handle <- css_network(truth, seen, perceivers = c(2, 5, 7))
  census <- css_census(handle)
  expect_identical(census$perceiver, rep(c(2L, 5L, 7L), 10))
  expect_identical(nrow(subset(census, perceiver == 5)), 10L)
  expect_identical(css_recip_errors(handle, wide = TRUE)$perceiver, c(2L, 5L, 7L))
  expect_identical(css_accuracy(handle)$perceiver, c(2L, 5L, 7L))
  # The same perceivers by name give the same counts.
  named <- css_network(team_css$truth, team_css$perceptions[, , c(2, 5, 7)])
  expect_identical(css_census(named)$count, census$count)
  expect_identical(unique(css_census(named)$perceiver), c("Bo", "Eli", "Gus"))

  one <- css_accuracy(css_network(truth, seen[, , 2, drop = FALSE], perceivers = 5))
  expect_identical(rownames(one), "1")
  expect_identical(one$perceiver, 5L)
})

test_that("missing = \"exclude\" leaves out every dyad with an NA, in every scope", {
  css <- with_na(named_css(7, seed = 11, density = 0.4), rate = 0.12, seed = 2)
  truth <- css$truth
  seen <- css$perceptions
  zero <- function(m) replace(m, is.na(m), 0)
  # NA on the diagonal is no missing answer.
  diagonal <- lapply(seen, `diag<-`, NA)
  frame <- do.call(rbind, Map(function(m, p) cbind(perceiver = p, cell_frame(m)),
                              seen, names(seen)))
  forms <- list(
    "matrices" = function() css_network(truth, diagonal, missing = "exclude"),
    "array" = function() css_network(truth, as_css_array(seen), missing = "exclude"),
    "long data frames" = function() {
      css_network(cell_frame(truth), frame, missing = "exclude")
    },
    "matrix and shuffled long data frame" = function() {
      css_network(truth, frame[withr::with_seed(1, sample(nrow(frame))), ],
                  missing = "exclude")
    }
  )
  for (form in names(forms)) {
    handle <- forms[[form]]()
    expect_study_census(handle, truth, seen, label = form)
  }
  # Reciprocity errors are unions of the census categories left.
  for (scope in c("all", "perceiver", "alters")) {
    census <- census_values(css_census(handle, scope, wide = TRUE))
    errors <- as.matrix(css_recip_errors(handle, scope, wide = TRUE)[recip_errors])
    expected <- cbind(census[, 4] + census[, 9], census[, 2] + census[, 7], census[, 8],
                      census[, 3], census[, 6])
    expect_equal(unname(errors), expected, label = paste("reciprocity errors,", scope))
  }
  # Accuracy counts two pairs for each dyad left.
  accuracy <- css_accuracy(handle, "alters")
  left <- rowSums(census_values(css_census(handle, "alters", wide = TRUE)))
  expect_identical(accuracy$pairs, 2 * left)

  absent <- css_network(truth, seen, missing = "absent")
  expect_study_census(absent, zero(truth), lapply(seen, zero))
  expect_null(attr(absent, "missing"))
  expect_identical(css_census(css_network(zero(truth), lapply(lapply(seen, zero), `diag<-`, NA))),
                   css_census(css_network(zero(truth), lapply(seen, zero))))
})

test_that("the dyads excluded are those with an NA for that perceiver", {
  actors <- c("a", "b", "c", "d")
  truth <- matrix(0, 4, 4, dimnames = list(actors, actors))
  truth["a", "b"] <- NA
  seen <- list(a = truth, c = truth)
  seen$a["a", "b"] <- 1
  seen$c["c", "d"] <- NA
  seen$c["d", "c"] <- NA
  handle <- css_network(truth, seen, missing = "exclude")
  # Handle order: a, c, b, d.
  expect_identical(attr(handle, "actors"), c("a", "c", "b", "d"))
  dyad <- function(perceiver, from, to) {
    data.frame(perceiver = as.integer(perceiver), from = as.integer(from),
               to = as.integer(to))
  }
  expect_identical(excluded_dyads(handle, "all"), dyad(c(1, 2, 2), c(1, 1, 2), c(3, 3, 4)))
  expect_identical(excluded_dyads(handle, "perceiver"), dyad(c(1, 2), c(1, 2), c(3, 4)))
  expect_identical(excluded_dyads(handle, "alters"), dyad(2, 1, 3))
})

test_that("missing edges of a network object are NA", {
  skip_if_not_installed("network")
  css <- named_css(5, seed = 6)
  as_net <- function(m) {
    net <- network::as.network(m, directed = TRUE)
    ties <- network::as.matrix.network.edgelist(net)
    network::set.edge.attribute(net, "na", seq_len(nrow(ties)) == 1)
    net
  }
  # The missing edge, as the network package lists it.
  with_missing <- function(m, net) {
    m[network::as.matrix.network.edgelist(is.na(net))[, 1:2, drop = FALSE]] <- NA
    m
  }
  nets <- lapply(css$perceptions, as_net)
  expect_error(css_network(css$truth, nets), class = "dyadscope_error_data")
  handle <- css_network(css$truth, nets, missing = "exclude")
  expect_study_census(handle, css$truth, Map(with_missing, css$perceptions, nets))
})

test_that("perceivers who did not answer get no rows and are listed", {
  css <- named_css(5, seed = 7)
  truth <- css$truth
  seen <- css$perceptions
  silent <- seen
  silent$Bo <- matrix(NA, 5, 5)
  frame <- do.call(rbind, Map(function(m, p) cbind(perceiver = p, cell_frame(m)),
                              seen, names(seen)))
  all_na <- frame
  all_na$tie[all_na$perceiver == "Bo"] <- NA
  forms <- list(
    "a NULL element" = function() css_network(truth, replace(seen, "Bo", list(NULL))),
    "an all-NA matrix" = function() css_network(truth, silent),
    "an all-NA slice" = function() css_network(truth, as_css_array(silent)),
    "all-NA rows" = function() css_network(truth, all_na),
    "no rows, with values" = function() {
      css_network(truth, frame[frame$perceiver != "Bo", ], perceivers = names(seen))
    }
  )
  answered <- setdiff(names(seen), "Bo")
  for (form in names(forms)) {
    handle <- forms[[form]]()
    expect_identical(attr(handle, "nonrespondents"), "Bo", label = form)
    expect_identical(handle_perceivers(handle), answered, label = form)
    expect_study_census(handle, truth, seen[answered], label = form)
  }
  # Without values, a listed perceiver without rows saw no tie.
  ties_only <- perceived_frame(seen[answered])
  handle <- css_network(truth, ties_only, perceivers = names(seen))
  expect_null(attr(handle, "nonrespondents"))
  expect_identical(handle_perceivers(handle), names(seen))

  both <- css_network(with_na(css, 0.1, seed = 1)$truth, replace(silent, "Cy", list(NULL)),
                      missing = "exclude")
  expect_snapshot({
    both
    summary(both)
  })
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

test_that("layouts that cannot be told apart are refused, saying what to do", {
  css <- named_css(4, seed = 5)
  truth <- css$truth
  frame <- cell_frame(truth)
  seen <- cbind(perceiver = "Ann", frame)
  with_na <- truth
  with_na["Bo", "Cy"] <- NA
  expect_snapshot(error = TRUE, {
    css_network(cbind(frame, weight = frame$tie), seen)
    css_network(truth, cbind(seen[-4], strength = seen$tie))
    css_network(truth, transform(seen, tie = ifelse(tie == 1, "yes", "no")))
    css_network(truth, seen, value = "strength")
    css_network(truth, unname(as_css_array(css$perceptions))[, , 2:3])
    css_network(truth, data.frame(perceiver = "Ann", from = c("Bo", " "), to = "Cy"))
    css_network(tie_frame(truth), data.frame(perceiver = "Ann", from = c("Bo", ""), to = "Cy"))
    css_network(`dimnames<-`(truth, list(c("a", " ", "c", "d"), NULL)), list(a = truth))
    css_network(truth, data.frame(perceiver = 1, from = 1, to = 2))
    css_network(truth, list(Ann = truth), perceivers = 2)
    css_network(truth, data.frame(perceiver = "Ann", from = "Bo", to = "Zoe"))
    css_network(with_na, css$perceptions)
    css_network(truth, transform(seen, tie = replace(tie, 2, NA)))
    css_network(truth, css$perceptions, missing = "drop")
    css_network(truth, css$perceptions, threshold = NA)
    css_network(truth, css$perceptions, value = 1)
    css_network(truth, list(Ann = -truth), threshold = NULL)
  })
})
