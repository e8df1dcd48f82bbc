# Benchmark of the posterior predictive reciprocity test against the
# fixed-truth test of the same study.
#
# Usage, from the package root:  Rscript bench/predictive.R
#
# Installs this checkout into a temporary library (or uses the one named by
# the environment variable DYADSCOPE_LIB). On seeded studies of n = K
# actors who all perceive (true density 0.15, every cell of a picture
# flipped with probability 0.1), with the accuracy model fitted by its
# defaults (4 chains x 2 000 draws), it prints the seconds of
# css_reciprocity_test() with its defaults on the handle whose truth is the
# model (the predictive test, all 8 000 draws) and on the handle with the
# measured truth (the fixed-truth test, exact p-values), and their ratio,
# measured in this run; the fit's time for scale. Target at n = K = 150:
# the predictive test at most 10 times the fixed-truth test.

source(file.path("bench", "setup.R"))
verdict <- function(ok) if (ok) "met" else "NOT MET"

for (n in c(30, 150)) {
  set.seed(20270103 + n)
  study <- flipped_arrays(n, 0.15, 0.1)
  fixed <- css_network(study$truth, study$perceptions)
  fit_time <- system.time(
    model <- css_network(perceptions = study$perceptions, consensus = "model", progress = FALSE)
  )[["elapsed"]]
  fixed_time <- time_per_call(function() css_reciprocity_test(fixed), batches = 3)
  predictive_time <- time_per_call(function() css_reciprocity_test(model), batches = 3)
  ratio <- predictive_time / fixed_time
  cat(sprintf(paste("n = K = %3d: fit %.2f s; fixed-truth test %.4f s, predictive test %.4f s",
                    "(%d draws): %.1f x%s\n"),
              n, fit_time, fixed_time, predictive_time,
              attr(css_reciprocity_test(model), "nsim"), ratio,
              if (n == 150) sprintf(" (target at most 10 x: %s)", verdict(ratio <= 10)) else ""))
}
