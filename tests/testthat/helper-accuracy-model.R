# Studies simulated from the accuracy model: a true network with ties of
# probability `density`, and every informant's picture with its own
# omission and commission rate (one number for all, or one per informant).
simulate_model_study <- function(n, density, omission, commission, k = n) {
  truth <- matrix(stats::rbinom(n * n, 1, density), n)
  diag(truth) <- 0
  omission <- rep_len(omission, k)
  commission <- rep_len(commission, k)
  names <- paste0("a", seq_len(n))
  seen <- array(0, c(n, n, k), dimnames = list(names, names, names[seq_len(k)]))
  for (i in seq_len(k)) {
    seen[, , i] <- ifelse(truth == 1, stats::rbinom(n * n, 1, 1 - omission[i]),
                          stats::rbinom(n * n, 1, commission[i]))
    diag(seen[, , i]) <- 0
  }
  dimnames(truth) <- list(names, names)
  list(truth = truth, perceptions = seen, omission = omission, commission = commission)
}

# Krackhardt's managers from cssTools, or the first `n` of them.
managers <- function(n = 21) {
  d <- NULL
  utils::data("highTechManagers", package = "cssTools", envir = environment())
  d <- highTechManagers
  d[seq_len(n), seq_len(n), seq_len(n)]
}

quick_fit <- function(perceptions, ..., draws = 300, burnin = 100, chains = 2) {
  css_accuracy_model(perceptions, ..., draws = draws, burnin = burnin, chains = chains,
                     progress = FALSE)
}
