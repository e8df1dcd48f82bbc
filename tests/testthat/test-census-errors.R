# An external pointer is never copied: this changes `x` itself, so give it a
# fresh handle.
with_attr <- function(x, name, value) {
  attr(x, name) <- value
  x
}

census_routines <- list(
  count_imaginary_census_cpp = count_imaginary_census_cpp,
  count_recip_errors = count_recip_errors
)

test_that("each cause of failure gives its message", {
  symbol <- getNativeSymbolInfo("_dyadscope_barray_to_edgelist", "dyadscope")$address
  twelve <- function(endpoints) {
    new_tessel_graph(12, c(0, 4), c(1, 3), 3, endpoints)
  }
  expect_snapshot(error = TRUE, {
    count_imaginary_census_cpp(small_graph(), NULL)
    count_imaginary_census_cpp(small_graph(), 1:2)
    count_imaginary_census_cpp(small_graph(), "0")
    count_imaginary_census_cpp(1, 0)
    count_imaginary_census_cpp(symbol, 0)
    count_imaginary_census_cpp(with_attr(small_graph(), "class", NULL), 0)
    count_imaginary_census_cpp(restored_handle(small_graph()), 0)
    count_imaginary_census_cpp(with_attr(small_graph(), "endpoints", NULL), 0)
    count_imaginary_census_cpp(with_attr(small_graph(), "endpoints", c("6", "9")), 0)
    count_imaginary_census_cpp(with_attr(small_graph(), "netsize", NULL), 0)
    count_imaginary_census_cpp(with_attr(small_graph(), "netsize", c(3L, 3L)), 0)
    count_imaginary_census_cpp(with_attr(small_graph(), "netsize", "3"), 0)
    count_imaginary_census_cpp(twelve(c(9, 6)), 0)
    count_imaginary_census_cpp(twelve(integer()), 0)
    count_imaginary_census_cpp(twelve(c(6, 99)), 0)
    count_imaginary_census_cpp(small_graph(), 5)
  })
})

test_that("the reciprocity errors fail in the same way", {
  for (handle in list(1, new_tessel_graph(9, 0, 1, 3, c(9, 6)), new_tessel_graph(3, 0, 1, 3, integer()))) {
    expect_identical(
      conditionMessage(condition_of(count_recip_errors(handle, 0))),
      conditionMessage(condition_of(count_imaginary_census_cpp(handle, 0)))
    )
  }
  expect_snapshot(error = TRUE, count_recip_errors(small_graph(), 3))
})

test_that("an earlier cause of failure is reported before a later one", {
  no_endpoints <- function() with_attr(small_graph(), "endpoints", NULL)
  cases <- list(
    list(x = 1, type = "0", error = "Not compatible"),
    list(x = with_attr(small_graph(), "class", NULL), type = 0,
         error = "x must be of class tessel_graph"),
    list(x = restored_handle(no_endpoints()), type = 0, error = "external pointer is not valid"),
    list(x = with_attr(no_endpoints(), "netsize", NULL), type = 0, error = "target=double"),
    list(x = with_attr(with_attr(small_graph(), "endpoints", c(9, 6)), "netsize", "3"),
         type = 0, error = "target=integer"),
    list(x = with_attr(small_graph(), "endpoints", c(9, 6, 99)), type = 0,
         error = "Endpoints should be specified in order."),
    list(x = with_attr(small_graph(), "endpoints", integer()), type = 7,
         error = "No counters added"),
    list(x = with_attr(small_graph(), "endpoints", c(99, 100)), type = 7,
         error = "The network does not match the prescribed size.")
  )
  for (routine in census_routines) {
    for (case in cases) {
      expect_error(routine(case$x, case$type), case$error, fixed = TRUE)
    }
  }
})

test_that("failures are package errors of their kind and of the C++ exception's class", {
  census <- function(x, type = 0) function() count_imaginary_census_cpp(x, type)
  build <- function(...) function() new_tessel_graph(...)
  threads <- function(value) {
    function() withr::with_options(list(dyadscope.threads = value),
                                   new_tessel_graph(9, 0L, 1L, 3L, c(6L, 9L)))
  }
  cases <- list(
    list(census(small_graph(), 5), "argument", "std::range_error"),
    list(census(with_attr(small_graph(), "endpoints", c(9, 6))), "handle", "std::logic_error"),
    list(census(with_attr(small_graph(), "endpoints", c(6, 10))), "handle", "std::range_error"),
    list(census(1), "argument", "Rcpp::not_compatible"),
    list(census(small_graph(), "a"), "argument", "Rcpp::not_compatible"),
    list(census(restored_handle(small_graph())), "handle", "Rcpp::exception"),
    list(build(9, 0:1, 1L, 3L, 6L), "argument", "std::length_error"),
    list(build(9, 10L, 1L, 3L, 6L), "argument", "std::range_error"),
    list(threads(Inf), "argument", "Rcpp::exception"),
    list(threads(0), "argument", "Rcpp::exception"),
    list(function() dyad_state_histogram_cpp(with_attr(small_graph(), "missing", 1:4), 0L),
         "handle", "Rcpp::exception"),
    list(function() {
      dyad_state_histogram_cpp(with_attr(small_graph(), "missing", cbind(0L, 4L)), 0L)
    }, "handle", "std::range_error"),
    list(function() dyadscope:::triad_census_cpp(small_graph(), 7L, FALSE, NULL),
         "argument", "std::range_error"),
    list(function() dyadscope:::fit_accuracy_model_cpp(3L, 1L, integer(), integer(),
                                                       integer(), integer(), 0, 5L,
                                                       numeric(6), 1L, 0L, c(1, 2), NULL),
         "argument", "std::invalid_argument")
  )
  for (case in cases) {
    condition <- condition_of(case[[1]]())
    expect_identical(
      class(condition),
      c(paste0("dyadscope_error_", case[[2]]), "dyadscope_error", case[[3]], "C++Error",
        "error", "condition"),
      label = conditionMessage(condition)
    )
  }
})

test_that("a counter type other than 0, 1 or 2 is refused, also without ties", {
  empty <- new_tessel_graph(9, integer(), integer(), 3, c(6, 9))
  for (type in list(3L, 7L, -1L, NA_integer_, 2^31 - 1)) {
    for (routine in census_routines) {
      expect_error(routine(empty, type), "Counter type should be 0, 1, or 2.", fixed = TRUE)
      expect_error(routine(small_graph(), type), "Counter type should be 0, 1, or 2.",
                   fixed = TRUE)
    }
  }
})

test_that("every perceived block must be exactly netsize wide and inside the graph", {
  layouts <- list(
    list(n = 12, netsize = 3, endpoints = c(6, 6, 9)),   # an empty block
    list(n = 9, netsize = 3, endpoints = c(5, 9)),       # a block too narrow
    list(n = 8, netsize = 3, endpoints = c(6, 8)),       # the last block cut short
    list(n = 12, netsize = 3, endpoints = c(7, 10)),     # blocks too wide
    list(n = 11, netsize = 3, endpoints = c(6, 9, 12)),  # beyond the graph
    list(n = 11, netsize = 12, endpoints = 11),
    list(n = 9, netsize = -3, endpoints = c(6, 9)),
    list(n = 9, netsize = NA, endpoints = c(6, 9)),
    list(n = 9, netsize = 3, endpoints = c(6, NA)),
    list(n = 9, netsize = 3, endpoints = c(6, -1))
  )
  for (layout in layouts) {
    # Ties in every row, so that any read past a block would be seen.
    ties <- seq_len(layout$n) - 1
    graph <- new_tessel_graph(layout$n, ties, rev(ties), layout$netsize, layout$endpoints)
    for (routine in census_routines) {
      expect_error(routine(graph, 0), "The network does not match the prescribed size.",
                   fixed = TRUE)
    }
  }
})

test_that("attributes that are doubles, negative or missing are read safely", {
  expected <- count_imaginary_census_cpp(small_graph(), 0)
  as_doubles <- with_attr(with_attr(small_graph(), "endpoints", c(6.9, 9.2)), "netsize", 3.5)
  expect_identical(count_imaginary_census_cpp(as_doubles, 0), expected)

  for (endpoints in list(c(-6, 9), c(NaN, 9), c(-Inf, 9), c(6, Inf), c(6, 1e300))) {
    expect_error(
      count_imaginary_census_cpp(with_attr(small_graph(), "endpoints", endpoints), 0),
      "^(Endpoints should be specified in order\\.|The network does not match the prescribed size\\.)$"
    )
  }
})

test_that("the census words the failures of its count", {
  cases <- list(
    list(x = restored_handle(small_graph()), options = list(), class = "handle",
         message = "^`x` is not valid any more: a graph handle does not survive being saved"),
    list(x = with_attr(small_graph(), "missing", cbind(0L, 4L)), options = list(),
         class = "handle", message = "^`x` cannot be counted: .* Build the handle anew"),
    list(x = small_graph(), options = list(dyadscope.threads = 0), class = "argument",
         message = "dyadscope.threads must be a whole number.* Set it with options\\(\\)"),
    list(x = small_graph(), options = list(dyadscope.memory_limit = 10), class = "data",
         message = "^The study is too large for memory")
  )
  for (case in cases) {
    for (count in list(css_census, css_reciprocity_errors, css_accuracy)) {
      e <- withr::with_options(case$options, condition_of(count(case$x)))
      expect_s3_class(e, paste0("dyadscope_error_", case$class))
      expect_false(inherits(e, "C++Error"))
      expect_match(conditionMessage(e), case$message)
      expect_identical(deparse(conditionCall(e)), "count(case$x)")
    }
  }
})
