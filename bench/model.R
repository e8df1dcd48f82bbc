# Benchmark of css_accuracy_model() against sna::bbnam() on seeded
# synthetic CSS studies.
#
# Usage, from the package root:  Rscript bench/model.R
#
# Installs this checkout into a temporary library (or uses the one named by
# the environment variable DYADSCOPE_LIB). Studies: a true network of
# density d, and every informant's picture with omission and commission
# rates e (a tie is missed with probability e, an absent tie reported with
# probability e). It prints, all measured in this run:
#   per draw   seconds per draw of one chain on one thread, under the truth
#              models "ties" and "dyads", and of bbnam() (actor model, same
#              priors), at n = K = 21 and n = K = 60 with d = e = 0.1;
#              targets: at least 30 and 100 times faster; and "dyads"
#              against "ties" at n = K = 100 (d = 0.15, e = 0.1): at most
#              1.5 times as long, and "dyads" and "actors" with the actors'
#              visibility at most 4 times as long as "ties"
#   scaling    seconds per draw at n = 100 for K = 50 and 100 (d = e = 0.1),
#              and for d = 0.1 and 0.2 (K = 100, e = 0.1); target: doubling
#              either costs at most 2.2 times as much per draw
#   n = 300    css_accuracy_model() with its defaults, 4 chains x 2 000
#              draws after 500, at n = K = 300, d = e = 0.15: the time, and
#              its ratio to bbnam()'s time for the same draws extrapolated
#              from n = K = 60 by n^2 K; the sampler's memory, and the peak
#              memory of the process during the fit against the size of
#              the reports and of the n x n probability matrix
#   agreement  on Krackhardt's managers (cssTools), complete and with NA
#              answers, long chains of both: the largest differences of the
#              posterior mean rates and tie probabilities
# Set DYADSCOPE_BENCH_AGREEMENT=false to leave the last part out (its
# bbnam() runs take some minutes).

source(file.path("bench", "setup.R"))
internal <- function(name) getFromNamespace(name, "dyadscope")
fit_cpp <- internal("fit_accuracy_model_cpp")
model_reports_of <- internal("model_reports_of")
read_study <- internal("read_study")

# A study as a data frame of reported ties (perceiver, from, to), 1-based.
simulate_reports <- function(n, k, density, error) {
  truth <- sample_cells(n, density)
  reports <- lapply(seq_len(k), function(p) {
    kept <- truth[runif(length(truth)) >= error]
    made_up <- setdiff(sample_cells(n, error * (1 - density) / (1 - density * error)), truth)
    cells <- c(kept, made_up)
    data.frame(perceiver = p, from = cells %/% n + 1L, to = cells %% n + 1L)
  })
  reports <- do.call(rbind, reports)
  reports[] <- lapply(reports, as.integer)
  reports
}

as_array <- function(reports, n, k) {
  a <- array(0, c(n, n, k))
  a[cbind(reports$from, reports$to, reports$perceiver)] <- 1
  a
}

# Seconds per draw of one chain on one thread, the reading excluded, under
# the truth model "ties" (independent ties, bbnam()'s) or "dyads", with or
# without the actors' visibility.
per_draw <- function(reports, n, k, draws, truth = "ties", visibility = FALSE) {
  study <- read_study(NULL, reports, actors = seq_len(n), perceivers = seq_len(k),
                      missing = "exclude", call = NULL)
  r <- model_reports_of(study)
  old <- options(dyadscope.threads = 1)
  on.exit(options(old))
  run <- function() {
    fit_cpp(n, k, r$tie_informant, r$tie_cell, r$na_informant, r$na_cell, 0, 0L,
            c(1, 11, 1, 11, 0.25, 0.25, truth != "ties", 1, 1, 1, 0, 1, 9, visibility, 1, 19,
              truth == "actors", 1),
            draws, 0L, c(1, 2),
            NULL)
  }
  time_per_call(run, batches = 3) / draws
}

sna_per_draw <- function(reports, n, k, draws) {
  d <- aperm(as_array(reports, n, k), c(3, 1, 2))
  elapsed <- system.time(
    sna::bbnam(d, model = "actor", nprior = 0.5, emprior = c(1, 11), epprior = c(1, 11),
               diag = FALSE, draws = draws, burntime = 0, reps = 1, quiet = TRUE)
  )[["elapsed"]]
  elapsed / draws
}

verdict <- function(ok) if (ok) "met" else "NOT MET"
set.seed(20261224)

cat("Per draw, one chain on one thread, against sna::bbnam()\n")
per_60 <- NULL
for (size in list(c(21, 30, 300), c(60, 100, 60))) {
  n <- size[1]
  reports <- simulate_reports(n, n, 0.1, 0.1)
  theirs <- sna_per_draw(reports, n, n, size[3])
  if (n == 60) per_60 <- theirs
  for (truth in c("ties", "dyads", "dyads+visibility", "actors+visibility")) {
    ours <- per_draw(reports, n, n, if (n == 60) 3000L else 20000L, sub("[+].*", "", truth),
                     grepl("visibility", truth))
    cat(sprintf(paste("  n = K = %3d, %-16s: %8.2f us per draw, bbnam %7.2f ms: %6.0f x",
                      "(target %d x: %s)\n"),
                n, truth, 1e6 * ours, 1e3 * theirs, theirs / ours, size[2],
                verdict(theirs / ours >= size[2])))
  }
}

cat("\nThe truth models per draw at n = K = 100 (density 0.15, error rates 0.1)\n")
reports <- simulate_reports(100, 100, 0.15, 0.1)
ties <- per_draw(reports, 100, 100, 5000L, "ties")
dyads <- per_draw(reports, 100, 100, 5000L, "dyads")
visible <- per_draw(reports, 100, 100, 2000L, "dyads", TRUE)
actors <- per_draw(reports, 100, 100, 2000L, "actors")
actors_visible <- per_draw(reports, 100, 100, 2000L, "actors", TRUE)
cat(sprintf("  \"ties\" %7.2f us, \"dyads\" %7.2f us per draw: %.2f x (target at most 1.5 x: %s)\n",
            1e6 * ties, 1e6 * dyads, dyads / ties, verdict(dyads / ties <= 1.5)))
cat(sprintf("  \"dyads\" with visibility %7.2f us per draw: %.2f x \"ties\" (target at most 4 x: %s)\n",
            1e6 * visible, visible / ties, verdict(visible / ties <= 4)))
cat(sprintf("  \"actors\" %7.2f us per draw: %.2f x \"ties\"\n", 1e6 * actors, actors / ties))
cat(sprintf("  \"actors\" with visibility %7.2f us per draw: %.2f x \"ties\" (target at most 4 x: %s)\n",
            1e6 * actors_visible, actors_visible / ties, verdict(actors_visible / ties <= 4)))

cat("\nCost per draw at n = 100\n")
scaling <- function(label, a, b) {
  ta <- per_draw(a$reports, 100, a$k, 5000L)
  tb <- per_draw(b$reports, 100, b$k, 5000L)
  cat(sprintf("  %-22s %7.2f -> %7.2f us per draw: %.2f x (target at most 2.2 x: %s)\n",
              label, 1e6 * ta, 1e6 * tb, tb / ta, verdict(tb / ta <= 2.2)))
}
study <- function(k, density) list(reports = simulate_reports(100, k, density, 0.1), k = k)
scaling("K 50 -> 100", study(50, 0.1), study(100, 0.1))
scaling("density 0.1 -> 0.2", study(100, 0.1), study(100, 0.2))

cat("\nn = K = 300, true density 0.15, error rates 0.15\n")
reports <- simulate_reports(300, 300, 0.15, 0.15)
peak <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmHWM", status, value = TRUE))) * 1024
}
# Linux resets the peak when asked, so that it is the fit's own.
reset <- tryCatch({
  writeLines("5", "/proc/self/clear_refs")
  TRUE
}, error = function(e) FALSE, warning = function(w) FALSE)
before <- if (reset) peak() else NA
elapsed <- system.time(
  fit <- css_accuracy_model(reports, actors = 1:300, prior = 0.5, progress = FALSE)
)[["elapsed"]]
after <- if (reset) peak() else NA
extrapolated <- per_60 * (300 / 60)^3 * 4 * 2500
cat(sprintf("  %s reported ties; 4 chains x 2 000 draws after 500: %.1f s on %s threads\n",
            format(nrow(reports), big.mark = ","), elapsed,
            getOption("dyadscope.threads", "the default number of")))
cat(sprintf("  bbnam() extrapolated from n = K = 60 by n^2 K: %.0f s (%.1f hours), %.0f x as long\n",
            extrapolated, extrapolated / 3600, extrapolated / elapsed))
mb <- function(bytes) sprintf("%.0f MB", bytes / 2^20)
cat(sprintf("  peak memory of the process rose by %s during the fit (reading included); the reports take %s",
            if (reset) mb(max(0, after - before)) else "(not measured)", mb(nrow(reports) * 12)),
    sprintf(" as the sampler holds them, the probability matrix %s, the rate draws %s\n",
            mb(300^2 * 8), mb(object.size(fit$draws))), sep = "")

if (!identical(Sys.getenv("DYADSCOPE_BENCH_AGREEMENT"), "false")) {
  cat("\nAgreement with bbnam() on Krackhardt's managers, long chains\n")
  managers <- get(utils::data("highTechManagers", package = "cssTools"))
  with_na <- managers
  with_na[3, 5, 2] <- NA
  with_na[, , 6][upper.tri(with_na[, , 6])] <- NA
  with_na[sample(length(with_na), 200)] <- NA
  for (case in list(list("complete", managers), list("with NA", with_na))) {
    seen <- case[[2]]
    for (k in seq_len(dim(seen)[3])) diag(seen[, , k]) <- 0
    fit <- css_accuracy_model(seen, prior = 0.5, draws = 20000, burnin = 1000,
                              progress = FALSE)
    b <- sna::bbnam(aperm(seen, c(3, 1, 2)), model = "actor", nprior = 0.5,
                    emprior = c(1, 11), epprior = c(1, 11), diag = FALSE, draws = 20000,
                    burntime = 1000, reps = 4, quiet = TRUE)
    ties <- apply(b$net, c(2, 3), mean)
    diag(ties) <- NA
    rates <- max(abs(colMeans(b$em) - fit$rates$omission),
                 abs(colMeans(b$ep) - fit$rates$commission))
    tie <- max(abs(ties - unname(fit$tie_probability)), na.rm = TRUE)
    cat(sprintf("  %-9s rates within %.4f (target 0.02: %s), ties within %.4f (target 0.05: %s)\n",
                case[[1]], rates, verdict(rates <= 0.02), tie, verdict(tie <= 0.05)))
  }
}
