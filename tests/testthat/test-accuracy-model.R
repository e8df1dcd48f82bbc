# The tie probabilities the model gives with known rates, by its definition.
fixed_rate_probability <- function(seen, prior, omission, commission) {
  present <- log((1 - omission) / commission)
  absent <- log(omission / (1 - commission))
  votes <- apply(seen, c(1, 2), function(y) sum(ifelse(y == 1, present, absent), na.rm = TRUE))
  p <- stats::plogis(stats::qlogis(prior) + votes)
  diag(p) <- NA
  p
}

test_that("with fixed rates the tie probabilities are those of the model's definition", {
  seen <- array(c(0, 1, 0, 0,  1, 0, 1, NA,  0, 0, 0, 1,  0, 0, 0, 0,
                  0, 1, NA, 0,  1, 0, 1, 1,  0, 1, 0, 1,  0, 0, 1, 0,
                  0, 0, 0, 0,  0, 0, 1, 0,  0, 0, 0, 0,  1, 0, 0, 0), c(4, 4, 3))
  for (k in 1:3) diag(seen[, , k]) <- 0
  prior <- matrix(c(0.5, 0.2, 0.3, 0.4,  0.1, 0.5, 0.6, 0.7,
                    0.8, 0.9, 0.5, 0.25, 0.35, 0.45, 0.55, 0.5), 4)
  cases <- list(list(prior = 0.3, expected = 0.3), list(prior = prior, expected = prior))
  for (case in cases) {
    fit <- quick_fit(seen, model = "fixed", prior = case$prior, perceivers = 1:3,
                     rates = c(commission = 0.1, omission = 0.3))
    expect_equal(unname(fit$tie_probability),
                 fixed_rate_probability(seen, case$expected, 0.3, 0.1), tolerance = 1e-12)
    expect_true(all(fit$rates$omission == 0.3 & fit$rates$commission == 0.1))
    expect_true(all(is.na(fit$rates$rhat)))
  }
})

test_that("NA answers and nonrespondents add nothing to the estimate", {
  seen <- managers(8)
  with_na <- seen
  with_na[2, 5, 3] <- NA
  with_na[, , 4][upper.tri(with_na[, , 4])] <- NA
  silent <- with_na
  silent[, , 6] <- NA
  fixed <- function(x) {
    quick_fit(x, model = "fixed", rates = c(0.2, 0.05), prior = 0.5)$tie_probability
  }
  expected <- fixed_rate_probability(with_na, 0.5, 0.2, 0.05)
  expect_equal(unname(fixed(with_na)), expected, tolerance = 1e-12)
  dropped <- fixed_rate_probability(silent[, , -6], 0.5, 0.2, 0.05)
  expect_equal(unname(fixed(silent)), dropped, tolerance = 1e-12)

  fit <- quick_fit(silent)
  expect_identical(fit$nonrespondents, 6L)
  expect_identical(fit$rates$perceiver, c(1:5, 7:8))
  expect_output(print(fit), "Did not answer: 6.")
})

test_that("every input form of the reports gives the same fit", {
  # Four members and an outside observer, one NA answer.
  study <- simulate_model_study(6, 0.3, 0.2, 0.1, k = 5)
  seen <- study$perceptions
  seen[1, 2, 3] <- NA
  names <- dimnames(seen)[[1]]
  dimnames(seen)[[3]] <- c(names[1:4], "Coach")
  as_list <- asplit(seen, 3)
  cells <- expand.grid(from = names, to = names, perceiver = dimnames(seen)[[3]],
                       stringsAsFactors = FALSE)
  cells$tie <- as.vector(seen)
  cells <- cells[cells$from != cells$to, ]
  renamed <- stats::setNames(cells, c("alter", "ego", "informant", "tie"))
  forms <- list(
    list = list(as_list),
    frame = list(cells),
    with_silent = list(c(as_list, list(a5 = NULL))),
    sna = list(aperm(seen, c(3, 1, 2)), layout = "sna"),
    columns = list(renamed, from = "alter", to = "ego", perceiver = "informant")
  )
  fit_of <- function(args) {
    set.seed(7)
    do.call(quick_fit, c(args, list(actors = names)))
  }
  reference <- fit_of(list(seen))
  expect_identical(reference$rates$perceiver, c(names[1:4], "Coach"))
  expect_identical(reference$outsiders, "Coach")
  for (form in names(forms)) {
    fit <- fit_of(forms[[form]])
    expect_equal(fit$tie_probability, reference$tie_probability, tolerance = 1e-10,
                 label = form)
    expect_equal(fit$rates, reference$rates, tolerance = 1e-10, label = form)
  }
})

test_that("an outside observer has rates and adds to the estimate like any informant", {
  set.seed(61)
  study <- simulate_model_study(12, 0.2, 0.35, 0.1)
  members <- study$perceptions
  observed <- array(c(members, study$truth), c(12, 12, 13),
                    dimnames = list(rownames(members), rownames(members),
                                    c(dimnames(members)[[3]], "Coach")))
  actors <- rownames(members)

  fixed <- quick_fit(observed, actors = actors, model = "fixed", rates = c(0.35, 0.1),
                     prior = 0.5)
  expect_equal(fixed$tie_probability, fixed_rate_probability(observed, 0.5, 0.35, 0.1),
               tolerance = 1e-12)

  set.seed(62)
  alone <- quick_fit(members, prior = 0.5)
  set.seed(62)
  fit <- quick_fit(observed, actors = actors, prior = 0.5)
  coach <- fit$rates[fit$rates$perceiver == "Coach", ]
  expect_lt(coach$omission + coach$commission,
            min(fit$rates$omission + fit$rates$commission)[1] + 1e-12)
  error <- function(f) mean(abs(f$tie_probability - study$truth), na.rm = TRUE)
  expect_lt(error(fit), 0.5 * error(alone))
  expect_output(print(fit), "Informants who are not actors: Coach.")
  expect_output(print(summary(fit)), "Informants who are not actors: Coach.")
})

test_that("a fit with an outside observer is the truth of the members' perceptions", {
  set.seed(63)
  study <- simulate_model_study(10, 0.2, 0.3, 0.05)
  members <- study$perceptions
  reports <- c(asplit(members, 3), list(Coach = study$truth))
  fit <- quick_fit(reports, actors = rownames(members))
  x <- css_network(fit, members)
  truth <- (fit$tie_probability > 0.5) * 1
  diag(truth) <- 0
  expect_identical(css_census(x), css_census(css_network(truth, members)))
  expect_identical(unique(css_census(x)$perceiver), dimnames(members)[[3]])
  test <- css_reciprocity_test(x, nsim = 20)
  expect_identical(test$perceiver, dimnames(members)[[3]])

  changed <- members
  changed[1, 2, 3] <- 1 - changed[1, 2, 3]
  expect_error(css_network(fit, changed), class = "dyadscope_error_argument",
               regexp = "other reports")
  expect_error(css_network(fit, members[, , 1:9]), class = "dyadscope_error_argument",
               regexp = "other actors or perceivers")
  for (call in list(
    quote(css_network(fit, reports, actors = rownames(members))),
    quote(css_network(perceptions = reports, actors = rownames(members),
                      consensus = "model"))
  )) {
    expect_error(eval(call), class = "dyadscope_error_argument",
                 regexp = "\"Coach\".*css_accuracy_model\\(\\)")
  }
})

test_that("set.seed() reproduces a fit on any number of threads, with or without progress", {
  study <- simulate_model_study(15, 0.2, 0.2, 0.05)
  fit_on <- function(threads, progress = FALSE) {
    withr::local_options(dyadscope.threads = threads)
    set.seed(11)
    css_accuracy_model(study$perceptions, draws = 200, burnin = 50, chains = 3,
                       progress = progress)
  }
  one <- fit_on(1)
  expect_identical(fit_on(3)[c("tie_probability", "rates", "draws")],
                   one[c("tie_probability", "rates", "draws")])
  expect_identical(fit_on(2, progress = TRUE)$draws, one$draws)
  set.seed(12)
  expect_false(identical(quick_fit(study$perceptions)$draws, one$draws))
})

test_that("a failure while the chains run stops them and comes back as an R error", {
  study <- simulate_model_study(30, 0.2, 0.2, 0.05)
  reports <- dyadscope:::model_reports_of(
    dyadscope:::read_study(NULL, study$perceptions, missing = "exclude")
  )
  expect_error(
    dyadscope:::fit_accuracy_model_cpp(
      30L, 30L, reports$tie_informant, reports$tie_cell, reports$na_informant,
      reports$na_cell, 0, 0L, c(1, 11, 1, 11, 0.25, 0.25, 0, 1, 1, 1, 0, 1, 9, 0, 1, 19, 0, 1),
      1L,
      100000000L,
      c(1, 2, 3, 4),
      function(done) stop("stopped at ", done)
    ),
    "stopped at"
  )
})

test_that("the result has the documented shape", {
  fit <- quick_fit(managers(6), draws = 50, chains = 3, level = 0.8)
  expect_s3_class(fit, "css_accuracy_model")
  p <- fit$tie_probability
  expect_identical(dim(p), c(6L, 6L))
  expect_true(all(is.na(diag(p))) && all(p[!is.na(p)] >= 0 & p[!is.na(p)] <= 1))
  expect_named(fit$rates, c("perceiver", "omission", "omission_lower", "omission_upper",
                            "commission", "commission_lower", "commission_upper", "rhat"))
  expect_true(with(fit$rates, all(omission_lower <= omission & omission <= omission_upper)))
  expect_length(fit$draws$omission, 3)
  expect_identical(dim(fit$draws$commission[[2]]), c(50L, 6L))
  draws <- do.call(rbind, fit$draws$omission)
  expect_equal(fit$rates$omission_upper, unname(apply(draws, 2, quantile, 0.9)))
  single <- quick_fit(list(managers(6)[, , 1]), actors = 1:6, perceivers = 1)
  expect_true(is.finite(single$rates$rhat))
  pooled <- quick_fit(managers(6), model = "pooled")
  expect_length(unique(pooled$rates$omission), 1)
  expect_output(print(summary(pooled)), "Largest rhat")
})

# The posterior tie probabilities from draws of the rates (draws by
# informants): the mean over the draws of each tie's probability given them.
tie_probability_given <- function(seen, omission, commission) {
  y <- matrix(seen, ncol = dim(seen)[3])
  present <- ifelse(is.na(y), 0, y == 1)
  absent <- ifelse(is.na(y), 0, y == 0)
  votes <- present %*% t(log((1 - omission) / commission)) +
    absent %*% t(log(omission / (1 - commission)))
  p <- matrix(rowMeans(stats::plogis(votes)), dim(seen)[1])
  diag(p) <- NA
  p
}

test_that("the posterior agrees with sna::bbnam()", {
  skip_on_cran()
  skip_if_not_installed("sna")
  skip_if_not_installed("cssTools")
  # The twelve managers who see most of the ties: the chains of both mix
  # fast enough there for short runs to agree. The tie probabilities of
  # bbnam()'s rate draws are less noisy than the share of its network draws
  # with the tie, which is held to a looser bound.
  keep <- setdiff(1:21, c(2, 3, 8, 9, 13, 15, 16, 17, 20))
  complete <- managers()[keep, keep, keep]
  with_na <- complete
  with_na[3, 5, 2] <- NA
  with_na[, , 6][upper.tri(with_na[, , 6])] <- NA
  for (seen in list(complete, with_na)) {
    set.seed(21)
    # Given a prior, the model is bbnam()'s, of independent ties.
    fit <- css_accuracy_model(seen, prior = 0.5, draws = 10000, chains = 2, progress = FALSE)
    sna <- sna::bbnam(aperm(seen, c(3, 1, 2)), model = "actor", nprior = 0.5,
                      emprior = c(1, 11), epprior = c(1, 11), diag = FALSE, draws = 3000,
                      burntime = 500, reps = 1, quiet = TRUE)
    expect_lt(max(abs(colMeans(sna$em) - fit$rates$omission)), 0.02)
    expect_lt(max(abs(colMeans(sna$ep) - fit$rates$commission)), 0.02)
    expect_lt(max(abs(tie_probability_given(seen, sna$em, sna$ep) - fit$tie_probability),
                  na.rm = TRUE), 0.05)
    ties <- apply(sna$net, c(2, 3), mean)
    diag(ties) <- NA
    expect_lt(max(abs(ties - unname(fit$tie_probability)), na.rm = TRUE), 0.1)
  }
})

test_that("the intervals of the rates cover rates drawn from the prior at their level", {
  set.seed(31)
  covered <- NULL
  for (study in 1:40) {
    omission <- stats::rbeta(12, 1, 11)
    commission <- stats::rbeta(12, 1, 11)
    sim <- simulate_model_study(12, 0.5, omission, commission)
    fit <- quick_fit(sim$perceptions, level = 0.9, draws = 400)
    covered <- rbind(covered, cbind(
      omission = fit$rates$omission_lower <= omission & omission <= fit$rates$omission_upper,
      commission = fit$rates$commission_lower <= commission &
        commission <= fit$rates$commission_upper
    ))
  }
  coverage <- colMeans(covered)
  expect_true(all(coverage > 0.85 & coverage < 0.95), label = toString(coverage))
})

test_that("chains stuck in different modes give a warning naming the informants", {
  # Two informants who disagree on every cell, with flat priors: either may
  # be the accurate one, and each chain settles on one of them.
  first <- matrix(rbinom(100, 1, 0.5), 10)
  diag(first) <- 0
  second <- 1 - first
  diag(second) <- 0
  set.seed(41)
  expect_warning(
    quick_fit(list(first, second), actors = 1:10, perceivers = 1:2, chains = 8,
              omission_prior = c(1, 1), commission_prior = c(1, 1)),
    class = "dyadscope_warning_convergence", regexp = "\"1\", \"2\""
  )
})

test_that("bad arguments are refused with a message naming them", {
  seen <- managers(5)
  cases <- list(
    list(args = list(prior = 0), arg = "prior"),
    list(args = list(prior = 1.2), arg = "prior"),
    list(args = list(prior = matrix(0.5, 4, 4)), arg = "prior"),
    list(args = list(prior = "0.5"), arg = "prior"),
    list(args = list(omission_prior = c(1, 0)), arg = "omission_prior"),
    list(args = list(commission_prior = c(1, NA)), arg = "commission_prior"),
    list(args = list(commission_prior = 2), arg = "commission_prior"),
    list(args = list(model = "fixed", rates = c(0.1, 1)), arg = "rates"),
    list(args = list(rates = c(omit = 0.1, commission = 0.2)), arg = "rates"),
    list(args = list(draws = 0), arg = "draws"),
    list(args = list(draws = 10.5), arg = "draws"),
    list(args = list(chains = NA), arg = "chains"),
    list(args = list(burnin = -1), arg = "burnin"),
    list(args = list(level = 1), arg = "level"),
    list(args = list(model = "bbnam"), arg = "model"),
    list(args = list(truth_model = "people"), arg = "truth_model"),
    list(args = list(truth_model = "dyads", prior = 0.3), arg = "prior"),
    list(args = list(dyad_prior = c(1, 1)), arg = "dyad_prior"),
    list(args = list(dyad_prior = c(1, 0, 1)), arg = "dyad_prior"),
    list(args = list(missing = "ignore"), arg = "missing"),
    list(args = list(progress = NA), arg = "progress")
  )
  for (case in cases) {
    expect_error(do.call(css_accuracy_model, c(list(seen), case$args)),
                 class = "dyadscope_error_argument", regexp = paste0("`", case$arg, "`"),
                 label = case$arg)
  }
  likert <- seen * 4 + 1
  frame <- data.frame(perceiver = 1, from = 1, to = 2:3, rating = c(5, 2))
  helpful <- "no `threshold` says which of them are ties.*`threshold = 1` reads every"
  expect_error(quick_fit(likert), class = "dyadscope_error_argument", regexp = helpful)
  expect_error(quick_fit(frame, actors = 1:3, value = "rating"),
               class = "dyadscope_error_argument", regexp = "`perceptions\\$rating`")
  expect_error(css_network(perceptions = likert, consensus = "model"),
               class = "dyadscope_error_argument", regexp = helpful)
  expect_equal(quick_fit(likert, threshold = 5, model = "fixed", prior = 0.5)$tie_probability,
               quick_fit(seen, model = "fixed", prior = 0.5)$tie_probability)
  expect_error(quick_fit(array(NA, c(3, 3, 3))), class = "dyadscope_error_argument",
               regexp = "nonrespondent")
})

test_that("the rates plot draws every informant", {
  fit <- quick_fit(managers(10))
  expect_silent(plot_off_screen(fit))
  expect_error(plot_off_screen(fit, main = 1), class = "dyadscope_error_argument")
})

test_that("the \"dyads\" truth model's posterior is the exact one, dyads nobody reported included", {
  # Four actors, two informants with fixed rates; the dyad {3, 4} has no
  # report. Every network weighed by its likelihood and its Dirichlet-
  # multinomial prior: a one-way dyad has half the chance of its kind in
  # each direction.
  seen <- array(0, c(4, 4, 2))
  seen[1, 2, ] <- 1
  seen[2, 1, 1] <- 1
  seen[1, 3, 2] <- 1
  seen[4, 1, 1] <- 1
  omission <- 0.2
  commission <- 0.1
  alpha <- c(1, 2, 1.5)
  dyads <- which(upper.tri(diag(4)), arr.ind = TRUE)
  exact <- matrix(0, 4, 4)
  total <- 0
  for (code in 0:(4^nrow(dyads) - 1)) {
    states <- (code %/% 4^(seq_len(nrow(dyads)) - 1)) %% 4
    net <- matrix(0, 4, 4)
    net[dyads[states %in% c(1, 3), , drop = FALSE]] <- 1
    net[dyads[states %in% c(2, 3), 2:1, drop = FALSE]] <- 1
    kinds <- tabulate(c(0, 1, 1, 2)[states + 1] + 1, 3)
    prior <- exp(sum(lgamma(alpha + kinds)) - lgamma(sum(alpha + kinds))) / 2^kinds[2]
    off <- row(net) != col(net)
    likelihood <- prod(vapply(1:2, function(k) {
      p <- ifelse(net == 1, ifelse(seen[, , k] == 1, 1 - omission, omission),
                  ifelse(seen[, , k] == 1, commission, 1 - commission))
      prod(p[off])
    }, numeric(1)))
    exact <- exact + prior * likelihood * net
    total <- total + prior * likelihood
  }
  exact <- exact / total
  diag(exact) <- NA
  set.seed(5)
  fit <- quick_fit(seen, model = "fixed", rates = c(omission, commission), dyad_prior = alpha,
                   perceivers = 1:2,
                   draws = 20000, burnin = 200)
  expect_identical(fit$settings$truth, "dyads")
  expect_lt(max(abs(unname(fit$tie_probability) - exact), na.rm = TRUE), 0.01)
  expect_named(fit$draws, c("omission", "commission", "dyads"))
  expect_identical(fit$dyads$kind, c("null", "asymmetric", "mutual"))
  expect_output(print(fit), "truth model \"dyads\"")
  # With a prior, the ties are independent, as in bbnam().
  expect_identical(quick_fit(seen, prior = 0.3, perceivers = 1:2)$settings$truth, "ties")
  expect_null(quick_fit(seen, prior = 0.3, perceivers = 1:2)$draws$dyads)
})

test_that("the networks kept are posterior draws, and the methods read the fit's draws", {
  set.seed(71)
  study <- simulate_model_study(14, 0.12, 0.2, 0.03, k = 6)
  for (truth in c("dyads", "ties")) {
    set.seed(72)
    fit <- quick_fit(study$perceptions, truth_model = truth, draws = 2000, networks = 400)
    nets <- css_posterior_networks(fit)
    expect_identical(dim(nets), c(400L, 14L, 14L))
    expect_identical(dimnames(nets)[[2]], fit$actors)
    mean_net <- apply(nets, c(2, 3), mean)
    # Each share of 400 draws errs by at most 0.025 (one standard deviation).
    expect_lt(max(abs(mean_net - fit$tie_probability), na.rm = TRUE), 0.1, label = truth)
    # The cells nobody reported on, placed at random in each draw.
    plain <- apply(study$perceptions, c(1, 2), sum) == 0 & t(apply(study$perceptions, c(1, 2), sum)) == 0
    diag(plain) <- FALSE
    expect_equal(mean(mean_net[plain]), mean(fit$tie_probability[plain]), tolerance = 0.1,
                 label = truth)
    edges <- css_posterior_networks(fit, "edges")
    expect_identical(nrow(edges), as.integer(sum(nets)))
    expect_true(all(edges$from %in% fit$actors))

    draws <- as.data.frame(fit)
    expect_identical(nrow(draws), 4000L)
    expect_identical(names(coef(fit)), names(draws)[-(1:2)])
    expect_equal(coef(fit)[["omission[a1]"]], fit$rates$omission[1])
    interval <- confint(fit, "commission[a2]", level = 0.8)
    expect_equal(unname(interval[1, ]),
                 unname(stats::quantile(draws[["commission[a2]"]], c(0.1, 0.9))))
    expect_identical(colnames(interval), c("10 %", "90 %"))
  }
  expect_identical(rownames(confint(fit)), names(coef(fit)))
  expect_false(any(grepl("dyads", names(coef(fit)))))
  expect_error(css_posterior_networks(quick_fit(study$perceptions)),
               class = "dyadscope_error_argument", regexp = "`networks`")
  expect_error(confint(fit, "omission[zz]"), class = "dyadscope_error_argument",
               regexp = "`parm`")
  expect_error(quick_fit(study$perceptions, networks = -1), class = "dyadscope_error_argument",
               regexp = "`networks`")
})

test_that("the reporters' reciprocation has the exact posterior, and tells reciprocators apart", {
  # Four actors, two informants with fixed rates, each returning a tie it
  # reports alone with a chance of its own, Beta(1, 3) a priori: the
  # posterior of every network integrates each informant's chance out.
  seen <- array(0, c(4, 4, 2))
  seen[1, 2, ] <- 1
  seen[2, 1, 1] <- 1
  seen[1, 3, 2] <- 1
  seen[3, 1, 2] <- 1
  seen[4, 1, 1] <- 1
  omission <- 0.2
  commission <- 0.1
  rho <- (seq_len(400) - 0.5) / 400
  rho_prior <- stats::dbeta(rho, 1, 3) / 400
  dyads <- which(upper.tri(diag(4)), arr.ind = TRUE)
  reported <- function(k, a, b) c(seen[a, b, k], seen[b, a, k])
  exact <- matrix(0, 4, 4)
  chance <- c(0, 0)
  total <- 0
  for (code in 0:(4^nrow(dyads) - 1)) {
    states <- (code %/% 4^(seq_len(nrow(dyads)) - 1)) %% 4
    net <- matrix(0, 4, 4)
    net[dyads[states %in% c(1, 3), , drop = FALSE]] <- 1
    net[dyads[states %in% c(2, 3), 2:1, drop = FALSE]] <- 1
    kinds <- tabulate(c(0, 1, 1, 2)[states + 1] + 1, 3)
    weight <- exp(sum(lgamma(1 + kinds)) - lgamma(sum(1 + kinds))) / 2^kinds[2]
    by_rho <- lapply(1:2, function(k) {
      l <- rep(1, length(rho))
      for (d in seq_len(nrow(dyads))) {
        a <- dyads[d, 1]
        b <- dyads[d, 2]
        q <- ifelse(c(net[a, b], net[b, a]) == 1, 1 - omission, commission)
        r <- reported(k, a, b)
        l <- l * if (all(r == 1)) {
          q[1] * q[2] + rho * (q[1] * (1 - q[2]) + (1 - q[1]) * q[2])
        } else if (any(r == 1)) {
          prod(ifelse(r == 1, q, 1 - q)) * (1 - rho)
        } else {
          (1 - q[1]) * (1 - q[2])
        }
      }
      l * rho_prior
    })
    w <- weight * sum(by_rho[[1]]) * sum(by_rho[[2]])
    exact <- exact + w * net
    chance <- chance + w * c(sum(rho * by_rho[[1]]) / sum(by_rho[[1]]),
                             sum(rho * by_rho[[2]]) / sum(by_rho[[2]]))
    total <- total + w
  }
  exact <- exact / total
  diag(exact) <- NA
  set.seed(8)
  fit <- quick_fit(seen, model = "fixed", rates = c(omission, commission), perceivers = 1:2,
                   errors = c("rates", "reciprocation"), reciprocation_prior = c(1, 3),
                   draws = 20000, burnin = 200)
  expect_lt(max(abs(unname(fit$tie_probability) - exact), na.rm = TRUE), 0.01)
  expect_equal(fit$rates$reciprocation, chance / total, tolerance = 0.02)
  expect_true(all(c("reciprocation[1]", "reciprocation[2]") %in% names(coef(fit))))

  # Informants who return half the ties they report alone, among others who
  # do not.
  set.seed(81)
  study <- simulate_model_study(25, 0.12, 0.2, 0.03, k = 12)
  for (k in 1:4) {
    y <- study$perceptions[, , k]
    y[t(y == 1 & t(y) == 0 & matrix(stats::runif(625) < 0.5, 25))] <- 1
    study$perceptions[, , k] <- y
  }
  fit <- quick_fit(study$perceptions, errors = c("rates", "reciprocation"), draws = 600)
  expect_true(all(fit$rates$reciprocation_lower[1:4] > 0.2))
  expect_true(all(fit$rates$reciprocation_upper[5:12] < 0.2))
  expect_error(quick_fit(study$perceptions, errors = "bias"),
               class = "dyadscope_error_argument", regexp = "`errors`")
  expect_error(quick_fit(study$perceptions, errors = "reciprocation", prior = 0.5),
               class = "dyadscope_error_argument", regexp = "truth_model")
})

test_that("a graph handle is fitted as the reports it holds", {
  d <- array(0, c(5, 5, 5))
  withr::with_seed(3, d[] <- rbinom(125, 1, 0.3))
  for (i in 1:5) d[i, i, ] <- 0
  d[2, 3, 4] <- NA
  x <- css_network(perceptions = d, consensus = "intersection", missing = "exclude")
  fit <- function(p) {
    set.seed(8)
    quick_fit(p)
  }
  from_handle <- fit(x)
  from_array <- fit(d)
  expect_equal(from_handle$tie_probability, from_array$tie_probability, tolerance = 1e-10,
               ignore_attr = TRUE)
  expect_equal(from_handle$rates, from_array$rates, tolerance = 1e-10)
  expect_error(css_accuracy_model(x, perceivers = 1:5), "`perceivers` cannot be given",
               class = "dyadscope_error_argument")
})
