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

# The perception census: for every perceiver, how many of the three dyads
# fall into each of the ten categories of true and perceived state.
census <- count_imaginary_census_cpp(graph, counter_type = 0)
# Names read "<category> (<perceiver>)"; keep the categories in their order.
label <- function(name) {
  kind <- sub(" \\([0-9]+\\)$", "", name)
  factor(kind, levels = unique(kind))
}
census$perceiver <- factor(names(perceived)[census$id + 1L], names(perceived))
census$category <- label(census$name)
cat("\nPerception census (dyads per category and perceiver):\n")
print(xtabs(value ~ category + perceiver, census))

errors <- count_recip_errors(graph, counter_type = 0)
errors <- errors[seq_len(5 * length(perceived)), ]
errors$perceiver <- factor(names(perceived)[errors$id + 1L], names(perceived))
errors$error <- label(errors$name)
cat("\nReciprocity errors:\n")
print(xtabs(value ~ error + perceiver, errors))
