# A consensus matrix without its names and the rule it keeps.
bare_consensus <- function(m) {
  attr(m, "consensus") <- NULL
  unname(m)
}

# Reports of n actors about each other, slice k actor k's, with a share
# `holes` of the cells NA off the diagonal.
random_reports <- function(n, k = n, seed = 1, density = 0.3, holes = 0) {
  withr::with_seed(seed, {
    d <- array(rbinom(n * n * k, 1, density), c(n, n, k))
    d[runif(length(d)) < holes] <- NA
  })
  for (s in seq_len(k)) d[, , s] <- `diag<-`(d[, , s], 0)
  d
}

sna_methods <- c(intersection = "LAS.intersection", union = "LAS.union",
                 row = "OR.row", column = "OR.col", share = "central.graph")

# sna's consensus of an array in this package's layout, as an integer matrix.
sna_consensus <- function(d, method) {
  m <- sna::consensus(aperm(d, c(3, 1, 2)), method = sna_methods[[method]])
  matrix(as.integer(m), nrow(m))
}

# The rules as the help page states them, cell by cell in R's logic; a
# slice that is NA everywhere is a perceiver who did not answer.
direct_consensus <- function(d, method, share = 0.5) {
  n <- dim(d)[1]
  out <- matrix(0L, n, n)
  for (i in seq_len(n)) {
    for (j in seq_len(n)[-i]) {
      v <- d[i, j, ]
      out[i, j] <- switch(method,
        intersection = v[i] & v[j], union = v[i] | v[j], row = v[i] == 1,
        column = v[j] == 1,
        share = if (all(is.na(v))) NA else mean(v, na.rm = TRUE) >= share
      )
    }
  }
  out
}

test_that("each method agrees with sna on the Krackhardt data and random data", {
  skip_if_not_installed("sna")
  studies <- list(
    random_reports(7, seed = 1), random_reports(12, seed = 2, density = 0.1),
    random_reports(9, seed = 3, density = 0.7)
  )
  if (requireNamespace("cssTools", quietly = TRUE)) {
    data("highTechManagers", package = "cssTools", envir = environment())
    studies <- c(list(highTechManagers), studies)
  }
  for (s in seq_along(studies)) {
    d <- studies[[s]]
    for (method in names(sna_methods)) {
      expect_identical(bare_consensus(css_consensus(d, method)), sna_consensus(d, method),
                       label = sprintf("study %i, %s", s, method))
    }
  }
})

test_that("NA cells under missing = \"exclude\" follow R's logic and the share of the answers", {
  # sna reads NA the same way: && and || for the locally aggregated rules,
  # the mean without NA for the central graph.
  skip_if_not_installed("sna")
  d <- random_reports(10, seed = 4, holes = 0.2)
  d[, , 3] <- NA
  seen <- lapply(seq_len(10), function(k) d[, , k])
  seen[3] <- list(NULL)
  for (method in names(sna_methods)) {
    expected <- direct_consensus(d, method)
    expect_identical(bare_consensus(css_consensus(d, method, missing = "exclude")), expected,
                     label = method)
    expect_identical(bare_consensus(css_consensus(seen, method, missing = "exclude")), expected,
                     label = paste(method, "(list)"))
    expect_identical(sna_consensus(d, method), expected, label = paste(method, "(sna)"))
  }
  expect_true(anyNA(css_consensus(d, "intersection", missing = "exclude")))
})

test_that("the share rule counts the share of the perceivers who answered", {
  d <- random_reports(8, k = 5, seed = 5, holes = 0.15)
  d[, , 2] <- NA
  absent <- d[, , -2]
  absent[is.na(absent)] <- 0
  cases <- list(
    list(missing = "exclude", share = 0.6, reports = d),
    list(missing = "exclude", share = 1, reports = d),
    list(missing = "absent", share = 0.5, reports = absent),
    list(missing = "absent", share = 0.25, reports = absent)
  )
  for (case in cases) {
    expect_identical(
      bare_consensus(css_consensus(d, "share", case$share, perceivers = 1:5,
                           missing = case$missing)),
      direct_consensus(case$reports, "share", case$share),
      label = paste(case$missing, case$share)
    )
  }

  # Shares that are exact in decimals are met exactly: 7 of 10 reach 0.7,
  # 2 of 3 reach 2/3, 1 of 3 reaches 1/3.
  ten <- array(0, c(10, 10, 10))
  ten[1, 2, 1:7] <- 1
  ten[1, 3, 1:6] <- 1
  expect_identical(bare_consensus(css_consensus(ten, "share", 0.7)[1, 2:3]), c(1L, 0L))
  three <- array(0, c(3, 3, 3))
  three[1, 2, 1:2] <- 1
  three[1, 3, 3] <- 1
  expect_identical(bare_consensus(css_consensus(three, "share", 2 / 3)[1, 2:3]), c(1L, 0L))
  expect_identical(bare_consensus(css_consensus(three, "share", 1 / 3)[1, 2:3]), c(1L, 1L))
})

test_that("the locally aggregated rules treat a nonrespondent by `missing`", {
  # Actor b did not answer; a reports a -> b and a -> c, c reports c -> a.
  m <- function(ties) {
    x <- matrix(0, 3, 3, dimnames = list(c("a", "b", "c"), c("a", "b", "c")))
    x[ties] <- 1
    x
  }
  seen <- list(a = m(rbind(c(1, 2), c(1, 3), c(2, 1))), b = NULL,
               c = m(rbind(c(3, 1), c(1, 3))))
  expect_snapshot({
    css_consensus(seen, "intersection", missing = "exclude")
    css_consensus(seen, "union", missing = "exclude")
    css_consensus(seen, "intersection", missing = "absent")
    css_consensus(seen, "union", missing = "absent")
  })
  expect_snapshot(css_consensus(seen, "row"), error = TRUE)

  # The same study as data frames of values, a survey's answers (a pair
  # without a row would be unanswered): b's only row is NA, or b is a
  # listed perceiver without rows.
  actors <- c("a", "b", "c")
  pairs <- expand.grid(from = actors, to = actors, stringsAsFactors = FALSE)
  pairs <- pairs[pairs$from != pairs$to, ]
  answers <- function(p) {
    data.frame(perceiver = p, pairs, value = seen[[p]][cbind(pairs$from, pairs$to)])
  }
  frame <- rbind(answers("a"), data.frame(perceiver = "b", from = "a", to = "c", value = NA),
                 answers("c"))
  for (method in c("intersection", "union", "column")) {
    for (missing in c("exclude", "absent")) {
      expected <- css_consensus(seen, method, missing = missing)
      expect_identical(css_consensus(frame, method, actors = actors, missing = missing),
                       expected, label = paste(method, missing))
      expect_identical(css_consensus(frame[frame$perceiver != "b", ], method, actors = actors,
                                     perceivers = actors, missing = missing),
                       expected, label = paste(method, missing, "(listed)"))
    }
  }
  expect_identical(css_consensus(seen, "share", 1),
                   css_consensus(seen[-2], "share", 1, actors = c("a", "b", "c")))
})

test_that("every form of the perceptions gives the same consensus", {
  css <- named_css(6, seed = 6)
  actors <- rownames(css$truth)
  forms <- list(
    array = as_css_array(css$perceptions),
    frame = perceived_frame(css$perceptions)
  )
  if (requireNamespace("igraph", quietly = TRUE)) {
    forms$igraph <- lapply(css$perceptions, igraph::graph_from_adjacency_matrix)
  }
  if (requireNamespace("network", quietly = TRUE)) {
    forms$network <- lapply(css$perceptions, network::as.network, matrix.type = "adjacency")
  }
  for (method in names(sna_methods)) {
    expected <- css_consensus(css$perceptions, method)
    expect_identical(dimnames(expected), list(actors, actors))
    expect_true(is.integer(expected) && all(diag(expected) == 0L))
    for (form in names(forms)) {
      expect_identical(css_consensus(forms[[form]], method, actors = actors), expected,
                       label = paste(method, form))
    }
  }

  # Values in a column, with a row that is not a tie.
  frame <- forms$frame
  frame$value <- 2
  frame <- rbind(frame, data.frame(perceiver = "Ann", from = "Bo", to = "Cy", value = 0))
  expect_identical(css_consensus(frame, "union", actors = actors, value = "value",
                                 threshold = 1),
                   css_consensus(css$perceptions, "union"))
})

test_that("bad arguments are refused, naming them", {
  d <- random_reports(4, seed = 7)
  holes <- d
  holes[1, 2, 1] <- NA
  expect_snapshot(error = TRUE, {
    css_consensus(d, "share", share = 0)
    css_consensus(d, "share", share = 1.5)
    css_consensus(d, share = NA)
    css_consensus(d, "mean")
    css_consensus(d, c("row", "column"))
    css_consensus(d[, , 1:3], "intersection", perceivers = 1:3)
    css_consensus(d, missing = "ignore")
    css_consensus(holes)
    css_consensus(array(NA, c(3, 3, 3)), "share", missing = "exclude")
  })
  expect_error(css_consensus(d, "mean"), class = "dyadscope_error_argument")
  # Only the share rule needs no perceiver to be an actor.
  expect_identical(bare_consensus(css_consensus(d[, , 1:3], "share", perceivers = 1:3)),
                   direct_consensus(d[, , 1:3], "share"))
})

test_that("the core refuses reports outside the network", {
  call_core <- function(from) {
    consensus_cpp(3L, 1L, from, 2L, integer(), integer(), integer(), logical(3), 0L, 0.5, 3L)
  }
  expect_identical(call_core(1L)[1, 2], 0L)
  for (from in c(0L, 4L, NA)) {
    expect_error(call_core(from), "outside the network")
  }
})

test_that("css_network() builds its truth by a consensus in one call", {
  css <- named_css(6, seed = 8)
  d <- as_css_array(css$perceptions)
  cases <- list(
    list(consensus = "intersection", method = "intersection", share = 0.5),
    list(consensus = "share", method = "share", share = 0.5),
    list(consensus = 0.75, method = "share", share = 0.75)
  )
  for (case in cases) {
    x <- css_network(perceptions = d, consensus = case$consensus)
    truth <- css_consensus(d, case$method, case$share)
    expect_identical(css_census(x), css_census(css_network(truth, d)))
  }
  expect_snapshot({
    x <- css_network(perceptions = d, consensus = "union")
    x
    summary(x)
  })
  expect_identical(attr(x, "truth"), summary(x)$truth)

  # A nonrespondent, with the ties it decides left open.
  seen <- css$perceptions
  seen["Bo"] <- list(NULL)
  expect_snapshot({
    x <- css_network(perceptions = seen, consensus = "intersection", missing = "exclude")
    x
    summary(x)
  })
  expect_snapshot(error = TRUE, {
    css_network(perceptions = d)
    css_network(css$truth, d, consensus = "union")
    css_network(perceptions = d, consensus = "mean")
    css_network(perceptions = d, consensus = 2)
    css_network(perceptions = d[, , 1:4], consensus = "row")
  })
})

test_that("a consensus with NA is a truth for missing = \"exclude\"", {
  d <- random_reports(6, seed = 9, holes = 0.2)
  truth <- css_consensus(d, missing = "exclude")
  expect_true(anyNA(truth))
  x <- css_network(unname(truth), d, missing = "exclude")
  expect_identical(css_census(css_network(perceptions = d, consensus = "intersection",
                                          missing = "exclude")), css_census(x))
})

test_that("the consensus reads ratings by `threshold` and takes its share as `share`", {
  css <- named_css(5, seed = 8)
  ratings <- cell_frame(css$perceptions[[1]])[0, ]
  for (p in names(css$perceptions)) {
    ratings <- rbind(ratings, cbind(perceiver = p, cell_frame(css$perceptions[[p]])))
  }
  ratings$rating <- ifelse(ratings$tie == 1, 5, 1)
  ratings$tie <- NULL
  expected <- css_consensus(css$perceptions, "share", share = 0.4)
  expect_identical(
    css_consensus(ratings, "share", share = 0.4, value = "rating", threshold = 4),
    expected
  )
  expect_identical(css_consensus(ratings, "share", 0.4, value = "rating", threshold = 4,
                                 perceiver = "perceiver"), expected)
  expect_error(css_consensus(ratings, "share", value = "rating"),
               "`threshold = 1` reads every positive value", class = "dyadscope_error_argument")
  expect_error(css_consensus(css$perceptions, "threshold", threshold = 0.4),
               "now `method = \"share\"`", class = "dyadscope_error_argument")
})

test_that("the local rules read each actor's own row and column, of an array or a handle", {
  d <- random_reports(8, seed = 9, holes = 0.15)
  d[, , 5] <- NA
  forms <- list(double = d, integer = `storage.mode<-`(d, "integer"),
                logical = `storage.mode<-`(d, "logical"))
  for (form in names(forms)) {
    for (method in c("intersection", "union", "row", "column")) {
      for (missing in c("exclude", "absent")) {
        a <- forms[[form]]
        # Naming the perceivers takes the reader of every cell.
        full <- css_consensus(a, method, missing = missing, perceivers = 1:8)
        label <- paste(form, method, missing)
        expect_identical(css_consensus(a, method, missing = missing), full, label = label)
        expect_identical(css_consensus(aperm(a, c(3, 1, 2)), method, missing = missing,
                                       layout = "sna"), full, label = paste(label, "sna"))
      }
    }
  }
  # Cells no rule reads are not read; one it reads is checked as before.
  e <- random_reports(5, seed = 2)
  e[1, 2, 3] <- 7
  expect_identical(css_consensus(e, "union"), css_consensus(random_reports(5, seed = 2), "union"))
  e[1, 2, 1] <- 7
  expect_error(css_consensus(e, "union"), class = "dyadscope_error")
  expect_error(css_consensus(d, "row"), class = "dyadscope_error_data")

  # A handle gives the consensus of the reports it holds, by every rule, in
  # its order of actors (the one who did not answer last).
  x <- css_network(perceptions = d, consensus = "union", missing = "exclude")
  order <- as.character(c(1:4, 6:8, 5))
  # Once counted, it reads its own columns from the census's bitmaps.
  for (counted in c(FALSE, TRUE)) {
    if (counted) css_census(x)
    for (method in c("intersection", "union", "row", "column", "share")) {
      for (missing in c("exclude", "absent")) {
        expected <- css_consensus(d, method, missing = missing)
        expect_identical(css_consensus(x, method, missing = missing),
                         structure(expected[order, order], consensus = method),
                         label = paste("handle", method, missing, if (counted) "counted"))
      }
    }
  }
  # The weighted rules read the handle's reports, its NA cells among them.
  for (method in weighted_methods) {
    expected <- css_consensus(d, method, missing = "exclude")
    expect_equal(c(css_consensus(x, method, missing = "exclude")), c(expected[order, order]),
                 label = paste("handle", method))
  }
  expect_error(css_consensus(x, "share"), "NA cells", class = "dyadscope_error_data")
  expect_error(css_consensus(x, actors = 1:8), "`actors` cannot be given",
               class = "dyadscope_error_argument")
})

test_that("a handle reads each perceiver's own column however it was built", {
  ids <- letters[1:9]
  d <- random_reports(9, seed = 3)
  dimnames(d) <- list(ids, ids, ids)
  # Slices in another order than the actors: a picture's block is its
  # perceiver's, not its slice's.
  shuffled <- d[, , c(4, 9, 1, 3, 2, 8, 6, 5, 7)]
  x <- css_network(d[, , 2], shuffled)
  rebuilt <- function(endpoints) {
    edges <- barray_to_edgelist(x) - 1L
    y <- new_tessel_graph(90L, edges[, 1], edges[, 2], 9L, endpoints)
    attr(y, "actors") <- ids
    attr(y, "perceiver_ids") <- ids
    y
  }
  # Built with another layout, given this one afterwards: its own columns
  # are looked up in its rows.
  relaid <- rebuilt(attr(x, "endpoints") - 1L)
  attr(relaid, "endpoints") <- attr(x, "endpoints")
  handles <- list(
    slices = x,
    sna = css_network(d[, , 2], aperm(shuffled, c(3, 1, 2)), layout = "sna"),
    list = css_network(d[, , 2], lapply(stats::setNames(ids, ids), function(p) d[, , p])),
    frame = css_network(d[, , 2], css_perceptions(x, "frame")),
    edges = rebuilt(attr(x, "endpoints")),
    relaid = relaid
  )
  for (method in c("intersection", "union", "row", "column", "share", weighted_methods)) {
    expected <- css_consensus(d, method)
    for (build in names(handles)) {
      expect_identical(css_consensus(handles[[build]], method), expected,
                       label = paste(build, method))
    }
  }
})

test_that("the share rule of an array, read in one pass, is the full reader's", {
  base <- random_reports(7, seed = 4)
  silent <- base
  silent[, , 3] <- NA
  holes <- base
  holes[cbind(c(1, 2, 5), c(2, 1, 6), c(1, 4, 4))] <- NA
  diagonal <- base
  diagonal[2, 2, 1] <- 1
  odd <- base
  odd[1, 2, 1] <- 2
  nobody <- base
  nobody[, , ] <- NA
  cases <- list(base = base, silent = silent, holes = holes, diagonal = diagonal, odd = odd,
                nobody = nobody, integer = `storage.mode<-`(holes, "integer"),
                logical = `storage.mode<-`(silent, "logical"),
                named = `dimnames<-`(holes, rep(list(letters[1:7]), 3)))
  # Its result, warnings and errors, or the full reader's (naming the
  # perceivers takes it).
  outcome <- function(a, ...) {
    tryCatch(css_consensus(a, "share", ...),
             condition = function(e) list(class(e), conditionMessage(e)))
  }
  for (case in names(cases)) {
    a <- cases[[case]]
    everyone <- dimnames(a)[[3]] %||% 1:7
    for (missing in c("error", "exclude", "absent")) {
      for (share in c(1 / 3, 0.5, 1)) {
        label <- paste(case, missing, share)
        expect_identical(outcome(a, share = share, missing = missing),
                         outcome(a, share = share, missing = missing, perceivers = everyone),
                         label = label)
        b <- aperm(a, c(3, 1, 2))
        expect_identical(outcome(b, share = share, missing = missing, layout = "sna"),
                         outcome(b, share = share, missing = missing, layout = "sna",
                                 perceivers = everyone),
                         label = paste(label, "sna"))
      }
    }
  }
})

test_that("a handle the consensus cannot read is refused by its kind", {
  x <- css_network(perceptions = random_reports(5, seed = 1), consensus = "union")
  expect_error(css_consensus(restored_handle(x), "intersection"),
               "`perceptions` is not valid any more", class = "dyadscope_error_handle")
  y <- x
  attr(y, "endpoints") <- attr(y, "endpoints") + 1L
  expect_error(css_consensus(y, "union"), "`perceptions` cannot be counted",
               class = "dyadscope_error_handle")
  attr(y, "endpoints") <- integer()
  expect_error(css_consensus(y, "union"), "no perceived network",
               class = "dyadscope_error_handle")
})
