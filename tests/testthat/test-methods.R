test_that("a handle prints and summarises what it holds", {
  actors <- c("Ann", "Bo", "Cy")
  truth <- matrix(c(0, 1, 0,
                    1, 0, 1,
                    0, 0, 0), 3, byrow = TRUE, dimnames = list(actors, actors))
  seen <- truth
  seen["Cy", "Ann"] <- 1
  handle <- css_network(truth, list(Ann = seen, Cy = matrix(0, 3, 3)))
  expect_snapshot({
    handle
    summary(handle)
    format(handle)
  })
})

test_that("every way css_network() builds a handle gives it the class css_network", {
  ties <- which(team_css$truth == 1, arr.ind = TRUE)
  actors <- rownames(team_css$truth)
  edges <- data.frame(from = actors[ties[, 1]], to = actors[ties[, 2]])
  handles <- list(
    array = css_network(team_css$truth, team_css$perceptions),
    edges = css_network(edges, team_css$perceptions),
    consensus = css_network(perceptions = team_css$perceptions, consensus = "intersection"),
    group = dyadscope:::group_handle(css_studies(list(a = team_css))[[1]])
  )
  for (name in names(handles)) {
    expect_identical(class(handles[[name]]), c("css_network", "tessel_graph"), info = name)
  }
  expect_identical(class(new_tessel_graph(6, 1, 0, 2, c(4, 6))), "tessel_graph")
})

test_that("handles from a composite edge list, or not valid, are described", {
  # The cell (1, 7) lies outside every block.
  raw <- new_tessel_graph(7, c(1, 3, 5, 0), c(0, 2, 4, 6), 2, c(4, 6))
  many <- css_network(team_css$truth, team_css$perceptions)
  # Attributes changed in R change the handle itself: give it a fresh one.
  damaged <- new_tessel_graph(6, c(1, 3, 5), c(0, 2, 4), 2, c(4, 6))
  attr(damaged, "endpoints") <- c(6, 4)
  expect_snapshot({
    raw
    summary(raw)
    new_tessel_graph(3, 0, 1, 3, integer())
    many
    restored_handle(many)
    summary(restored_handle(many))
    structure(list(), class = "tessel_graph")
    summary(structure(list(), class = "tessel_graph"))
    damaged
    summary(damaged)
  })
})

test_that("the summary counts the ties of each block", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  facts <- summary(handle)
  expect_identical(facts$ties$network, c("truth", dimnames(team_css$perceptions)[[3]]))
  expect_identical(facts$ties$ties,
                   c(sum(team_css$truth), apply(team_css$perceptions, 3, sum)),
                   ignore_attr = TRUE)
  expect_identical(facts$outside, 0L)
  expect_output(expect_identical(print(handle), handle))
})

test_that("results print as a perceiver by category table with a key", {
  handle <- css_network(team_css$truth, team_css$perceptions)
  census <- css_census(handle, "perceiver")
  expect_snapshot({
    print(census, n = 3)
    css_recip_errors(new_tessel_graph(6, c(1, 3, 5), c(0, 2, 4), 2, c(4, 6)), wide = TRUE)
    print(css_accuracy(handle)[c("name", "s14")], n = 2, row.names = TRUE)
    css_accuracy(as.data.frame(census)[census$name == "Bo", ])
    census[census$count > 5, ]
  })
})

test_that("the accuracy model's methods refuse an object that is no fit, naming their argument", {
  forged <- structure(list(), class = "css_accuracy_model")
  cases <- list(
    list(quote(coef(forged)), "`object`"),
    list(quote(confint(forged)), "`object`"),
    list(quote(as.data.frame(forged)), "`x`"),
    list(quote(css_posterior_networks(forged)), "`x`")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "dyadscope_error_argument",
                 label = deparse(case[[1]]))
  }
})
