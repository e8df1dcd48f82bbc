# Cost of the transitivity test against the triad census of the same handle.
#
# Usage, from the package root:  Rscript bench/transitivity.R
#
# The test's simulations cost what the pictures' ties and two-paths cost,
# as the census does, not the square of the actors. For one perceiver of n
# actors (n = 2 500 to 40 000) with about 2 ties per actor, and for studies
# of n = K = 21 to 300 at density 0.15 with 10 % of cells flipped, it prints
# the seconds of css_triads(x) and of css_transitivity_test(x, nsim), their
# ratio, and the growth of the process's peak memory over the test; then
# the test's seconds on 1 and on 4 threads, and whether both give the same
# simulations.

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

cat("One perceiver, 2 ties per actor, nsim = 1\n")
for (n in c(2500, 10000, 20000, 40000)) row(paste("n =", n), sparse_handle(n, 1), 1)
cat("n = K, density 0.15, nsim = 99\n")
for (n in c(21, 100, 300)) row(paste("n = K =", n), dense_handle(n, 2), 99)

cat("Threads, n = K = 100, nsim = 999\n")
x <- dense_handle(100, 3)
on <- function(threads) {
  options(dyadscope.threads = threads)
  set.seed(4)
  time <- system.time(test <- css_transitivity_test(x, nsim = 999))[["elapsed"]]
  list(time = time, sims = attr(test, "simulated"))
}
one <- on(1)
four <- on(4)
options(dyadscope.threads = NULL)
cat(sprintf("1 thread %.3f s, 4 threads %.3f s, ratio %.2f, same simulations: %s\n",
            one$time, four$time, one$time / four$time, identical(one$sims, four$sims)))
