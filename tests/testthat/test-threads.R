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
