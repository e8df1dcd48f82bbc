test_that("every census form plots and leaves the device settings alone", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  census <- css_census(handle)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  mfrow <- par("mfrow")
  for (x in list(census, css_census(handle, "alters", wide = TRUE),
                 css_recip_errors(handle))) {
    expect_invisible(plot(x))
  }
  expect_identical(expect_invisible(plot(census, proportion = TRUE, legend = FALSE)), census)
  expect_invisible(plot(census, categories = levels(census$category)[-1]))
  expect_identical(par("mfrow"), mfrow)
})

test_that("plot arguments are checked", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  census <- css_census(handle)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_snapshot(error = TRUE, {
    plot(census[c("perceiver", "count")])
    plot(structure(data.frame(x = 1), class = c("css_census", "data.frame")))
    plot(census, proportion = NA)
    plot(census, legend = "no")
    plot(census, col = c("red", "blue"))
    plot(census, main = 1)
    plot(census, categories = "(11) Unknown")
    plot(css_recip_errors(handle), categories = character())
    census_colours("(11) Unknown")
  })
})

test_that("categories get distinct colours from the palette", {
  colours <- census_colours()
  expect_identical(names(colours), census_categories)
  expect_false(anyDuplicated(colours) > 0)
  expect_identical(unname(census_colours(recip_errors)[c(1, 5)]),
                   unname(colours[c(9, 6)]))
})
