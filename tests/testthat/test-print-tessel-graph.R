# netsize 2 with two perceivers: a 6 x 6 composite graph.
six_by_six <- function() {
  new_tessel_graph(6, c(1, 0, 3, 5, 2), c(0, 1, 2, 4, 5), 2, c(4, 6))
}

test_that("printing shows a header and the corner of the array", {
  handle <- six_by_six()
  expect_snapshot({
    print_tessel_graph(handle, 3)
    print_tessel_graph(handle, 6)
    print_tessel_graph(handle, 0)
  })
})

test_that("a negative or missing limit prints the whole array", {
  handle <- six_by_six()
  whole <- capture_output(print_tessel_graph(handle, 6))
  expect_identical(capture_output(print_tessel_graph(handle, -1)), whole)
  expect_identical(capture_output(print_tessel_graph(handle, NA)), whole)
})

test_that("the header counts the true network and every perceiver", {
  expect_snapshot({
    print_tessel_graph(new_tessel_graph(2, 0, 1, 2, integer()), 2)
    print_tessel_graph(new_tessel_graph(0, integer(), integer(), 3, c(6, 9)), 2)
  })
})

test_that("printing returns 0 invisibly", {
  handle <- six_by_six()
  capture_output(expect_invisible(print_tessel_graph(handle, 0)))
  expect_identical(
    capture_output(value <- .Call("_dyadscope_print_tessel_graph", handle, 0L,
                                  PACKAGE = "dyadscope")),
    "A tessel_graph with 3 networks of size 2\n.Skipping 6 rows. Skipping 6 columns. "
  )
  expect_identical(value, 0L)
})

test_that("printing refuses what is not a graph handle", {
  stripped <- six_by_six()
  attr(stripped, "class") <- NULL
  symbol <- getNativeSymbolInfo("_dyadscope_barray_to_edgelist", "dyadscope")$address
  no_endpoints <- six_by_six()
  attr(no_endpoints, "endpoints") <- NULL
  no_netsize <- six_by_six()
  attr(no_netsize, "netsize") <- NULL
  text_netsize <- six_by_six()
  attr(text_netsize, "netsize") <- "2"

  expect_snapshot(error = TRUE, {
    print_tessel_graph(six_by_six(), "3")
    print_tessel_graph(six_by_six(), 1:2)
    print_tessel_graph(1, 3)
    print_tessel_graph(structure(list(), class = "tessel_graph"), 3)
    print_tessel_graph(stripped, 3)
    print_tessel_graph(symbol, 3)
    print_tessel_graph(no_endpoints, 3)
    print_tessel_graph(no_netsize, 3)
    print_tessel_graph(text_netsize, 3)
    print_tessel_graph(restored_handle(six_by_six()), 3)
  })
})
