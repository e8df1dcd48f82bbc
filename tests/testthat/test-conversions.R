test_that("scalar and vector arguments are refused with the conversion messages", {
  cases <- list(
    list(n = integer(), message = "Expecting a single value: [extent=0]."),
    list(n = NULL, message = "Expecting a single value: [extent=0]."),
    list(n = 1:2, message = "Expecting a single value: [extent=2]."),
    list(n = "3", message = "Not compatible with requested type: [type=character; target=integer]."),
    list(n = list(3), message = "Not compatible with requested type: [type=list; target=integer]."),
    list(n = sum, message = "Not compatible with requested type: [type=builtin; target=integer]."),
    list(source = list(0), message = "Not compatible with requested type: [type=list; target=integer]."),
    list(source = NULL, message = "Not compatible with requested type: [type=NULL; target=integer]."),
    list(target = "0", message = "Not compatible with requested type: [type=character; target=integer]."),
    list(netsize = 1:2, message = "Expecting a single value: [extent=2]."),
    list(endpoints = list(), message = "Not compatible with requested type: [type=list; target=integer].")
  )
  valid <- list(n = 3, source = 0, target = 1, netsize = 3, endpoints = integer())
  for (case in cases) {
    args <- utils::modifyList(valid, case[names(case) != "message"], keep.null = TRUE)
    cnd <- condition_of(do.call(new_tessel_graph, args))
    expect_s3_class(cnd, "Rcpp::not_compatible")
    expect_identical(conditionMessage(cnd), case$message)
  }
})

test_that("a bad vector argument is reported before a bad scalar", {
  expect_error(
    new_tessel_graph("n", list(0), 1, 3, integer()),
    "[type=list; target=integer]",
    fixed = TRUE
  )
  expect_error(
    new_tessel_graph(1:2, 0, 1, 3, "4"),
    "[type=character; target=integer]",
    fixed = TRUE
  )
})

test_that("numbers and logicals are coerced as R coerces them", {
  # 3.9 truncates to 3: index 2 fits, index 3 does not.
  expect_s3_class(new_tessel_graph(3.9, 2, 2, 3, integer()), "tessel_graph")
  expect_error(new_tessel_graph(3.9, 3, 0, 3, integer()), "outside of the range")

  handle <- new_tessel_graph(TRUE, c(0.9, 0), c(0, FALSE), 2.7, c(4.2, 6))
  expect_identical(unname(barray_to_edgelist(handle)[, "source"]), 1L)
  expect_identical(attr(handle, "netsize"), 2L)
  expect_identical(attr(handle, "endpoints"), c(4L, 6L))

  expect_output(print_tessel_graph(new_tessel_graph(4, 0, 0, 4, integer()), 1.9),
                "^A tessel_graph with 1 networks of size 4\n\\. 1\\.00 \nSkipping")
})

test_that("failures reach R as classed conditions with the exception's text", {
  restored <- restored_handle(new_tessel_graph(2, 0, 1, 2, integer()))
  cases <- list(
    "std::range_error" = quote(new_tessel_graph(2, 2, 0, 2, integer())),
    "std::length_error" = quote(new_tessel_graph(2, 0:1, 0, 2, integer())),
    "Rcpp::not_compatible" = quote(new_tessel_graph("2", 0, 0, 2, integer())),
    "Rcpp::exception" = quote(barray_to_edgelist(restored)),
    "Rcpp::exception" = quote(barray_to_edgelist(1))
  )
  for (i in seq_along(cases)) {
    cnd <- condition_of(eval(cases[[i]]))
    expect_s3_class(cnd, "dyadscope_error")
    expect_identical(class(cnd)[-(1:2)], c(names(cases)[i], "C++Error", "error", "condition"))
    expect_named(cnd, c("message", "call", "cppstack"))
  }
})

test_that("each kind of failure has its R class, and with_handle() reads the kind", {
  # A fresh graph for each case: attributes set on a handle are the handle's.
  with_endpoints <- function(endpoints) {
    g <- small_graph()
    attr(g, "endpoints") <- endpoints
    g
  }
  cases <- list(
    list(call = quote(new_tessel_graph(2, 2, 0, 2, integer())),
         kind = "argument", class = "argument", through = "handle"),
    list(call = quote(count_recip_errors(small_graph(), 5L)),
         kind = "argument", class = "argument", through = "handle"),
    list(call = quote(count_recip_errors(with_endpoints(c(6L, 90L)), 0L)),
         kind = "handle", class = "handle", through = "handle"),
    list(call = quote(count_recip_errors(with_endpoints(c(9L, 6L)), 5L)),
         kind = "handle", class = "handle", through = "handle"),
    list(call = quote(barray_to_edgelist(restored_handle(small_graph()))),
         kind = "stale_handle", class = "handle", through = "handle",
         message = "not valid any more"),
    list(call = quote(withr::with_options(list(dyadscope.threads = 0),
                                          dyad_state_histogram_cpp(small_graph(), 0L))),
         kind = "option", class = "argument", through = "argument",
         message = "Set it with options\\(\\)")
  )
  for (case in cases) {
    label <- deparse(case$call, width.cutoff = 500L)
    raw <- condition_of(eval(case$call))
    expect_s3_class(raw, c(paste0("dyadscope_error_", case$class), "dyadscope_error"))
    expect_identical(attr(raw, "dyadscope_kind"), case$kind, label = label)
    seen <- condition_of(with_handle(eval(case$call)))
    expect_s3_class(seen, paste0("dyadscope_error_", case$through))
    expect_false(inherits(seen, "C++Error"), label = label)
    if (!is.null(case$message)) {
      expect_match(conditionMessage(seen), case$message, label = label)
    }
  }
})

test_that("a stop() of the user's own does not intercept errors", {
  assign("stop", function(...) "intercepted", envir = globalenv())
  withr::defer(rm("stop", envir = globalenv()))

  expect_error(
    new_tessel_graph(2, 2, 0, 2, integer()),
    "Either source or target point to an element outside of the range by (N,M).",
    fixed = TRUE
  )
  expect_error(barray_to_edgelist(1), "x must be of class tessel_graph")
})

test_that("the counter type is coerced as R coerces a scalar", {
  handle <- new_tessel_graph(9, c(0, 3, 7), c(1, 5, 6), 3, c(6, 9))
  only_perceiver <- count_imaginary_census_cpp(handle, 1L)
  expect_identical(count_imaginary_census_cpp(handle, TRUE), only_perceiver)
  expect_identical(count_imaginary_census_cpp(handle, 1.9), only_perceiver)
  expect_identical(count_recip_errors(handle, as.raw(2)), count_recip_errors(handle, 2L))
})
