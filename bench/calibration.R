# Calibration of the tests where the truth was not measured: seeded
# simulations, no timings.
#
# Usage, from the package root:
#   Rscript bench/calibration.R consensus    tests against consensus truths
#   Rscript bench/calibration.R predictive   the posterior predictive test
#   Rscript bench/calibration.R shared       the same against a bias all share
#   Rscript bench/calibration.R reciprocation  the reporters' reciprocation
#   Rscript bench/calibration.R visibility   visible actors
#   Rscript bench/calibration.R actors       the "actors" truth model
#   Rscript bench/calibration.R              all six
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
# shared      the predictive test (truth model "dyads") when all 30
#             perceivers share a bias: a tendency each acts on alone, or
#             the same made-up ties.
# reciprocation  the coverage of the 90 % intervals of the reporters'
#             reciprocation (errors = c("rates", "reciprocation")), each
#             drawn from its prior, and of the rates.
# visibility  the predictive test when ties of some actors are seen more
#             often, with and without the actors' visibility modelled.
# actors      the predictive test under the "actors" truth model, on the
#             designs of `predictive` and `visibility`.

source(file.path("bench", "setup.R"))

# A reciprocal truth of n actors and k perceivers' pictures of it, the
# perceivers in `biased` adding the reverse of a tie they see with
# probability `reverse`.
# Ties to and from the actors in `visible` are missed with probability
# visible_rates[1] and made up with probability visible_rates[2] instead.
reciprocal_study <- function(n, k, seed, biased = integer(), reverse = 0.3,
                             omission = 0.25, commission = 0.03, visible = integer(),
                             visible_rates = c(0.05, 0.15)) {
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
  touched <- row(truth) %in% visible | col(truth) %in% visible
  miss <- ifelse(touched, visible_rates[1], omission)
  invent <- ifelse(touched, visible_rates[2], commission)
  for (p in seq_len(k)) {
    u <- matrix(runif(n * n), n)
    s <- ifelse(truth == 1, u >= miss, u < invent) * 1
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

# The posterior predictive test on the studies above, for each number of
# perceivers K (the first K actors) and each truth model.
predictive_row <- function(k, truth, biased = integer(), n = 30, count = studies(30)) {
  per <- study <- power <- NULL
  for (i in seq_len(count)) {
    s <- reciprocal_study(n, k, seed = 2000 + i, biased = biased)
    dimnames(s$perceptions)[[3]] <- as.character(seq_len(k))
    set.seed(i)
    x <- css_network(perceptions = s$perceptions, perceivers = seq_len(k), consensus = "model",
                     draws = 1000, burnin = 500, chains = 2, progress = FALSE,
                     truth_model = truth)
    r <- css_reciprocity_test(x)
    plain <- setdiff(seq_len(k), biased)
    per <- rbind(per, c(invented = mean(r$p_invented[plain] < 0.05),
                        retained = mean(r$p_retained[plain] < 0.05),
                        mutual = mean(r$p_mutual[plain] < 0.05),
                        departure = mean(r$p_value[plain] < 0.05)))
    if (length(biased) > 0) power <- c(power, mean(r$p_invented[biased] < 0.05))
    sr <- summary(r)
    study <- rbind(study, c(invented = sr$p_invented < 0.05, retained = sr$p_retained < 0.05,
                            mutual = sr$p_mutual < 0.05, departure = sr$p_value < 0.05))
  }
  out <- data.frame(K = k, truth = truth, level = c("perceivers", "studies"),
                    rbind(colMeans(per), colMeans(study)))
  if (length(biased) > 0) out$power <- c(mean(power), NA)
  out
}

predictive_table <- function() {
  rows <- list()
  for (truth in c("ties", "dyads")) {
    for (k in c(3, 5, 10, 30)) rows[[length(rows) + 1]] <- predictive_row(k, truth)
  }
  out <- do.call(rbind, rows)
  cat(sprintf(paste("\nPosterior predictive reciprocity test, no bias (n = 30, %d studies;",
                    "share with p < 0.05)\n"), studies(30)))
  out[-(1:3)] <- lapply(out[-(1:3)], percent)
  print(out, row.names = FALSE)
  power <- do.call(rbind, lapply(c("ties", "dyads"), function(truth) {
    predictive_row(30, truth, biased = 1:10)
  }))
  cat(paste("\nThe same with perceivers 1 to 10 of 30 adding the reverse of a tie they see",
            "with probability 0.3: the others' shares, and `power` the biased ones' on",
            "invented\n"))
  power[-(1:3)] <- lapply(power[-(1:3)], percent)
  print(power, row.names = FALSE)
}

# A bias every perceiver shares, K = 30: each adds the reverse of a tie it
# sees with probability 0.3 on its own ("tendency"), or all add the same
# reverses, those of a third of the true one-way ties ("content").
shared_table <- function(count = studies(20)) {
  rows <- list()
  for (kind in c("tendency", "content")) {
    per <- study <- NULL
    for (i in seq_len(count)) {
      s <- reciprocal_study(30, 30, seed = 3000 + i,
                            biased = if (kind == "tendency") 1:30 else integer())
      if (kind == "content") {
        oneway <- which(s$truth == 1 & t(s$truth) == 0)
        chosen <- oneway[runif(length(oneway)) < 1 / 3]
        reverse <- cbind((chosen - 1) %/% 30 + 1, (chosen - 1) %% 30 + 1)
        for (p in 1:30) s$perceptions[cbind(reverse, p)] <- 1
      }
      set.seed(i)
      x <- css_network(perceptions = s$perceptions, consensus = "model", draws = 1000,
                       burnin = 500, chains = 2, progress = FALSE)
      r <- css_reciprocity_test(x)
      per <- c(per, mean(r$p_invented < 0.05))
      study <- c(study, summary(r)$p_invented < 0.05)
    }
    rows[[kind]] <- data.frame(bias = kind, perceivers = percent(mean(per)),
                               studies = percent(mean(study)))
  }
  cat(sprintf("\nA bias all 30 perceivers share: share with p < 0.05 on invented (%d studies)\n",
              count))
  print(do.call(rbind, rows), row.names = FALSE)
}

# The reporters' reciprocation: every perceiver of a reciprocal truth
# (n = K = 30) returns each tie it reports alone, and answered about, with
# its own chance drawn from the prior Beta(1, 9); the share of the 90 %
# intervals that cover it, and the same for the rates.
reciprocation_table <- function(count = studies(10)) {
  covered <- NULL
  for (i in seq_len(count)) {
    set.seed(4000 + i)
    rho <- rbeta(30, 1, 9)
    s <- reciprocal_study(30, 30, seed = 4000 + i)
    truth <- s$truth
    for (p in 1:30) {
      u <- matrix(runif(900), 30)
      own <- ifelse(truth == 1, u >= 0.25, u < 0.03) * 1
      diag(own) <- 0
      back <- own == 1 & t(own) == 0 & matrix(runif(900), 30) < rho[p]
      own[t(back)] <- 1
      s$perceptions[, , p] <- own
    }
    fit <- css_accuracy_model(s$perceptions, errors = c("rates", "reciprocation"), level = 0.9,
                              draws = 1000, burnin = 500, chains = 2, progress = FALSE)
    r <- fit$rates
    covered <- rbind(covered, cbind(
      reciprocation = r$reciprocation_lower <= rho & rho <= r$reciprocation_upper,
      omission = r$omission_lower <= 0.25 & 0.25 <= r$omission_upper,
      commission = r$commission_lower <= 0.03 & 0.03 <= r$commission_upper
    ))
  }
  cat(sprintf("\nReciprocation of the reporters: coverage of the 90 %% intervals (%d studies of 30)\n",
              count))
  print(round(colMeans(covered), 3))
}

# Visible actors: ties to and from 10 of the 30 actors are missed with
# probability 0.05 (else 0.25) and made up with probability 0.15 (else
# 0.03), n = K = 30, no bias. The predictive test of a fit with and without
# the actors' visibility among its errors; and, with it, the posterior
# means of the visibility of the visible actors and of the others.
visibility_table <- function(count = studies(20), truth_model = "dyads") {
  rows <- list()
  seen <- NULL
  for (errors in list("rates", c("rates", "visibility"))) {
    per <- study <- NULL
    for (i in seq_len(count)) {
      s <- reciprocal_study(30, 30, seed = 5000 + i, visible = 1:10)
      set.seed(i)
      x <- css_network(perceptions = s$perceptions, consensus = "model", draws = 1000,
                       burnin = 500, chains = 2, progress = FALSE, errors = errors,
                       truth_model = truth_model)
      r <- css_reciprocity_test(x)
      per <- rbind(per, c(invented = mean(r$p_invented < 0.05),
                          retained = mean(r$p_retained < 0.05),
                          mutual = mean(r$p_mutual < 0.05),
                          departure = mean(r$p_value < 0.05)))
      sr <- summary(r)
      study <- rbind(study, c(invented = sr$p_invented < 0.05, retained = sr$p_retained < 0.05,
                              mutual = sr$p_mutual < 0.05, departure = sr$p_value < 0.05))
      v <- attr(x, "model")$visibility
      if (is.data.frame(v)) {
        seen <- rbind(seen, c(tie_visible = mean(v$visibility_tie[1:10]),
                              tie_others = mean(v$visibility_tie[-(1:10)]),
                              absent_visible = mean(v$visibility_absent[1:10]),
                              absent_others = mean(v$visibility_absent[-(1:10)])))
      }
    }
    rows[[length(rows) + 1]] <- data.frame(errors = paste(errors, collapse = "+"),
                                           level = c("perceivers", "studies"),
                                           rbind(colMeans(per), colMeans(study)))
  }
  out <- do.call(rbind, rows)
  cat(sprintf(paste("\nPredictive test with 10 visible actors of 30 (n = K = 30, %d studies;",
                    "truth model \"%s\"; share with p < 0.05)\n"), count, truth_model))
  out[-(1:2)] <- lapply(out[-(1:2)], percent)
  print(out, row.names = FALSE)
  cat("Posterior mean visibility, visible actors against the others:\n")
  print(round(colMeans(seen), 3))
}

# The actors' visibility drawn from its prior, Beta(1, 19) for both chances
# of every actor, and the reports drawn by the model (n = K = 30, a
# reciprocal truth, omission 0.25, commission 0.03): the share of the 90 %
# intervals of the visibility and of the rates that cover the values drawn.
visibility_coverage <- function(count = studies(10)) {
  covered <- NULL
  for (i in seq_len(count)) {
    set.seed(6000 + i)
    tie <- rbeta(30, 1, 19)
    absent <- rbeta(30, 1, 19)
    s <- reciprocal_study(30, 30, seed = 6000 + i)
    truth <- s$truth
    miss <- 0.25 * outer(1 - tie, 1 - tie)
    invent <- 1 - 0.97 * outer(1 - absent, 1 - absent)
    for (p in 1:30) {
      u <- matrix(runif(900), 30)
      y <- ifelse(truth == 1, u >= miss, u < invent) * 1
      diag(y) <- 0
      s$perceptions[, , p] <- y
    }
    fit <- css_accuracy_model(s$perceptions, errors = c("rates", "visibility"), level = 0.9,
                              draws = 1000, burnin = 500, chains = 2, progress = FALSE)
    v <- fit$visibility
    r <- fit$rates
    covered <- rbind(covered, cbind(
      visibility_tie = v$visibility_tie_lower <= tie & tie <= v$visibility_tie_upper,
      visibility_absent = v$visibility_absent_lower <= absent & absent <= v$visibility_absent_upper,
      omission = r$omission_lower <= 0.25 & 0.25 <= r$omission_upper,
      commission = r$commission_lower <= 0.03 & 0.03 <= r$commission_upper
    ))
  }
  cat(sprintf("\nVisibility drawn from its prior: coverage of the 90 %% intervals (%d studies of 30)\n",
              count))
  print(round(colMeans(covered), 3))
}

# The "actors" truth model: the predictive test of the table above for each
# K, and on the studies with visible actors with and without visibility.
actors_table <- function() {
  out <- do.call(rbind, lapply(c(3, 5, 10, 30), function(k) predictive_row(k, "actors")))
  cat(sprintf(paste("\nPosterior predictive reciprocity test, truth model \"actors\", no bias",
                    "(n = 30, %d studies; share with p < 0.05)\n"), studies(30)))
  out[-(1:3)] <- lapply(out[-(1:3)], percent)
  print(out, row.names = FALSE)
  visibility_table(truth_model = "actors")
}

if (sys.nframe() == 0) {
  args <- commandArgs(trailingOnly = TRUE)
  if (length(args) == 0 || "consensus" %in% args) consensus_table()
  if (length(args) == 0 || "predictive" %in% args) predictive_table()
  if (length(args) == 0 || "shared" %in% args) shared_table()
  if (length(args) == 0 || "reciprocation" %in% args) reciprocation_table()
  if (length(args) == 0 || "visibility" %in% args) {
    visibility_table()
    visibility_coverage()
  }
  if (length(args) == 0 || "actors" %in% args) actors_table()
}
