test_that("a handle carries its class and layout attributes, in order", {
  handle <- new_tessel_graph(6, c(1, 5), c(0, 4), 2, c(4, 6))
  expect_type(handle, "externalptr")
  expect_identical(
    attributes(handle),
    list(class = "tessel_graph", netsize = 2L, endpoints = c(4L, 6L))
  )
})

test_that("layout attributes are stored unchecked", {
  cases <- list(
    list(netsize = 0L, endpoints = integer()),
    list(netsize = 5L, endpoints = c(9L, 2L, 100L)),
    list(netsize = -1L, endpoints = NA_integer_)
  )
  for (case in cases) {
    handle <- new_tessel_graph(0, integer(), integer(), case$netsize, case$endpoints)
    expect_identical(attr(handle, "netsize"), case$netsize)
    expect_identical(attr(handle, "endpoints"), case$endpoints)
  }
})

test_that("an empty graph is a valid handle", {
  handle <- new_tessel_graph(0, integer(), integer(), 0, integer())
  expect_identical(dim(barray_to_edgelist(handle)), c(0L, 2L))
})

test_that("the edge list becomes cells, a repeated pair one cell of value 2", {
  handle <- new_tessel_graph(6, c(1, 5, 1), c(0, 4, 0), 2, c(4, 6))
  expect_identical(
    barray_to_edgelist(handle),
    matrix(c(2L, 6L, 1L, 5L), 2, dimnames = list(NULL, c("source", "target")))
  )
  expect_output(print_tessel_graph(handle, 2), "    .     . \n 2.00     . \n", fixed = TRUE)
})

test_that("edge lists that do not fit the array are refused", {
  range_message <- "Either source or target point to an element outside of the range by (N,M)."
  cases <- list(
    list(source = 3, target = 0, message = range_message),
    list(source = 0, target = 3, message = range_message),
    list(source = -1, target = 0, message = range_message),
    list(source = 0, target = NA, message = range_message),
    list(source = c(0, 1, 2), target = c(0, 1), message = "-source- and -target- don't match on length."),
    list(source = integer(), target = 0, message = "-source- and -target- don't match on length.")
  )
  for (case in cases) {
    expect_error(
      new_tessel_graph(3, case$source, case$target, 3, integer()),
      case$message,
      fixed = TRUE
    )
  }
})

test_that("a negative or missing size is refused by the array's allocation", {
  for (n in list(-1L, NA_integer_)) {
    cnd <- condition_of(new_tessel_graph(n, integer(), integer(), 0, integer()))
    expect_s3_class(cnd, "std::length_error")
  }
})

test_that("a handle restored from disk refuses to be used", {
  handle <- restored_handle(new_tessel_graph(2, 0, 1, 2, integer()))
  expect_s3_class(handle, "tessel_graph")
  expect_error(barray_to_edgelist(handle), "external pointer is not valid", fixed = TRUE)
  expect_error(
    expect_output(print_tessel_graph(handle, 2), "^A tessel_graph with 1 networks of size 2\n\\.$"),
    "external pointer is not valid",
    fixed = TRUE
  )
})

test_that("dropped handles are released by the garbage collector", {
  for (i in 1:200) {
    new_tessel_graph(50, 0:49, 49:0, 10, c(20, 30))
  }
  expect_no_error(gc())
  handle <- new_tessel_graph(2, 0, 1, 2, integer())
  expect_identical(nrow(barray_to_edgelist(handle)), 1L)
})

test_that("a study built on several threads is the one built on one", {
  # Blocks of 40 actors, their edges shuffled within each block, and a few
  # repeated pairs: long enough a list to be cut into parts.
  set.seed(4)
  n <- 40
  k <- 60
  blocks <- lapply(0:k, function(b) {
    code <- sample.int(n * n, 1500)
    code <- c(code, code[1:20])
    list(source = b * n + (code - 1) %/% n, target = b * n + (code - 1) %% n)
  })
  source <- unlist(lapply(blocks, `[[`, "source"))
  target <- unlist(lapply(blocks, `[[`, "target"))
  endpoints <- n * (seq_len(k) + 1)
  build <- function(threads) {
    withr::local_options(dyadscope.threads = threads)
    new_tessel_graph(n * (k + 1), source, target, n, endpoints)
  }
  one <- build(1)
  for (threads in c(2L, 5L)) {
    many <- build(threads)
    expect_identical(barray_to_edgelist(many), barray_to_edgelist(one))
    expect_identical(count_recip_errors(many, 0), count_recip_errors(one, 0))
  }
})

test_that("the thread option must be a whole number of at least one", {
  handle <- new_tessel_graph(2, 0, 1, 2, integer())
  for (threads in list(0, -2, 1.5, NA, "4", c(2, 3), TRUE)) {
    withr::local_options(dyadscope.threads = threads)
    expect_error(
      new_tessel_graph(2, 0, 1, 2, integer()),
      "The option dyadscope.threads must be a whole number of at least 1.",
      fixed = TRUE
    )
  }
  withr::local_options(dyadscope.threads = 3L)
  expect_identical(barray_to_edgelist(new_tessel_graph(2, 0, 1, 2, integer())),
                   barray_to_edgelist(handle))
})
