# Undirected relations: reading, the four-category census and accuracy,
# consensus and the model against sna's mode = "graph", undirected triads,
# and the routines that refuse an undirected handle.

# Krackhardt's managers, each picture symmetrised (a tie either way).
managers_graph <- function() {
  utils::data("highTechManagers", package = "cssTools", envir = environment())
  d <- highTechManagers
  for (k in seq_len(dim(d)[3])) d[, , k] <- pmax(d[, , k], t(d[, , k]))
  dimnames(d) <- NULL
  d
}

# A random symmetric study of n actors and k perceivers with NA pairs.
random_graph_study <- function(n, k, seed, na = 0.05, density = 0.2) {
  set.seed(seed)
  sym <- function(p, with_na) {
    m <- matrix(0, n, n)
    m[lower.tri(m)] <- stats::rbinom(n * (n - 1) / 2, 1, p)
    if (with_na) m[lower.tri(m)][stats::runif(n * (n - 1) / 2) < na] <- NA
    m[upper.tri(m)] <- t(m)[upper.tri(m)]
    diag(m) <- 0
    m
  }
  list(truth = sym(density, TRUE),
       perceptions = array(vapply(seq_len(k), function(i) sym(density, TRUE),
                                  matrix(0, n, n)), c(n, n, k)))
}

# The four counts of perceiver k by brute force over the unordered pairs
# of k's scope, NA pairs left out.
brute_undirected <- function(truth, seen, k, scope = "all") {
  n <- nrow(truth)
  pairs <- which(upper.tri(truth), arr.ind = TRUE)
  inside <- switch(scope, all = rep(TRUE, nrow(pairs)),
                   perceiver = pairs[, 1] == k | pairs[, 2] == k,
                   alters = pairs[, 1] != k & pairs[, 2] != k)
  t <- truth[pairs][inside]
  p <- seen[pairs][inside]
  ok <- !is.na(t) & !is.na(p)
  t <- t[ok]
  p <- p[ok]
  c(sum(t == 0 & p == 0), sum(t == 1 & p == 1), sum(t == 1 & p == 0), sum(t == 0 & p == 1))
}

test_that("an undirected study is read from symmetric matrices and frames of pairs", {
  s <- random_graph_study(8, 8, 1, na = 0)
  x <- css_network(s$truth, s$perceptions, mode = "undirected")
  expect_identical(attr(x, "mode"), "undirected")
  expect_identical(attr(x, "reading")$mode, "undirected")
  expect_match(format(attr(x, "reading")), "undirected", all = FALSE)
  expect_null(attr(css_network(s$truth, s$perceptions), "mode"))

  # The same study as data frames listing each pair once, in either order.
  pairs <- function(m, flip) {
    w <- which(m == 1 & lower.tri(m), arr.ind = TRUE)
    if (flip) w <- w[, 2:1, drop = FALSE]
    data.frame(from = w[, 1], to = w[, 2])
  }
  seen <- do.call(rbind, lapply(1:8, function(k) {
    cbind(perceiver = k, pairs(s$perceptions[, , k], k %% 2 == 0))
  }))
  y <- css_network(pairs(s$truth, TRUE), seen, actors = 1:8, perceivers = 1:8,
                   mode = "undirected")
  expect_identical(css_census(y), css_census(x))

  # A survey frame that lists each pair once, as answered, is not NA.
  answers <- data.frame(perceiver = 1, from = c(2, 3, 3), to = c(1, 1, 2),
                        value = c(1, 0, NA))
  z <- css_network(matrix(c(0, 1, 0, 1, 0, 1, 0, 1, 0), 3), answers, actors = 1:3,
                   perceivers = 1, missing = "exclude", mode = "undirected")
  expect_equal(css_census(z, wide = TRUE, names = "codes")[, c("u1", "u2", "u3", "u4")],
               data.frame(u1 = 1, u2 = 1, u3 = 0, u4 = 0), ignore_attr = TRUE)
})

test_that("an asymmetric matrix is refused in undirected mode, naming the pair", {
  truth <- matrix(c(0, 1, 0, 1, 0, 1, 0, 1, 0), 3, dimnames = list(c("a", "b", "c"),
                                                                   c("a", "b", "c")))
  one_way <- truth
  one_way["a", "b"] <- 0
  half_na <- truth
  half_na["c", "b"] <- NA
  cases <- list(
    list(truth = one_way, seen = list(a = truth), what = "`truth`"),
    list(truth = truth, seen = list(a = one_way), what = "perceiver a's picture"),
    list(truth = truth, seen = list(a = half_na), what = "is NA")
  )
  for (case in cases) {
    before <- case$seen
    expect_error(css_network(case$truth, case$seen, missing = "exclude", mode = "undirected"),
                 class = "dyadscope_error_data", regexp = "not symmetric")
    expect_error(css_network(case$truth, case$seen, missing = "exclude", mode = "undirected"),
                 regexp = case$what, fixed = TRUE)
    expect_identical(case$seen, before)
  }
  expect_error(css_network(truth, list(a = one_way), mode = "undirected"),
               regexp = "cell [\"b\", \"a\"] is a tie but cell [\"a\", \"b\"] is no tie",
               fixed = TRUE)
  expect_error(css_consensus(list(a = one_way, b = truth, c = truth), mode = "undirected"),
               class = "dyadscope_error_data")
  expect_error(css_network(truth, list(a = truth), mode = "both"),
               class = "dyadscope_error_argument", regexp = "mode")
})

test_that("the undirected census and accuracy count each pair once", {
  s <- random_graph_study(9, 9, 2)
  x <- css_network(s$truth, s$perceptions, missing = "exclude", mode = "undirected")
  for (scope in c("all", "perceiver", "alters")) {
    census <- css_census(x, scope = scope, wide = TRUE, names = "codes")
    expect_s3_class(census, "css_undirected_census")
    expected <- t(vapply(1:9, function(k) {
      brute_undirected(s$truth, s$perceptions[, , k], k, scope)
    }, numeric(4)))
    expect_equal(unname(as.matrix(census[c("u1", "u2", "u3", "u4")])), expected,
                 label = scope)

    acc <- css_accuracy(x, scope = scope)
    expect_equal(acc$hits, expected[, 2])
    expect_equal(acc$omissions, expected[, 3])
    expect_equal(acc$commissions, expected[, 4])
    expect_equal(acc$pairs, rowSums(expected))
    # The census as a plain frame reads back to the same accuracy.
    expect_equal(css_accuracy(as.data.frame(css_census(x, scope = scope))), acc,
                 ignore_attr = TRUE)
  }
  # The dyad listing gives the same counts.
  dyads <- css_dyads(x)
  expect_named(dyads, c("perceiver", "actor1", "actor2", "true", "perceived", "category"))
  expect_equal(as.vector(table(dyads$perceiver, dyads$category)),
               as.vector(as.matrix(css_census(x, wide = TRUE, names = "codes")[
                 c("u1", "u2", "u3", "u4")])))
  expect_match(format(x), "Undirected ties", all = FALSE)
  # The summary counts the ties as the print does: each pair once.
  facts <- summary(x)
  pairs <- function(m) sum(m[lower.tri(m)], na.rm = TRUE)
  expect_equal(facts$ties$ties,
               c(pairs(s$truth), apply(s$perceptions, 3, pairs)))
  expect_match(capture.output(print(facts)), "Undirected ties per network", all = FALSE)
  # Agreement counts the pairs answered, as accuracy does.
  expect_equal(css_agreement(x, nperm = 0)$cells, css_accuracy(x)$pairs)

  # s14 over pairs is the correlation over the cells (sna::gcor).
  skip_if_not_installed("sna")
  d <- managers_graph()
  truth <- css_consensus(d, mode = "undirected")
  acc <- css_accuracy(css_network(truth, d, mode = "undirected"))
  expect_equal(acc$s14, vapply(1:21, function(k) sna::gcor(truth, d[, , k]), numeric(1)))
})

test_that("an undirected census that lost its class reads back as one", {
  s <- random_graph_study(7, 7, 5)
  x <- css_network(s$truth, s$perceptions, missing = "exclude", mode = "undirected")
  for (form in list(list(wide = FALSE), list(wide = TRUE), list(wide = TRUE, names = "codes"))) {
    census <- do.call(css_census, c(list(x, scope = "alters"), form))
    path <- withr::local_tempfile(fileext = ".csv")
    utils::write.csv(census, path, row.names = FALSE)
    back <- as_css_census(utils::read.csv(path, check.names = FALSE), scope = "alters")
    expect_s3_class(back, "css_undirected_census")
    expect_equal(back, census, ignore_attr = "row.names")
  }
  expect_identical(as_css_census(census), census)
})

test_that("undirected consensus equals sna's mode = \"graph\"", {
  skip_if_not_installed("sna")
  rules <- c(intersection = "LAS.intersection", union = "LAS.union", share = "central.graph")
  studies <- list(managers = managers_graph(),
                  random = random_graph_study(10, 10, 3)$perceptions)
  for (study in names(studies)) {
    d <- studies[[study]]
    arr <- aperm(d, c(3, 1, 2))
    for (method in names(rules)) {
      ours <- css_consensus(d, method, missing = "exclude", mode = "undirected")
      theirs <- sna::consensus(arr, mode = "graph", method = rules[[method]])
      expect_equal(unname(unclass(ours))[!is.na(ours)], theirs[!is.na(ours)],
                   ignore_attr = TRUE, label = paste(study, method))
      expect_true(isSymmetric(unname(unclass(ours))))
    }
  }
  # The weighted rules, on the same studies; sna's graph mode reads the
  # cells below the diagonal only.
  for (study in names(studies)) {
    d <- studies[[study]]
    arr <- aperm(d, c(3, 1, 2))
    for (method in c("single_reweight", "pca_reweight")) {
      ours <- css_consensus(d, method, missing = "exclude", mode = "undirected")
      theirs <- sna::consensus(arr, mode = "graph",
                               method = c(single_reweight = "single.reweight",
                                          pca_reweight = "PCA.reweight")[[method]])
      # sna's sum over the reports is NA where a report is; ours weighs
      # the reports given.
      answered <- !is.na(theirs)
      expect_equal(unname(attr(ours, "scores"))[answered], theirs[answered],
                   tolerance = 1e-12, label = paste(study, method))
    }
    lower <- arr
    for (k in seq_len(dim(lower)[1])) lower[k, , ][upper.tri(lower[k, , ])] <- NA
    for (method in c("iterative_reweight", "romney_batchelder")) {
      ours <- css_consensus(d, method, missing = "exclude", mode = "undirected")
      expected <- fitted_consensus(lower, method)$truth
      expect_identical(unname(unclass(ours))[lower.tri(expected)],
                       expected[lower.tri(expected)], label = paste(study, method))
      expect_true(isSymmetric(unname(unclass(ours))))
    }
  }
  d <- studies$managers
  expect_error(css_consensus(d, "row", mode = "undirected"),
               class = "dyadscope_error_argument", regexp = "direction")
  expect_error(css_network(consensus = "column", perceptions = d, mode = "undirected"),
               class = "dyadscope_error_argument", regexp = "direction")
})

test_that("undirected consensus truths carry the mode into handles and leave-one-out sets", {
  d <- managers_graph()
  x <- css_network(consensus = "union", perceptions = d, mode = "undirected")
  expect_identical(attr(x, "mode"), "undirected")
  truth <- css_consensus(d, "union", mode = "undirected")
  expect_identical(css_census(x), css_census(css_network(unclass(truth), d,
                                                         mode = "undirected")))
  sets <- css_network(consensus = "union", perceptions = d, mode = "undirected",
                      leave_out = TRUE)
  census <- css_census(sets, wide = TRUE, names = "codes")
  # Perceiver 1 against the union of the others (1 a nonrespondent), by
  # brute force.
  others <- css_consensus(c(list(NULL), asplit(d[, , -1], 3)), "union", missing = "exclude",
                          mode = "undirected")
  expect_equal(unlist(census[1, c("u1", "u2", "u3", "u4")]),
               brute_undirected(unclass(others), d[, , 1], 1), ignore_attr = TRUE)
})

test_that("the undirected triad census equals sna's and igraph's", {
  skip_if_not_installed("sna")
  skip_if_not_installed("igraph")
  d <- managers_graph()
  truth <- css_consensus(d, mode = "undirected")
  x <- css_network(truth, d[, , 1:3], perceivers = 1:3, mode = "undirected")
  triads <- css_triads(x)
  expect_identical(levels(triads$true_type), c("0", "1", "2", "3"))
  expect_identical(nrow(triads), 3L * 16L)
  for (k in 1:3) {
    mine <- triads[triads$perceiver == k, ]
    true <- as.vector(tapply(mine$count, mine$true_type, sum))
    seen <- as.vector(tapply(mine$count, mine$perceived_type, sum))
    expect_equal(unname(true), unname(sna::triad.census(unclass(truth), mode = "graph")[1, ]))
    expect_equal(unname(seen), unname(sna::triad.census(d[, , k], mode = "graph")[1, ]))
    g <- igraph::graph_from_adjacency_matrix(d[, , k], mode = "undirected")
    expect_equal(unname(seen), suppressWarnings(igraph::triad_census(g))[c(1, 3, 11, 16)])
  }
})

test_that("the undirected accuracy model agrees with sna::bbnam(mode = \"graph\")", {
  skip_on_cran()
  skip_if_not_installed("sna")
  d <- managers_graph()
  set.seed(11)
  fit <- css_accuracy_model(d, mode = "undirected", draws = 600, burnin = 200, chains = 2,
                            progress = FALSE)
  expect_identical(fit$mode, "undirected")
  expect_identical(fit$settings$truth, "ties")
  expect_equal(unname(fit$reading$ties), apply(d, 3, function(m) sum(m[lower.tri(m)])))
  expect_true(isSymmetric(unname(fit$tie_probability)))
  set.seed(12)
  b <- sna::bbnam(aperm(d, c(3, 1, 2)), model = "actor", mode = "graph", draws = 1500,
                  burntime = 300, reps = 1, diag = FALSE)
  expect_lt(max(abs(fit$rates$omission - colMeans(b$em))), 0.02)
  expect_lt(max(abs(fit$rates$commission - colMeans(b$ep))), 0.02)
  ties <- apply(b$net, c(2, 3), mean)
  expect_lt(max(abs(ties - fit$tie_probability)[lower.tri(ties)]), 0.05)

  x <- css_network(fit, d, mode = "undirected")
  expect_identical(attr(x, "mode"), "undirected")
  expect_error(css_network(fit, d), class = "dyadscope_error_argument", regexp = "mode")
  expect_error(css_accuracy_model(d, mode = "undirected", truth_model = "dyads",
                                  progress = FALSE),
               class = "dyadscope_error_argument", regexp = "one-way")
})

test_that("the networks drawn by an undirected fit are symmetric draws of its ties", {
  s <- random_graph_study(8, 8, 9, na = 0, density = 0.3)
  set.seed(4)
  fit <- css_accuracy_model(s$perceptions, mode = "undirected", draws = 100, burnin = 50,
                            chains = 2, networks = 200, progress = FALSE)
  nets <- css_posterior_networks(fit)
  expect_true(all(apply(nets, 1, function(m) isSymmetric(unname(m)))))
  # Each pair's share of draws with a tie is its posterior chance of one,
  # above the diagonal as below it (the cells above hold no report).
  share <- apply(nets, c(2, 3), mean)
  off <- row(share) != col(share)
  expect_lt(max(abs(share - fit$tie_probability)[off]), 0.15)
  edges <- css_posterior_networks(fit, "edges")
  expect_identical(nrow(edges), as.integer(sum(nets) / 2))
  expect_true(all(match(edges$from, fit$actors) > match(edges$to, fit$actors)))
})

test_that("positions on an undirected handle are the undirected degree and betweenness", {
  skip_if_not_installed("igraph")
  s <- random_graph_study(9, 4, 8, na = 0)
  x <- css_network(s$truth, s$perceptions, perceivers = c(2L, 5L, 6L, 9L),
                   mode = "undirected")
  positions <- css_positions(x, c("betweenness", "indegree"))
  for (p in c(2, 5, 6, 9)) {
    graph <- igraph::as.igraph(x, which = p)
    actors <- igraph::V(graph)$name
    rows <- positions[positions$perceiver == p, ]
    for (m in c("betweenness", "indegree")) {
      got <- rows[rows$measure == m, ]
      want <- if (m == "betweenness") igraph::betweenness(graph) else igraph::degree(graph)
      expect_equal(got$perceived, unname(want[match(as.character(got$actor), actors)]),
                   label = paste(m, "of perceiver", p))
    }
  }
  truth <- igraph::as.igraph(x)
  got <- positions[positions$perceiver == 2 & positions$measure == "betweenness", ]
  expect_equal(got$true, unname(igraph::betweenness(truth)[match(as.character(got$actor),
                                                                 igraph::V(truth)$name)]))
})

test_that("routines that read the direction of ties refuse an undirected handle", {
  d <- managers_graph()
  x <- css_network(consensus = "union", perceptions = d, mode = "undirected")
  refusals <- list(
    "reciprocity census" = function() css_reciprocity_errors(x),
    "reciprocity test" = function() css_reciprocity_test(x, nsim = 9),
    "transitivity test" = function() css_transitivity_test(x, nsim = 9),
    "expected census" = function() css_expected(x)
  )
  for (what in names(refusals)) {
    expect_error(refusals[[what]](), class = "dyadscope_error_undirected",
                 regexp = "undirected study", label = what)
  }
})

test_that("undirected results draw: census bars, triad heat map, perception map", {
  d <- managers_graph()
  x <- css_network(consensus = "union", perceptions = d, mode = "undirected")
  file <- tempfile(fileext = ".png")
  grDevices::png(file, 480, 480)
  on.exit({
    grDevices::dev.off()
    unlink(file)
  })
  expect_identical(plot(css_census(x), proportion = TRUE, order = "accuracy"),
                   css_census(x))
  expect_no_error(plot(css_census(x), errors = TRUE))
  expect_no_error(plot(css_triads(x)))
  expect_no_error(plot(x, perceiver = 1:2))
  expect_output(print(css_census(x)), "over all pairs")
  expect_output(print(css_census(x, "perceiver")), "over the pairs of the perceiver")
})

test_that("a study set of undirected groups keeps the mode in its counts and models", {
  set.seed(2)
  pairs <- t(utils::combn(6, 2))
  frames <- do.call(rbind, lapply(c("A", "B"), function(g) {
    do.call(rbind, lapply(1:6, function(k) {
      keep <- stats::runif(nrow(pairs)) < 0.3
      data.frame(g = g, perceiver = k, from = pairs[keep, 1], to = pairs[keep, 2])
    }))
  }))
  ids <- list(A = 1:6, B = 1:6)
  s <- css_network(perceptions = frames, consensus = "union", group = "g",
                   mode = "undirected", actors = ids, perceivers = ids)
  census <- css_census(s, wide = TRUE, names = "codes")
  expect_true(all(c("u1", "u2", "u3", "u4") %in% names(census)))
  expect_true(all(rowSums(census[c("u1", "u2", "u3", "u4")]) == 15))
  # The set's summary counts each undirected tie once, as the handle does.
  first <- census[!duplicated(census$group), ]
  expect_equal(summary(s)$true_ties, first$u2 + first$u3)
  fits <- css_accuracy_model(s, draws = 300, burnin = 100, chains = 2, progress = FALSE)
  expect_identical(unname(vapply(fits, `[[`, "", "mode")), c("undirected", "undirected"))
})

test_that("an undirected handle goes out as undirected graphs and reads back the same", {
  skip_if_not_installed("igraph")
  skip_if_not_installed("network")
  s <- random_graph_study(8, 8, 4)
  x <- css_network(s$truth, s$perceptions, missing = "exclude", mode = "undirected")
  g <- igraph::as.igraph(x)
  expect_false(igraph::is_directed(g))
  expect_identical(igraph::ecount(g), as.numeric(sum(!is.na(s$truth[lower.tri(s$truth)]) &
                                                     s$truth[lower.tri(s$truth)] == 1) +
                                                   sum(is.na(s$truth[lower.tri(s$truth)]))))
  pictures <- lapply(handle_perceivers(x), function(k) igraph::as.igraph(x, which = k))
  y <- css_network(g, pictures, actors = attr(x, "actors"),
                   perceivers = handle_perceivers(x), missing = "exclude", mode = "undirected")
  expect_identical(css_census(y), css_census(x))
  expect_false(network::is.directed(network::as.network(x)))
})

test_that("a handle's consensus and model follow its mode", {
  d <- managers_graph()
  x <- css_network(consensus = "union", perceptions = d, mode = "undirected")
  for (method in c("intersection", "union", "share", "single_reweight")) {
    expect_equal(unclass(css_consensus(x, method)),
                 unclass(css_consensus(d, method, mode = "undirected")),
                 ignore_attr = TRUE, label = method)
  }
  expect_error(css_consensus(x, "row"), class = "dyadscope_error_argument",
               regexp = "direction")
  expect_error(css_consensus(css_network(consensus = "union", perceptions = d),
                             mode = "undirected"),
               class = "dyadscope_error_argument", regexp = "mode")
  set.seed(1)
  fit <- css_accuracy_model(x, draws = 100, burnin = 50, chains = 2, progress = FALSE)
  expect_identical(fit$mode, "undirected")
})
