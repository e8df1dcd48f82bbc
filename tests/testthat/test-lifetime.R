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

# A handle whose finalizer sets a flag, for tests that a failed or stopped
# call leaves nothing holding on to it.
# The finalizer is made where the handle is not in sight: one whose
# environment holds the handle would keep it alive.
watched_handle <- function(make = lifetime_graph) {
  flag <- new.env(parent = emptyenv())
  flag$finalized <- FALSE
  handle <- make()
  reg.finalizer(handle, setter(flag))
  list(handle = handle, flag = flag)
}
setter <- function(flag) {
  force(flag)
  function(h) flag$finalized <- TRUE
}

# Big enough that a census takes some milliseconds.
slow_graph <- function(n = 300L, k = 300L, cells = 1e6) {
  set.seed(3)
  source <- sample.int(n * (k + 1L), cells, replace = TRUE) - 1L
  target <- source %/% n * n + sample.int(n, cells, replace = TRUE) - 1L
  new_tessel_graph(n * (k + 1L), source, target, n, n * (seq_len(k) + 1L))
}

test_that("a time limit stops a census with a catchable error and frees the handle", {
  # A census of this study takes some tens of milliseconds.
  watched <- watched_handle(function() slow_graph(600L, 600L, 4e6))
  stopped <- 0
  # R notices an elapsed limit at some checks and not others, fewer on a
  # busy machine: try until one census is stopped.
  for (attempt in 1:200) {
    condition <- local({
      on.exit(setTimeLimit())
      setTimeLimit(elapsed = 0.002, transient = TRUE)
      tryCatch(count_recip_errors(watched$handle, 0L), error = identity)
    })
    if (inherits(condition, "error")) {
      expect_match(conditionMessage(condition), "time limit")
      stopped <- stopped + 1
      break
    }
  }
  expect_gt(stopped, 0)
  flag <- watched$flag
  rm(watched)
  gc()
  expect_true(flag$finalized)
})

test_that("a time limit stops the census and the dyad listing with R's own error", {
  # The census of the smaller study takes a millisecond or two on threads,
  # less than the limit; its dyad listing takes longer.
  x <- slow_graph()
  large <- slow_graph(600L, 600L, 4e6)
  calls <- list(census = function() css_census(large), dyads = function() css_dyads(x))
  for (name in names(calls)) {
    condition <- NULL
    for (attempt in 1:200) {
      condition <- local({
        on.exit(setTimeLimit())
        setTimeLimit(elapsed = 0.002, transient = TRUE)
        tryCatch({
          calls[[name]]()
          NULL
        }, error = identity)
      })
      if (!is.null(condition)) break
    }
    expect_match(conditionMessage(condition), "time limit", label = name)
    expect_false(inherits(condition, "dyadscope_error"), label = name)
  }
})

test_that("every routine that fails leaves its handle to the garbage collector", {
  watched <- watched_handle()
  handle <- watched$handle
  message_of <- function(expr) tryCatch({
    expr
    "no error"
  }, error = conditionMessage)
  attr(handle, "endpoints") <- c(6L, 9L, 13L)
  failures <- c(message_of(count_recip_errors(handle, 0L)),
                message_of(count_imaginary_census_cpp(handle, 5L)))
  attr(handle, "netsize") <- "three"
  failures <- c(failures, message_of(print_tessel_graph(handle, 3L)),
                message_of(barray_to_edgelist(handle)))
  expect_identical(failures, c(
    rep("The network does not match the prescribed size.", 2),
    "Not compatible with requested type: [type=character; target=integer].",
    "no error"
  ))
  flag <- watched$flag
  rm(watched, handle)
  gc()
  expect_true(flag$finalized)
})

# Runs R code in a fresh process with the package and returns its output.
run_child <- function(code, env = character(), limit_kb = NULL) {
  lib <- dirname(getNamespaceInfo("dyadscope", "path"))
  script <- tempfile(fileext = ".R")
  writeLines(c(sprintf(".libPaths(c(%s, .libPaths()))", deparse(lib)),
               "library(dyadscope)", code), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  command <- paste(shQuote(rscript), shQuote(script), "2>&1")
  if (!is.null(limit_kb)) {
    command <- sprintf("ulimit -v %d; %s", limit_kb, command)
  }
  withr::with_envvar(env, suppressWarnings(system2("bash", c("-c", shQuote(command)),
                                                   stdout = TRUE)))
}

test_that("a census whose result R cannot allocate frees its handle", {
  skip_on_cran()
  skip_if_not(file.exists(file.path(getNamespaceInfo("dyadscope", "path"), "Meta")))
  out <- run_child(c(
    "k <- 200000L",
    "g <- new_tessel_graph(k + 1L, integer(), integer(), 1L, seq_len(k) + 1L)",
    "flag <- new.env(parent = emptyenv()); flag$done <- FALSE",
    "reg.finalizer(g, local(function(h) flag$done <- TRUE, list2env(list(flag = flag))))",
    "e <- tryCatch({ count_recip_errors(g, 0L); NULL }, error = conditionMessage)",
    "rm(g); invisible(gc())",
    "cat('failed:', !is.null(e), '\\n'); cat('finalized:', flag$done, '\\n')"
  ), env = c(R_MAX_VSIZE = "64Mb"))
  expect_true("failed: TRUE " %in% out, label = paste(out, collapse = "\n"))
  expect_true("finalized: TRUE " %in% out, label = paste(out, collapse = "\n"))
})

test_that("a study too large for memory says so", {
  skip_on_cran()
  skip_if_not(file.exists(file.path(getNamespaceInfo("dyadscope", "path"), "Meta")))
  skip_if(Sys.which("bash") == "")
  out <- run_child(c(
    "k <- 2000000L",
    "g <- new_tessel_graph(k + 1L, integer(), integer(), 1L, seq_len(k) + 1L)",
    "e <- tryCatch({ count_recip_errors(g, 0L); 'counted' }, error = identity)",
    "cat(conditionMessage(e), '\\n')",
    "cat('data error:', inherits(e, 'dyadscope_error_data'), '\\n')"
  ), limit_kb = 2000000)
  expect_match(paste(out, collapse = "\n"),
               "The study is too large for memory: it asks for about [0-9.]+ GB.")
  expect_true("data error: TRUE " %in% out, label = paste(out, collapse = "\n"))
})

test_that("unloading the package's library first joins the threads of its counts", {
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"))
  skip_if_not(file.exists(file.path(getNamespaceInfo("dyadscope", "path"), "Meta")))
  out <- run_child(c(
    "threads <- function() {",
    "  sub('\\\\D+', '', grep('^Threads:', readLines('/proc/self/status'), value = TRUE))",
    "}",
    "before <- threads(); options(dyadscope.threads = 4)",
    "set.seed(1); n <- 160; truth <- matrix(rbinom(n * n, 1, 0.15), n) * (1 - diag(n))",
    "seen <- replicate(n, abs(truth - matrix(rbinom(n * n, 1, 0.15), n)) * (1 - diag(n)),",
    "                  simplify = FALSE)",
    "x <- css_network(truth, seen)",
    "invisible(css_census(x)); during <- threads()",
    "rm(x); invisible(gc())",
    "path <- getNamespaceInfo('dyadscope', 'path')",
    "unloadNamespace('dyadscope'); library.dynam.unload('dyadscope', path)",
    "Sys.sleep(0.1); cat('threads', before, during, threads(), '\\n')"
  ))
  counts <- as.integer(strsplit(grep("^threads", out, value = TRUE), " ")[[1]][2:4])
  expect_equal(counts, c(counts[1], counts[1] + 3, counts[1]), label = paste(out, collapse = "\n"))
})
