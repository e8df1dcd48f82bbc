# Cost of the transitivity test against the triad census of the same handle.
#
# Usage, from the package root:
#   Rscript bench/transitivity.R               the timings and their targets
#   Rscript bench/transitivity.R calibration   sequential against full p-values
#
# The test's simulations cost what the pictures' ties and two-paths cost,
# as the census does, not the square of the actors. For one perceiver of n
# actors (n = 2 500 to 40 000) with about 2 ties per actor, and for studies
# of n = K = 21 to 300 at density 0.15 with 10 % of cells flipped, it prints
# the seconds of css_triads(x) and of css_transitivity_test(x, nsim), their
# ratio, and the growth of the process's peak memory over the test; then
# the test's seconds on 1 and on 4 threads, and whether both give the same
# simulations. Then, at n = K = 150 and 300 (density 0.15, 10 % flipped),
# nsim = 999 on the default threads: css_triads(x), the test with its
# sequential p-values (the default) and with sequential = FALSE, each
# against the triad census. Target: the default test at most 4 times the
# census. And the test with sequential p-values on 1 and on 7 threads at
# n = K = 300 (target: 7 threads at least 4 times faster), same p-values.
# And the memory a large nsim asks for: on team_css, whose perceivers all
# stop long before 999 simulations, nsim = 1e9 under a memory limit of
# 100 MB (target: it runs, with the p-values of nsim = 999, as no row reads
# more), and with sequential = FALSE (refused before anything is taken).
#
# The calibration: on seeded null studies (30 actors who all perceive,
# independent errors), the share of sequential and of full p-values below
# 0.05 and 0.01, the rows whose decision at 0.05 differs between them, and
# the simulations read; and on studies whose perceivers close open
# two-paths, the share below 0.05 of each.

source(file.path("bench", "setup.R"))

sparse_handle <- function(n, seed) {
  set.seed(seed)
  truth <- sample_cells(n, 2 / n)
  seen <- flip(truth, sample_cells(n, 0.2 / n))
  codes <- list(truth, seen)
  source <- unlist(lapply(1:2, function(b) codes[[b]] %/% n + (b - 1) * n))
  target <- unlist(lapply(1:2, function(b) codes[[b]] %% n + (b - 1) * n))
  new_tessel_graph(2 * n, source, target, n, 2 * n)
}

dense_handle <- function(n, seed) {
  set.seed(seed)
  truth <- sample_cells(n, 0.15)
  seen <- lapply(seq_len(n), function(k) flip(truth, sample_cells(n, 0.1)))
  codes <- c(list(truth), seen)
  source <- unlist(lapply(seq_along(codes), function(b) codes[[b]] %/% n + (b - 1) * n))
  target <- unlist(lapply(seq_along(codes), function(b) codes[[b]] %% n + (b - 1) * n))
  new_tessel_graph(n * length(codes), source, target, n, n * (seq_along(seen) + 1))
}

peak_kb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(gsub("[^0-9]", "", grep("^VmHWM", status, value = TRUE)))
}

fastest <- function(expr, times = 3) {
  expr <- substitute(expr)
  min(vapply(seq_len(times), function(i) system.time(eval(expr, parent.frame(3)))[["elapsed"]], 1))
}

row <- function(label, x, nsim) {
  triads <- fastest(css_triads(x))
  before <- peak_kb()
  test <- fastest(css_transitivity_test(x, nsim = nsim), times = 1)
  grown <- (peak_kb() - before) / 1024
  cat(sprintf("%-22s triads %8.4f s  test %8.4f s  ratio %7.1f  peak +%6.0f MB\n",
              label, triads, test, test / triads, grown))
}

calibration <- function() {
  # Each perceiver misses a true tie with probability 0.25 and makes up an
  # absent one with probability 0.03, independently.
  independent <- function(seed) {
    withr::with_seed(seed, {
      truth <- matrix(stats::rbinom(900, 1, 0.15), 30)
      diag(truth) <- 0
      perceptions <- replicate(30, {
        draw <- matrix(stats::runif(900), 30)
        seen <- truth
        seen[truth == 1 & draw < 0.25] <- 0
        seen[truth == 0 & draw < 0.03] <- 1
        diag(seen) <- 0
        seen
      }, simplify = FALSE)
    })
    list(truth = truth, perceptions = perceptions)
  }
  closing <- function(seed) {
    study <- independent(seed)
    withr::with_seed(seed, {
      study$perceptions <- lapply(study$perceptions, function(seen) {
        open <- (seen %*% seen) > 0 & seen == 0
        diag(open) <- FALSE
        seen[open & matrix(stats::runif(30 * 30), 30) < 0.2] <- 1
        seen
      })
    })
    study
  }
  pair <- function(make, seeds, nsim, ...) {
    rows <- lapply(seeds, function(seed) {
      study <- make(seed)
      x <- css_network(study$truth, study$perceptions)
      run <- function(sequential) {
        withr::with_seed(seed, css_transitivity_test(x, nsim = nsim, sequential = sequential, ...))
      }
      quick <- run(TRUE)
      full <- run(FALSE)
      data.frame(quick = quick$p_value, full = full$p_value, read = attr(quick, "simulations"))
    })
    do.call(rbind, rows)
  }
  cat("Null studies, 30 actors and perceivers, 40 studies, nsim = 999\n")
  for (case in list(list("ties", "greater"), list("dyads", "greater"), list("ties", "two.sided"))) {
    p <- pair(independent, 1:40, 999, null = case[[1]], alternative = case[[2]])
    cat(sprintf(paste0("%-6s %-9s p < .05: sequential %.3f full %.3f; p < .01: %.3f %.3f; ",
                       "decision at .05 differs %.3f; mean simulations read %.0f of 999\n"),
                case[[1]], case[[2]], mean(p$quick < 0.05), mean(p$full < 0.05),
                mean(p$quick < 0.01), mean(p$full < 0.01),
                mean((p$quick < 0.05) != (p$full < 0.05)), mean(p$read)))
  }
  cat("Perceivers who close 20 % of the open two-paths they see, 5 studies, nsim = 999\n")
  p <- pair(closing, 1:5, 999)
  cat(sprintf("p < .05: sequential %.3f full %.3f; mean simulations read %.0f\n",
              mean(p$quick < 0.05), mean(p$full < 0.05), mean(p$read)))
}

if (identical(commandArgs(trailingOnly = TRUE), "calibration")) {
  calibration()
  quit(save = "no")
}

cat("One perceiver, 2 ties per actor, nsim = 1\n")
for (n in c(2500, 10000, 20000, 40000)) row(paste("n =", n), sparse_handle(n, 1), 1)
cat("n = K, density 0.15, nsim = 99\n")
for (n in c(21, 100, 300)) row(paste("n = K =", n), dense_handle(n, 2), 99)

# The transitivity test of `x` on `threads` threads from `seed`: its time,
# simulations, p-values and the simulations each row read.
on_threads <- function(x, threads, seed) {
  options(dyadscope.threads = threads)
  set.seed(seed)
  time <- system.time(test <- css_transitivity_test(x, nsim = 999))[["elapsed"]]
  list(time = time, sims = attr(test, "simulated"), p = test$p_value,
       read = attr(test, "simulations"))
}

cat("Threads, n = K = 100, nsim = 999\n")
x <- dense_handle(100, 3)
one <- on_threads(x, 1, 4)
four <- on_threads(x, 4, 4)
options(dyadscope.threads = NULL)
cat(sprintf("1 thread %.3f s, 4 threads %.3f s, ratio %.2f, same simulations: %s\n",
            one$time, four$time, one$time / four$time, identical(one$sims, four$sims)))

cat("n = K, density 0.15, nsim = 999, default threads\n")
for (n in c(150, 300)) {
  x <- dense_handle(n, 2)
  triads <- fastest(css_triads(x))
  set.seed(5)
  quick <- fastest(test <- css_transitivity_test(x, nsim = 999), times = 1)
  full <- fastest(css_transitivity_test(x, nsim = 999, sequential = FALSE), times = 1)
  cat(sprintf(paste0("n = K = %3d triads %7.3f s  test %7.3f s (%4.1f x, target <= 4: %s)  ",
                     "full simulation %7.3f s (%4.1f x); median simulations read %d\n"),
              n, triads, quick, quick / triads, if (quick / triads <= 4) "met" else "NOT met",
              full, full / triads, as.integer(stats::median(attr(test, "simulations")))))
}

cat("Threads, n = K = 300, nsim = 999, sequential p-values\n")
x <- dense_handle(300, 2)
one <- on_threads(x, 1, 6)
seven <- on_threads(x, 7, 6)
options(dyadscope.threads = NULL)
cat(sprintf("1 thread %.3f s, 7 threads %.3f s, ratio %.2f (target >= 4: %s), same p-values: %s\n",
            one$time, seven$time, one$time / seven$time,
            if (one$time / seven$time >= 4) "met" else "NOT met",
            identical(one[c("p", "read")], seven[c("p", "read")])))

cat("A large nsim under options(dyadscope.memory_limit = 1e8), team_css\n")
x <- css_network(team_css$truth, team_css$perceptions)
local({
  options(dyadscope.memory_limit = 1e8)
  on.exit(options(dyadscope.memory_limit = NULL))
  set.seed(7)
  time <- system.time(huge <- css_transitivity_test(x, by = "distance", nsim = 1e9))[["elapsed"]]
  set.seed(7)
  small <- css_transitivity_test(x, by = "distance", nsim = 999)
  full <- tryCatch(css_transitivity_test(x, by = "distance", nsim = 1e9, sequential = FALSE),
                   dyadscope_error_data = conditionMessage)
  same <- identical(huge$p_value, small$p_value)
  cat(sprintf("nsim = 1e9, sequential: %.3f s, most simulations read %d, same p-values as ",
              time, max(attr(huge, "simulations"))),
      sprintf("nsim = 999: %s (target: %s)\n", same, if (same) "met" else "NOT met"),
      sprintf("nsim = 1e9, sequential = FALSE: %s\n",
              if (is.character(full)) full else "ran (NOT refused)"), sep = "")
})
