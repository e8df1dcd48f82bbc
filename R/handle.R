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
# two actors' positions in the handle, from 1, `from` < `to`).
excluded_dyads <- function(x, scope = "all") {
  data.frame(perceiver = integer(), from = integer(), to = integer())
}
