# CSS data with actor names, as the forms that css_network() takes.

named_css <- function(n = 6, k = n, seed = 1, density = 0.35) {
  css <- random_css(n, k, seed = seed, density = density)
  actors <- c("Ann", "Bo", "Cy", "Di", "Ed", "Flo", "Gil", "Hal")[seq_len(n)]
  dimnames(css$truth) <- list(actors, actors)
  css$perceptions <- lapply(css$perceptions, `dimnames<-`, list(actors, actors))
  names(css$perceptions) <- actors[seq_len(k)]
  css
}

as_css_array <- function(perceptions) {
  array(unlist(perceptions), c(dim(perceptions[[1]]), length(perceptions)),
        dimnames = c(dimnames(perceptions[[1]]), list(names(perceptions))))
}

# Ties of a matrix as a data frame of names.
tie_frame <- function(m) {
  ties <- which(m != 0, arr.ind = TRUE)
  data.frame(from = rownames(m)[ties[, 1]], to = colnames(m)[ties[, 2]])
}

perceived_frame <- function(perceptions) {
  do.call(rbind, Map(function(m, perceiver) {
    cbind(perceiver = rep(perceiver, sum(m != 0)), tie_frame(m))
  }, perceptions, names(perceptions)))
}

# Census values of a handle as a perceiver by category matrix.
census_values <- function(census) {
  m <- as.matrix(census[-(1:2)])
  dimnames(m) <- list(NULL, colnames(m))
  m
}

# The census of a handle, in every scope, against the reference census of
# the study it should hold: `truth` and the named list `perceptions` are
# 0/1 matrices with actor names, NA where a cell is missing. Dyads with an
# NA cell are left out of the reference.
expect_study_census <- function(handle, truth, perceptions, label = NULL) {
  actors <- attr(handle, "actors")
  seen <- actors[seq_along(perceptions)]
  expect_setequal(seen, names(perceptions))
  moved <- function(m) m[actors, actors]
  for (scope in c("all", "perceiver", "alters")) {
    expected <- reference_census_na(moved(truth), lapply(perceptions[seen], moved),
                                    match(scope, c("all", "perceiver", "alters")) - 1)
    census <- css_census(handle, scope = scope, wide = TRUE)
    expect_equal(census_values(census), expected,
                 label = paste(label, "census,", scope))
  }
}

# The reference census over the dyads without an NA cell.
reference_census_na <- function(truth, perceptions, counter_type) {
  counts <- vapply(seq_along(perceptions), function(p) {
    pairs <- counted_dyads(nrow(truth), p - 1L, counter_type)
    m <- perceptions[[p]]
    back <- pairs[, 2:1, drop = FALSE]
    known <- !is.na(truth[pairs] + truth[back] + m[pairs] + m[back])
    pairs <- pairs[known, , drop = FALSE]
    truth_p <- truth
    truth_p[is.na(truth_p)] <- 0
    m[is.na(m)] <- 0
    census_of_pairs(truth_p, m, pairs)
  }, numeric(10))
  matrix(counts, ncol = 10, byrow = TRUE, dimnames = list(NULL, census_categories))
}

census_of_pairs <- function(truth, seen, pairs) {
  real <- dyad_state(truth, pairs)
  state <- dyad_state(seen, pairs)
  same_way <- (truth[pairs] != 0) == (seen[pairs] != 0)
  category <- ifelse(real == 0, 1 + state,
    ifelse(real == 2, 8 + state,
      ifelse(state == 0, 4, ifelse(state == 2, 7, ifelse(same_way, 5, 6)))
    )
  )
  tabulate(as.integer(category), nbins = 10)
}

# Cells of CSS data set to NA, seeded: `rate` of the truth's and of each
# perception's off-diagonal cells.
with_na <- function(css, rate, seed) {
  withr::with_seed(seed, {
    blank <- function(m) {
      off <- which(row(m) != col(m))
      m[sample(off, ceiling(rate * length(off)))] <- NA
      m
    }
    css$truth <- blank(css$truth)
    css$perceptions <- lapply(css$perceptions, blank)
  })
  css
}

# Ties and NA cells of a matrix as a long data frame with a `tie` column,
# every off-diagonal cell a row.
cell_frame <- function(m) {
  cells <- which(row(m) != col(m), arr.ind = TRUE)
  data.frame(from = rownames(m)[cells[, 1]], to = colnames(m)[cells[, 2]], tie = m[cells])
}
