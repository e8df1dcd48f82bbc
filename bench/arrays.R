# Benchmark of arrays of every shape on the two-pass reader, and of the R
# layer of a census on a small group.
#
# Usage, from the package root:  Rscript bench/arrays.R
#
# Installs this checkout into a temporary library (or uses the one named by
# the environment variable DYADSCOPE_LIB). For seeded studies at the
# densities CSS studies have (true ties with probability 0.15, each
# picture's cells flipped with probability 0.15), it prints the time of
#   read     one pass of R over the array, sum(a): the baseline of the
#            whole path
#   network  css_network() from the input
#   whole    css_census(css_network(...)), the whole path
#   ratio    whole / read
# for an n x n x K array of doubles (perceivers named by `perceivers`, in
# the "slices" and the "sna" layout) and the same study as long data
# frames, at n = 1000, K = 100 and at n = K = 300; the largest R heap in use
# during css_network() from each array beyond what was in use before,
# against the array's size; and, at n = K = 21, css_census() on a ready
# handle against a dense census in plain vectorised R over the array's 0/1
# slices (checked to give the same counts), at two densities. Then every
# target, met or NOT met. Times are seconds per call, the fastest of
# several batches, all measured in this one R process.

source(file.path("bench", "setup.R"))
options(width = 150)

as_matrix <- function(code, n) {
  m <- matrix(0, n, n)
  m[cbind(code %/% n + 1, code %% n + 1)] <- 1
  m
}

as_array <- function(s) {
  a <- array(0, c(s$n, s$n, s$k))
  for (p in seq_len(s$k)) {
    code <- s$pictures[[p]]
    a[cbind(code %/% s$n + 1, code %% s$n + 1, p)] <- 1
  }
  a
}

tie_frame <- function(code, n) {
  data.frame(from = as.integer(code %/% n + 1), to = as.integer(code %% n + 1))
}

long_frame <- function(s) {
  code <- unlist(s$pictures, use.names = FALSE)
  data.frame(perceiver = rep(seq_len(s$k), lengths(s$pictures)),
             from = as.integer(code %/% s$n + 1), to = as.integer(code %% s$n + 1))
}

# The largest R heap in use while f() runs, beyond what was in use before,
# in bytes.
extra_heap <- function(f) {
  invisible(gc(reset = TRUE))
  before <- sum(gc()[, 2])
  invisible(gc(reset = TRUE))
  x <- f()
  (sum(gc()[, 6]) - before) * 1024^2
}

# The whole path from each input of one study, against one R read of the
# array.
array_rows <- function(name, n, k, seed) {
  s <- sampled_study(n, k, 0.15, 0.15, seed)
  truth <- as_matrix(s$truth, n)
  ids <- seq_len(k)
  frames <- list(truth = tie_frame(s$truth, n), seen = long_frame(s))
  a <- as_array(s)
  rm(s)
  expected <- css_census(css_network(frames$truth, frames$seen, actors = seq_len(n)))
  read <- time_per_call(function() sum(a), 3)
  row <- function(input, make, bytes = NA, heap = NA) {
    same <- identical(css_census(make()), expected)
    data.frame(workload = name, input = input, n = n, K = k, read = read,
               network = time_per_call(make),
               whole = time_per_call(function() css_census(make())),
               heap_share = heap / bytes, same = same)
  }
  slices <- function() css_network(truth, a, perceivers = ids)
  out <- list(row("array", slices, as.numeric(object.size(a)), extra_heap(slices)))
  a <- aperm(a, c(3, 1, 2))
  sna <- function() css_network(truth, a, perceivers = ids, layout = "sna")
  out[[2]] <- row("sna array", sna, as.numeric(object.size(a)), extra_heap(sna))
  rm(a)
  invisible(gc())
  out[[3]] <- row("data frame", function() {
    css_network(frames$truth, frames$seen, actors = seq_len(n))
  })
  out <- do.call(rbind, out)
  out$ratio <- out$whole / out$read
  out
}

# The dense census: for each perceiver, every dyad of the upper triangle
# coded by its true and perceived states and tabulated.
category_of <- c(1, 2, 2, 3, 4, 5, 6, 7, 4, 6, 5, 7, 8, 9, 9, 10)
dense_census <- function(truth, seen) {
  upper <- upper.tri(truth)
  true_code <- truth[upper] + 2L * t(truth)[upper]
  vapply(seq_len(dim(seen)[3]), function(k) {
    p <- seen[, , k]
    tabulate(category_of[true_code * 4L + p[upper] + 2L * t(p)[upper] + 1L], 10L)
  }, integer(10))
}

small_row <- function(d, f, seed) {
  set.seed(seed)
  s <- flipped_arrays(21, d, f)
  x <- css_network(s$truth, s$perceptions)
  counts <- t(as.matrix(css_census(x, wide = TRUE)[-(1:2)]))
  same <- identical(unname(counts), unname(dense_census(s$truth, s$perceptions)) + 0)
  census <- time_per_call(function() css_census(x), 9)
  dense <- time_per_call(function() dense_census(s$truth, s$perceptions), 9)
  data.frame(density = d, flipped = f, census = census, dense = dense,
             ratio = dense / census, same = same)
}

small <- rbind(small_row(0.2, 0.1, 1), small_row(0.15, 0.15, 2))
rows <- rbind(array_rows("n = 1000, K = 100", 1000, 100, 3),
              array_rows("n = K = 300", 300, 300, 4))

fmt <- function(x) {
  for (col in names(x)) if (is.double(x[[col]])) x[[col]] <- signif(x[[col]], 3)
  x
}
cat(sprintf("\nThreads by default: %s; cores: %d\n", getOption("dyadscope.threads", "default"),
            parallel::detectCores()))
cat("\nWhole path css_census(css_network(...)) against one R read of the array (seconds)\n\n")
print(fmt(rows), row.names = FALSE)
cat("\nCensus at n = K = 21 against the dense R census (seconds per call)\n\n")
print(fmt(small), row.names = FALSE)

get <- function(workload, input, col) {
  rows[rows$workload %in% workload & rows$input == input, col]
}
verdict <- function(label, ok, detail) target_line(label, ok, detail, 66)
arrays <- rows[rows$input != "data frame", ]
cat("\nTargets\n\n")
checks <- c(
  verdict("every input gives the same census", all(rows$same) && all(small$same),
          paste(rows$input, rows$K, rows$same, collapse = ", ")),
  verdict("n = 1000, K = 100: whole path from the array <= 4x one R read",
          get("n = 1000, K = 100", "array", "ratio") <= 4,
          sprintf("%.2fx", get("n = 1000, K = 100", "array", "ratio"))),
  verdict("n = K = 300: whole path from the array <= 4x one R read",
          get("n = K = 300", "array", "ratio") <= 4,
          sprintf("%.2fx", get("n = K = 300", "array", "ratio"))),
  verdict("n = 1000, K = 100: the array no slower than the data frame",
          get("n = 1000, K = 100", "array", "whole") <=
            get("n = 1000, K = 100", "data frame", "whole"),
          sprintf("%.2fx the data frame's time",
                  get("n = 1000, K = 100", "array", "whole") /
                    get("n = 1000, K = 100", "data frame", "whole"))),
  verdict("sna layout: whole path <= 4x one R read of the array",
          all(get(c("n = 1000, K = 100", "n = K = 300"), "sna array", "ratio") <= 4),
          paste(sprintf("%.2fx", get(c("n = 1000, K = 100", "n = K = 300"), "sna array",
                                     "ratio")), collapse = ", ")),
  verdict("arrays: no R temporary of the array's size (peak extra heap < 25%)",
          all(arrays$heap_share < 0.25),
          paste(sprintf("%s %.1f%%", arrays$input, 100 * arrays$heap_share), collapse = ", ")),
  verdict("census >= 5x the dense R census at n = K = 21, both densities",
          all(small$ratio >= 5), paste(sprintf("%.1fx", small$ratio), collapse = ", "))
)
cat(sprintf("\n%d of %d targets met.\n", sum(checks), length(checks)))
