# Benchmark of the joint triad census against igraph's triad census.
#
# Usage, from the package root:  Rscript bench/triads.R
#
# Installs this checkout into a temporary library (or uses the one named by
# the environment variable DYADSCOPE_LIB) and builds seeded studies of n
# actors who all perceive (K = n): true ties with probability d, each
# perceiver flipping each cell with probability f. For each workload it
# prints, in seconds:
#   joint      css_triads(x) on a ready handle: every perceiver's 16 x 16
#              census of true against perceived types, read from the handle
#   igraph     igraph::triad_census() of the K perceived networks alone (the
#              igraph objects made beforehand), which counts one margin
#   by dist.   css_triads(x, by = "distance")
# for n = K = 21 at density 0.15 and for n = K = 100 and 300 at 5, 10 and
# 15 %, and the target: at n = K = 100 and 300 with densities of 5 to 10 %, the
# joint census takes at most 3 times igraph's, met or NOT met. Times are
# the fastest of several batches; they vary with the machine's load. About
# ten minutes, most of it igraph's.

source(file.path("bench", "setup.R"))
suppressPackageStartupMessages(library(igraph))

study <- function(n, density, flip, seed) {
  set.seed(seed)
  truth <- sample_cells(n, density)
  seen <- lapply(seq_len(n), function(k) flip(truth, sample_cells(n, flip)))
  list(n = n, truth = truth, seen = seen)
}

handle_of <- function(s) {
  n <- s$n
  codes <- c(list(s$truth), s$seen)
  source <- unlist(lapply(seq_along(codes), function(b) codes[[b]] %/% n + (b - 1) * n))
  target <- unlist(lapply(seq_along(codes), function(b) codes[[b]] %% n + (b - 1) * n))
  new_tessel_graph(n * length(codes), source, target, n, n * (seq_along(s$seen) + 1))
}

graphs_of <- function(s) {
  lapply(s$seen, function(codes) {
    g <- make_empty_graph(s$n)
    add_edges(g, rbind(codes %/% s$n, codes %% s$n) + 1)
  })
}

workloads <- expand.grid(density = c(0.05, 0.1, 0.15), n = c(100, 300))
# A group of 21 at a real density too, outside the target.
workloads <- rbind(data.frame(n = 21, density = 0.15), workloads[, c("n", "density")])
fmt <- function(s) formatC(s, format = "g", digits = 3)
cat(sprintf("%5s %7s %9s %9s %9s %9s %9s\n", "n = K", "density", "cells", "joint",
            "igraph", "ratio", "by dist."))
met <- TRUE
for (w in seq_len(nrow(workloads))) {
  n <- workloads$n[w]
  density <- workloads$density[w]
  s <- study(n, density, flip = density / 3, seed = w)
  x <- handle_of(s)
  graphs <- graphs_of(s)
  # The same margin, checked once.
  joint <- css_triads(x)
  first <- joint$perceiver == 1
  margin <- tapply(joint$count[first], joint$perceived_type[first], sum)
  stopifnot(all.equal(as.vector(margin), triad_census(graphs[[1]])))

  batches <- if (n >= 300) 3 else 5
  t_joint <- time_per_call(function() css_triads(x), batches = batches)
  t_igraph <- time_per_call(function() lapply(graphs, triad_census), batches = batches)
  t_distance <- time_per_call(function() css_triads(x, by = "distance"), batches = batches)
  ratio <- t_joint / t_igraph
  if (n >= 100 && density <= 0.1) met <- met && ratio <= 3
  cat(sprintf("%5d %7.2f %9d %9s %9s %9.2f %9s\n", n, density, nrow(barray_to_edgelist(x)),
              fmt(t_joint), fmt(t_igraph), ratio, fmt(t_distance)))
}
cat(sprintf("\n%-66s %s\n",
            "joint census <= 3 x igraph's of the pictures (n = K = 100, 300; 5-10 %)",
            if (met) "met" else "NOT met"))
