test_that("counting the dyad table by perceiver and category gives the census", {
  study <- random_css(8, 5, seed = 11, density = 0.4, flip = 0.3)
  x <- css_graph(study$truth, study$perceptions)
  for (scope in names(scope_types)) {
    dyads <- css_dyads(x, scope)
    census <- css_census(x, scope)
    counts <- as.vector(table(dyads$perceiver, dyads$category))
    expect_identical(counts, as.integer(census$count), label = scope)
    # Without (01), only those rows go.
    sparse <- css_dyads(x, scope, accurate_null = FALSE)
    expect_identical(sparse, structure(
      dyads[dyads$category != "(01) Accurate null", ], row.names = seq_len(nrow(sparse))
    ))
  }
  expect_identical(attr(sparse, "scope"), "alters")
})

test_that("each row holds the dyad's cells, in actor order", {
  study <- random_css(6, 3, seed = 5, density = 0.5, flip = 0.3)
  # The perceivers come first in the handle, in actor order: 2, 4, 5, then
  # 1, 3, 6.
  perceivers <- c(5L, 2L, 4L)
  x <- css_network(study$truth, study$perceptions, perceivers = perceivers)
  dyads <- css_dyads(x, accurate_null = TRUE)
  expect_named(dyads, c("perceiver", "actor1", "actor2", "true_12", "true_21",
                        "perceived_12", "perceived_21", "category"))
  # Unnamed actors are numbered as in the truth, like the perceivers.
  handle_order <- c(2L, 4L, 5L, 1L, 3L, 6L)
  expect_identical(unique(dyads$perceiver), handle_order[1:3])
  a <- dyads$actor1
  b <- dyads$actor2
  expect_type(a, "integer")
  expect_true(all(match(a, handle_order) < match(b, handle_order)))
  seen <- function(k, from, to) {
    mapply(function(k, from, to) study$perceptions[[match(k, perceivers)]][from, to],
           k, from, to)
  }
  expect_identical(dyads$true_12, as.integer(study$truth[cbind(a, b)]))
  expect_identical(dyads$true_21, as.integer(study$truth[cbind(b, a)]))
  expect_identical(dyads$perceived_12, as.integer(seen(dyads$perceiver, a, b)))
  expect_identical(dyads$perceived_21, as.integer(seen(dyads$perceiver, b, a)))
  expect_identical(
    as.integer(dyads$category),
    as.integer(dyad_category_of(dyads$true_12, dyads$true_21, dyads$perceived_12,
                                dyads$perceived_21))
  )
  expect_identical(levels(dyads$category), levels(css_census(x)$category))
})

test_that("the dyads of perceivers who are not first among the actors follow the handle", {
  actors <- c("x", "y", "z")
  truth <- matrix(0, 3, 3, dimnames = list(actors, actors))
  truth["z", "x"] <- 1
  seen_by_z <- truth
  seen_by_z["x", "z"] <- 1
  x <- css_network(truth, list(z = seen_by_z))
  dyads <- css_dyads(x, scope = "perceiver", accurate_null = FALSE)
  # z is the perceiver and comes first in the handle.
  expect_identical(dyads[c("actor1", "actor2", "true_12", "true_21")],
                   data.frame(actor1 = "z", actor2 = "x", true_12 = 1L, true_21 = 0L))
  expect_identical(as.character(dyads$category), "(07) Partial false positive (assym)")
})

test_that("css_dyads() refuses bad arguments", {
  x <- css_graph(matrix(0, 2, 2), list(matrix(0, 2, 2)))
  expect_snapshot(error = TRUE, {
    css_dyads(x, accurate_null = NA)
    css_dyads(x, scope = c("all", "alters"))
    css_dyads(restored_handle(x))
  })
})

test_that("a dyad table larger than the memory allowed is refused first, as a data error", {
  # 100 actors, each a perceiver: 495,000 dyads, some 30 MB as a table.
  s <- random_css(100, 100, seed = 3)
  x <- css_network(s$truth, s$perceptions)
  withr::local_options(dyadscope.memory_limit = 1e7)
  expect_error(css_dyads(x), class = "dyadscope_error_data",
               regexp = "`accurate_null = FALSE`")
  expect_error(css_dyads(x), regexp = "more than the 9.5 Mb of memory available", fixed = TRUE)
  expect_s3_class(css_dyads(x, scope = "perceiver"), "data.frame")
})
