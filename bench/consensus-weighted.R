# Benchmark of the consensus rules that weigh the perceivers against
# sna::consensus(), on seeded dense studies.
#
# Usage, from the package root:  Rscript bench/consensus-weighted.R
#
# For n = K = 21 and 100 (every actor a perceiver, true density 0.15, each
# picture the truth with 5 % of its cells flipped) and, at n = K = 100, the
# extremes of density 0.02 and 0.5 (and n = K = 300 for dyadscope alone:
# sna takes minutes there), it times css_consensus() on the n x n x
# K array (reading included) and sna::consensus() on the same array in its
# layout, for each of the rules "single_reweight", "pca_reweight",
# "iterative_reweight" and "romney_batchelder", and prints seconds per
# call and the ratio sna / dyadscope. The targets: at least 5 times sna at
# n = K = 100 and 2 times at 21. Times are the fastest of several calls (a
# single call for sna at n = 100).

source(file.path("bench", "setup.R"))
if (!requireNamespace("sna", quietly = TRUE)) stop("the benchmark needs sna")

# Seconds per call: the fastest of `times` rounds of `reps` calls.
time_it <- function(f, times, reps = 1) {
  min(vapply(seq_len(times), function(r) {
    system.time(for (i in seq_len(reps)) f())[["elapsed"]] / reps
  }, numeric(1)))
}

rules <- c(single_reweight = "single.reweight", pca_reweight = "PCA.reweight",
           iterative_reweight = "iterative.reweight", romney_batchelder = "romney.batchelder")
cases <- list(list(n = 21, d = 0.15), list(n = 100, d = 0.15), list(n = 100, d = 0.02),
              list(n = 100, d = 0.5), list(n = 300, d = 0.15))
rows <- list()
for (case in cases) {
  set.seed(35)
  study <- flipped_arrays(case$n, case$d, 0.05)
  d <- study$perceptions
  s <- aperm(d, c(3, 1, 2))
  for (rule in names(rules)) {
    ours <- time_it(function() css_consensus(d, rule), 5, if (case$n <= 21) 50 else 3)
    theirs <- if (case$n > 100) NA_real_ else time_it(function() suppressWarnings(
      sna::consensus(s, method = rules[[rule]], verbose = FALSE)
    ), if (case$n <= 21) 5 else 1, if (case$n <= 21) 10 else 1)
    rows[[length(rows) + 1]] <- data.frame(
      n = case$n, density = case$d, rule = rule, dyadscope = signif(ours, 3),
      sna = signif(theirs, 3), ratio = round(theirs / ours, 1)
    )
    cat(".")
  }
}
cat("\n")
print(do.call(rbind, rows), row.names = FALSE)
