# The counts run on threads kept between calls (tests-cpp/test_workers.cpp
# tests the pool itself).

census_on <- function(x, threads) {
  withr::with_options(list(dyadscope.threads = threads), css_census(x, wide = TRUE))
}

test_that("a forked child counts on threads of its own", {
  skip_on_os("windows")
  # Enough perceivers and dyads for the census to run on threads.
  css <- random_css(160, 160, seed = 3, density = 0.15, flip = 0.15)
  x <- css_network(css$truth, css$perceptions)
  one <- census_on(x, 1)
  expect_identical(census_on(x, 4), one)
  # A child that waited for its parent's threads would never end.
  job <- parallel::mcparallel(census_on(x, 4))
  child <- parallel::mccollect(job, wait = FALSE, timeout = 60)
  if (is.null(child)) {
    tools::pskill(job$pid)
    parallel::mccollect(job)
    fail("the census in the child did not end")
  }
  expect_identical(child[[1]], one)
  expect_identical(census_on(x, 4), one)
})

test_that("a build gives the same handle whatever threads start", {
  # Rows 0-999 in the first half of the edges, 1000-1999 in the second: the
  # threads that place the edges must take the shares that counted them,
  # also where the counting got fewer threads than the placing.
  set.seed(1)
  n <- 100000L
  source <- c(sample(0:999, 2e5, TRUE), sample(1000:1999, 2e5, TRUE))
  target <- sample(0:(n - 1L), 4e5, TRUE)
  build <- function(threads, refused = 0L) {
    withr::local_options(dyadscope.threads = threads)
    stop_threads_cpp()
    arm_fault_cpp("thread start", refused)
    on.exit(arm_fault_cpp("thread start", 0L))
    barray_to_edgelist(new_tessel_graph(n, source, target, n, integer()))
  }
  one <- build(1)
  # The first, second or third thread start refused: the count runs in one,
  # two or three shares, the placing could start more.
  for (refused in 0:3) {
    expect_identical(build(4, refused), one, label = paste("thread start", refused, "refused"))
  }
})

test_that("triads and positions are the same on any number of threads", {
  # Enough cells for both to run on threads; some NA cells excluded.
  css <- random_css(60, 60, seed = 5, density = 0.15, flip = 0.1)
  seen <- css$perceptions
  seen[[3]][1, 2] <- NA
  x <- css_network(css$truth, seen, missing = "exclude")
  on <- function(threads, f) withr::with_options(list(dyadscope.threads = threads), f())
  analyses <- list(
    triads = function() css_triads(x),
    by_distance = function() css_triads(x, scope = "alters", by = "distance"),
    positions = function() css_positions(x)
  )
  for (name in names(analyses)) {
    one <- on(1, analyses[[name]])
    for (threads in c(3, 8)) {
      expect_identical(on(threads, analyses[[name]]), one, label = paste(name, threads))
    }
  }
})
