# Helpers for the expected census, the reciprocity test and the dyad table.

# A dyad's census category (1 to 10) from its four cells, by the definitions.
dyad_category_of <- function(t12, t21, p12, p21) {
  real <- t12 + t21
  seen <- p12 + p21
  ifelse(real == 0, 1 + seen,
    ifelse(real == 2, 8 + seen,
      ifelse(seen == 0, 4, ifelse(seen == 2, 7, ifelse(p12 == t12, 5, 6)))
    )
  )
}

# The m-subsets of 1:n as the rows of a 0/1 matrix with n columns.
subset_rows <- function(n, m) {
  if (m == 0 || n == 0) {
    return(matrix(0, 1, n))
  }
  chosen <- utils::combn(n, m)
  rows <- matrix(0, ncol(chosen), n)
  rows[cbind(rep(seq_len(ncol(chosen)), each = m), as.vector(chosen))] <- 1
  rows
}

# Every census the null can give a perceiver who sees `seen` of `truth`
# among `dyads` (a two-column matrix of actors), one row per placement, all
# equally likely: the ties seen are placed anew among the ordered pairs of
# their pool, of all true ties and of all absences (`null = "ties"`), or of
# the ties of mutual and of one-way dyads and the absences of null and of
# one-way dyads (`null = "dyads"`).
null_censuses <- function(truth, seen, dyads, null) {
  pairs <- rbind(dyads, dyads[, 2:1, drop = FALSE])
  tied <- truth[pairs] != 0
  state <- rep((truth[dyads] != 0) + (truth[dyads[, 2:1, drop = FALSE]] != 0), 2)
  pool <- if (null == "ties") tied else paste(tied, state)
  placements <- matrix(0, 1, length(tied))
  for (p in unique(pool)) {
    members <- which(pool == p)
    ways <- subset_rows(length(members), sum(seen[pairs[members, , drop = FALSE]] != 0))
    grid <- expand.grid(old = seq_len(nrow(placements)), new = seq_len(nrow(ways)))
    placements <- placements[grid$old, , drop = FALSE]
    placements[, members] <- ways[grid$new, ]
  }
  d <- nrow(dyads)
  first <- seq_len(d)
  category <- dyad_category_of(
    rep(tied[first], each = nrow(placements)), rep(tied[d + first], each = nrow(placements)),
    placements[, first], placements[, d + first]
  )
  counts <- matrix(0, nrow(placements), 10, dimnames = list(NULL, census_categories))
  placement <- rep(seq_len(nrow(placements)), d)
  counts[] <- tabulate((category - 1) * nrow(placements) + placement, 10 * nrow(placements))
  counts
}

# Five actors: 1 <-> 2 and 4 <-> 5 mutual, 1 -> 3, 3 -> 4 and 5 -> 2 one-sided.
tiny_truth <- function() {
  truth <- matrix(0, 5, 5)
  truth[cbind(c(1, 2, 4, 5, 1, 3, 5), c(2, 1, 5, 4, 3, 4, 2))] <- 1
  truth
}

# A picture of `truth` with h hits and c commissions among `dyads`, the
# first ones of each in the order of the ordered pairs.
picture_with <- function(truth, dyads, h, c) {
  pairs <- rbind(dyads, dyads[, 2:1, drop = FALSE])
  tied <- truth[pairs] != 0
  seen <- matrix(0, nrow(truth), ncol(truth))
  seen[pairs[c(which(tied)[seq_len(h)], which(!tied)[seq_len(c)]), , drop = FALSE]] <- 1
  seen
}

# Seeded studies of n actors and k perceivers: a true network of density
# `density`; each perceiver misses each true tie with probability `miss`
# (`miss_mutual` for the ties of mutual dyads) and sees each absent one with
# probability `invent`, independently, and then adds the reverse of each
# one-sided tie it sees with probability `reciprocate`.
simulated_study <- function(n, k, seed, density = 0.2, miss = 0.25, invent = 0.05,
                            reciprocate = 0, miss_mutual = miss) {
  withr::with_seed(seed, {
    truth <- matrix(stats::rbinom(n * n, 1, density), n)
    diag(truth) <- 0
    miss_rate <- ifelse(truth == 1 & t(truth) == 1, miss_mutual, miss)
    perceptions <- replicate(k, {
      seen <- truth
      draw <- matrix(stats::runif(n * n), n)
      seen[truth == 1 & draw < miss_rate] <- 0
      seen[truth == 0 & draw < invent] <- 1
      back <- seen == 1 & t(seen) == 0 & matrix(stats::runif(n * n), n) < reciprocate
      seen[t(back)] <- 1
      diag(seen) <- 0
      seen
    }, simplify = FALSE)
  })
  list(truth = truth, perceptions = perceptions)
}

# Shares of perceivers with p-values below 0.05, by p-value column.
share_below <- function(result, columns, level = 0.05) {
  vapply(result[columns], function(p) mean(p < level, na.rm = TRUE), numeric(1))
}

# Every value of the counts invented, retained and mutual that the null
# gives a perceiver of strata `s` (as null_strata() makes them), one row
# per placement of the ties seen, all equally likely.
strata_placements <- function(s, pooled) {
  m <- s[["mutual"]]
  o <- s[["oneway"]]
  n <- s[["null"]]
  # The true ties: 2m of mutual dyads, then o of one-way dyads; the
  # absences: o reverses of one-way dyads, then 2n of null dyads.
  placed <- function(sizes, seen) {
    parts <- Map(subset_rows, sizes, seen)
    rows <- parts[[1]]
    for (part in parts[-1]) {
      grid <- expand.grid(a = seq_len(nrow(rows)), b = seq_len(nrow(part)))
      rows <- cbind(rows[grid$a, , drop = FALSE], part[grid$b, , drop = FALSE])
    }
    rows
  }
  ties <- if (pooled) placed(2 * m + o, s[["hits_mutual"]] + s[["hits_oneway"]]) else
    placed(c(2 * m, o), c(s[["hits_mutual"]], s[["hits_oneway"]]))
  absences <- if (pooled) placed(o + 2 * n, s[["commissions_null"]] + s[["commissions_oneway"]])
  else placed(c(o, 2 * n), c(s[["commissions_oneway"]], s[["commissions_null"]]))
  full <- function(rows, first, pairs) {
    if (pairs == 0) return(rep(0, nrow(rows)))
    cells <- first + seq_len(2 * pairs)
    rowSums(rows[, cells[c(TRUE, FALSE)], drop = FALSE] * rows[, cells[c(FALSE, TRUE)], drop = FALSE])
  }
  grid <- expand.grid(t = seq_len(nrow(ties)), a = seq_len(nrow(absences)))
  retained <- full(ties, 0, m)[grid$t]
  both <- if (o == 0) 0 else rowSums(ties[grid$t, 2 * m + seq_len(o), drop = FALSE] *
                                     absences[grid$a, seq_len(o), drop = FALSE])
  invented <- full(absences, o, n)[grid$a] + both
  cbind(invented = invented, retained = retained, mutual = invented + retained)
}
