# The actors' visibility: informant k reports cell i -> j unless its own
# report and the prompts of i and j all fail.

# The exact posterior of a study of three actors and two informants with
# fixed rates (or rates of Beta(`rate_prior`) priors): every network
# weighed by its prior and by its likelihood, which integrates the actors'
# visibility (and the informants' reciprocation and rates) over their
# priors by averaging over common draws from them.
exact_visible_posterior <- function(seen, omission, commission, visibility_prior,
                                    truth_model = "dyads", dyad_prior = c(1, 1, 1),
                                    prior = 0.3, reciprocation_prior = NULL, rate_prior = NULL,
                                    draws = 40000) {
  set.seed(99)
  if (is.null(rate_prior)) {
    omission <- matrix(omission, draws, 2)
    commission <- matrix(commission, draws, 2)
  } else {
    omission <- matrix(stats::rbeta(2 * draws, rate_prior[1], rate_prior[2]), draws)
    commission <- matrix(stats::rbeta(2 * draws, rate_prior[1], rate_prior[2]), draws)
  }
  vis <- function() matrix(stats::rbeta(3 * draws, visibility_prior[1], visibility_prior[2]), draws)
  t_vis <- vis()
  u_vis <- vis()
  rho <- if (!is.null(reciprocation_prior)) {
    matrix(stats::rbeta(2 * draws, reciprocation_prior[1], reciprocation_prior[2]), draws)
  }
  dyads <- which(upper.tri(diag(3)), arr.ind = TRUE)
  exact <- matrix(0, 3, 3)
  t_mean <- u_mean <- numeric(3)
  m_mean <- c_mean <- numeric(2)
  total <- 0
  for (code in 0:63) {
    states <- (code %/% 4^(0:2)) %% 4
    net <- matrix(0, 3, 3)
    net[dyads[states %in% c(1, 3), , drop = FALSE]] <- 1
    net[dyads[states %in% c(2, 3), 2:1, drop = FALSE]] <- 1
    weight <- if (truth_model == "dyads") {
      kinds <- tabulate(c(0, 1, 1, 2)[states + 1] + 1, 3)
      exp(sum(lgamma(dyad_prior + kinds)) - lgamma(sum(dyad_prior + kinds))) / 2^kinds[2]
    } else {
      prod(ifelse(net[row(net) != col(net)] == 1, prior, 1 - prior))
    }
    # The chance of informant k reporting cell a -> b on its own, per draw.
    chance <- function(k, a, b) {
      if (net[a, b] == 1) 1 - omission[, k] * (1 - t_vis[, a]) * (1 - t_vis[, b])
      else 1 - (1 - commission[, k]) * (1 - u_vis[, a]) * (1 - u_vis[, b])
    }
    likelihood <- rep(1, draws)
    for (k in 1:2) {
      for (d in seq_len(nrow(dyads))) {
        a <- dyads[d, 1]
        b <- dyads[d, 2]
        q_ab <- chance(k, a, b)
        q_ba <- chance(k, b, a)
        r <- c(seen[a, b, k], seen[b, a, k])
        returns <- if (is.null(rho)) 0 else rho[, k]
        likelihood <- likelihood * if (all(r == 1)) {
          q_ab * q_ba + returns * (q_ab * (1 - q_ba) + (1 - q_ab) * q_ba)
        } else if (r[1] == 1) {
          q_ab * (1 - q_ba) * (1 - returns)
        } else if (r[2] == 1) {
          (1 - q_ab) * q_ba * (1 - returns)
        } else {
          (1 - q_ab) * (1 - q_ba)
        }
      }
    }
    w <- weight * likelihood
    exact <- exact + sum(w) * net
    t_mean <- t_mean + colSums(w * t_vis)
    u_mean <- u_mean + colSums(w * u_vis)
    m_mean <- m_mean + colSums(w * omission)
    c_mean <- c_mean + colSums(w * commission)
    total <- total + sum(w)
  }
  exact <- exact / total
  diag(exact) <- NA
  list(tie_probability = exact, tie = t_mean / total, absent = u_mean / total,
       omission = m_mean / total, commission = c_mean / total)
}

test_that("visibility has the exact posterior, with either truth model and with reciprocation", {
  seen <- array(0, c(3, 3, 2))
  seen[1, 2, ] <- 1
  seen[2, 1, 1] <- 1
  seen[1, 3, 2] <- 1
  seen[3, 1, 1] <- 1
  seen[3, 2, 2] <- 1
  cases <- list(
    list(truth_model = "dyads", errors = c("rates", "visibility")),
    list(truth_model = "ties", errors = c("rates", "visibility")),
    list(truth_model = "dyads", errors = c("rates", "reciprocation", "visibility")),
    list(truth_model = "dyads", errors = c("rates", "reciprocation", "visibility"),
         model = "actor")
  )
  for (case in cases) {
    recip <- "reciprocation" %in% case$errors
    model <- if (is.null(case$model)) "fixed" else case$model
    exact <- exact_visible_posterior(seen, 0.3, 0.15, c(1, 2), truth_model = case$truth_model,
                                     dyad_prior = c(1, 2, 1.5),
                                     reciprocation_prior = if (recip) c(1, 3),
                                     rate_prior = if (model == "actor") c(2, 5))
    set.seed(12)
    fit <- quick_fit(seen, model = model, rates = c(0.3, 0.15), perceivers = 1:2,
                     omission_prior = c(2, 5), commission_prior = c(2, 5),
                     truth_model = case$truth_model, errors = case$errors,
                     prior = if (case$truth_model == "ties") 0.3,
                     dyad_prior = c(1, 2, 1.5), visibility_prior = c(1, 2),
                     reciprocation_prior = c(1, 3), draws = 30000, burnin = 300)
    label <- paste(case$truth_model, paste(case$errors, collapse = "+"))
    expect_lt(max(abs(unname(fit$tie_probability) - exact$tie_probability), na.rm = TRUE),
              0.015, label = label)
    expect_equal(fit$visibility$visibility_tie, exact$tie, tolerance = 0.03, label = label)
    expect_equal(fit$visibility$visibility_absent, exact$absent, tolerance = 0.03,
                 label = label)
    if (model == "actor") {
      expect_equal(fit$rates$omission, exact$omission, tolerance = 0.03, label = label)
      expect_equal(fit$rates$commission, exact$commission, tolerance = 0.03, label = label)
    }
  }
})
