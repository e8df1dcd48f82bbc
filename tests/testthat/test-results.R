test_that("results have their own classes under a shared parent", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  expect_s3_class(css_census(handle), c("css_census", "css_counts", "data.frame"), exact = TRUE)
  expect_s3_class(css_recip_errors(handle, wide = TRUE),
                  c("css_recip_errors", "css_counts", "data.frame"), exact = TRUE)
  expect_s3_class(css_accuracy(handle), c("css_accuracy", "data.frame"), exact = TRUE)
  # Subsets keep the scope that data frames would drop with their columns.
  alters <- css_accuracy(handle, "alters")
  expect_identical(attr(alters[c("name", "s14")], "scope"), "alters")
  expect_identical(attr(css_census(handle, "alters")[2:4], "scope"), "alters")
})

test_that("a census that lost its class is read as the census it was", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  expected <- css_accuracy(handle, "alters")
  csv <- function(x) {
    path <- withr::local_tempfile(fileext = ".csv")
    utils::write.csv(x, path, row.names = FALSE)
    utils::read.csv(path, check.names = FALSE)
  }
  losses <- list(
    `as.data.frame()` = as.data.frame,
    `a CSV file` = csv,
    `rows in another order` = function(x) as.data.frame(x)[rev(seq_len(nrow(x))), ]
  )
  if (requireNamespace("tibble", quietly = TRUE)) {
    losses$`a tibble` <- tibble::as_tibble
  }
  for (wide in c(FALSE, TRUE)) {
    census <- css_census(handle, "alters", wide = wide)
    for (loss in names(losses)) {
      plain <- losses[[loss]](census)
      label <- paste(loss, if (wide) "(wide)" else "(long)")
      accuracy <- css_accuracy(plain, scope = "alters")
      perceivers <- order(match(accuracy$perceiver, expected$perceiver))
      expect_equal(as.data.frame(accuracy)[perceivers, ], as.data.frame(expected),
                   ignore_attr = "row.names", label = label)
      restored <- as_css_census(plain, scope = "alters")
      expect_s3_class(restored, "css_census")
      expect_identical(attr(restored, "scope"), "alters")
    }
  }
  expect_identical(as_css_census(census), census)
})

test_that("a plain data frame is read by its columns, and ambiguity is refused", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  long <- as.data.frame(css_census(handle))
  wide <- as.data.frame(css_recip_errors(handle, wide = TRUE))
  no_names <- long[c("perceiver", "category", "count")]
  expect_identical(css_accuracy(no_names)$name, as.character(unique(long$perceiver)))
  expect_s3_class(as_css_recip_errors(wide), "css_recip_errors")
  expect_null(attr(css_accuracy(no_names), "scope"))
  expect_snapshot(error = TRUE, {
    css_accuracy(wide)
    as_css_census(cbind(css_census(handle, wide = TRUE), category = "(05) Accurate assym",
                        count = 1))
    as_css_census(data.frame(perceiver = 1, count = 2))
    as_css_census(long[long$category != "(06) Mixed assym", ])
    as_css_census(within(long, category <- sub("(01)", "(00)", category, fixed = TRUE)))
    as_css_census(within(long, count[2] <- 1.5))
    as_css_census(within(long, perceiver[1] <- NA))
    as_css_recip_errors(rbind(wide, wide))
    as_css_recip_errors(wide[-3])
    as_css_census(long, scope = "al")
    css_accuracy(css_census(handle, "perceiver"), scope = "alters")
    as_css_accuracy(list())
  })
})

test_that("scopes are matched exactly and their choices show in the signatures", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  for (fun in list(css_census, css_recip_errors, css_accuracy)) {
    expect_identical(eval(formals(fun)$scope), c("all", "perceiver", "alters"))
    expect_identical(attr(fun(handle), "scope"), "all")
    expect_error(fun(handle, scope = "al"), class = "dyadscope_error_argument")
    expect_error(fun(handle, scope = c("all", "perceiver")),
                 class = "dyadscope_error_argument")
  }
})
