# Every input form through every way into a study: what is misread is
# refused or warned of (class "dyadscope_warning_read"), what is read as
# meant stays silent, and the record says how it was read.

test_that("misreads are refused or warned of through every entry point, the rest silent", {
  skip_if_not_installed("cssTools")
  d <- named_managers()
  survey <- survey_of(d)
  columns <- list(from = "ego", to = "alter", perceiver = "informant")
  framed <- function(frame, ...) list(x = frame, args = c(columns, list(value = "rating", ...)))
  edit <- function(frame, column, rows, to) {
    frame[[column]][rows] <- to
    frame
  }
  hana <- which(survey$informant == "Hana")[1:66]
  quin <- which(survey$alter == "Quin" & survey$informant == "Ben")
  shifted <- transform(survey, informant = match(informant, dimnames(d)[[1]]),
                       ego = match(ego, dimnames(d)[[1]]) - 1L,
                       alter = match(alter, dimnames(d)[[1]]) - 1L)
  accents <- survey
  for (column in c("informant", "ego", "alter")) {
    accents[[column]][accents[[column]] == "Eli"] <- "\u00c9li"
  }
  accents$alter[accents$alter == "\u00c9li"] <- "E\u0301li"
  skipped <- survey[-which(survey$informant == "Ana")[1:30], ]
  unnamed <- unname(d)
  lists <- asplit(d, 3)
  graphs <- lapply(lists, function(m) igraph::graph_from_adjacency_matrix(as.matrix(m)))

  # Each case: the input, then "silent", a warning's message or an error's
  # (or one for each entry point), the ties of the share truth when read
  # right and facts of the record.
  cases <- list(
    "team_css" = list(list(x = team_css$perceptions), "silent",
                      ties = share_ties(team_css$perceptions)),
    "cssTools array as documented" = list(list(x = unnamed), "silent", ties = share_ties(d),
                                          record = list(actors = 21L, diagonal = 0)),
    "list of matrices" = list(list(x = lists), "silent", ties = share_ties(d),
                              record = list(perceptions = "a list of 21 networks (matrices)")),
    "list of igraph objects" = list(list(x = graphs), "silent", ties = share_ties(d)),
    "clean survey" = list(framed(survey), "silent", ties = share_ties(d),
                          record = list(perceivers_from = "`perceptions$informant`")),
    "accents composed and decomposed" = list(framed(accents), "silent", ties = share_ties(d),
                                             record = list(
                                               actors = 21L,
                                               ids = paste("names, matched to the actors;",
                                                           "1 id written in Unicode normal form C"))),
    "skipped answers" = list(framed(skipped, missing = "exclude"), "silent",
                             record = list(absent = 30, na_values = 0)),
    "sna layout on a slices array" = list(list(x = unnamed, args = list(layout = "sna")),
                                          "error: 99 ties on the diagonals of its pictures `[k, , ]`"),
    "sna layout on a slices array of 5 perceivers" = list(
      list(x = unnamed[, , 1:5], args = list(layout = "sna", perceivers = 1:5)),
      "error: is a 21 x 21 x 5 array, not K x n x n"),
    "perceiver first, read as slices" = list(list(x = aperm(unnamed, c(2, 3, 1))),
                                             "warning: 99 ties on the diagonals",
                                             record = list(diagonal = 99)),
    "ego and perceiver swapped" = list(list(x = aperm(unnamed, c(1, 3, 2))),
                                       "warning: 89 ties on the diagonals"),
    "misspelt informant" = list(framed(edit(survey, "informant", hana, "Hanna")),
                                "warning: \"Hanna\" (nearest: \"Hana\")"),
    "misspelt informant among given actors" = list(
      framed(edit(survey, "informant", hana, "Hanna"), actors = dimnames(d)[[1]]),
      c(network = "error: \"Hanna\" (nearest: \"Hana\")",
        consensus = "warning: \"Hanna\" (nearest: \"Hana\")",
        model = "warning: \"Hanna\" (nearest: \"Hana\")",
        set = "error: \"Hanna\" (nearest: \"Hana\")")),
    "misspelt alter" = list(framed(edit(survey, "alter", quin, "Quinn")),
                            "warning: `perceptions$alter` names 1 actor that only one"),
    "ids from 0 and from 1" = list(framed(shifted), "warning: counted from 0 in `perceptions$ego`"),
    "numbered informants, named alters" = list(
      framed(transform(survey, informant = match(informant, dimnames(d)[[1]]))),
      "error: `perceptions$informant` holds numbers, while `perceptions$ego` holds names"),
    "case typo in alter" = list(framed(edit(survey, "alter", 5, "ana")),
                                "error: `perceptions$alter` has identifiers that differ only in case"),
    "white space in ego" = list(framed(edit(survey, "ego", 5, "Fay ")),
                                "error: `perceptions$ego` has identifiers with white space")
  )
  for (case in names(cases)) {
    input <- cases[[case]][[1]]
    results <- read_everywhere(input$x, input$args)
    for (entry in names(results)) {
      expected <- cases[[case]][[2]]
      got <- results[[entry]]
      got$warnings <- Filter(function(w) inherits(w, "dyadscope_warning_read"), got$warnings)
      label <- paste0(case, ", ", entry)
      if (length(expected) > 1) expected <- cases[[case]][[2]][[entry]]
      if (startsWith(expected, "error: ")) {
        expect_s3_class(got$value, "dyadscope_error_argument")
        expect_match(conditionMessage(got$value), sub("^error: ", "", expected), fixed = TRUE,
                     label = label)
        next
      }
      expect_false(inherits(got$value, "error"), label = label)
      if (expected == "silent") {
        expect_identical(vapply(got$warnings, conditionMessage, ""), character(), label = label)
      } else {
        expect_length(got$warnings, 1)
        expect_s3_class(got$warnings[[1]], "dyadscope_warning_read")
        expect_match(conditionMessage(got$warnings[[1]]), sub("^warning: ", "", expected),
                     fixed = TRUE, label = label)
        if (entry != "consensus") {
          expect_identical(got$record$warnings, sub("^Group \"g\": ", "",
                                                    conditionMessage(got$warnings[[1]])))
        }
      }
      if (entry != "consensus") {
        expect_s3_class(got$record, "css_reading")
        for (field in names(cases[[case]]$record)) {
          expect_identical(got$record[[field]], cases[[case]]$record[[field]],
                           label = paste(label, field))
        }
      }
    }
    if (!is.null(cases[[case]]$ties)) {
      expect_identical(sum(results$consensus$value), cases[[case]]$ties, label = case)
      expect_identical(summary(results$network$value)$ties$ties[1], cases[[case]]$ties,
                       label = case)
      expect_identical(sum(results$model$value$reading$ties),
                       sum(summary(results$network$value)$ties$ties[-1]), label = case)
    }
  }
})

test_that("a value column reads the frames that have it; unanswered pairs are NA in surveys", {
  css <- named_css(4, seed = 3)
  true_ties <- tie_frame(css$truth)
  answers <- do.call(rbind, Map(function(m, p) {
    pairs <- which(row(m) != col(m), arr.ind = TRUE)
    data.frame(perceiver = p, from = rownames(m)[pairs[, 1]], to = colnames(m)[pairs[, 2]],
               rating = m[pairs])
  }, css$perceptions, names(css$perceptions)))
  # The truth lists its ties without a rating column.
  x <- css_network(true_ties, answers, value = "rating")
  expect_identical(css_census(x), css_census(css_network(css$truth, css$perceptions)))
  expect_match(attr(x, "reading")$value, "`truth`: every row a tie", fixed = TRUE)
  expect_snapshot(error = TRUE, css_network(true_ties, answers, value = "ratng"))

  # Dropping the answers of no tie leaves them unanswered under "exclude",
  # and no tie otherwise, as in a frame without values.
  ties_only <- answers[answers$rating == 1, ]
  pairs <- 4 * 3 * 4
  excluded <- css_network(css$truth, ties_only, value = "rating", missing = "exclude")
  expect_identical(attr(excluded, "reading")$absent, as.double(pairs - nrow(ties_only)))
  expect_true(all(css_accuracy(excluded)$pairs < 12))
  expect_identical(css_census(css_network(css$truth, ties_only, value = "rating")),
                   css_census(css_network(css$truth, ties_only[1:3])))
})

test_that("css_dyads() lists every dyad unless told otherwise, within memory", {
  x <- css_network(team_css$truth, team_css$perceptions)
  n <- nrow(team_css$truth)
  expect_equal(nrow(css_dyads(x)), 12 * n * (n - 1) / 2)
  expect_equal(nrow(css_dyads(x, accurate_null = FALSE)),
                   sum(css_census(x)$count[css_census(x)$category != "(01) Accurate null"]))
  expect_snapshot(error = TRUE, {
    dyadscope:::check_listing_size(300, 300, "all", NULL, free = 1e8)
    dyadscope:::check_listing_size(3000, 3000, "all", NULL, free = NA)
  })
  expect_null(dyadscope:::check_listing_size(300, 300, "perceiver", NULL, free = 1e8))
})

test_that("a study set of 60 perceivers draws its bars by perceiver in panels", {
  study <- function(seed) {
    css <- random_css(20, 20, seed = seed)
    list(truth = css$truth, perceptions = css$perceptions)
  }
  set <- css_studies(list(north = study(1), south = study(2), east = study(3)))
  path <- withr::local_tempfile(fileext = ".png")
  for (counts in list(css_census(set), css_recip_errors(set))) {
    grDevices::png(path, 480, 480)
    expect_no_error(plot(counts, by = "perceiver"))
    grDevices::dev.off()
    expect_gt(file.size(path), 0)
  }
})

test_that("identifiers counted from 0 against actors numbered from 1 are refused with advice", {
  css <- random_css(5, 5, seed = 2)
  ties <- which(css$truth == 1, arr.ind = TRUE)
  seen <- do.call(rbind, lapply(1:5, function(k) {
    m <- which(css$perceptions[[k]] == 1, arr.ind = TRUE)
    data.frame(perceiver = k - 1L, from = m[, 1] - 1L, to = m[, 2] - 1L)
  }))
  expect_error(css_network(css$truth, seen), "add 1 to identifiers counted from 0",
               class = "dyadscope_error_argument")
})

test_that("the self-rows of a long frame are the record's dropped ties, by number or by name", {
  f <- data.frame(perceiver = c(1, 1, 2, 2, 3, 3), from = c(1, 2, 2, 3, 3, 1),
                  to = c(2, 2, 1, 3, 1, 1))
  forms <- list(
    doubles = f,
    integers = transform(f, from = as.integer(from), to = as.integer(to)),
    names = transform(f, perceiver = letters[perceiver], from = letters[from], to = letters[to])
  )
  for (form in names(forms)) {
    x <- css_network(perceptions = forms[[form]], consensus = "union")
    expect_identical(attr(x, "reading")$diagonal, 3, label = form)
    expect_true("  diagonal:    3 ties dropped" %in% format(attr(x, "reading")), label = form)
  }
})
