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

# All m-subsets of the vector v, as a list.
subsets <- function(v, m) {
  if (m == 0) {
    return(list(v[0]))
  }
  chosen <- utils::combn(length(v), m)
  lapply(seq_len(ncol(chosen)), function(i) v[chosen[, i]])
}

# The mean census, over every way to choose h of the true ties and c of the
# true absences among the ordered pairs of `dyads` (a two-column matrix of
# actor numbers), with the perceiver seeing exactly the chosen ones.
brute_force_expected <- function(truth, dyads, h, c) {
  pairs <- rbind(dyads, dyads[, 2:1, drop = FALSE])
  tied <- truth[pairs] != 0
  ties <- which(tied)
  absences <- which(!tied)
  total <- numeric(10)
  ways <- 0
  for (seen_ties in subsets(ties, h)) {
    for (seen_absences in subsets(absences, c)) {
      seen <- matrix(0, nrow(truth), ncol(truth))
      seen[pairs[c(seen_ties, seen_absences), , drop = FALSE]] <- 1
      category <- dyad_category_of(truth[dyads], truth[dyads[, 2:1, drop = FALSE]],
                                   seen[dyads], seen[dyads[, 2:1, drop = FALSE]])
      total <- total + tabulate(category, nbins = 10)
      ways <- ways + 1
    }
  }
  stats::setNames(total / ways, census_categories)
}

# Seeded studies of n actors and k perceivers: a true network of density
# `density`; each perceiver misses each true tie with probability `miss`
# and sees each absent one with probability `invent`, independently, and
# then adds the reverse of each one-sided tie it sees with probability
# `reciprocate`.
simulated_study <- function(n, k, seed, density = 0.2, miss = 0.25, invent = 0.05,
                            reciprocate = 0) {
  withr::with_seed(seed, {
    truth <- matrix(stats::rbinom(n * n, 1, density), n)
    diag(truth) <- 0
    perceptions <- replicate(k, {
      seen <- truth
      draw <- matrix(stats::runif(n * n), n)
      seen[truth == 1 & draw < miss] <- 0
      seen[truth == 0 & draw < invent] <- 1
      back <- seen == 1 & t(seen) == 0 & matrix(stats::runif(n * n), n) < reciprocate
      seen[t(back)] <- 1
      diag(seen) <- 0
      seen
    }, simplify = FALSE)
  })
  list(truth = truth, perceptions = perceptions)
}
