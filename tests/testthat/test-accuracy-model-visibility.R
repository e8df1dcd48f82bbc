# The actors' visibility: informant k reports cell i -> j unless its own
# report and the prompts of i and j all fail.

# The exact posterior of a study of three actors and two informants with
# fixed rates (or rates of Beta(`rate_prior`) priors): every network
# weighed by its prior and by its likelihood, which integrate the actors'
# visibility (none without `visibility_prior`) and effects (under the
# "actors" truth model, of Normal(0, `actor_sd`^2) priors), and the
# informants' reciprocation and rates, over their priors by averaging over
# common draws from them.
exact_visible_posterior <- function(seen, omission, commission, visibility_prior,
                                    truth_model = "dyads", dyad_prior = c(1, 1, 1),
                                    prior = 0.3, reciprocation_prior = NULL, rate_prior = NULL,
                                    actor_sd = 1, draws = 40000) {
  set.seed(99)
  if (is.null(rate_prior)) {
    omission <- matrix(omission, draws, 2)
    commission <- matrix(commission, draws, 2)
  } else {
    omission <- matrix(stats::rbeta(2 * draws, rate_prior[1], rate_prior[2]), draws)
    commission <- matrix(stats::rbeta(2 * draws, rate_prior[1], rate_prior[2]), draws)
  }
  vis <- function() {
    if (is.null(visibility_prior)) return(matrix(0, draws, 3))
    matrix(stats::rbeta(3 * draws, visibility_prior[1], visibility_prior[2]), draws)
  }
  t_vis <- vis()
  u_vis <- vis()
  rho <- if (!is.null(reciprocation_prior)) {
    matrix(stats::rbeta(2 * draws, reciprocation_prior[1], reciprocation_prior[2]), draws)
  }
  if (truth_model == "actors") {
    g <- matrix(stats::rgamma(3 * draws, rep(dyad_prior, each = draws)), draws)
    pi <- g / rowSums(g)
    sender <- matrix(stats::rnorm(3 * draws, 0, actor_sd), draws)
    receiver <- matrix(stats::rnorm(3 * draws, 0, actor_sd), draws)
  }
  dyads <- which(upper.tri(diag(3)), arr.ind = TRUE)
  exact <- matrix(0, 3, 3)
  s_mean <- r_mean <- numeric(3)
  t_mean <- u_mean <- numeric(3)
  m_mean <- c_mean <- numeric(2)
  total <- 0
  for (code in 0:63) {
    states <- (code %/% 4^(0:2)) %% 4
    net <- matrix(0, 3, 3)
    net[dyads[states %in% c(1, 3), , drop = FALSE]] <- 1
    net[dyads[states %in% c(2, 3), 2:1, drop = FALSE]] <- 1
    weight <- if (truth_model == "actors") {
      chance <- rep(1, draws)
      for (d in 1:3) {
        a <- dyads[d, 1]
        b <- dyads[d, 2]
        ab <- exp(sender[, a] + receiver[, b])
        ba <- exp(sender[, b] + receiver[, a])
        w <- cbind(pi[, 1], pi[, 2] / 2 * ab, pi[, 2] / 2 * ba, pi[, 3] * ab * ba)
        chance <- chance * w[, states[d] + 1] / rowSums(w)
      }
      chance
    } else if (truth_model == "dyads") {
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
        # An NA cell is left out, and gives no chance to return the other.
        likelihood <- likelihood * if (anyNA(r)) {
          if (is.na(r[1]) && is.na(r[2])) 1
          else if (is.na(r[2])) (if (r[1] == 1) q_ab else 1 - q_ab)
          else (if (r[2] == 1) q_ba else 1 - q_ba)
        } else if (all(r == 1)) {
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
    if (truth_model == "actors") {
      # The effects from their mean, as the fit gives them.
      s_mean <- s_mean + colSums(w * (sender - rowMeans(sender)))
      r_mean <- r_mean + colSums(w * (receiver - rowMeans(receiver)))
    }
    m_mean <- m_mean + colSums(w * omission)
    c_mean <- c_mean + colSums(w * commission)
    total <- total + sum(w)
  }
  exact <- exact / total
  diag(exact) <- NA
  list(tie_probability = exact, tie = t_mean / total, absent = u_mean / total,
       omission = m_mean / total, commission = c_mean / total, sender = s_mean / total,
       receiver = r_mean / total)
}

test_that("visibility and the actors' effects have the exact posterior, alone and together", {
  seen <- array(0, c(3, 3, 2))
  seen[1, 2, ] <- 1
  seen[2, 1, 1] <- 1
  seen[1, 3, 2] <- 1
  seen[3, 1, 1] <- 1
  seen[3, 2, 2] <- 1
  seen[2, 3, 1] <- NA
  cases <- list(
    list(truth_model = "dyads", errors = c("rates", "visibility")),
    list(truth_model = "ties", errors = c("rates", "visibility")),
    list(truth_model = "dyads", errors = c("rates", "reciprocation", "visibility")),
    list(truth_model = "dyads", errors = c("rates", "reciprocation", "visibility"),
         model = "actor"),
    list(truth_model = "actors", errors = "rates"),
    list(truth_model = "actors", errors = c("rates", "reciprocation", "visibility"))
  )
  for (case in cases) {
    recip <- "reciprocation" %in% case$errors
    model <- if (is.null(case$model)) "fixed" else case$model
    visible <- "visibility" %in% case$errors
    exact <- exact_visible_posterior(seen, 0.3, 0.15, if (visible) c(1, 2),
                                     truth_model = case$truth_model,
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
    if (visible) {
      expect_equal(fit$visibility$visibility_tie, exact$tie, tolerance = 0.03, label = label)
      expect_equal(fit$visibility$visibility_absent, exact$absent, tolerance = 0.03,
                   label = label)
    }
    if (case$truth_model == "actors") {
      expect_lt(max(abs(fit$actor_effects$sender - exact$sender)), 0.05, label = label)
      expect_lt(max(abs(fit$actor_effects$receiver - exact$receiver)), 0.05, label = label)
    }
    if (model == "actor") {
      expect_equal(fit$rates$omission, exact$omission, tolerance = 0.03, label = label)
      expect_equal(fit$rates$commission, exact$commission, tolerance = 0.03, label = label)
    }
  }
})

# A reciprocal truth of n actors, and pictures by all of them in which the
# ties to and from the first `visible` actors are missed less and made up
# more.
visible_study <- function(n, visible, seed) {
  set.seed(seed)
  truth <- matrix(0, n, n)
  upper <- which(upper.tri(truth))
  state <- sample(0:2, length(upper), TRUE, prob = c(0.82, 0.1, 0.08))
  flip <- stats::runif(length(upper)) < 0.5
  lower <- t(matrix(seq_len(n * n), n))[upper]
  truth[c(upper[state == 2 | (state == 1 & flip)], lower[state == 2 | (state == 1 & !flip)])] <- 1
  touched <- row(truth) <= visible | col(truth) <= visible
  miss <- ifelse(touched, 0.05, 0.25)
  invent <- ifelse(touched, 0.15, 0.03)
  seen <- array(0, c(n, n, n), dimnames = list(NULL, NULL, as.character(seq_len(n))))
  for (p in seq_len(n)) {
    u <- matrix(stats::runif(n * n), n)
    s <- ifelse(truth == 1, u >= miss, u < invent) * 1
    diag(s) <- 0
    seen[, , p] <- s
  }
  seen
}

test_that("the predictive test holds its level with visible actors once visibility is modelled", {
  rejected <- matrix(NA, 3, 2, dimnames = list(NULL, c("rates", "visibility")))
  for (i in 1:3) {
    seen <- visible_study(30, 10, seed = 5000 + i)
    for (errors in c("rates", "visibility")) {
      set.seed(i)
      x <- suppressWarnings(css_network(perceptions = seen, consensus = "model", draws = 600,
                                        burnin = 300, chains = 2, progress = FALSE,
                                        errors = c("rates", if (errors == "visibility") errors)))
      r <- css_reciprocity_test(x)
      rejected[i, errors] <- summary(r)$p_value < 0.05
      if (errors == "visibility") {
        v <- attr(x, "model")$visibility
        expect_gt(mean(v$visibility_tie[1:10]), 2 * mean(v$visibility_tie[-(1:10)]))
        expect_gt(mean(v$visibility_absent[1:10]), 2 * mean(v$visibility_absent[-(1:10)]))
      }
    }
  }
  # Left out, the visible actors' ties look like the perceivers' bias.
  expect_gte(sum(rejected[, "rates"]), 2)
  expect_lte(sum(rejected[, "visibility"]), 1)
})

test_that("visibility is reported as the other parameters, and refused where it cannot apply", {
  seen <- visible_study(12, 4, seed = 3)
  set.seed(4)
  fit <- quick_fit(seen, errors = c("rates", "visibility"), networks = 20)
  expect_identical(fit$settings$errors, c("rates", "visibility"))
  expect_named(fit$visibility, c("actor", "visibility_tie", "visibility_tie_lower",
                                 "visibility_tie_upper", "visibility_absent",
                                 "visibility_absent_lower", "visibility_absent_upper", "rhat"))
  expect_identical(nrow(fit$visibility), 12L)
  expect_true(all(fit$visibility$visibility_tie_lower <= fit$visibility$visibility_tie &
                    fit$visibility$visibility_tie <= fit$visibility$visibility_tie_upper))
  draws <- as.data.frame(fit)
  expect_equal(coef(fit)[["visibility_tie[3]"]], fit$visibility$visibility_tie[3])
  expect_equal(unname(confint(fit, "visibility_absent[2]", level = 0.9)[1, ]),
               unname(stats::quantile(draws[["visibility_absent[2]"]], c(0.05, 0.95))))
  expect_output(print(fit), "visibility")
  expect_output(print(summary(fit)), "visibility")
  expect_identical(dim(css_posterior_networks(fit)), c(20L, 12L, 12L))
  # Without it, no visibility anywhere.
  plain <- quick_fit(seen)
  expect_null(plain$visibility)
  expect_false(any(grepl("visibility", names(coef(plain)))))

  for (bad in list(c(0, 1), c(1, NA), 1, c(1, Inf))) {
    expect_error(quick_fit(seen, errors = c("rates", "visibility"), visibility_prior = bad),
                 class = "dyadscope_error_argument", regexp = "`visibility_prior`")
  }
  expect_error(quick_fit(seen, errors = c("rates", "sight")),
               class = "dyadscope_error_argument", regexp = "`errors`")
  undirected <- seen
  for (p in 1:12) undirected[, , p] <- pmax(seen[, , p], t(seen[, , p]))
  expect_error(quick_fit(undirected, mode = "undirected", errors = c("rates", "visibility")),
               class = "dyadscope_error_argument", regexp = "errors")
})

test_that("the predictive test with visibility gives the same p-values on any number of threads", {
  seen <- visible_study(42, 8, seed = 9)
  set.seed(10)
  x <- suppressWarnings(css_network(perceptions = seen, consensus = "model", draws = 300,
                                    burnin = 100, chains = 2, progress = FALSE,
                                    errors = c("rates", "visibility")))
  results <- lapply(c(1, 3), function(threads) {
    old <- options(dyadscope.threads = threads)
    on.exit(options(old))
    set.seed(11)
    as.data.frame(css_reciprocity_test(x))
  })
  expect_identical(results[[1]], results[[2]])
})

test_that("the actors' effects are reported as the other parameters and tell active actors apart", {
  set.seed(21)
  n <- 30
  # Actors 1 to 5 send many ties.
  truth <- matrix(stats::rbinom(n * n, 1, 0.08), n)
  truth[1:5, ] <- stats::rbinom(5 * n, 1, 0.5)
  diag(truth) <- 0
  seen <- array(0, c(n, n, n))
  for (p in seq_len(n)) {
    s <- ifelse(truth == 1, stats::runif(n * n) >= 0.2, stats::runif(n * n) < 0.03) * 1
    diag(s) <- 0
    seen[, , p] <- s
  }
  fit <- quick_fit(seen, truth_model = "actors", draws = 600)
  expect_identical(fit$settings$truth, "actors")
  effects <- fit$actor_effects
  expect_named(effects, c("actor", "sender", "sender_lower", "sender_upper", "receiver",
                          "receiver_lower", "receiver_upper", "rhat"))
  expect_gt(min(effects$sender[1:5]), max(effects$sender[-(1:5)]))
  expect_equal(coef(fit)[["sender[2]"]], effects$sender[2])
  expect_true(all(c("receiver[1]", "dyads[mutual]") %in% rownames(confint(fit))))
  expect_output(print(fit), "truth model \"actors\"")
  expect_output(print(summary(fit)), "sender and receiver")
  x <- css_network(fit, seen)
  expect_s3_class(css_reciprocity_test(x), "css_predictive_test")
  for (bad in list(0, -1, NA, c(1, 2), Inf)) {
    expect_error(quick_fit(seen, truth_model = "actors", actor_prior = bad),
                 class = "dyadscope_error_argument", regexp = "`actor_prior`")
  }
  expect_error(quick_fit(seen, truth_model = "actors", prior = 0.2),
               class = "dyadscope_error_argument", regexp = "`prior`")
})
