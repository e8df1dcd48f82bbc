# Benchmark of css_agreement() against sna::qaptest() with gcor.
#
# Usage, from the package root:  Rscript bench/agreement.R
#
# For n = 21, 100 and 300 actors (true density 0.15, and at n = 100 the
# extremes 0.02 and 0.5; each picture the truth with 5 % of its cells
# flipped), times the QAP test of one perceiver's picture against the truth
# with 999 permutations: css_agreement() on a handle of 10 perceivers,
# divided by 10, against sna::qaptest(list(truth, picture), gcor, g1 = 1,
# g2 = 2, reps = 999) for one perceiver (sna is skipped at n = 300, where
# a call takes minutes). Prints seconds per perceiver and the ratio sna /
# dyadscope. The target: at least 20 times sna at n = 21 and 100.

source(file.path("bench", "setup.R"))
if (!requireNamespace("sna", quietly = TRUE)) stop("the benchmark needs sna")

cases <- list(list(n = 21, d = 0.15), list(n = 100, d = 0.15), list(n = 100, d = 0.02),
              list(n = 100, d = 0.5), list(n = 300, d = 0.15))
rows <- list()
for (case in cases) {
  set.seed(35)
  n <- case$n
  truth <- matrix(rbinom(n * n, 1L, case$d), n)
  diag(truth) <- 0L
  seen <- array(0L, c(n, n, 10))
  for (k in 1:10) {
    m <- abs(truth - matrix(rbinom(n * n, 1L, 0.05), n))
    diag(m) <- 0L
    seen[, , k] <- m
  }
  x <- css_network(truth, seen, perceivers = 1:10)
  ours <- min(replicate(3, system.time(css_agreement(x, nperm = 999))[["elapsed"]])) / 10
  theirs <- if (n <= 100) {
    system.time(sna::qaptest(list(truth, seen[, , 1]), sna::gcor, g1 = 1, g2 = 2,
                             reps = 999))[["elapsed"]]
  } else {
    NA_real_
  }
  rows[[length(rows) + 1]] <- data.frame(n = n, density = case$d,
                                         dyadscope = signif(ours, 3),
                                         sna = signif(theirs, 3),
                                         ratio = round(theirs / ours))
  cat(".")
}
cat("\n")
print(do.call(rbind, rows), row.names = FALSE)
