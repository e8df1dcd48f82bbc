# A small cognitive social structure study: three actors, each of whom
# reports the whole network as they see it.
library(dyadscope)

actors <- c("Ana", "Ben", "Cai")
truth <- matrix(c(0, 1, 0,
                  1, 0, 1,
                  0, 0, 0), 3, byrow = TRUE, dimnames = list(actors, actors))
perceived <- list(
  Ana = matrix(c(0, 1, 1,
                 0, 0, 0,
                 1, 1, 0), 3, byrow = TRUE),
  Ben = truth,
  Cai = matrix(c(0, 1, 0,
                 1, 0, 0,
                 0, 1, 0), 3, byrow = TRUE)
)

# The composite graph puts the true network and every perceived network
# along the diagonal of one sparse array, each block as wide as the group.
n_actors <- nrow(truth)
blocks <- c(list(truth), perceived)
offsets <- n_actors * (seq_along(blocks) - 1L)
edges <- do.call(rbind, Map(function(block, offset) {
  which(block != 0, arr.ind = TRUE) - 1L + offset
}, blocks, offsets))

graph <- new_tessel_graph(
  n = n_actors * length(blocks),
  source = edges[, "row"],
  target = edges[, "col"],
  netsize = n_actors,
  endpoints = n_actors * (seq_along(perceived) + 1L)
)

cat("The composite graph (true network first, then Ana's, Ben's and Cai's):\n")
print_tessel_graph(graph, n_actors * length(blocks))
cat("\nIts stored ties, 1-based:\n")
print(barray_to_edgelist(graph))
