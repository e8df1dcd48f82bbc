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

# A study of n actors and k perceivers as sampled cells: the true ties
# with density d, and each picture the truth with a share f of the cells
# flipped.
sampled_study <- function(n, k, d, f, seed) {
  set.seed(seed)
  truth <- sample_cells(n, d)
  pictures <- lapply(seq_len(k), function(p) flip(truth, sample_cells(n, f)))
  list(n = n, k = k, truth = truth, pictures = pictures)
}

# The composite edge list of a sampled study, as new_tessel_graph() takes it,
# filled block by block, so that a large study needs no temporaries of its
# whole size.
composite_study <- function(s) {
  n <- s$n
  blocks <- c(list(s$truth), s$pictures)
  source <- target <- integer(sum(lengths(blocks)))
  at <- 0
  for (b in seq_along(blocks)) {
    code <- blocks[[b]]
    cells <- at + seq_along(code)
    source[cells] <- as.integer((b - 1) * n + code %/% n)
    target[cells] <- as.integer((b - 1) * n + code %% n)
    at <- at + length(code)
  }
  list(
    n = n, k = s$k, blocks = blocks,
    size = n * (s$k + 1),
    source = source,
    target = target,
    endpoints = as.integer(n * (seq_len(s$k) + 1))
  )
}

# A dense study of n actors who all perceive: the truth with ties of
# probability d, each picture the truth with every cell flipped with
# probability f (R's random numbers as they stand).
flipped_arrays <- function(n, d, f) {
  truth <- matrix(rbinom(n * n, 1L, d), n)
  diag(truth) <- 0L
  perceptions <- array(0L, c(n, n, n))
  for (k in seq_len(n)) {
    seen <- abs(truth - matrix(rbinom(n * n, 1L, f), n))
    diag(seen) <- 0L
    perceptions[, , k] <- seen
  }
  list(truth = truth, perceptions = perceptions)
}

# One line of a benchmark's targets: met or NOT met, with what was measured.
target_line <- function(label, ok, detail, width) {
  cat(sprintf("%-*s %-8s %s\n", width, label, if (isTRUE(ok)) "met" else "NOT met", detail))
  isTRUE(ok)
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
