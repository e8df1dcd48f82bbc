edgelist <- function(source, target) {
  matrix(c(source, target), ncol = 2, dimnames = list(NULL, c("source", "target")))
}

test_that("the edge list lists cells 1-based in row-major order", {
  cases <- list(
    list(n = 3, source = c(2, 0, 0), target = c(0, 1, 1), expected = edgelist(c(1L, 3L), c(2L, 1L))),
    list(n = 4, source = c(3, 0, 3, 0), target = c(3, 3, 0, 0), expected = edgelist(c(1L, 1L, 4L, 4L), c(1L, 4L, 1L, 4L))),
    list(n = 3, source = integer(), target = integer(), expected = edgelist(integer(), integer()))
  )
  for (case in cases) {
    handle <- new_tessel_graph(case$n, case$source, case$target, case$n, integer())
    expect_identical(barray_to_edgelist(handle), case$expected)
  }
})

test_that("the edge list rebuilds the same graph", {
  handle <- new_tessel_graph(6, c(5, 1, 3, 0), c(4, 0, 2, 1), 2, c(4, 6))
  edges <- barray_to_edgelist(handle) - 1L
  rebuilt <- new_tessel_graph(6, edges[, 1], edges[, 2], 2, c(4, 6))
  expect_identical(barray_to_edgelist(rebuilt), barray_to_edgelist(handle))
  expect_identical(
    capture_output(print_tessel_graph(rebuilt, 6)),
    capture_output(print_tessel_graph(handle, 6))
  )
})

test_that("the edge list refuses what is not a graph handle", {
  stripped <- new_tessel_graph(2, 0, 1, 2, integer())
  attr(stripped, "class") <- NULL
  expect_snapshot(error = TRUE, {
    barray_to_edgelist(1)
    barray_to_edgelist(stripped)
    barray_to_edgelist(structure(list(), class = "tessel_graph"))
    barray_to_edgelist(restored_handle(new_tessel_graph(2, 0, 1, 2, integer())))
  })
})
