# Benchmark of the posterior predictive reciprocity test against the
# fixed-truth test of the same study.
#
# Usage, from the package root:  Rscript bench/predictive.R
#
# Installs this checkout into a temporary library (or uses the one named by
# the environment variable DYADSCOPE_LIB). On seeded studies of n actors
# (true density 0.15, every cell of a picture flipped with probability
# 0.1), with the accuracy model fitted by its defaults (4 chains x 2 000
# draws), it prints the seconds of css_reciprocity_test() with its defaults
# on the handle whose truth is the model (the predictive test, with as many
# draws as its default takes) and on the handle with the measured truth
# (the fixed-truth test, exact p-values), and their ratio, all measured in
# this run; the fit's time for scale. Studies: n = K = 21, 150 and 300, and
# n = 150 with K = 5 informants (few informants leave most dyads uncertain,
# so that every draw changes many of them). Target at n = K = 150: the
# predictive test at most 10 times the fixed-truth test.

source(file.path("bench", "setup.R"))
verdict <- function(ok) if (ok) "met" else "NOT MET"

row <- function(n, k) {
  set.seed(20270103 + n + k)
  study <- flipped_arrays(n, 0.15, 0.1)
  seen <- study$perceptions[, , seq_len(k), drop = FALSE]
  dimnames(seen) <- list(NULL, NULL, as.character(seq_len(k)))
  fixed <- css_network(study$truth, seen, perceivers = seq_len(k))
  fit_time <- system.time(
    model <- css_network(perceptions = seen, perceivers = seq_len(k), consensus = "model",
                         progress = FALSE)
  )[["elapsed"]]
  fixed_time <- time_per_call(function() css_reciprocity_test(fixed), batches = 3)
  predictive_time <- time_per_call(function() css_reciprocity_test(model), batches = 3)
  ratio <- predictive_time / fixed_time
  target <- n == 150 && k == 150
  cat(sprintf(paste("n = %3d, K = %3d: fit %6.2f s; fixed-truth test %.4f s, predictive test",
                    "%.4f s (%d draws): %6.1f x%s\n"),
              n, k, fit_time, fixed_time, predictive_time,
              attr(css_reciprocity_test(model), "nsim"), ratio,
              if (target) sprintf(" (target at most 10 x: %s)", verdict(ratio <= 10)) else ""))
}

row(21, 21)
row(150, 150)
row(300, 300)
row(150, 5)
