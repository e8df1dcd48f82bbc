# Census helpers: CSS data as dense 0/1 matrices, the graph handle built from
# them, and a reference census computed dyad by dyad from the definitions.

# The kinds in the order of a result's rows, spelled as users meet them; the
# names the engine gives are checked against them (test-census.R).
census_categories <- c(
  "(01) Accurate null", "(02) Partial false positive (null)",
  "(03) Complete false positive (null)", "(04) Partial false negative (assym)",
  "(05) Accurate assym", "(06) Mixed assym",
  "(07) Partial false positive (assym)", "(08) Complete false negative (full)",
  "(09) Partial false negative (full)", "(10) Accurate full"
)
recip_errors <- c(
  "Partially false recip (omission)", "Partially false recip (comission)",
  "Completely false recip (omission)", "Completely false recip (comission)",
  "Mixed reciprocity errors"
)

# A handle over the true network and one perceived network per perceiver,
# each block as wide as the network. With `duplicate`, every tie is listed
# twice in the edge list.
css_graph <- function(truth, perceptions, duplicate = FALSE) {
  n <- nrow(truth)
  blocks <- c(list(truth), perceptions)
  edges <- do.call(rbind, lapply(seq_along(blocks), function(b) {
    which(blocks[[b]] != 0, arr.ind = TRUE) - 1L + n * (b - 1L)
  }))
  if (duplicate) {
    edges <- rbind(edges, edges)
  }
  new_tessel_graph(
    n * length(blocks), edges[, 1], edges[, 2], n,
    n * (seq_along(perceptions) + 1L)
  )
}

# Seeded synthetic CSS data: true ties with probability `density`; each
# perceiver flips each true cell with probability `flip`.
random_css <- function(n, k, seed, density = 0.3, flip = 0.2, self_ties = FALSE) {
  withr::with_seed(seed, {
    truth <- matrix(rbinom(n * n, 1, density), n)
    perceptions <- replicate(k, {
      abs(truth - matrix(rbinom(n * n, 1, flip), n))
    }, simplify = FALSE)
  })
  if (!self_ties) {
    diag(truth) <- 0
    perceptions <- lapply(perceptions, function(p) `diag<-`(p, 0))
  }
  list(truth = truth, perceptions = perceptions)
}

# The dyads {a, b}, a < b, that a counter type counts for perceiver `k`
# (0-based): all, those involving k, or those among k's alters.
counted_dyads <- function(n, k, counter_type) {
  pairs <- which(upper.tri(diag(n)), arr.ind = TRUE) - 1L
  a <- pairs[, 1]
  b <- pairs[, 2]
  keep <- switch(counter_type + 1,
    rep(TRUE, length(a)),
    a == k | b == k,
    a != k & b != k
  )
  pairs[keep, , drop = FALSE] + 1L
}

# A dyad's state from its two cells: 0 null, 1 asymmetric, 2 mutual.
dyad_state <- function(m, pairs) {
  (m[pairs] != 0) + (m[pairs[, 2:1, drop = FALSE]] != 0)
}

# A perceiver by kind matrix: `count(real, seen, same_way)` gets, for the
# dyads {a, b} a < b that a perceiver's counter type counts, their true and
# perceived states and whether the tie a -> b is the same in both.
count_per_perceiver <- function(truth, perceptions, counter_type, kinds, count) {
  counts <- vapply(seq_along(perceptions), function(p) {
    pairs <- counted_dyads(nrow(truth), p - 1L, counter_type)
    count(
      real = dyad_state(truth, pairs),
      seen = dyad_state(perceptions[[p]], pairs),
      same_way = (truth[pairs] != 0) == (perceptions[[p]][pairs] != 0)
    )
  }, numeric(length(kinds)))
  matrix(counts, ncol = length(kinds), byrow = TRUE, dimnames = list(NULL, kinds))
}

# The census straight from the definitions: a dyad's category is fixed by
# its true and perceived state and, when both are asymmetric, whether they
# point the same way.
reference_census <- function(truth, perceptions, counter_type) {
  count_per_perceiver(truth, perceptions, counter_type, census_categories,
    function(real, seen, same_way) {
      category <- ifelse(real == 0, 1 + seen,
        ifelse(real == 2, 8 + seen,
          ifelse(seen == 0, 4, ifelse(seen == 2, 7, ifelse(same_way, 5, 6)))
        )
      )
      tabulate(as.integer(category), nbins = 10)
    }
  )
}

# Reciprocity errors from the definitions: one tie too few or too many, a
# mutual dyad seen empty or the reverse, a one-sided tie seen reversed.
reference_recip_errors <- function(truth, perceptions, counter_type) {
  count_per_perceiver(truth, perceptions, counter_type, recip_errors,
    function(real, seen, same_way) {
      c(
        sum(seen == real - 1), sum(seen == real + 1),
        sum(real == 2 & seen == 0), sum(real == 0 & seen == 2),
        sum(real == 1 & seen == 1 & !same_way)
      )
    }
  )
}

# A census data frame as a perceiver by kind matrix: rows come kind by kind,
# perceiver by perceiver.
census_matrix <- function(census, kinds) {
  k <- nrow(census) / length(kinds)
  matrix(census$value, nrow = k, dimnames = list(NULL, kinds))
}
