# What the R layer knows of a handle beyond the composite graph. A handle
# made by css_network() carries, besides "netsize" and "endpoints":
#
# * "actors": the actor names in the handle's order (perceivers first);
# * "perceiver_ids": one identifier per perceiver block, as results show it
#   in their `perceiver` column (the actor's name, or its number in the
#   truth when the actors are not named);
# * "missing": the cells that were NA and are excluded, as an integer matrix
#   with the columns `source` and `target` (0-based composite cells, like the
#   edge list given to new_tessel_graph()); absent when nothing is missing;
# * "nonrespondents": the identifiers of actors who gave no perception;
# * "truth": how the true network was made, a string, when it was not given.
#
# Results go through the helpers below, so a handle made by
# new_tessel_graph() without these attributes still works.

# The `perceiver` column of results for the K perceiver blocks of `x`.
handle_perceivers <- function(x) {
  k <- length(attr(x, "endpoints", exact = TRUE))
  ids <- attr(x, "perceiver_ids", exact = TRUE)
  if (is.atomic(ids) && length(ids) == k) {
    return(ids)
  }
  seq_len(k)
}

# The dyads left out of each perceiver's counts under `scope`, one row per
# perceiver and dyad: `perceiver` (the block, from 1), `from` and `to` (the
# two actors' positions in the handle, from 1, `from` < `to`). A dyad is
# left out for a perceiver when one of its cells is NA in the truth or in
# that perceiver's picture, and the scope counts it for that perceiver. The
# cost is in proportion to the NA cells (times the perceivers, for NA cells
# of the truth).
excluded_dyads <- function(x, scope = "all") {
  none <- data.frame(perceiver = integer(), from = integer(), to = integer())
  cells <- attr(x, "missing", exact = TRUE)
  n <- attr(x, "netsize", exact = TRUE)
  k <- length(attr(x, "endpoints", exact = TRUE))
  if (!is.matrix(cells) || nrow(cells) == 0 || !is.numeric(n) || length(n) != 1) {
    return(none)
  }
  block <- cells[, 1] %/% n
  a <- as.integer(cells[, 1] %% n + 1)
  b <- as.integer(cells[, 2] %% n + 1)
  from <- pmin(a, b)
  to <- pmax(a, b)
  seen <- block > 0
  true_from <- from[!seen]
  true_to <- to[!seen]
  # An NA cell of the truth concerns every perceiver; with scope
  # "perceiver", only the two actors of the dyad can count it.
  if (scope == "perceiver") {
    own <- c(true_from, true_to)
    truth_rows <- list(perceiver = own, from = c(true_from, true_from), to = c(true_to, true_to))
  } else {
    truth_rows <- list(perceiver = rep(seq_len(k), each = length(true_from)),
                       from = rep(true_from, k), to = rep(true_to, k))
  }
  out <- data.frame(
    perceiver = as.integer(c(block[seen], truth_rows$perceiver)),
    from = c(from[seen], truth_rows$from), to = c(to[seen], truth_rows$to)
  )
  keep <- out$perceiver <= k & switch(scope,
    all = TRUE,
    perceiver = out$from == out$perceiver | out$to == out$perceiver,
    alters = out$from != out$perceiver & out$to != out$perceiver
  )
  out <- out[keep, , drop = FALSE]
  out <- out[!duplicated(out), , drop = FALSE]
  out <- out[order(out$perceiver, out$from, out$to), , drop = FALSE]
  rownames(out) <- NULL
  out
}

# What the census routines counted in the dyads that `excluded_dyads()`
# leaves out, to be taken off their counts: a vector in the order of their
# rows (kind by kind, perceiver by perceiver), the ten census categories or,
# with `recip`, the five reciprocity errors. The routines count a stored cell
# as a tie and an NA cell is not stored.
excluded_counts <- function(x, scope, recip) {
  k <- length(attr(x, "endpoints", exact = TRUE))
  kinds <- if (recip) 5L else 10L
  dyads <- excluded_dyads(x, scope)
  if (nrow(dyads) == 0) {
    return(numeric(kinds * k))
  }
  n <- attr(x, "netsize", exact = TRUE)
  edges <- barray_to_edgelist(x) - 1
  block <- edges[, 1] %/% n
  inside <- block == edges[, 2] %/% n
  stored <- cell_code(block[inside], edges[inside, 1] %% n, edges[inside, 2] %% n, n)
  state <- function(b, i, j) {
    (cell_code(b, i, j, n) %in% stored) + 2L * (cell_code(b, j, i, n) %in% stored)
  }
  i <- dyads$from - 1
  j <- dyads$to - 1
  real <- state(0, i, j)
  seen <- state(dyads$perceiver, i, j)
  category_of <- c(1, 2, 2, 3, 4, 5, 6, 7, 4, 6, 5, 7, 8, 9, 9, 10)
  category <- category_of[real * 4L + seen + 1L]
  census <- matrix(tabulate((category - 1) * k + dyads$perceiver, 10L * k), nrow = k)
  if (recip) {
    census <- cbind(census[, 4] + census[, 9], census[, 2] + census[, 7], census[, 8],
                    census[, 3], census[, 6])
  }
  as.vector(census)
}

cell_code <- function(block, i, j, n) {
  (block * n + i) * n + j
}
