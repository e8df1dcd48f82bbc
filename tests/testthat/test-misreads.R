# Inputs that researchers have, which a reader that guesses would get wrong
# without a word: each is refused with advice, or read as meant.

misread_study <- function() {
  actors <- c("Ada", "Bo", "Cai", "Dee")
  truth <- matrix(c(0, 1, 0, 0,
                    1, 0, 1, 0,
                    0, 0, 0, 1,
                    1, 0, 0, 0), 4, byrow = TRUE, dimnames = list(actors, actors))
  seen <- list(Ada = truth, Bo = truth, Cai = truth, Dee = truth)
  seen$Bo["Cai", "Ada"] <- 1
  seen$Dee["Ada", "Bo"] <- 0
  list(actors = actors, truth = truth, seen = seen)
}

# Every ordered pair of every perceiver as a row, `rating` 4 or 5 for a
# tie and 1 or 2 for none.
rated_frame <- function(seen) {
  actors <- rownames(seen[[1]])
  rows <- expand.grid(from = actors, to = actors, perceiver = names(seen),
                      stringsAsFactors = FALSE)[c("perceiver", "from", "to")]
  rows <- rows[rows$from != rows$to, ]
  tie <- mapply(function(p, i, j) seen[[p]][i, j], rows$perceiver, rows$from, rows$to)
  rows$rating <- ifelse(tie == 1, 4 + seq_along(tie) %% 2, 1 + seq_along(tie) %% 2)
  rownames(rows) <- NULL
  rows
}

css_census_of <- function(x) if (inherits(x, "tessel_graph")) css_census(x) else x

test_that("inputs that would be misread are refused, saying what to do", {
  s <- misread_study()
  rated <- rated_frame(s$seen)
  sna_layout <- aperm(array(unlist(s$seen), c(4, 4, 4)), c(3, 1, 2))
  sna_layout[cbind(1:4, c(2, 3, 4, 1), 1:4)] <- 1  # ties off the diagonal only
  misspelt <- transform(rated, from = replace(from, 3, "Cai "))
  twins <- transform(rated, to = replace(to, 5, "bo"))
  observer <- c(s$seen, list(Teacher = s$truth))
  cases <- list(
    "ratings in a column of another name, `value` forgotten" = list(
      function() css_network(s$truth * 4 + 1, rated, threshold = 4),
      "column of values, `rating` (1 to 5)"),
    "`value` given, `threshold` forgotten" = list(
      function() css_network(s$truth, rated, value = "rating"),
      "`perceptions$rating` holds values other than 0 and 1 (from 1 to 5"),
    "a rating matrix without `threshold`" = list(
      function() css_network(s$truth * 4 + 1, s$seen),
      "`truth` holds values other than 0 and 1 (from 1 to 5"),
    "`value` with matrices only" = list(
      function() css_network(s$truth, s$seen, value = "rating"),
      "networks are matrices or arrays"),
    "an sna-layout array with K = n" = list(
      function() css_network(s$truth, sna_layout),
      "`layout = \"sna\"`"),
    "an sna-layout array with K != n" = list(
      function() css_network(s$truth, sna_layout[1:3, , ], perceivers = s$actors[1:3]),
      "3 x 4 x 4 array"),
    "an id with a trailing space" = list(
      function() css_network(s$truth, misspelt, value = "rating", threshold = 4),
      "\"Cai \""),
    "ids that differ in case only, no names elsewhere" = list(
      function() {
        css_network(transform(tie_frame(s$truth), rating = 5), twins, value = "rating",
                    threshold = 4)
      },
      "differ only in case or white space: \"Bo\", \"bo\""),
    "an id that differs in case from the truth's names" = list(
      function() css_network(s$truth, twins, value = "rating", threshold = 4),
      "from the actors' names (from `truth`): \"bo\""),
    "`perceivers` that disagrees with the slices' names" = list(
      function() css_network(s$truth, s$seen, perceivers = c("Eve", "Ada")),
      "`perceivers` names \"Eve\", but `perceptions` has no network of that name"),
    "`consensus = \"threshold\"` of old" = list(
      function() css_network(perceptions = s$seen, consensus = "threshold"),
      "is now `consensus = \"share\"`"),
    "an outside observer in css_network()" = list(
      function() css_network(s$truth, observer),
      "perceivers who are not actors (from `truth`): \"Teacher\""),
    "a layout for a list" = list(
      function() css_network(s$truth, s$seen, layout = "sna"),
      "`layout` applies to an array")
  )
  for (case in names(cases)) {
    expect_error(cases[[case]][[1]](), cases[[case]][[2]], fixed = TRUE,
                 class = "dyadscope_error_argument", label = case)
  }
  expect_snapshot(error = TRUE, {
    css_network(s$truth * 4 + 1, rated, threshold = 4)
    css_network(s$truth, sna_layout)
    css_network(s$truth, observer)
  })
})

test_that("the same inputs, said as meant, are read as meant", {
  s <- misread_study()
  expected <- css_census(css_network(s$truth, s$seen))
  rated <- rated_frame(s$seen)
  sna_layout <- aperm(array(unlist(s$seen), c(4, 4, 4),
                            dimnames = list(s$actors, s$actors, s$actors)), c(3, 1, 2))
  renamed <- rated
  names(renamed) <- c("informant", "ego", "alter", "rating")
  # expand.grid-style rows: the self-rows 0, Dee's others NA.
  with_self <- expand.grid(from = s$actors, to = s$actors, perceiver = s$actors,
                           stringsAsFactors = FALSE)[c("perceiver", "from", "to")]
  with_self$tie <- unlist(s$seen)[seq_len(nrow(with_self))]
  with_self$tie[with_self$from == with_self$to] <- 0
  with_self$tie[with_self$perceiver == "Dee" & with_self$from != with_self$to] <- NA
  cases <- list(
    "ratings with `value` and `threshold`" = list(
      css_network(s$truth * 4 + 1, rated, value = "rating", threshold = 4), expected),
    "`threshold = 1` for weights" = list(
      css_network(s$truth * 3, lapply(s$seen, `*`, 2), threshold = 1), expected),
    "an sna-layout array with `layout = \"sna\"`" = list(
      css_network(s$truth, sna_layout, layout = "sna"), expected),
    "id columns named by argument" = list(
      css_network(s$truth * 4 + 1, renamed, value = "rating", threshold = 4,
                  perceiver = "informant", from = "ego", to = "alter"), expected),
    "`perceivers` selects named slices by name" = list(
      css_network(s$truth, s$seen, perceivers = c("Dee", "Bo")),
      css_network(s$truth, s$seen[c("Bo", "Dee")]))
  )
  for (case in names(cases)) {
    expect_identical(css_census(cases[[case]][[1]]), css_census_of(cases[[case]][[2]]),
                     label = case)
  }

  # Self-rows carry no answer: Dee did not answer, in the long form as in
  # the matrix form.
  for (missing in c("absent", "exclude")) {
    long <- css_network(s$truth, with_self, missing = missing)
    as_matrices <- s$seen
    as_matrices$Dee[] <- NA
    expect_identical(css_census(long),
                     css_census(css_network(s$truth, as_matrices, missing = missing)),
                     label = missing)
    expect_identical(attr(long, "nonrespondents"), "Dee")
  }
  # Without values, a perceiver with self-rows only saw no tie.
  no_ties <- data.frame(perceiver = c("Ada", "Bo"), from = c("Bo", "Bo"), to = c("Ada", "Bo"))
  empty <- css_network(s$truth, no_ties, perceivers = c("Ada", "Bo"))
  expect_identical(handle_perceivers(empty), c("Ada", "Bo"))
})

test_that("actors named only in the perceived ties are warned of", {
  s <- misread_study()
  seen <- perceived_frame(s$seen)
  seen$to[seen$to == "Dee" & seen$perceiver == "Bo"] <- "Dea"
  expect_warning(
    x <- css_network(tie_frame(s$truth), seen),
    "names 1 actor that neither `truth` nor the perceivers name: \"Dea\"",
    class = "dyadscope_warning"
  )
  expect_true("Dea" %in% attr(x, "actors"))
  # Listed in `actors`, or a perceiver, they are expected.
  expect_no_warning(css_network(tie_frame(s$truth), seen, actors = c(s$actors, "Dea")))
  expect_no_warning(css_network(tie_frame(s$truth), perceived_frame(s$seen)))
})

test_that("igraph and network objects without their isolates are completed by `actors`", {
  s <- misread_study()
  truth <- s$truth
  truth["Cai", "Dee"] <- 0
  truth["Dee", "Ada"] <- 0  # Dee is an isolate of the truth
  seen <- s$seen
  expected <- css_census(css_network(truth, seen))
  edges <- function(m) tie_frame(m)
  if (requireNamespace("igraph", quietly = TRUE)) {
    g <- igraph::graph_from_data_frame(edges(truth))
    expect_false("Dee" %in% igraph::V(g)$name)
    expect_identical(css_census(css_network(g, seen, actors = s$actors)), expected)
    expect_error(css_network(g, seen), "has 4 actors, but `truth` has 3",
                 class = "dyadscope_error_argument")
  }
  if (requireNamespace("network", quietly = TRUE)) {
    net <- network::network(edges(truth), matrix.type = "edgelist")
    expect_identical(css_census(css_network(net, seen, actors = s$actors)), expected)
  }
})

test_that("an outside observer's report adds to the consensus", {
  s <- misread_study()
  teacher <- s$truth
  teacher["Cai", "Ada"] <- 1
  observed <- c(s$seen, list(Teacher = teacher))
  # Bo and the teacher see Cai -> Ada: 2 of 5 reports.
  share <- css_consensus(observed, "share", share = 0.4, actors = s$actors)
  expect_identical(share["Cai", "Ada"], 1L)
  expect_identical(css_consensus(s$seen, "share", share = 0.4)["Cai", "Ada"], 0L)
  expect_identical(dimnames(share), list(s$actors, s$actors))
  # In long form, with `actors` saying who the actors are.
  long <- perceived_frame(observed)
  expect_identical(css_consensus(long, "share", share = 0.4, actors = s$actors), share)
  # The locally aggregated rules read the actors' own reports only.
  expect_identical(css_consensus(observed, actors = s$actors), css_consensus(s$seen))
  # Against actors numbered by position, a name is no informant.
  expect_error(css_consensus(lapply(observed, unname), "share"), "unknown actors",
               class = "dyadscope_error_argument")
  # A consensus truth in css_network() needs the perceivers to be actors.
  expect_error(css_network(perceptions = observed, actors = s$actors, consensus = "share"),
               "css_consensus()", fixed = TRUE, class = "dyadscope_error_argument")
})

test_that("the perceiver column has one type whatever the form of the data", {
  s <- misread_study()
  numbered <- unname(s$truth)
  seen <- lapply(unname(s$seen), unname)
  ties <- which(numbered == 1, arr.ind = TRUE)
  frame <- data.frame(from = ties[, 1], to = ties[, 2])
  forms <- list(
    unnamed = css_network(numbered, seen),
    "numbered frames" = css_network(frame, perceived_frame(
      setNames(lapply(seen, `dimnames<-`, list(1:4, 1:4)), 1:4)
    )),
    "numeric dimnames" = css_network(`dimnames<-`(numbered, list(1:4, 1:4)), seen),
    "consensus of unnamed data" = css_network(css_consensus(seen), seen)
  )
  for (form in names(forms)) {
    expect_identical(css_census(forms[[form]])$perceiver, rep(1:4, 10), label = form)
  }
  expect_identical(css_census(css_network(perceptions = seen, consensus = "intersection")),
                   css_census(css_network(css_consensus(seen), seen)))
})
