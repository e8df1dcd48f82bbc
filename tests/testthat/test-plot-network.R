test_that("the truth, perception maps and triad heat maps render at both sizes", {
  small <- css_network(team_css$truth, team_css$perceptions)
  css <- random_css(60, 60, seed = 5, density = 0.15, flip = 0.08)
  names <- sprintf("%02i Perceiver name xx", seq_len(60))
  dimnames(css$truth) <- list(names, names)
  crowded <- css_network(css$truth, lapply(css$perceptions, `dimnames<-`, list(names, names)))
  ids <- function(x, k) attr(x, "perceiver_ids")[seq_len(k)]
  figures <- list(
    truth = function(x) plot(x),
    circle = function(x) plot(x, layout = "circle", labels = TRUE),
    map = function(x) plot(x, perceiver = ids(x, 1)),
    maps = function(x) plot(x, perceiver = ids(x, 5), legend = FALSE),
    triads = function(x) plot(css_triads(x)),
    `triads of one` = function(x) plot(css_triads(x), perceiver = ids(x, 1), value = "count")
  )
  for (figure in names(figures)) {
    for (x in list(small, crowded)) {
      for (inches in c(FALSE, TRUE)) {
        path <- withr::local_tempfile(fileext = ".png")
        if (inches) grDevices::png(path, 7, 5, units = "in", res = 100) else grDevices::png(path)
        result <- figures[[figure]](x)
        grDevices::dev.off()
        expect_true(file.size(path) > 0, label = figure)
        expect_true(inherits(result, c("tessel_graph", "css_triads")), label = figure)
      }
    }
  }
})

test_that("the perception map leaves the session's random numbers alone", {
  skip_if_not_installed("igraph")
  x <- css_network(team_css$truth, team_css$perceptions)
  set.seed(3)
  before <- .Random.seed
  path <- withr::local_tempfile(fileext = ".png")
  grDevices::png(path)
  plot(x, perceiver = "Ada")
  grDevices::dev.off()
  expect_identical(.Random.seed, before)
})

test_that("the plot methods refuse bad arguments, naming them", {
  x <- css_network(team_css$truth, team_css$perceptions)
  triads <- css_triads(x)
  path <- withr::local_tempfile(fileext = ".png")
  grDevices::png(path)
  on.exit(grDevices::dev.off(), add = TRUE)
  cases <- list(
    list(quote(plot(x, perceiver = "Nobody")), "`perceiver`"),
    list(quote(plot(x, perceiver = c("Ada", "Ada"))), "`perceiver`"),
    list(quote(plot(x, layout = matrix(0, 3, 2))), "`layout`"),
    list(quote(plot(x, legend = NA)), "`legend`"),
    list(quote(plot(triads, perceiver = "Nobody")), "`perceiver`"),
    list(quote(plot(triads, value = "odds")), "`value`"),
    list(quote(plot(triads[, 1:2])), "`x`")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "dyadscope_error_argument",
                 label = deparse(case[[1]]))
  }
})
