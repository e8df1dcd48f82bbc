# A named study of 8 actors where 5 are perceivers (so the handle's order
# differs from the data's), with NA cells in the truth and a picture.
study_with_holes <- function() {
  css <- random_css(8, 8, seed = 11, density = 0.3, flip = 0.2)
  names <- paste0("P", 1:8)
  truth <- css$truth
  dimnames(truth) <- list(names, names)
  truth[2, 5] <- NA
  seen <- lapply(css$perceptions[c(2, 4, 5, 7, 8)], `dimnames<-`, list(names, names))
  names(seen) <- names[c(2, 4, 5, 7, 8)]
  seen$P4[1, 3] <- NA
  list(truth = truth, seen = seen,
       x = css_network(truth, seen, missing = "exclude"))
}

test_that("the truth and the pictures come back as they went in, NA cells included", {
  s <- study_with_holes()
  order <- attr(s$x, "actors")
  expect_identical(order[1:5], names(s$seen))
  truth <- css_truth(s$x)
  expect_identical(truth, `storage.mode<-`(s$truth[order, order], "integer"))
  expect_identical(as.matrix(s$x), truth)
  pictures <- css_perceptions(s$x)
  expect_identical(dim(pictures), c(8L, 8L, 5L))
  for (p in names(s$seen)) {
    expect_identical(pictures[, , p], `storage.mode<-`(s$seen[[p]][order, order], "integer"),
                     label = p)
    expect_identical(as.matrix(s$x, which = p), pictures[, , p])
  }
  expect_identical(css_perceptions(s$x, "list"), lapply(s$seen, function(m) {
    `storage.mode<-`(m[order, order], "integer")
  }))
})

test_that("each form rebuilds the same study", {
  s <- study_with_holes()
  truth <- css_truth(s$x)
  census <- css_census(s$x)
  for (as in c("array", "list", "frame")) {
    y <- css_network(truth, css_perceptions(s$x, as), missing = "exclude",
                     actors = attr(s$x, "actors"),
                     perceivers = if (as == "frame") names(s$seen))
    expect_identical(css_census(y), census, label = as)
  }
  frame <- css_perceptions(s$x, "frame")
  expect_identical(names(frame), c("perceiver", "from", "to", "value"))
  expect_identical(frame[is.na(frame$value), c("perceiver", "from", "to")],
                   data.frame(perceiver = "P4", from = "P1", to = "P3"),
                   ignore_attr = TRUE)
  # Numbered actors stay numbers, and a study without holes has no value column.
  css <- random_css(5, 5, seed = 2)
  x <- css_network(css$truth, css$perceptions)
  frame <- css_perceptions(x, "frame")
  expect_named(frame, c("perceiver", "from", "to"))
  expect_type(frame$from, "integer")
  expect_identical(css_census(css_network(css$truth, frame, perceivers = 1:5)), css_census(x))
})

test_that("igraph and network objects of a handle read back into the same study", {
  skip_if_not_installed("igraph")
  skip_if_not_installed("network")
  s <- study_with_holes()
  order <- attr(s$x, "actors")
  census <- css_census(s$x)
  for (convert in list(igraph::as.igraph, network::as.network)) {
    truth <- convert(s$x)
    seen <- lapply(names(s$seen), function(p) convert(s$x, which = p))
    names(seen) <- names(s$seen)
    y <- css_network(truth, seen, missing = "exclude", actors = order)
    expect_identical(css_census(y), census)
  }
  g <- igraph::as.igraph(s$x, which = "P2")
  expect_true(igraph::is_directed(g))
  expect_identical(igraph::V(g)$name, order)
  expect_equal(igraph::ecount(g), sum(s$seen$P2 == 1, na.rm = TRUE))
  expect_true(network::is.directed(network::as.network(s$x)))
})

test_that("the accessors refuse what is not a handle or not a perceiver", {
  s <- study_with_holes()
  expect_error(css_truth(matrix(0, 2, 2)), class = "dyadscope_error_argument")
  expect_error(css_perceptions(s$x, as = "tibble"), "`as`", class = "dyadscope_error_argument")
  for (which in list("P1", "nobody", NA, c("P2", "P4"), 2)) {
    expect_error(as.matrix(s$x, which = which), "`which`",
                 class = "dyadscope_error_argument")
  }
  expect_error(css_truth(restored_handle(s$x)), class = "dyadscope_error")
})
