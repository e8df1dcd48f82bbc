# Benchmark of the census on seeded synthetic CSS data.
#
# Usage, from the package root:  Rscript bench/census.R
#
# Installs this checkout into a temporary library (or uses the one named by
# the environment variable DYADSCOPE_LIB), then, for every workload, builds
# a true network (each ordered pair tied with probability d, no self-ties)
# and one picture per perceiver (each true cell flipped with probability f),
# and prints:
#   cells     stored cells of the handle
#   census    count_recip_errors(g, 0) on a ready handle
#   build     new_tessel_graph() from the edge list, on the package's
#             default threads (each workload runs in a fresh R process)
#   pass      one pass over the handle's cells, barray_to_edgelist(g)
#   dense     a dense census in plain vectorised R over 0/1 matrices, one
#             perceiver at a time; its numbers are checked against the
#             package's, all digits
#   B/cell    memory of the handle per stored cell, and the peak extra
#             memory of one census per stored cell, both from the resident
#             set of a fresh R process (VmRSS before and after building the
#             handle; VmHWM, reset just before the census, minus VmRSS), with
#             glibc's mmap threshold fixed at 128 KiB
# then, for studies of many rows and three ties, the memory of a handle and
# of one census per row of the composite graph, and the time of a census of
# 100 000 and of 200 000 perceivers of one actor each (registering their
# counters is most of it), and every target, met or NOT met. Times are
# seconds per call, the fastest of several batches.

suppressMessages(library(stats))

source(file.path("bench", "setup.R"))

# Memory of the process, in bytes, from /proc/self/status.
proc_status <- function(field) {
  lines <- readLines("/proc/self/status")
  line <- grep(paste0("^", field, ":"), lines, value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) * 1024
}
rss <- function() {
  invisible(gc(full = TRUE))
  proc_status("VmRSS")
}
reset_peak <- function() {
  ok <- tryCatch({
    cat("5", file = "/proc/self/clear_refs")
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
  ok
}


make_study <- function(n, k, d, f, seed) composite_study(sampled_study(n, k, d, f, seed))

as_matrix <- function(code, n) {
  m <- matrix(0L, n, n)
  m[cbind(code %/% n + 1, code %% n + 1)] <- 1L
  m
}

# The dense census: for each perceiver, every dyad of the upper triangle
# coded by its true and perceived states and tabulated; the reciprocity
# errors are sums of census categories.
category_of <- c(1, 2, 2, 3, 4, 5, 6, 7, 4, 6, 5, 7, 8, 9, 9, 10)
dense_census <- function(truth, pictures) {
  upper <- upper.tri(truth)
  true_code <- truth[upper] + 2L * t(truth)[upper]
  census <- vapply(pictures, function(p) {
    seen <- p[upper] + 2L * t(p)[upper]
    tabulate(category_of[true_code * 4L + seen + 1L], 10L)
  }, integer(10))
  recip <- rbind(
    census[4, ] + census[9, ], census[2, ] + census[7, ], census[8, ],
    census[3, ], census[6, ]
  )
  as.double(t(rbind(recip, census)))
}

dense_fits <- function(n, k) {
  need <- 4 * n^2 * (k + 1) * 1.5
  available <- as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1",
                              grep("^MemAvailable:", readLines("/proc/meminfo"), value = TRUE))) * 1024
  need < available / 2
}

# Memory of a handle and the peak extra memory of one census, measured in a
# fresh R process, so that memory freed earlier cannot be reused and hide
# from the count, with glibc's mmap threshold fixed, so that large
# temporaries go back to the system when freed rather than stay resident:
# c(handle bytes, census bytes).
measure_memory <- function(n, k, d, f, seed) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c("bench/census.R", "--memory", n, k, d, f, seed),
                 stdout = TRUE,
                 env = c(paste0("DYADSCOPE_LIB=", lib), "MALLOC_MMAP_THRESHOLD_=131072"))
  as.numeric(strsplit(tail(out, 1), " ")[[1]])
}

# A study of n actors and k perceivers with three true ties, seen by every
# perceiver: rows but next to no cells.
sparse_study <- function(n, k) {
  offset <- rep(0:k, each = 3) * n
  list(
    size = n * (k + 1),
    source = as.integer(offset + c(0, 1, 2)),
    target = as.integer(offset + c(1, 2, 0)),
    endpoints = as.integer(n * (seq_len(k) + 1))
  )
}

memory_child <- function(n, k, d, f, seed) {
  s <- if (d == 0) sparse_study(n, k) else make_study(n, k, d, f, seed)
  s$blocks <- NULL
  base <- rss()
  g <- new_tessel_graph(s$size, s$source, s$target, n, s$endpoints)
  handle_bytes <- rss() - base
  before <- rss()
  census_bytes <- NA
  if (reset_peak()) {
    count_recip_errors(g, 0)
    census_bytes <- proc_status("VmHWM") - before
  }
  cat(handle_bytes, census_bytes, "\n")
}

run_workload <- function(name, n, k, d, f, seed, with_dense = TRUE, batches = 5) {
  s <- make_study(n, k, d, f, seed)
  # The session's first routine call finds the cores it may use (loading
  # parallelly, some 30 ms, once a session): paid here, as the census timed
  # after the build never pays it.
  invisible(new_tessel_graph(3L, 0L, 1L, 3L, integer()))
  build <- system.time(g <- new_tessel_graph(s$size, s$source, s$target, n, s$endpoints))[["elapsed"]]
  if (batches > 2) {
    build <- time_per_call(function() new_tessel_graph(s$size, s$source, s$target, n, s$endpoints),
                     batches)
  }
  cells <- nrow(barray_to_edgelist(g))
  pass <- time_per_call(function() barray_to_edgelist(g), batches)

  result <- count_recip_errors(g, 0)
  census <- time_per_call(function() count_recip_errors(g, 0), batches)

  dense <- NA
  same <- NA
  if (with_dense && dense_fits(n, k)) {
    truth <- as_matrix(s$blocks[[1]], n)
    pictures <- lapply(s$blocks[-1], as_matrix, n = n)
    values <- dense_census(truth, pictures)
    same <- identical(values, result$value)
    dense <- time_per_call(function() dense_census(truth, pictures), if (batches > 2) batches else 1)
    rm(truth, pictures)
  }
  rm(g, s)
  invisible(gc())
  memory <- measure_memory(n, k, d, f, seed)
  data.frame(
    workload = name, n = n, K = k, cells = cells,
    census = census, build = build, pass = pass, dense = dense,
    dense_over_census = dense / census, census_over_pass = census / pass,
    handle_B_cell = memory[1] / cells, census_B_cell = memory[2] / cells,
    same = same
  )
}

# Each workload runs in an R process of its own, so that what an earlier
# workload left in memory cannot slow a later one down.
run_apart <- function(name, n, k, d, f, seed, with_dense = TRUE, batches = 5) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c("bench/census.R", "--workload", shQuote(name), n, k, d, f, seed,
                   with_dense, batches),
                 stdout = TRUE, env = paste0("DYADSCOPE_LIB=", lib))
  eval(parse(text = paste(out[-seq_len(grep("^--row--$", out))], collapse = "\n")))
}

# Memory per row of a study with next to no cells: c(handle, census).
run_rows <- function(n, k) {
  measure_memory(n, k, 0, 0, 1) / (n * (k + 1))
}

# Seconds for a census of k perceivers of one actor, the handle ready.
run_register <- function(k) {
  s <- sparse_study(1, k)
  s$source <- s$target <- integer()
  g <- new_tessel_graph(s$size, s$source, s$target, 1L, s$endpoints)
  time_per_call(function() count_recip_errors(g, 0), 2)
}

# The growth series in one R process of its own: the handles are built
# first, then each batch times every handle in turn, so that a drift in the
# machine's speed during the run, or a difference between processes, falls
# on all of them alike. The fastest batch of each counts.
growth_child <- function(ks, batches) {
  handles <- lapply(ks, function(k) {
    s <- make_study(300, k, 0.03, 0.015, seed = 10 + k)
    new_tessel_graph(s$size, s$source, s$target, 300, s$endpoints)
  })
  calls <- lapply(handles, function(g) function() count_recip_errors(g, 0))
  reps <- vapply(calls, function(f) {
    f()
    ceiling(0.05 / max(system.time(f())[["elapsed"]], 1e-4))
  }, numeric(1))
  best <- rep(Inf, length(ks))
  for (b in seq_len(batches)) {
    for (i in seq_along(ks)) {
      start <- proc.time()[["elapsed"]]
      for (r in seq_len(reps[i])) calls[[i]]()
      best[i] <- min(best[i], (proc.time()[["elapsed"]] - start) / reps[i])
    }
  }
  data.frame(workload = paste0("growth K=", ks),
             cells = vapply(handles, function(g) nrow(barray_to_edgelist(g)), numeric(1)),
             census = best)
}

run_growth <- function(ks, batches) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c("bench/census.R", "--growth", batches, ks),
                 stdout = TRUE, env = paste0("DYADSCOPE_LIB=", lib))
  eval(parse(text = paste(out[-seq_len(grep("^--row--$", out))], collapse = "\n")))
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) > 0 && args[1] == "--growth") {
  x <- as.numeric(args[-1])
  growth <- growth_child(x[-1], x[1])
  cat("--row--\n")
  dput(growth)
  quit(save = "no")
}
if (length(args) > 0 && args[1] == "--memory") {
  x <- as.numeric(args[-1])
  memory_child(x[1], x[2], x[3], x[4], x[5])
  quit(save = "no")
}
if (length(args) > 0 && args[1] == "--workload") {
  x <- as.numeric(args[3:7])
  row <- run_workload(args[2], x[1], x[2], x[3], x[4], x[5],
                      with_dense = as.logical(args[8]), batches = as.numeric(args[9]))
  cat("--row--\n")
  dput(row)
  quit(save = "no")
}

workloads <- list(
  list("small", 21, 0.20, 0.10),
  list("medium", 100, 0.10, 0.05),
  list("large", 300, 0.03, 0.015),
  list("huge", 1000, 0.01, 0.005)
)
rows <- lapply(seq_along(workloads), function(w) {
  x <- workloads[[w]]
  run_apart(x[[1]], x[[2]], x[[2]], x[[3]], x[[4]], seed = w,
            batches = if (x[[2]] >= 1000) 2 else 5)
})
table <- do.call(rbind, rows)

# A doubling is about 2x by nature, close to the bound, so the growth
# series takes the fastest of more batches than the workloads do, with the
# three sizes timed in turn in one process.
growth <- run_growth(c(75, 150, 300), batches = 9)
growth$ratio <- c(NA, growth$census[-1] / growth$census[-nrow(growth)])

rows <- do.call(rbind, lapply(list(c(1000, 1000), c(10000, 1000)), function(x) {
  bytes <- run_rows(x[1], x[2])
  data.frame(n = x[1], K = x[2], rows = x[1] * (x[2] + 1),
             handle_B_row = bytes[1], census_B_row = bytes[2])
}))
register <- data.frame(K = c(1e5, 2e5), census = vapply(c(1e5, 2e5), run_register, numeric(1)))

fmt <- function(x) {
  out <- x
  for (col in names(out)) {
    if (is.double(out[[col]])) out[[col]] <- signif(out[[col]], 3)
  }
  out
}
cat(sprintf("\nA build runs on the package's default threads, on a machine of %d cores.\n",
            parallel::detectCores()))
cat("\nWorkloads (times in seconds per call; memory in bytes per stored cell)\n\n")
print(fmt(table), row.names = FALSE)
cat("\nGrowth: n = 300, K doubling\n\n")
print(fmt(growth[, c("workload", "cells", "census", "ratio")]), row.names = FALSE)
cat("\nMemory per row: three true ties, seen by every perceiver\n\n")
print(fmt(rows), row.names = FALSE)
cat("\nMany perceivers of one actor: census time (seconds)\n\n")
print(fmt(register), row.names = FALSE)

get <- function(name, col) table[match(name, table$workload), col]
# Resident-set differences are page-grained and noisy on small heaps, so
# memory is judged on the two workloads with millions of cells.
big <- c("large", "huge")
verdict <- function(label, ok, detail) target_line(label, ok, detail, 62)
cat("\nTargets\n\n")
checks <- c(
  verdict("dense R census gives the same numbers (all digits)",
          all(table$same[!is.na(table$same)]) && !anyNA(table$same[table$workload != "huge"]),
          paste(table$workload, table$same, collapse = ", ")),
  verdict("large: census at least 10x faster than the dense R census",
          get("large", "dense_over_census") >= 10,
          sprintf("%.1fx", get("large", "dense_over_census"))),
  verdict("small: census at least 2x faster than the dense R census",
          get("small", "dense_over_census") >= 2,
          sprintf("%.1fx", get("small", "dense_over_census"))),
  verdict("medium: never slower than the dense R census",
          get("medium", "dense_over_census") >= 1,
          sprintf("%.1fx", get("medium", "dense_over_census"))),
  verdict("building the handle no slower than one census",
          all(table$build <= table$census),
          paste(sprintf("%s %.2fx", table$workload, table$build / table$census), collapse = ", ")),
  verdict("huge: census within 10x of one pass over the cells",
          get("huge", "census_over_pass") <= 10,
          sprintf("%.1fx", get("huge", "census_over_pass"))),
  verdict("growth: each doubling of K at most 2.1x the time",
          all(growth$ratio[-1] <= 2.1),
          paste(sprintf("%.2fx", growth$ratio[-1]), collapse = ", ")),
  verdict("memory (large, huge): handle at most 48 bytes per stored cell",
          all(get(big, "handle_B_cell") <= 48),
          paste(sprintf("%s %.1f", big, get(big, "handle_B_cell")), collapse = ", ")),
  verdict("memory (large, huge): a census needs at most as much again",
          all(get(big, "census_B_cell") <= get(big, "handle_B_cell")),
          paste(sprintf("%s %.1f", big, get(big, "census_B_cell")), collapse = ", ")),
  verdict("memory, few cells: handle at most 24 bytes per row",
          all(rows$handle_B_row <= 24),
          paste(sprintf("%.1f", rows$handle_B_row), collapse = ", ")),
  verdict("memory, few cells: a census at most 24 bytes per row",
          all(rows$census_B_row <= 24),
          paste(sprintf("%.1f", rows$census_B_row), collapse = ", ")),
  verdict("200k perceivers: at most 2.2x the time of 100k",
          register$census[2] <= 2.2 * register$census[1],
          sprintf("%.2fs, %.2fs: %.2fx", register$census[1], register$census[2],
                  register$census[2] / register$census[1]))
)
cat(sprintf("\n%d of %d targets met.\n", sum(checks), length(checks)))

# The perceiver scope: each perceiver's own dyads, read from the perceiver's
# row and column, against an R version that does the same in O(nK): the
# own rows and columns of the truth and of every picture indexed at once,
# each dyad's category, and a tabulation per perceiver. n = K = 21, 100 and
# 300, density 0.15, a tenth of the cells flipped. The target: at n = 21 at
# least 2 times faster than the R version.
own_census <- function(truth, a) {
  n <- nrow(truth)
  p <- rep(seq_len(n), n)
  x <- rep(seq_len(n), each = n)
  keep <- p != x
  p <- p[keep]
  x <- x[keep]
  t_out <- truth[cbind(p, x)]
  t_in <- truth[cbind(x, p)]
  s_out <- a[cbind(p, x, p)]
  s_in <- a[cbind(x, p, p)]
  real <- t_out + t_in
  seen <- s_out + s_in
  category <- ifelse(real == 0, 1 + seen, ifelse(real == 2, 8 + seen,
                     ifelse(seen == 0, 4, ifelse(seen == 2, 7, ifelse(t_out == s_out, 5, 6)))))
  matrix(tabulate(category + 10L * (p - 1L), 10L * n), n, byrow = TRUE)
}
cat("\nScope \"perceiver\", seconds per call\n")
perceiver_rows <- do.call(rbind, lapply(c(21, 100, 300), function(n) {
  set.seed(n)
  s <- flipped_arrays(n, 0.15, 0.1)
  x <- css_network(s$truth, s$perceptions)
  ours <- css_census(x, scope = "perceiver", wide = TRUE)
  stopifnot(all(as.matrix(ours[, -(1:2)]) == own_census(s$truth, s$perceptions)))
  data.frame(n = n,
             census = time_per_call(function() css_census(x, scope = "perceiver")),
             r = time_per_call(function() own_census(s$truth, s$perceptions)))
}))
perceiver_rows$r_over_census <- perceiver_rows$r / perceiver_rows$census
print(format(perceiver_rows, digits = 3), row.names = FALSE)
cat(sprintf("%-66s %s\n", "scope \"perceiver\" at n = 21 >= 2x the O(nK) R version",
            if (perceiver_rows$r_over_census[1] >= 2) "met" else "NOT met"))
