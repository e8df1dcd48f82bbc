# Calibration of the tests where the truth was not measured: seeded
# simulations, no timings.
#
# Usage, from the package root:
#   Rscript bench/calibration.R consensus    tests against consensus truths
#   Rscript bench/calibration.R predictive   the posterior predictive test
#   Rscript bench/calibration.R              both
#
# Installs this checkout into a temporary library (or uses the one named by
# the environment variable DYADSCOPE_LIB). Studies: 30 actors with a
# reciprocal truth (each dyad mutual with probability 0.08 and one-way with
# probability 0.1: about 35 mutual dyads, density 0.13); every perceiver
# misses each true tie with probability 0.25 and reports each absent one
# with probability 0.03, independently; no bias unless said. The number of
# studies per design is DYADSCOPE_STUDIES (default 40 for the consensus
# table, 30 for the predictive one).
#
# consensus   for the truth measured and made by each rule of
#             css_consensus() (K = 30): the share of perceivers with
#             p < 0.05 on each count of css_reciprocity_test() (null
#             "dyads") and of css_transitivity_test(), and the share of
#             studies whose study-level p-value is below 0.05.
# predictive  for K = 3, 5, 10 and 30 and each truth model: the same shares
#             for the posterior predictive reciprocity test; and its power
#             on `invented` when a third of the perceivers add the reverse
#             of each tie they see with probability 0.3 (K = 30).

source(file.path("bench", "setup.R"))

# A reciprocal truth of n actors and k perceivers' pictures of it, the
# perceivers in `biased` adding the reverse of a tie they see with
# probability `reverse`.
reciprocal_study <- function(n, k, seed, biased = integer(), reverse = 0.3,
                             omission = 0.25, commission = 0.03) {
  set.seed(seed)
  truth <- matrix(0, n, n)
  upper <- which(upper.tri(truth))
  state <- sample(0:2, length(upper), TRUE, prob = c(0.82, 0.1, 0.08))
  truth[upper[state == 2]] <- 1
  flip <- runif(length(upper)) < 0.5
  truth[upper[state == 1 & flip]] <- 1
  lower <- t(matrix(seq_len(n * n), n))[upper]
  truth[lower[state == 2]] <- 1
  truth[lower[state == 1 & !flip]] <- 1
  seen <- array(0, c(n, n, k))
  for (p in seq_len(k)) {
    u <- matrix(runif(n * n), n)
    s <- ifelse(truth == 1, u >= omission, u < commission) * 1
    if (p %in% biased) {
      s[t(s == 1 & t(s) == 0 & matrix(runif(n * n), n) < reverse)] <- 1
    }
    diag(s) <- 0
    seen[, , p] <- s
  }
  dimnames(seen) <- list(NULL, NULL, as.character(seq_len(k)))
  list(truth = truth, perceptions = seen)
}

studies <- function(default) as.integer(Sys.getenv("DYADSCOPE_STUDIES", default))
percent <- function(x) sprintf("%5.1f %%", 100 * x)

consensus_table <- function() {
  n <- 30
  truths <- c("measured", "intersection", "union", "row", "column", "share")
  rows <- list()
  for (truth in truths) {
    per <- study <- NULL
    for (i in seq_len(studies(40))) {
      s <- reciprocal_study(n, n, seed = 1000 + i)
      x <- if (truth == "measured") css_network(s$truth, s$perceptions) else
        css_network(css_consensus(s$perceptions, truth), s$perceptions)
      set.seed(i)
      r <- suppressWarnings(css_reciprocity_test(x, null = "dyads"))
      tt <- suppressWarnings(css_transitivity_test(x, nsim = 499, p_adjust = "none"))
      per <- rbind(per, c(invented = mean(r$p_invented < 0.05), retained = mean(r$p_retained < 0.05),
                          mutual = mean(r$p_mutual < 0.05),
                          transitivity = mean(tt$p_value < 0.05)))
      sr <- summary(r)
      study <- rbind(study, c(invented = sr$p_invented < 0.05, retained = sr$p_retained < 0.05,
                              mutual = sr$p_mutual < 0.05,
                              transitivity = summary(tt)$p_value < 0.05))
    }
    rows[[truth]] <- data.frame(truth = truth, level = c("perceivers", "studies"),
                                rbind(colMeans(per), colMeans(study)))
  }
  out <- do.call(rbind, rows)
  row.names(out) <- NULL
  cat(sprintf("\nTests against consensus truths (n = K = 30, %d studies; share with p < 0.05)\n",
              studies(40)))
  out[-(1:2)] <- lapply(out[-(1:2)], percent)
  print(out, row.names = FALSE)
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 0 || "consensus" %in% args) consensus_table()
if ((length(args) == 0 || "predictive" %in% args) && exists("predictive_table")) predictive_table()
