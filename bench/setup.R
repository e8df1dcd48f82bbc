# What the benchmarks share: the package, installed from this checkout into
# a temporary library (or the one named by the environment variable
# DYADSCOPE_LIB), and seeded synthetic studies. Sourced from the package
# root by each benchmark.

lib <- Sys.getenv("DYADSCOPE_LIB")
if (!nzchar(lib)) {
  lib <- file.path(tempdir(), "lib")
  dir.create(lib, showWarnings = FALSE)
  status <- system2(file.path(R.home("bin"), "R"),
                    c("CMD", "INSTALL", "--preclean", "--no-test-load", "-l", shQuote(lib), "."),
                    stdout = FALSE, stderr = FALSE)
  if (status != 0) stop("could not install dyadscope from ", getwd())
}
library(dyadscope, lib.loc = lib)

# Off-diagonal cells of an n x n matrix, each with probability p, as codes
# i * n + j (0-based).
sample_cells <- function(n, p) {
  m <- rbinom(1, n * (n - 1), p)
  code <- sample.int(n * (n - 1), m) - 1
  i <- code %/% (n - 1)
  r <- code %% (n - 1)
  i * n + r + (r >= i)
}

# Cells in exactly one of x and y.
flip <- function(x, y) {
  z <- c(x, y)
  z[!(duplicated(z) | duplicated(z, fromLast = TRUE))]
}

# Seconds per call of f(): the fastest of several batches of calls, each
# batch long enough for the clock, as the machine may be busy with others.
time_per_call <- function(f, batches = 5) {
  elapsed <- function(reps) {
    start <- proc.time()[["elapsed"]]
    for (r in seq_len(reps)) f()
    (proc.time()[["elapsed"]] - start) / reps
  }
  first <- elapsed(1)
  if (first >= 0.05) {
    return(min(first, vapply(seq_len(batches - 1), function(b) elapsed(1), numeric(1))))
  }
  reps <- ceiling(0.05 / max(first, 1e-4))
  min(vapply(seq_len(batches), function(b) elapsed(reps), numeric(1)))
}
