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

# Threads: the joint census at n = K = 300 (density 0.15) on one thread and
# on seven, in turn, three times, the fastest of each; the target: seven at
# least 4 times faster than one, with the same counts.
s <- study(300, 0.15, flip = 0.05, seed = 11)
x <- handle_of(s)
on_threads <- function(threads, f) {
  old <- options(dyadscope.threads = threads)
  on.exit(options(old))
  f()
}
stopifnot(identical(on_threads(1, function() css_triads(x)), on_threads(7, function() css_triads(x))))
times <- matrix(NA_real_, 3, 2)
for (r in 1:3) {
  times[r, 1] <- on_threads(1, function() system.time(css_triads(x))[["elapsed"]])
  times[r, 2] <- on_threads(7, function() system.time(css_triads(x))[["elapsed"]])
}
speedup <- min(times[, 1]) / min(times[, 2])
cat(sprintf("\njoint census at n = K = 300: %.3f s on 1 thread, %.3f s on 7: %.2fx\n",
            min(times[, 1]), min(times[, 2]), speedup))
cat(sprintf("%-66s %s\n", "joint census on 7 threads >= 4 x one thread (n = K = 300)",
            if (speedup >= 4) "met" else "NOT met"))

# Degrees at n = K = 1000 (density 0.15, 5 % of the cells flipped), read from
# the handle's rows, against the census of the same handle (default
# threads); and the memory the count takes beyond its results: the rise of
# the peak resident memory of a child process (Linux) that builds the same
# handle and counts its degrees, with every large allocation of its own
# mapped (MALLOC_MMAP_THRESHOLD_), so that freed memory kept for reuse hides
# nothing; against the rows of one network (its row starts and columns).
rm(x)
invisible(gc())
degree_study <- function() {
  big <- composite_study(sampled_study(1000, 1000, 0.15, 0.05, seed = 12))
  list(x = new_tessel_graph(big$size, big$source, big$target, 1000, big$endpoints),
       one_network = 8 * 1001 + 4 * length(big$blocks[[1]]))
}
study_1000 <- degree_study()
x <- study_1000$x
one_network <- study_1000$one_network
rm(study_1000)
invisible(gc())
degrees <- function() css_positions(x, c("indegree", "outdegree"))
invisible(degrees())
t_degrees <- time_per_call(degrees, batches = 3)
t_census <- time_per_call(function() css_census(x), batches = 3)
rm(x)
invisible(gc())
memory <- if (file.exists("/proc/self/clear_refs") && requireNamespace("callr", quietly = TRUE)) {
  callr::r(function(degree_study, lib) {
    source(file.path("bench", "setup.R"))
    s <- degree_study()
    invisible(gc())
    kb <- function(field) {
      line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
      as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) * 1024
    }
    cat("5", file = "/proc/self/clear_refs")
    before <- kb("VmRSS")
    result <- getFromNamespace("positions_cpp", "dyadscope")(s$x, 1000L, 1000L, 0:1)
    c(peak = kb("VmHWM") - before, results = as.numeric(object.size(result)))
  }, args = list(degree_study = degree_study, lib = lib),
  env = c(callr::rcmd_safe_env(), MALLOC_MMAP_THRESHOLD_ = "131072", DYADSCOPE_LIB = lib))
}
rise <- if (is.null(memory)) NA_real_ else memory[["peak"]] - memory[["results"]]
cat(sprintf("\ndegrees at n = K = 1000: %.3f s, %.2f census calls (census %.4f s)\n",
            t_degrees, t_degrees / t_census, t_census))
if (!is.null(memory)) {
  cat(sprintf(paste("peak memory rise %.1f MB, of which the results %.1f MB: %.1f MB beyond",
                    "them; one network's rows: %.1f MB\n"),
              memory[["peak"]] / 2^20, memory[["results"]] / 2^20, max(rise, 0) / 2^20,
              one_network / 2^20))
}
cat(sprintf("%-66s %s\n", "degrees at n = K = 1000 <= 5 census calls",
            if (t_degrees <= 5 * t_census) "met" else "NOT met"))
cat(sprintf("%-66s %s\n", "degrees take no more memory than one network's rows",
            if (!is.na(rise) && rise <= one_network) "met" else "NOT met"))
