# A study of n actors whose pictures agree with the truth only weakly: each
# keeps a true tie with probability `keep` and adds false ones at `add`.
weak_study <- function(n, k, seed, keep = 0.3, add = 0.12, holes = 0) {
  withr::with_seed(seed, {
    truth <- matrix(rbinom(n * n, 1, 0.15), n)
    diag(truth) <- 0
    seen <- array(0L, c(n, n, k))
    for (p in seq_len(k)) {
      m <- ifelse(truth == 1, rbinom(n * n, 1, keep), rbinom(n * n, 1, add))
      m[matrix(runif(n * n) < holes, n)] <- NA
      diag(m) <- 0
      seen[, , p] <- m
    }
  })
  dimnames(truth) <- list(1:n, 1:n)
  dimnames(seen) <- list(1:n, 1:n, 1:k)
  list(truth = truth, seen = seen)
}

# The cells of each scope for perceiver p of n actors, as a logical matrix.
scope_cells <- function(n, p, scope) {
  i <- row(diag(n))
  j <- col(diag(n))
  switch(scope, all = i != j, perceiver = i != j & (i == p | j == p),
         alters = i != j & i != p & j != p)
}

test_that("the correlations are sna's gcor, css_accuracy()'s s14, and pairwise over NA", {
  skip_if_not_installed("sna")
  s <- weak_study(12, 12, seed = 1, keep = 0.6)
  x <- css_network(s$truth, s$seen)
  agreement <- css_agreement(x, nperm = 0)
  expect_equal(agreement$correlation,
               as.vector(sna::gcor(s$truth, aperm(s$seen, c(3, 1, 2)))), tolerance = 1e-12)
  expect_equal(agreement$correlation, css_accuracy(x)$s14, tolerance = 1e-12)
  expect_true(all(is.na(agreement$p_value)))
  holes <- weak_study(12, 8, seed = 2, keep = 0.6, holes = 0.1)
  holes$truth[3, 7] <- NA
  y <- css_network(holes$truth, holes$seen, perceivers = 1:8, missing = "exclude")
  for (scope in c("all", "perceiver", "alters")) {
    got <- css_agreement(y, scope = scope, nperm = 0)
    expected <- vapply(1:8, function(p) {
      keep <- scope_cells(12, p, scope)
      stats::cor(holes$truth[keep], holes$seen[, , p][keep], use = "complete.obs")
    }, numeric(1))
    expect_equal(got$correlation, expected, tolerance = 1e-12, label = scope)
    expect_identical(got$cells, vapply(1:8, function(p) {
      keep <- scope_cells(12, p, scope)
      as.integer(sum(!is.na(holes$truth[keep]) & !is.na(holes$seen[, , p][keep])))
    }, integer(1)), label = scope)
  }
})

test_that("QAP p-values agree with sna's qaptest() within Monte Carlo error", {
  skip_if_not_installed("sna")
  s <- weak_study(15, 4, seed = 3)
  x <- css_network(s$truth, s$seen, perceivers = 1:4)
  reps <- 2000
  set.seed(35)
  ours <- css_agreement(x, nperm = reps)
  theirs <- vapply(1:4, function(p) {
    sna::qaptest(list(s$truth, s$seen[, , p]), sna::gcor, g1 = 1, g2 = 2, reps = reps)$pgreq
  }, numeric(1))
  # Between a few hundredths and a half, where the error shows.
  expect_true(any(theirs > 0.02 & theirs < 0.6))
  se <- sqrt(2 * pmax(theirs * (1 - theirs), 0.01) / reps)
  expect_true(all(abs(ours$p_value - theirs) < 4 * se + 1 / reps))
  set.seed(36)
  less <- css_agreement(x, nperm = reps, alternative = "less")$p_value
  theirs <- vapply(1:4, function(p) {
    sna::qaptest(list(s$truth, s$seen[, , p]), sna::gcor, g1 = 1, g2 = 2, reps = reps)$pleeq
  }, numeric(1))
  se <- sqrt(2 * pmax(theirs * (1 - theirs), 0.01) / reps)
  expect_true(all(abs(less - theirs) < 4 * se + 1 / reps))
  # Two-sided, as the other tests spell it (and the old spelling): twice the
  # smaller tail of the same permutations.
  set.seed(37)
  greater <- css_agreement(x, nperm = reps)$p_value
  set.seed(37)
  lower <- css_agreement(x, nperm = reps, alternative = "less")$p_value
  for (spelling in c("two.sided", "two_sided")) {
    set.seed(37)
    both <- css_agreement(x, nperm = reps, alternative = spelling)
    expect_equal(both$p_value, pmin(1, 2 * pmin(greater, lower)))
    expect_identical(attr(both, "alternative"), "two.sided")
  }
})

test_that("under the null the tests hold their level, and keep the perceiver in place", {
  # Pictures drawn without regard to the truth. The statistic is discrete
  # (the p-value counts ties with the observed value), so the tests are
  # conservative, most of all over the few cells of the perceiver's dyads.
  withr::local_seed(8)
  n <- 25
  truth <- matrix(rbinom(n * n, 1, 0.2), n)
  diag(truth) <- 0
  for (scope in c("all", "perceiver", "alters")) {
    p <- unlist(lapply(1:8, function(r) {
      seen <- array(rbinom(n * n * 10, 1, 0.2), c(n, n, 10))
      for (q in 1:10) diag(seen[, , q]) <- 0
      css_agreement(css_network(truth, seen, perceivers = 1:10), scope = scope,
                    nperm = 99)$p_value
    }))
    p <- p[!is.na(p)]
    expect_gt(length(p), 70)
    expect_lte(mean(p <= 0.1), 0.16, label = scope)
    expect_lte(mean(p <= 0.05), 0.1, label = scope)
    expect_true(mean(p) > 0.4 && mean(p) < 0.75, label = scope)
  }
  # The permutation distribution of the scopes that keep the perceiver in
  # place, written out in R: the other actors permuted, the perceiver not.
  s <- weak_study(9, 3, seed = 9, keep = 0.5, add = 0.2)
  x <- css_network(s$truth, s$seen, perceivers = 1:3)
  reps <- 3000
  for (scope in c("perceiver", "alters")) {
    set.seed(4)
    ours <- css_agreement(x, scope = scope, nperm = reps)
    for (p in 1:3) {
      keep <- scope_cells(9, p, scope)
      r0 <- stats::cor(s$truth[keep], s$seen[, , p][keep])
      perms <- replicate(reps, {
        order <- seq_len(9)
        order[-p] <- sample(order[-p])
        stats::cor(s$truth[keep], s$seen[order, order, p][keep])
      })
      expected <- (1 + sum(perms >= r0 - 1e-12)) / (reps + 1)
      se <- sqrt(2 * max(expected * (1 - expected), 0.01) / reps)
      expect_lt(abs(ours$p_value[p] - expected), 4 * se, label = paste(scope, p))
    }
  }
})

test_that("the test has power, and the perceiver keeps their place under the scopes", {
  s <- weak_study(20, 20, seed = 5, keep = 0.7, add = 0.05)
  x <- css_network(s$truth, s$seen)
  set.seed(2)
  for (scope in c("all", "alters")) {
    expect_true(all(css_agreement(x, scope = scope, nperm = 199)$p_value <= 0.01), label = scope)
  }
  # A picture right only about the perceiver's own dyads and random
  # elsewhere: agreement in scope "perceiver", none among the alters.
  seen <- s$seen
  seen[, , 1] <- rbinom(400, 1, 0.15)
  seen[1, , 1] <- s$truth[1, ]
  seen[, 1, 1] <- s$truth[, 1]
  diag(seen[, , 1]) <- 0
  y <- css_network(s$truth, seen)
  set.seed(3)
  own <- css_agreement(y, scope = "perceiver", nperm = 199)
  expect_equal(own$correlation[1], 1)
  expect_lte(own$p_value[1], 0.01)
  expect_gt(css_agreement(y, scope = "alters", nperm = 199)$p_value[1], 0.01)
})

test_that("agreement between perceivers is sna's gcor of the stack, NA pairwise", {
  skip_if_not_installed("sna")
  s <- weak_study(10, 10, seed = 6, keep = 0.6, holes = 0.1)
  x <- css_network(s$truth, s$seen, missing = "exclude")
  between <- css_agreement(x, between = "perceivers")
  expect_s3_class(between, "css_agreement_matrix")
  expect_equal(unclass(between), sna::gcor(aperm(s$seen, c(3, 1, 2))), tolerance = 1e-12,
               ignore_attr = TRUE)
  expect_identical(dimnames(between), list(as.character(1:10), as.character(1:10)))
  sums <- summary(between)
  m <- unclass(between)
  diag(m) <- NA
  expect_equal(sums$perceivers$mean_agreement, unname(rowMeans(m, na.rm = TRUE)))
  expect_equal(sums$overall[["max"]], max(m, na.rm = TRUE))
  expect_output(print(sums), "10 perceivers")
  for (order in c("given", "cluster")) {
    path <- withr::local_tempfile(fileext = ".png")
    grDevices::png(path)
    expect_identical(plot(between, order = order), between)
    grDevices::dev.off()
  }
})

test_that("the QAP p-value leaves out the permutations without a correlation", {
  # A picture of one tie against a truth with NA cells: 30 % of the
  # permutations put the tie on an NA cell, leaving the picture without ties
  # on the cells counted. The p-value is the exact one over the other 70 %.
  n <- 5
  truth <- matrix(0, n, n)
  truth[cbind(c(1, 2, 3), c(2, 1, 4))] <- 1
  truth[cbind(c(4, 5, 3, 5, 2, 5), c(5, 4, 5, 3, 5, 2))] <- NA
  picture <- matrix(0, n, n)
  picture[1, 2] <- 1
  x <- css_network(truth, array(picture, c(n, n, 1)), perceivers = 1L, missing = "exclude")
  counted <- !is.na(truth) & row(truth) != col(truth)
  permutations <- as.matrix(expand.grid(rep(list(seq_len(n)), n)))
  permutations <- permutations[apply(permutations, 1, function(p) !anyDuplicated(p)), ]
  values <- apply(permutations, 1, function(p) {
    seen <- picture[p, p][counted]
    if (length(unique(seen)) == 1) NA else stats::cor(truth[counted], seen)
  })
  observed <- stats::cor(truth[counted], picture[counted])
  exact <- mean(values[!is.na(values)] >= observed - 1e-12)
  set.seed(1)
  got <- css_agreement(x, nperm = 20000)
  expect_equal(got$correlation, observed)
  expect_equal(got$p_value, exact, tolerance = 0.03)
})

test_that("the summary of agreement without correlations is NA, not NaN or infinite", {
  # Pictures without ties have no correlation with anyone; with a single
  # perceiver there is no pair at all.
  empty <- css_network(matrix(0, 3, 3), array(0, c(3, 3, 3)))
  one <- css_network(team_css$truth, team_css$perceptions[, , 1, drop = FALSE],
                     perceivers = dimnames(team_css$perceptions)[[3]][1])
  for (x in list(empty, one)) {
    sums <- summary(css_agreement(x, between = "perceivers"))
    expect_identical(sums$overall, c(mean = NA_real_, min = NA_real_, max = NA_real_))
    expect_true(all(is.na(sums$perceivers$mean_agreement)))
    expect_false(any(is.nan(sums$perceivers$mean_agreement)))
    expect_no_match(capture.output(print(sums))[1], "Inf|NaN")
  }
})

test_that("css_agreement() refuses bad arguments, naming them", {
  x <- css_network(team_css$truth, team_css$perceptions)
  cases <- list(
    list(quote(css_agreement(team_css$truth)), "`x`"),
    list(quote(css_agreement(x, between = "everyone")), "`between`"),
    list(quote(css_agreement(x, scope = "ego")), "`scope`"),
    list(quote(css_agreement(x, nperm = -1)), "`nperm`"),
    list(quote(css_agreement(x, nperm = 9.5)), "`nperm`"),
    list(quote(css_agreement(x, alternative = "two.sided!")), "`alternative`"),
    list(quote(css_agreement(x, between = "perceivers", scope = "alters")), "`scope`")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "dyadscope_error_argument",
                 label = deparse(case[[1]]))
  }
  expect_error(css_agreement(restored_handle(x)), class = "dyadscope_error")
})
