# Builds data/team_css.rda: a synthetic cognitive social structure study of
# a team of twelve, who each report the whole advice network as they see it.
# Run from the package root: Rscript data-raw/team_css.R
set.seed(20240611)

actors <- c("Ada", "Bo", "Cleo", "Dev", "Eli", "Fay",
            "Gus", "Hana", "Ivo", "Jun", "Kai", "Lena")
n <- length(actors)

# True network: each dyad is null, one-sided or mutual.
truth <- matrix(0L, n, n, dimnames = list(actors, actors))
for (a in seq_len(n - 1)) {
  for (b in (a + 1):n) {
    state <- sample(c("null", "asym", "mutual"), 1, prob = c(0.7, 0.18, 0.12))
    if (state == "mutual") {
      truth[a, b] <- truth[b, a] <- 1L
    } else if (state == "asym") {
      if (runif(1) < 0.5) truth[a, b] <- 1L else truth[b, a] <- 1L
    }
  }
}

# Each perceiver misses true ties and invents others at rates of their own,
# sees their own ties better than the others', and tends to see ties as
# returned.
perceive <- function(k) {
  miss <- runif(1, 0.05, 0.45)
  invent <- runif(1, 0.01, 0.08)
  returned <- runif(1, 0, 0.4)
  own <- row(truth) == k | col(truth) == k
  seen <- truth
  draw <- matrix(runif(n * n), n)
  seen[truth == 1 & draw < ifelse(own, miss / 2, miss)] <- 0L
  seen[truth == 0 & draw < ifelse(own, invent / 2, invent)] <- 1L
  back <- seen == 1 & t(seen) == 0 & matrix(runif(n * n), n) < returned
  seen[t(back)] <- 1L
  diag(seen) <- 0L
  seen
}

perceptions <- array(0L, c(n, n, n), dimnames = list(actors, actors, actors))
for (k in seq_len(n)) {
  perceptions[, , k] <- perceive(k)
}

team_css <- list(truth = truth, perceptions = perceptions)
save(team_css, file = file.path("data", "team_css.rda"), compress = "xz")
