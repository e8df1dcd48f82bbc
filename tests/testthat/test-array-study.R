# The one-pass reader of a 0/1 truth matrix and an n x n x K array must give
# the handle the general reader gives, and leave every other study to it.

general_handle <- function(truth, perceptions, perceivers = NULL, layout = "slices") {
  study <- dyadscope:::read_study(truth, perceptions, perceivers = perceivers, layout = layout)
  dyadscope:::study_handle(study, NULL)
}

named <- function(x, names) {
  dimnames(x) <- rep(list(names), length(dim(x)))
  x
}

slices_of <- function(x) lapply(seq_len(dim(x)[3]), function(k) x[, , k])

same_handle <- function(x, y) {
  expect_identical(attributes(x), attributes(y))
  expect_identical(barray_to_edgelist(x), barray_to_edgelist(y))
  expect_identical(css_census(x), css_census(y))
}

random_study <- function(n, density = 0.3, seed = 1) {
  set.seed(seed)
  truth <- matrix(rbinom(n * n, 1L, density), n)
  diag(truth) <- 0L
  seen <- array(rbinom(n * n * n, 1L, density), c(n, n, n))
  for (k in seq_len(n)) diag(seen[, , k]) <- 0L
  list(truth = truth, seen = seen)
}

test_that("a 0/1 array study reads as the general reader reads it", {
  s <- random_study(7)
  n <- 7
  cases <- list(
    integer = s,
    double = list(truth = s$truth + 0, seen = s$seen + 0),
    logical = list(truth = s$truth == 1, seen = s$seen == 1),
    mixed = list(truth = s$truth == 1, seen = s$seen + 0),
    names = list(truth = named(s$truth, letters[n:1]), seen = named(s$seen, letters[n:1])),
    numbers = list(truth = named(s$truth, c(3, 1, 2, 7, 5, 4, 6)),
                   seen = named(s$seen, c(3, 1, 2, 7, 5, 4, 6))),
    truth_named = list(truth = named(s$truth, LETTERS[1:n]), seen = s$seen),
    seen_named = list(truth = s$truth, seen = named(s$seen, LETTERS[1:n])),
    empty = list(truth = s$truth * 0L, seen = s$seen * 0L),
    perceivers = list(truth = s$truth, seen = s$seen, perceivers = as.numeric(1:n)),
    perceiver_names = list(truth = named(s$truth, letters[1:n]), seen = s$seen,
                           perceivers = letters[1:n]),
    list = list(truth = s$truth, seen = slices_of(s$seen)),
    list_named = list(truth = s$truth,
                      seen = setNames(lapply(slices_of(s$seen), named, letters[1:n]),
                                      letters[1:n])),
    list_mixed = list(truth = s$truth + 0,
                      seen = lapply(slices_of(s$seen), function(p) if (sum(p) %% 2) p == 1 else p)),
    sna = list(truth = s$truth, seen = aperm(named(s$seen, LETTERS[1:n]), c(3, 1, 2)),
               layout = "sna"),
    reordered = list(truth = s$truth, seen = s$seen, perceivers = c(2:1, 3:n)),
    # Fewer pictures than actors: the perceivers come first in the handle.
    fewer = list(truth = s$truth, seen = s$seen[, , c(5, 2, 7)], perceivers = c(5, 2, 7)),
    fewer_names = list(truth = named(s$truth, letters[1:n]), seen = s$seen[, , 1:2],
                       perceivers = c("f", "b")),
    fewer_labels = list(truth = s$truth,
                        seen = named(s$seen, letters[1:n])[, , c("g", "a", "d")]),
    fewer_numbers = list(truth = named(s$truth, c(3, 1, 2, 7, 5, 4, 6)),
                         seen = named(s$seen, c(3, 1, 2, 7, 5, 4, 6))[, , c("7", "3")]),
    fewer_list = list(truth = s$truth + 0,
                      seen = setNames(slices_of(s$seen + 0)[4:3], c("4", "2")),
                      perceivers = NULL),
    fewer_list_ids = list(truth = s$truth, seen = slices_of(s$seen)[1:3], perceivers = c(6, 1, 3)),
    fewer_sna = list(truth = s$truth, seen = aperm(s$seen[, , 2:4], c(3, 1, 2)),
                     perceivers = c(4, 2, 6), layout = "sna"),
    one_picture = list(truth = s$truth, seen = s$seen[, , 3, drop = FALSE], perceivers = 7)
  )
  for (case in names(cases)) {
    x <- cases[[case]]
    layout <- if (is.null(x$layout)) "slices" else x$layout
    fast <- dyadscope:::array_study(x$truth, x$seen, x$perceivers, layout, NULL)
    expect_false(is.null(fast), label = case)
    same_handle(fast, general_handle(x$truth, x$seen, x$perceivers, layout))
  }
  big <- random_study(70, 0.2)
  withr::local_options(dyadscope.threads = 3)
  same_handle(dyadscope:::array_study(big$truth, big$seen, NULL, "slices", NULL),
              general_handle(big$truth, big$seen))
  some <- c(64, 3, 40, 12, 69, 1, 33, 20)
  same_handle(dyadscope:::array_study(big$truth, big$seen[, , some], some, "slices", NULL),
              general_handle(big$truth, big$seen[, , some], some))
  sna <- aperm(big$seen[, , some], c(3, 1, 2))
  same_handle(dyadscope:::array_study(big$truth, sna, some, "sna", NULL),
              general_handle(big$truth, sna, some, "sna"))
  sna <- aperm(big$seen, c(3, 1, 2)) + 0
  same_handle(dyadscope:::array_study(big$truth, sna, NULL, "sna", NULL),
              general_handle(big$truth, sna, NULL, "sna"))
  # A cell that is not 0/1 or a diagonal tie in any thread's rows.
  for (at in list(c(2, 69, 5), c(8, 1, 70), c(5, 33, 33))) {
    bad <- sna
    bad[at[1], at[2], at[3]] <- if (at[2] == at[3]) 1 else NA
    expect_null(dyadscope:::array_study(big$truth, bad, NULL, "sna", NULL))
  }
})

test_that("every other study is left to the general reader", {
  s <- random_study(5)
  with_cell <- function(x, value, at = 2) {
    x[at] <- value
    x
  }
  slice_names <- s$seen
  dimnames(slice_names) <- list(NULL, NULL, letters[1:5])
  cases <- list(
    na = list(s$truth, with_cell(s$seen, NA)),
    two = list(with_cell(s$truth, 2L), s$seen),
    half = list(s$truth, with_cell(s$seen + 0, 0.5)),
    diagonal = list(with_cell(s$truth, 1L, 1), s$seen),
    slices_named = list(s$truth, slice_names),
    fewer = list(s$truth, s$seen[, , 1:4]),
    text = list(s$truth, array(as.character(s$seen), dim(s$seen))),
    one = list(matrix(0L, 1, 1), array(0L, c(1, 1, 1))),
    fewer_unknown = list(s$truth, s$seen[, , 1:2], c(1, 6)),
    fewer_twice = list(s$truth, s$seen[, , 1:2], c(3, 3)),
    fewer_fraction = list(s$truth, s$seen[, , 1:2], c(1, 2.5)),
    fewer_named_by_number = list(named(s$truth, letters[1:5]), s$seen[, , 1:2], 1:2),
    fewer_label_unknown = list(named(s$truth, letters[1:5]),
                               array(s$seen[, , 1:2], c(5, 5, 2),
                                     list(letters[1:5], letters[1:5], c("a", "z")))),
    perceivers_named = list(s$truth, slice_names, letters[1:5]),
    list_null = list(s$truth, c(slices_of(s$seen)[1:4], list(NULL))),
    list_short = list(s$truth, slices_of(s$seen)[1:4]),
    list_some_names = list(s$truth, setNames(slices_of(s$seen), c("a", "", "c", "d", "e"))),
    list_frame = list(s$truth, c(slices_of(s$seen)[1:4], list(as.data.frame(s$truth))))
  )
  for (case in names(cases)) {
    x <- cases[[case]]
    perceivers <- if (length(x) > 2) x[[3]]
    expect_null(dyadscope:::array_study(x[[1]], x[[2]], perceivers, "slices", NULL),
                label = case)
  }
  twins <- s
  dimnames(twins$truth) <- rep(list(c("a", "A", "b", "c", "d")), 2)
  expect_null(dyadscope:::array_study(twins$truth, twins$seen, NULL, "slices", NULL))
  expect_error(css_network(twins$truth, twins$seen), class = "dyadscope_error_argument")
  expect_error(css_network(with_cell(s$truth, 2L), s$seen), "threshold",
               class = "dyadscope_error_argument")
  expect_null(dyadscope:::array_study(s$truth, s$seen, NULL, "sna", NULL))
})
