# sna's consensus() algorithms for the rules that weigh the perceivers,
# written out in R on an array in sna's layout (perceiver first), each with
# the correction this package makes as a switch: `fix = FALSE` is sna's
# code, `fix = TRUE` the method as the help page of css_consensus()
# states it. NA cells are read as sna reads them (means and sums without
# NA); cells nobody answered are left out of the share of true ties.
fitted_consensus <- function(d, model = c("romney_batchelder", "iterative_reweight"),
                             fix = TRUE, tol = 1e-6, maxiter = 1000) {
  model <- match.arg(model)
  m <- dim(d)[1]
  n <- dim(d)[2]
  for (k in seq_len(m)) d[k, , ][cbind(1:n, 1:n)] <- NA
  d <- d[!apply(is.na(d), 1, all), , , drop = FALSE]
  answered <- apply(!is.na(d), c(2, 3), any)
  ll <- function(comp, bias) {
    ll1 <- apply(sweep(d, 1, log(comp + (1 - comp) * bias), "*") +
                   sweep(1 - d, 1, log((1 - comp) * (1 - bias)), "*"), c(2, 3), sum, na.rm = TRUE)
    ll0 <- apply(sweep(1 - d, 1, log(comp + (1 - comp) * (1 - bias)), "*") +
                   sweep(d, 1, log((1 - comp) * bias), "*"), c(2, 3), sum, na.rm = TRUE)
    ll1 > ll0
  }
  agree <- function(cong) apply(sweep(d, c(2, 3), cong, "=="), 1, mean, na.rm = TRUE)
  false_ties <- function(cong) {
    ans <- sweep(d, c(2, 3), cong, "==")
    wrong <- if (fix) d * !ans else suppressWarnings(sweep(d, c(2, 3), !ans, "*"))
    apply(wrong, 1, mean, na.rm = TRUE)
  }
  if (model == "iterative_reweight") {
    cong <- apply(d, c(2, 3), mean, na.rm = TRUE) >= 0.5
    comp <- pmax(agree(cong), 0.5)
    bias <- false_ties(cong)
    cdiff <- 1 + tol
    iter <- 1
    while (cdiff > tol && iter < maxiter) {
      cong <- ll(comp, bias)
      ocomp <- comp
      comp <- pmax(agree(cong), 0.5)
      bias <- false_ties(cong)
      cdiff <- sum(abs(ocomp - comp))
      iter <- iter + 1
    }
  } else {
    drate <- apply(d, 1, mean, na.rm = TRUE)
    cong <- apply(d, c(2, 3), mean, na.rm = TRUE) > 0.5
    s1 <- mean(cong, na.rm = TRUE)
    comp <- pmax(2 * agree(cong) - 1, 0)
    bias <- pmin(pmax((drate - s1 * comp) / (1 - comp), 0), 1)
    bias[comp == 1] <- 0.5
    ocomp <- comp + tol + 1
    iter <- 1
    while (max(abs(ocomp - comp), na.rm = TRUE) > tol && iter < maxiter) {
      ocomp <- comp
      cong <- ll(comp, bias)
      s1 <- if (fix) mean(cong[answered]) else mean(cong)
      chance <- s1 * bias + (1 - s1) * (1 - bias)
      comp <- pmax((agree(cong) - chance) / (1 - chance), 0)
      bias <- pmin(pmax((drate - s1 * comp) / (1 - comp), 0), 1)
      if (fix) bias[comp == 1] <- 0.5
      iter <- iter + 1
    }
  }
  cong <- cong * 1L
  diag(cong) <- 0L
  if (fix) cong[!answered & row(cong) != col(cong)] <- NA
  list(truth = cong, competence = comp, bias = bias, iterations = iter)
}

# The reweighting rules on an array in sna's layout: the weights from
# sna::gcor(), the weighted share of the answers in each cell.
reweighted_consensus <- function(d, method = c("single_reweight", "pca_reweight"),
                                 share = 0.5) {
  method <- match.arg(method)
  gc <- sna::gcor(d)
  gc[is.na(gc)] <- 0
  diag(gc) <- 1
  w <- if (method == "single_reweight") rowSums(gc) / sum(gc) else
    abs(eigen(gc, symmetric = TRUE)$vectors[, 1])
  n <- dim(d)[2]
  score <- matrix(NA_real_, n, n)
  for (i in 1:n) for (j in 1:n) {
    v <- d[, i, j]
    ok <- !is.na(v)
    if (any(ok)) score[i, j] <- sum(w[ok] * v[ok]) / sum(w[ok])
  }
  truth <- (score >= share) * 1L
  diag(truth) <- 0L
  list(truth = truth, scores = score * sum(w), competence = w)
}

# Reports of n actors about each other, slice k actor k's, with a share
# `holes` of the cells NA off the diagonal.
reports_array <- function(n, k = n, seed = 1, density = 0.3, holes = 0) {
  withr::with_seed(seed, {
    d <- array(rbinom(n * n * k, 1, density), c(n, n, k))
    d[runif(length(d)) < holes] <- NA
  })
  for (s in seq_len(k)) d[, , s] <- `diag<-`(d[, , s], 0)
  d
}
