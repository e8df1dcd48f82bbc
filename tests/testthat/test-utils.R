test_that("errors carry the package's classes and the caller's call", {
  f <- function(x) abort_data("`x` is odd.")
  kinds <- list(
    argument = function() abort_arg("`x` is bad."),
    data = function() f(1),
    handle = function() abort_handle("`x` is gone.")
  )
  for (kind in names(kinds)) {
    condition <- condition_of(kinds[[kind]]())
    expect_s3_class(condition, c(paste0("dyadscope_error_", kind), "dyadscope_error",
                                 "error", "condition"), exact = TRUE)
  }
  expect_identical(conditionCall(condition_of(f(1))), quote(f(1)))
})

test_that("choices are matched by unique start, the whole set meaning the first", {
  choices <- c("all", "perceiver", "alters")
  expect_identical(match_choice(choices, choices, "scope"), "all")
  expect_identical(match_choice("alters", choices, "scope"), "alters")
  expect_identical(match_choice("alt", choices, "scope"), "alters")
  expect_identical(match_choice("p", choices, "scope"), "perceiver")
  for (bad in list("al", "", "ALL", "alters ", c("all", "alters"), NA_character_, 1, NULL,
                   character())) {
    expect_error(match_choice(bad, choices, "scope"), class = "dyadscope_error_argument")
  }
  expect_identical(match_choices(c("b", "in"), c("indegree", "outdegree", "betweenness")),
                   c("betweenness", "indegree"))
  for (bad in list(c("in", "indeg"), "", character(), NA_character_, "x", 1)) {
    expect_null(match_choices(bad, c("indegree", "outdegree", "betweenness")))
  }
})
