# Triad helpers: a reference joint census that visits every triple, with
# the types as sna names them.

triad_type_names <- c(
  "003", "012", "102", "021D", "021U", "021C", "111D", "111U", "030T", "030C",
  "201", "120D", "120U", "120C", "210", "300"
)

# The joint census of perceiver k (from 1) by brute force: one row per
# triple of `actors` in scope (all triples, or those with k, or without),
# its true and perceived types and the perceiver's distance to it, NA
# triples (an NA among the twelve cells) dropped. Returns the counts as a
# data frame of distance, true_type, perceived_type and count.
brute_force_triads <- function(truth, seen, k, scope = "all") {
  n <- nrow(truth)
  reach <- truth
  reach[is.na(reach)] <- 0
  g <- igraph::graph_from_adjacency_matrix(reach + t(reach) > 0, mode = "undirected")
  distance <- as.vector(igraph::distances(g, v = k))
  type_of <- function(m, tri) {
    sub <- m[tri, tri]
    sub[is.na(sub)] <- 0
    as.character(sna::triad.classify(sub, tri = 1:3, mode = "digraph"))
  }
  triples <- utils::combn(n, 3)
  keep <- switch(scope,
    all = rep(TRUE, ncol(triples)),
    perceiver = colSums(triples == k) > 0,
    alters = colSums(triples == k) == 0
  )
  rows <- lapply(which(keep), function(t) {
    tri <- triples[, t]
    off <- cbind(rep(tri, 3), rep(tri, each = 3))
    off <- off[off[, 1] != off[, 2], ]
    if (anyNA(truth[off]) || anyNA(seen[off])) {
      return(NULL)
    }
    data.frame(distance = min(distance[tri]), true_type = type_of(truth, tri),
               perceived_type = type_of(seen, tri))
  })
  rows <- do.call(rbind, rows)
  stats::aggregate(list(count = rep(1, nrow(rows))), rows, sum)
}

# The non-zero counts of one perceiver of a css_triads() result, in the
# layout of brute_force_triads().
nonzero_triads <- function(result, perceiver) {
  rows <- result[result$perceiver == perceiver & result$count > 0, ]
  out <- data.frame(
    distance = if (is.null(rows$distance)) rep(0, nrow(rows)) else rows$distance,
    true_type = as.character(rows$true_type),
    perceived_type = as.character(rows$perceived_type),
    count = rows$count
  )
  out[do.call(order, out), ]
}

# All m-subsets of the vector v, as a list.
subsets <- function(v, m) {
  if (m == 0) {
    return(list(v[0]))
  }
  chosen <- utils::combn(length(v), m)
  lapply(seq_len(ncol(chosen)), function(i) v[chosen[, i]])
}
