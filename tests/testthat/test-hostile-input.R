test_that("every routine survives every kind of value in every argument", {
  # A size no machine running the tests should try to fill, whatever memory
  # it has: the largest integer as a number of actors is refused up front.
  old <- options(dyadscope.memory_limit = 2e9)
  on.exit(options(old))
  shared <- list(hostile_shared_handle, hostile_shared_study)
  state <- function(handle) {
    list(count_recip_errors(handle, 0L), barray_to_edgelist(handle), attributes(handle))
  }
  before <- lapply(shared, state)

  expect_identical(hostile_run(), character())

  # Nothing a failing call did changed the handles next to the bad argument.
  expect_identical(lapply(shared, state), before)
})

test_that("the R interface names the argument a hostile value came in", {
  # The messages for broken graph objects come from their packages.
  skip_if_not_installed("igraph")
  skip_if_not_installed("network")
  study <- hostile_study()
  no_endpoints <- hostile_values$`handle without endpoints`()
  attr(no_endpoints, "actors") <- c("a", "b", "c")
  expect_snapshot(error = TRUE, {
    css_network(structure(list(), class = "igraph"), study$perceptions)
    css_network(study$truth, list(structure(list(), class = "network")))
    css_network(study$truth, stats::setNames(study$perceptions, c("a", NA)))
    css_network(study$truth, study$perceptions, actors = list("a", "b", "c"))
    css_census(no_endpoints)
  })
})

test_that("summaries of damaged handles and forged summaries print", {
  expect_snapshot({
    summary(hostile_values$`handle with function endpoints`())
    format(hostile_values$`handle with function netsize`())
    hostile_values$`summary with text counts`()
  })
})

test_that("hostile values get the conversion or handle error that fits them", {
  cases <- list(
    list(routine = "count_imaginary_census_cpp", arg = "counter_type", value = "NULL",
         class = "Rcpp::not_compatible", message = "Expecting a single value: [extent=0]."),
    list(routine = "new_tessel_graph", arg = "source", value = "environment",
         class = "Rcpp::not_compatible",
         message = "Not compatible with requested type: [type=environment; target=integer]."),
    list(routine = "print_tessel_graph", arg = "n", value = "function",
         class = "Rcpp::not_compatible",
         message = "Not compatible with requested type: [type=closure; target=integer]."),
    list(routine = "count_recip_errors", arg = "x", value = "list with the handle class",
         class = "Rcpp::not_compatible",
         message = "Expecting an external pointer: [type=list]."),
    list(routine = "barray_to_edgelist", arg = "x", value = "native symbol",
         class = "Rcpp::exception", message = "x must be of class tessel_graph"),
    list(routine = "print_tessel_graph", arg = "x", value = "handle restored from disk",
         class = "Rcpp::exception", message = "external pointer is not valid"),
    list(routine = "count_imaginary_census_cpp", arg = "x", value = "handle with list endpoints",
         class = "Rcpp::not_compatible",
         message = "Not compatible with requested type: [type=list; target=double]."),
    list(routine = "count_recip_errors", arg = "x", value = "handle with huge endpoints",
         class = "std::range_error", message = "The network does not match the prescribed size."),
    list(routine = "new_tessel_graph", arg = "n", value = "1e300",
         class = "std::length_error", message = "cannot create std::vector larger than max_size()"),
    list(routine = "new_tessel_graph", arg = "target", value = "long integer vector",
         class = "std::length_error", message = "-source- and -target- don't match on length.")
  )
  for (case in cases) {
    routine <- hostile_routines[[case$routine]]
    args <- routine$args()
    args[case$arg] <- list(hostile_values[[case$value]]())
    condition <- condition_of(suppressWarnings(
      utils::capture.output(do.call(routine$fun, args, quote = TRUE))
    ))
    label <- sprintf("%s(%s = <%s>)", case$routine, case$arg, case$value)
    expect_s3_class(condition, c(case$class, "C++Error", "error"), exact = FALSE)
    expect_identical(conditionMessage(condition), case$message, label = label)
  }
})

test_that("values R coerces are used as the numbers they stand for", {
  census <- count_imaginary_census_cpp(hostile_shared_handle, 0L)
  for (type in list(FALSE, 0.7, as.raw(0), 0 + 5i)) {
    expect_identical(suppressWarnings(count_imaginary_census_cpp(hostile_shared_handle, type)),
                     census)
  }
  handle <- new_tessel_graph(TRUE, 0, FALSE, 1.9, as.raw(2))
  expect_identical(attributes(handle)[c("netsize", "endpoints")],
                   list(netsize = 1L, endpoints = 2L))
})

# The routine's call on an object that forges a handle, in a fresh R process:
# the outcome, or the process's exit status when it did not survive.
forged_handle_outcome <- function(call) {
  lib <- dirname(getNamespaceInfo("dyadscope", "path"))
  code <- sprintf(
    'library(dyadscope, lib.loc = "%s")
     forged <- getNativeSymbolInfo("_dyadscope_barray_to_edgelist", "dyadscope")$address
     attributes(forged) <- list(class = "tessel_graph", netsize = 3L, endpoints = c(6L, 9L))
     outcome <- tryCatch({ utils::capture.output(%s); "a result" },
                         error = function(e) class(e)[1])
     cat(outcome)', lib, call)
  output <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                     c("--vanilla", "-e", shQuote(code)),
                                     stdout = TRUE, stderr = FALSE))
  status <- attr(output, "status")
  if (!is.null(status)) paste("exit status", status) else paste(output, collapse = "")
}

test_that("an external pointer that only carries the handle class is refused", {
  # The package must be installed for a second R process to load it.
  skip_if_not(file.exists(file.path(getNamespaceInfo("dyadscope", "path"), "Meta")))
  calls <- c(
    "print_tessel_graph(forged, 3L)",
    "barray_to_edgelist(forged)",
    "count_imaginary_census_cpp(forged, 0L)",
    "count_recip_errors(forged, 0L)"
  )
  for (call in calls) {
    # Reading another object as an array fails, if at all, by chance: with a
    # crash or an allocation error.
    outcome <- forged_handle_outcome(call)
    refused <- !(outcome %in% c("a result", "std::bad_alloc", "std::bad_array_new_length") ||
                   startsWith(outcome, "exit status"))
    expect(refused, sprintf("%s on a forged handle gave %s", call, outcome))
  }
})
