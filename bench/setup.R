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
