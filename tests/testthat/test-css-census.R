test_that("each scope counts the dyads of its counter type, with names", {
  css <- named_css(7, k = 5, seed = 8)
  handle <- css_network(css$truth, css$perceptions)
  for (scope in c("all", "perceiver", "alters")) {
    type <- match(scope, c("all", "perceiver", "alters")) - 1
    census <- css_census(handle, scope = scope)
    expect_s3_class(census, "css_census")
    expect_identical(attr(census, "scope"), scope)
    expect_identical(levels(census$category), census_categories)
    expect_identical(census$perceiver, rep(names(css$perceptions), 10))
    expect_identical(census$name, rep(names(css$perceptions), 10))
    expect_equal(
      matrix(census$count, 5, dimnames = list(NULL, census_categories)),
      reference_census(css$truth, css$perceptions, type),
      label = scope
    )

    errors <- css_recip_errors(handle, scope = scope, wide = TRUE)
    expect_identical(names(errors), c("perceiver", "name", recip_errors))
    expect_equal(census_values(errors),
                 reference_recip_errors(css$truth, css$perceptions, type),
                 label = scope)
  }
})

test_that("the wide form holds the long form's counts", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  for (counts in list(css_census, css_recip_errors)) {
    long <- counts(handle, "alters")
    wide <- counts(handle, "alters", wide = TRUE)
    expect_identical(wide$perceiver, dimnames(team_css$perceptions)[[3]])
    expect_identical(wide$name, dimnames(team_css$perceptions)[[3]])
    cells <- cbind(match(long$perceiver, wide$perceiver), as.integer(long$category))
    expect_identical(census_values(wide)[cells], long$count)
    expect_identical(colnames(census_values(wide)), levels(long$category))
  }
})

test_that("the example study gives a full census of every perceiver", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  census <- css_census(handle, wide = TRUE)
  expect_equal(rowSums(census_values(census)), rep(66, 12))
  perceptions <- lapply(1:12, function(k) team_css$perceptions[, , k])
  expect_equal(census_values(census), reference_census(team_css$truth, perceptions, 0))
})

test_that("a handle built from a composite edge list is numbered", {
  handle <- new_tessel_graph(6, c(1, 3, 5), c(0, 2, 4), 2, c(4, 6))
  census <- css_census(handle, wide = TRUE)
  expect_identical(census$name, c("1", "2"))
  expect_identical(census[["(05) Accurate assym"]], c(1, 1))
})

test_that("census arguments are checked", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  restored <- restored_handle(handle)
  bad_layout <- new_tessel_graph(12, 0, 1, 3, c(9, 6))
  expect_snapshot(error = TRUE, {
    css_census(team_css$truth)
    css_census(structure(list(), class = "tessel_graph"))
    css_census(handle, scope = "ego")
    css_census(handle, scope = c("all", "alters"))
    css_census(handle, scope = NA_character_)
    css_census(handle, scope = 1)
    css_census(handle, wide = NA)
    css_census(handle, wide = "yes")
    css_recip_errors(handle, wide = c(TRUE, FALSE))
    css_census(restored)
    css_recip_errors(restored)
    css_census(bad_layout)
  })
})

test_that("a thread option out of range is an argument error, not the handle's", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  for (threads in list(0, Inf)) {
    withr::local_options(dyadscope.threads = threads)
    expect_error(css_census(handle), "^The option dyadscope.threads must be a whole number",
                 class = "dyadscope_error_argument")
  }
})

test_that("the wide form named by codes holds the same counts and is read back", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  path <- withr::local_tempfile(fileext = ".csv")
  for (f in list(css_census, css_recip_errors)) {
    labelled <- f(handle, scope = "alters", wide = TRUE)
    coded <- f(handle, scope = "alters", wide = TRUE, names = "codes")
    kinds <- names(labelled)[-(1:2)]
    codes <- if (length(kinds) == 10) sprintf("c%02d", 1:10) else paste0("r", 1:5)
    expect_identical(names(coded), c("perceiver", "name", codes))
    expect_identical(unname(as.list(coded[codes])), unname(as.list(labelled[kinds])))
    # Read back from a file, as a plain data frame, it is the same result.
    utils::write.csv(coded, path, row.names = FALSE)
    back <- utils::read.csv(path)
    read <- if (length(kinds) == 10) as_css_census(back, "alters") else
      as_css_recip_errors(back, "alters")
    expect_identical(names(read), names(coded))
    expect_equal(as.data.frame(read), as.data.frame(coded), ignore_attr = TRUE)
  }
  census <- css_census(handle, wide = TRUE, names = "codes")
  expect_identical(css_accuracy(census), css_accuracy(handle))
  expect_output(print(census), "c01 Accurate null")
  expect_error(css_census(handle, names = "codes"), "`names`.*wide = TRUE",
               class = "dyadscope_error_argument")
  expect_error(css_census(handle, wide = TRUE, names = "numbers"), "`names`",
               class = "dyadscope_error_argument")
})

test_that("the former names of the reciprocity error functions still work", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  expect_identical(css_recip_errors(handle, "alters"), css_reciprocity_errors(handle, "alters"))
  plain <- as.data.frame(css_reciprocity_errors(handle, wide = TRUE))
  expect_identical(as_css_recip_errors(plain), as_css_reciprocity_errors(plain))
})

test_that("the perceiver scope counts each perceiver's own dyads, across words and around NA", {
  # 130 actors: three words a row, perceivers on every side of a word's edge;
  # NA cells in perceivers' own rows and columns and elsewhere.
  css <- random_css(130, 130, seed = 12, density = 0.15, flip = 0.1)
  names <- sprintf("a%03d", 1:130)
  named <- function(m) `dimnames<-`(m, list(names, names))
  truth <- named(css$truth)
  seen <- stats::setNames(lapply(css$perceptions, named), names)
  for (p in c(1, 63, 64, 65, 100, 128, 130)) {
    seen[[p]][p, (p %% 130) + 1] <- NA
    seen[[p]][((p + 69) %% 130) + 1, p] <- NA
  }
  truth[5, 70] <- NA
  x <- css_network(truth, seen, missing = "exclude")
  moved <- function(m) m[attr(x, "actors"), attr(x, "actors")]
  expected <- reference_census_na(moved(truth), lapply(seen[attr(x, "actors")], moved), 1)
  expect_equal(census_values(css_census(x, scope = "perceiver", wide = TRUE)), expected)
})
