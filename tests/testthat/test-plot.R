# A study of 60 perceivers with names of 20 characters: the largest labels
# the figures must hold.
crowded_study <- function() {
  css <- random_css(60, 60, seed = 5, density = 0.1, flip = 0.08)
  names <- sprintf("%02i Perceiver name xx", seq_len(60))
  dimnames(css$truth) <- list(names, names)
  css_network(css$truth, lapply(css$perceptions, `dimnames<-`, list(names, names)))
}

test_that("every figure renders to a file at the default size and at 7 x 5 in", {
  crowded <- crowded_study()
  small <- css_network(team_css$truth, team_css$perceptions)
  figures <- list(
    census = function(x) plot(css_census(x)),
    `census by accuracy` = function(x) {
      plot(css_census(x, "alters", wide = TRUE), proportion = TRUE, order = "accuracy")
    },
    `census errors` = function(x) plot(css_census(x), errors = TRUE, order = "accuracy"),
    `reciprocity errors` = function(x) plot(css_recip_errors(x), order = "errors"),
    accuracy = function(x) plot(css_accuracy(x)),
    `accuracy in order` = function(x) {
      plot(css_accuracy(x, "perceiver"), measure = "jaccard", order = "given")
    }
  )
  devices <- list(
    default = function(path) grDevices::png(path),
    `7 x 5 in` = function(path) grDevices::png(path, 7, 5, units = "in", res = 100)
  )
  for (figure in names(figures)) {
    for (device in names(devices)) {
      for (x in list(small, crowded)) {
        path <- withr::local_tempfile(fileext = ".png")
        devices[[device]](path)
        result <- figures[[figure]](x)
        grDevices::dev.off()
        label <- paste(figure, device)
        expect_true(file.size(path) > 0, label = label)
        expect_s3_class(result, "data.frame")
      }
    }
  }
})

test_that("plots return their input invisibly and leave the device settings alone", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  census <- css_census(handle)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  settings <- par(c("mfrow", "mar", "cex"))
  expect_identical(expect_invisible(plot(census, legend = FALSE)), census)
  plain <- as.data.frame(css_recip_errors(handle, wide = TRUE))
  expect_invisible(plot(as_css_recip_errors(plain), proportion = TRUE))
  expect_invisible(plot(census, categories = levels(census$category)[-1], ylab = "n"))
  expect_invisible(plot(css_accuracy(census)))
  expect_identical(par(c("mfrow", "mar", "cex")), settings)
})

test_that("plot arguments are checked", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  census <- css_census(handle)
  accuracy <- css_accuracy(handle)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_snapshot(error = TRUE, {
    plot(census[c("perceiver", "count")])
    plot(structure(data.frame(x = 1), class = c("css_census", "data.frame")))
    plot(census, proportion = NA)
    plot(census, errors = 1)
    plot(census, order = "best")
    plot(css_recip_errors(handle), order = "accuracy")
    plot(census, legend = "no")
    plot(census, col = c("red", "blue"))
    plot(census, main = 1)
    plot(census, categories = "(11) Unknown")
    plot(css_recip_errors(handle), categories = character())
    plot(accuracy, measure = "hits")
    plot(accuracy, order = "name")
    plot(accuracy, col = "red")
    plot(accuracy[-13])
    census_colours("(11) Unknown")
  })
})

test_that("census bars stack the accurate categories first, then errors by kind", {
  kinds <- unlist(error_groups, use.names = FALSE)
  expect_identical(
    intersect(kinds, census_categories),
    census_categories[c(1, 5, 10, 2, 3, 7, 4, 8, 9, 6)]
  )
  expect_setequal(intersect(kinds, recip_errors), recip_errors)
})

test_that("categories get distinct colours from the palette", {
  colours <- census_colours()
  expect_identical(names(colours), census_categories)
  expect_false(anyDuplicated(colours) > 0)
  expect_identical(unname(census_colours(recip_errors)[c(1, 5)]),
                   unname(colours[c(9, 6)]))
})

test_that("the legend packs its groups into the columns that fit", {
  cases <- list(
    list(sizes = c(4, 4, 4, 2), target = 6, column = c(1L, 2L, 3L, 3L)),
    list(sizes = c(4, 4, 4, 2), target = 8, column = c(1L, 1L, 2L, 2L)),
    list(sizes = c(3, 3), target = 3, column = c(1L, 2L)),
    list(sizes = 5, target = 5, column = 1L)
  )
  for (case in cases) {
    expect_identical(pack_columns(case$sizes, case$target), case$column)
  }
})

test_that("accuracy rows that do not fit go to panels side by side, as many as fit", {
  cases <- list(
    list(width = 7, height = 5, n = 12, panels = 1),
    list(width = 7, height = 5, n = 60, panels = 2),
    list(width = 480 / 72, height = 480 / 72, n = 60, panels = 2),
    list(width = 4, height = 4, n = 60, panels = 1),
    list(width = 12, height = 4, n = 200, panels = 3)
  )
  for (case in cases) {
    grDevices::pdf(NULL, case$width, case$height)
    panels <- accuracy_panels(case$n, case$height - 1.5, 1.2)
    grDevices::dev.off()
    expect_identical(panels, case$panels, label = paste(case$width, case$height, case$n))
  }
})

test_that("crowded census and reciprocity bars run on in panels on one scale", {
  cases <- list(
    list(width = 480 / 72, height = 480 / 72, n = 12, panels = 1),
    list(width = 480 / 72, height = 480 / 72, n = 60, panels = 2),
    list(width = 480 / 72, height = 480 / 72, n = 200, panels = 2),
    list(width = 7, height = 5, n = 60, panels = 1),
    list(width = 7, height = 12, n = 200, panels = 4)
  )
  for (case in cases) {
    grDevices::pdf(NULL, case$width, case$height)
    panels <- bar_panels(case$n, case$width - 0.85, case$height - 2, 1)
    grDevices::dev.off()
    expect_identical(panels, case$panels, label = paste(case$width, case$height, case$n))
  }

  # Drawn in panels, the device's settings are restored.
  crowded <- crowded_study()
  path <- withr::local_tempfile(fileext = ".png")
  grDevices::png(path)
  settings <- par(c("mfrow", "mar", "omi"))
  expect_no_warning(plot(css_recip_errors(crowded), proportion = TRUE))
  expect_identical(par(c("mfrow", "mar", "omi")), settings)
  grDevices::dev.off()
  expect_true(file.size(path) > 0)
})

test_that("reciprocity error bars are shares of each perceiver's dyads in scope", {
  # Missing cells taken out: the perceivers have different numbers of dyads.
  css <- named_css(6, seed = 4)
  css$truth["Cy", "Ed"] <- NA
  css$perceptions$Bo["Ann", "Di"] <- NA
  css$perceptions$Di[c("Bo", "Flo"), "Ed"] <- NA
  x <- css_network(css$truth, css$perceptions, missing = "exclude")
  # The shares the bars are drawn with.
  drawn <- function(errors) {
    counts <- read_counts(errors)
    bar_shares(counts$values, counts$dyads)
  }
  for (scope in c("all", "perceiver", "alters")) {
    census <- css_census(x, scope, wide = TRUE)
    dyads <- rowSums(as.matrix(census[census_categories]))
    for (wide in c(FALSE, TRUE)) {
      errors <- css_recip_errors(x, scope, wide = wide)
      label <- paste(scope, if (wide) "wide" else "long")
      counts <- as.matrix(css_recip_errors(x, scope, wide = TRUE)[recip_errors])
      expect_equal(drawn(errors), counts / dyads, ignore_attr = TRUE, label = label)
      # Rows taken apart and put back in another order keep their dyads.
      kept <- errors[rev(seq_len(nrow(errors))), ]
      expect_equal(drawn(as_css_recip_errors(kept)), drawn(errors)[rev(seq_len(nrow(counts))), ],
                   ignore_attr = TRUE, label = label)
    }
    expect_gt(length(unique(dyads)), 1)
  }
  # Groups summed into one bar each: their errors over all their dyads.
  groups <- study_groups()
  set <- css_studies(lapply(groups, function(g) g[c("truth", "perceptions")]))
  parts <- result_groups(css_recip_errors(set, "alters"))
  by_group <- counts_by_group(parts, "css_recip_errors")
  n <- vapply(groups, function(g) nrow(g$truth), numeric(1))
  k <- vapply(groups, function(g) length(g$perceptions), numeric(1))
  expect_equal(read_counts(by_group)$dyads, k * choose(n - 1, 2), ignore_attr = TRUE)
  # And every perceiver of every group side by side: each their own.
  expect_equal(read_counts(perceivers_as_one(parts))$dyads, rep(choose(n - 1, 2), k),
               ignore_attr = TRUE)
  expect_identical(bar_shares(matrix(c(0, 2), 1), 0), matrix(c(0, 2), 1))
})

test_that("reciprocity errors that no longer record their dyads are drawn as counts only", {
  x <- css_network(team_css$truth, team_css$perceptions)
  errors <- css_recip_errors(x, wide = TRUE)
  path <- withr::local_tempfile(fileext = ".csv")
  utils::write.csv(errors, path, row.names = FALSE)
  changed <- errors
  changed[["Mixed reciprocity errors"]] <- changed[["Mixed reciprocity errors"]] + 100
  others <- errors
  attr(others, "dyads") <- stats::setNames(attr(errors, "dyads"), toupper(errors$perceiver))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  lost <- list(
    `read back` = as_css_recip_errors(utils::read.csv(path, check.names = FALSE)),
    `counts changed` = changed,
    `other perceivers` = others
  )
  for (case in names(lost)) {
    expect_error(plot(lost[[case]], proportion = TRUE),
                 class = "dyadscope_error_argument", regexp = "proportion", label = case)
    expect_invisible(plot(lost[[case]]))
  }
})

test_that("reciprocity errors take `errors` without a warning", {
  x <- css_network(team_css$truth, team_css$perceptions)
  path <- withr::local_tempfile(fileext = ".png")
  grDevices::png(path)
  expect_no_warning(plot(css_recip_errors(x), errors = TRUE))
  grDevices::dev.off()
  expect_true(file.size(path) > 0)
})

test_that("accuracy rows put the best perceiver first, and a negative S14 gets its ticks", {
  x <- data.frame(sensitivity = c(0.5, 0.9, 0.1), false_positive_rate = c(0.2, 0.05, 0.4),
                  s14 = c(0.1, 0.7, -0.04))
  for (measure in c("sensitivity", "false_positive_rate", "s14")) {
    expect_identical(accuracy_rank(x, measure)[1], 2L, label = measure)
  }
  expect_identical(accuracy_rank(x, "given"), 1:3)
  expect_identical(accuracy_scale(x$s14), c(-0.2, 1))
  expect_identical(accuracy_scale(c(0.2, 0.5)), c(0, 1))
})

test_that("plot() of accuracy takes the former `measures`, with a warning", {
  accuracy <- css_accuracy(css_network(team_css$truth, team_css$perceptions))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_warning(plot(accuracy, measures = c("jaccard", "s14")), "`measure`",
                 class = "dyadscope_warning_deprecated")
  expect_error(plot(accuracy, measure = "s14", measures = "s14"), "`measure` alone",
               class = "dyadscope_error_argument")
  expect_error(suppressWarnings(plot(accuracy, measures = "hits")), "`measure`",
               class = "dyadscope_error_argument")
})
