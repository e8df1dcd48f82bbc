# The worked example: three actors, two perceivers. True ties 0 -> 1, 1 -> 0
# and 1 -> 2; perceiver 0 sees 0 -> 1, 2 -> 1, 0 -> 2 and 2 -> 0; perceiver
# 1 sees exactly the true ties.
worked_example <- function() {
  truth <- matrix(0, 3, 3)
  truth[cbind(c(1, 2, 2), c(2, 1, 3))] <- 1
  seen <- matrix(0, 3, 3)
  seen[cbind(c(1, 3, 1, 3), c(2, 2, 3, 1))] <- 1
  list(truth = truth, perceptions = list(seen, truth))
}

# The kinds a perceiver has a non-zero count in, under each counter type.
nonzero_kinds <- function(counts) {
  apply(counts, 1, function(row) {
    kinds <- names(row)[row != 0]
    stopifnot(all(row[kinds] == 1))
    paste(kinds, collapse = ", ")
  })
}

test_that("both routines match the dense reference on random CSS data", {
  cases <- data.frame(
    n = c(2, 3, 5, 6, 8, 10, 12, 3, 7),
    k = c(2, 1, 5, 3, 8, 4, 12, 5, 7),
    self_ties = c(FALSE, FALSE, FALSE, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE),
    duplicate = c(FALSE, FALSE, TRUE, FALSE, TRUE, FALSE, TRUE, TRUE, FALSE),
    density = c(0.5, 0.5, 0.3, 0.3, 0.4, 0.2, 0.3, 0.5, 0.9)
  )
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    css <- random_css(case$n, case$k, seed = i, density = case$density,
                      self_ties = case$self_ties)
    graph <- css_graph(css$truth, css$perceptions, duplicate = case$duplicate)
    for (counter_type in 0:2) {
      label <- sprintf("case %i, counter type %i", i, counter_type)
      expected_census <- reference_census(css$truth, css$perceptions, counter_type)
      census <- count_imaginary_census_cpp(graph, counter_type)
      expect_equal(census_matrix(census, census_categories), expected_census,
                   label = label)

      recip <- count_recip_errors(graph, counter_type)
      expect_equal(
        census_matrix(recip[seq_len(5 * case$k), ], recip_errors),
        reference_recip_errors(css$truth, css$perceptions, counter_type),
        label = label
      )
      expect_identical(recip[-seq_len(5 * case$k), "value"], census$value)
    }
  }
})

test_that("the worked example gives its tabled counts", {
  css <- worked_example()
  graph <- css_graph(css$truth, css$perceptions)
  expected <- data.frame(
    counter_type = rep(0:2, each = 2),
    perceiver = rep(0:1, 3),
    census = c(
      "(03) Complete false positive (null), (06) Mixed assym, (09) Partial false negative (full)",
      "(01) Accurate null, (05) Accurate assym, (10) Accurate full",
      "(03) Complete false positive (null), (09) Partial false negative (full)",
      "(05) Accurate assym, (10) Accurate full",
      "(06) Mixed assym",
      "(01) Accurate null"
    ),
    recip = c(
      "Partially false recip (omission), Completely false recip (comission), Mixed reciprocity errors",
      "",
      "Partially false recip (omission), Completely false recip (comission)",
      "",
      "Mixed reciprocity errors",
      ""
    )
  )
  for (counter_type in 0:2) {
    rows <- expected$counter_type == counter_type
    census <- count_imaginary_census_cpp(graph, counter_type)
    recip <- count_recip_errors(graph, counter_type)[1:10, ]
    expect_identical(
      unname(nonzero_kinds(census_matrix(census, census_categories))),
      expected$census[rows]
    )
    expect_identical(
      unname(nonzero_kinds(census_matrix(recip, recip_errors))),
      expected$recip[rows]
    )
  }
})

test_that("rows come kind by kind, perceiver by perceiver", {
  graph <- new_tessel_graph(12, integer(), integer(), 3, c(6, 9, 12))
  census <- count_imaginary_census_cpp(graph, 0)
  expect_identical(names(census), c("id", "name", "value"))
  expect_identical(attr(census, "row.names"), 1:30)
  expect_identical(census$id, rep(0:2, 10))
  expect_identical(census$name, paste0(rep(census_categories, each = 3), " (", 0:2, ")"))
  expect_type(census$value, "double")

  recip <- count_recip_errors(graph, 0)
  expect_identical(attr(recip, "row.names"), 1:45)
  expect_identical(recip$id, rep(0:2, 15))
  expect_identical(recip$name[1:15], paste0(rep(recip_errors, each = 3), " (", 0:2, ")"))
  expect_equal(recip[16:45, ], census, ignore_attr = "row.names")

  for (case in list(list(1, " (only perceiver)"), list(2, " (only alters)"))) {
    names <- count_recip_errors(graph, case[[1]])$name
    expect_true(all(endsWith(names, paste0(")", case[[2]]))))
  }

  single <- new_tessel_graph(4, integer(), integer(), 2, 4)
  expect_identical(count_imaginary_census_cpp(single, 0)$id, rep(0L, 10))
  expect_identical(count_recip_errors(single, 0)$id, rep(0L, 15))
})

test_that("the result is the data frame that as.data.frame() makes of its columns", {
  data <- random_css(6, 4, seed = 11)
  graph <- css_graph(data$truth, data$perceptions)
  for (routine in list(count_imaginary_census_cpp, count_recip_errors)) {
    for (type in 0:2) {
      census <- routine(graph, type)
      columns <- list(id = 0:3, name = census$name, value = census$value)
      expect_identical(census, as.data.frame(columns))
    }
  }
})

test_that("an empty graph puts every counted dyad into (01)", {
  graph <- new_tessel_graph(20, integer(), integer(), 4, c(8, 12, 16, 20))
  expected <- rbind(
    c(6, 6, 6, 6),  # all dyads
    c(3, 3, 3, 3),  # the perceiver's
    c(3, 3, 3, 3)   # among the alters
  )
  for (counter_type in 0:2) {
    census <- census_matrix(count_imaginary_census_cpp(graph, counter_type), census_categories)
    expect_identical(census[, 1], expected[counter_type + 1, ])
    expect_true(all(census[, -1] == 0))
    expect_true(all(count_recip_errors(graph, counter_type)$value[1:20] == 0))
  }
})

test_that("the census adds up: dyad counts, reciprocity errors, true marginals", {
  css <- random_css(9, 9, seed = 42, density = 0.35, flip = 0.25)
  graph <- css_graph(css$truth, css$perceptions)
  n <- 9
  dyads <- list(n * (n - 1) / 2, n - 1, (n - 1) * (n - 2) / 2)
  for (counter_type in 0:2) {
    census <- census_matrix(count_imaginary_census_cpp(graph, counter_type), census_categories)
    expect_equal(rowSums(census), rep(dyads[[counter_type + 1]], n))

    recip <- census_matrix(count_recip_errors(graph, counter_type)[1:(5 * n), ], recip_errors)
    expect_equal(unname(recip), unname(cbind(
      census[, 4] + census[, 9], census[, 2] + census[, 7],
      census[, 8], census[, 3], census[, 6]
    )))
  }

  # Summed over the perceived states, each perceiver's census is the true
  # network's dyad census.
  truth <- css$truth != 0
  mutual <- sum(truth & t(truth)) / 2
  asymmetric <- sum(truth & !t(truth))
  null <- n * (n - 1) / 2 - mutual - asymmetric
  census <- census_matrix(count_imaginary_census_cpp(graph, 0), census_categories)
  marginals <- cbind(rowSums(census[, 1:3]), rowSums(census[, 4:7]), rowSums(census[, 8:10]))
  expect_equal(marginals, matrix(c(null, asymmetric, mutual), n, 3, byrow = TRUE))
})

test_that("a census leaves its handle unchanged and repeats exactly", {
  css <- random_css(6, 6, seed = 7)
  graph <- css_graph(css$truth, css$perceptions)
  edges <- barray_to_edgelist(graph)
  first <- count_recip_errors(graph, 2)
  expect_identical(count_recip_errors(graph, 2), first)
  expect_identical(barray_to_edgelist(graph), edges)
  expect_identical(attributes(graph)[c("netsize", "endpoints")],
                   list(netsize = 6L, endpoints = 6L * (2:7)))
})

test_that("self-ties change no count", {
  css <- random_css(7, 7, seed = 3, density = 0.4)
  plain <- css_graph(css$truth, css$perceptions)
  looped <- css
  diag(looped$truth) <- 1
  looped$perceptions[c(1, 4)] <- lapply(looped$perceptions[c(1, 4)], `diag<-`, 1)
  looped_graph <- css_graph(looped$truth, looped$perceptions)
  expect_gt(nrow(barray_to_edgelist(looped_graph)), nrow(barray_to_edgelist(plain)))
  for (counter_type in 0:2) {
    expect_identical(count_recip_errors(looped_graph, counter_type),
                     count_recip_errors(plain, counter_type))
  }
})

test_that("a tie listed twice counts once", {
  # Two actors: the true tie 0 -> 1 listed twice, 1 -> 0 once; the one
  # perceiver sees nothing. The dyad is mutual and seen as null.
  graph <- new_tessel_graph(4, c(0, 0, 1), c(1, 1, 0), 2, 4)
  census <- count_imaginary_census_cpp(graph, 0)
  expect_identical(census$value, as.numeric(seq_len(10) == 8))
  recip <- count_recip_errors(graph, 0)$value[1:5]
  expect_identical(recip, c(0, 0, 1, 0, 0))
})

test_that("perceivers beyond the actors have no dyads of their own", {
  # Two actors with a mutual tie, four perceivers who all see it.
  n <- 2
  truth <- matrix(c(0, 1, 1, 0), 2)
  graph <- css_graph(truth, rep(list(truth), 4))
  only_perceiver <- census_matrix(count_imaginary_census_cpp(graph, 1), census_categories)
  expect_identical(rowSums(only_perceiver), c(1, 1, 0, 0))
  only_alters <- census_matrix(count_imaginary_census_cpp(graph, 2), census_categories)
  expect_identical(only_alters[, "(10) Accurate full"], c(0, 0, 1, 1))
  expect_identical(rowSums(only_alters), c(0, 0, 1, 1))
})
