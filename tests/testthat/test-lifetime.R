# Three actors, three perceivers, ties in every block.
lifetime_graph <- function() {
  new_tessel_graph(12L, c(0L, 1L, 4L, 7L, 9L, 10L), c(1L, 2L, 3L, 8L, 10L, 11L), 3L,
                   c(6L, 9L, 12L))
}

# What a caller can read of a handle.
handle_state <- function(handle) {
  list(
    attributes = attributes(handle),
    edges = barray_to_edgelist(handle),
    census = count_recip_errors(handle, 0L)
  )
}

test_that("a census failing half-way leaves its handle as it was", {
  handle <- lifetime_graph()
  state <- handle_state(handle)
  endpoints <- attr(handle, "endpoints")
  # Each fails after counters were registered or counted: at the last
  # perceiver's block, or at the counter type once the layout passed.
  failures <- list(
    list(endpoints = c(6L, 9L, 13L), type = 0L),
    list(endpoints = c(6L, 9L, 11L), type = 1L),
    list(endpoints = endpoints, type = 3L),
    list(endpoints = c(6L, 9L, 6L), type = 0L)
  )
  for (failure in failures) {
    attr(handle, "endpoints") <- failure$endpoints
    expect_error(count_recip_errors(handle, failure$type), class = "C++Error")
    expect_error(count_imaginary_census_cpp(handle, failure$type), class = "C++Error")
    attr(handle, "endpoints") <- endpoints
    expect_identical(handle_state(handle), state)
  }
})

test_that("the result is built without running R code a caller may define", {
  handle <- lifetime_graph()
  expected <- count_recip_errors(handle, 0L)
  withr::defer(rm("as.data.frame", envir = globalenv()))
  assign("as.data.frame", envir = globalenv(), function(x, ...) {
    stop("not to be called")
  })
  expect_identical(count_recip_errors(handle, 0L), expected)
})

test_that("an R error raised half-way through a census reaches the caller as it was", {
  # Under options(warn = 2) the coercion warning of a damaged attribute is an
  # R error, raised after the census has set up its counters.
  withr::local_options(warn = 2)
  damaged <- list(netsize = 1e300, endpoints = c(6 + 1i, 9, 12))
  for (attribute in names(damaged)) {
    handle <- lifetime_graph()
    attr(handle, attribute) <- damaged[[attribute]]
    for (routine in list(count_recip_errors, count_imaginary_census_cpp)) {
      condition <- tryCatch(routine(handle, 0L), error = identity)
      expect_s3_class(condition, "error")
      expect_match(conditionMessage(condition), "(converted from warning)", fixed = TRUE)
    }
  }
  handle <- lifetime_graph()
  expect_identical(handle_state(handle), handle_state(lifetime_graph()))
})

test_that("warnings turned into errors during conversion hold on to no memory", {
  # With options(warn = 2) the warning of a conversion (here of n) is an R
  # error that unwinds past the routine's already converted arguments.
  withr::local_options(warn = 2)
  in_use <- function() sum(gc()[, 2])
  attempt <- function(times) {
    for (i in seq_len(times)) {
      try(new_tessel_graph(1e300, c(0, 1), c(1, 0), 3, c(6, 9)), silent = TRUE)
    }
  }
  attempt(2000)
  before <- in_use()
  attempt(5000)
  # Each call that held on to its converted vectors would keep about 300
  # bytes: 1.5 MB over 5000 calls.
  expect_lt(in_use() - before, 0.5)
})
