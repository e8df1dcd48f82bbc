# Benchmark of css_consensus() on seeded synthetic CSS reports.
#
# Usage, from the package root:  Rscript bench/consensus.R
#
# Installs this checkout into a temporary library (or uses the one named by
# the environment variable DYADSCOPE_LIB), then builds n = K = 1000 reports:
# a true network with mean out-degree 5, each perceiver keeping a true tie
# with probability 0.8 and adding false ones at rate 0.001. The reports are
# a data frame of integer identifiers (perceiver, from, to): an n x n x K
# array would take 4 GB. For every method it prints, in seconds per call:
#   read       reading the data frame into the study (shared with
#              css_network())
#   consensus  the consensus of the read study: the one pass over the
#              reported ties in C++ and the result matrix
#   total      css_consensus() from the data frame, both of the above
#   dense      the same consensus in plain vectorised R over one dense 0/1
#              matrix per perceiver, built from the same ties; its result is
#              checked against the package's, cell by cell
# and the ratios dense / consensus and dense / total. The targets: the
# consensus, and the whole call, at least 10 times faster than the dense
# equivalent. Times are the fastest of several calls.

source(file.path("bench", "setup.R"))
internal <- function(name) getFromNamespace(name, "dyadscope")

time_it <- function(f, times = 3) {
  min(vapply(seq_len(times), function(r) system.time(f())[["elapsed"]], numeric(1)))
}

# Off-diagonal cells of an n x n network as codes i * n + j (0-based).
sample_cells <- function(n, m) {
  code <- sample.int(n * (n - 1), m) - 1
  i <- code %/% (n - 1)
  r <- code %% (n - 1)
  i * n + r + (r >= i)
}

n <- 1000L
k <- 1000L
set.seed(20261222)
truth <- sample_cells(n, 5L * n)
reports <- lapply(seq_len(k), function(p) {
  kept <- truth[runif(length(truth)) < 0.8]
  cells <- unique(c(kept, sample_cells(n, rbinom(1, n * (n - 1), 0.001))))
  data.frame(perceiver = p, from = cells %/% n + 1L, to = cells %% n + 1L)
})
reports <- do.call(rbind, reports)
reports[] <- lapply(reports, as.integer)
cat(sprintf("n = %d actors, K = %d perceivers, %s reported ties\n\n", n, k,
            format(nrow(reports), big.mark = ",")))

read_study <- internal("read_study")
consensus_of_study <- internal("consensus_of_study")
study <- read_study(NULL, reports, actors = seq_len(n), call = NULL)

# The dense equivalent: one n x n matrix per perceiver. The locally
# aggregated rules keep each perceiver's own row and column.
dense_consensus <- function(ties, method, share = 0.5) {
  own_row <- matrix(0L, n, n)
  own_col <- matrix(0L, n, n)
  counts <- matrix(0L, n, n)
  by_perceiver <- split(seq_len(nrow(ties)), ties$perceiver)
  for (p in seq_len(k)) {
    m <- matrix(0L, n, n)
    rows <- by_perceiver[[as.character(p)]]
    m[cbind(ties$from[rows], ties$to[rows])] <- 1L
    if (method == "share") {
      counts <- counts + m
    } else {
      own_row[p, ] <- m[p, ]
      own_col[, p] <- m[, p]
    }
  }
  out <- switch(method,
    intersection = own_row & own_col, union = own_row | own_col,
    row = own_row == 1L, column = own_col == 1L, share = counts / k >= share
  )
  out <- matrix(as.integer(out), n, n)
  diag(out) <- 0L
  out
}

rows <- list()
for (method in c("intersection", "union", "share")) {
  ours <- css_consensus(reports, method, actors = seq_len(n))
  attr(ours, "consensus") <- NULL
  dense <- dense_consensus(reports, method)
  stopifnot(identical(unname(ours), dense))
  rows[[method]] <- data.frame(
    method = method,
    ties = sum(dense),
    read = time_it(function() read_study(NULL, reports, actors = seq_len(n), call = NULL)),
    consensus = time_it(function() consensus_of_study(study, method, 0.5, "error", NULL)),
    total = time_it(function() css_consensus(reports, method, actors = seq_len(n))),
    dense = time_it(function() dense_consensus(reports, method), times = 2)
  )
}
rows <- do.call(rbind, rows)
rows$`dense/consensus` <- rows$dense / rows$consensus
rows$`dense/total` <- rows$dense / rows$total
print(format(rows, digits = 3), row.names = FALSE)

cat("\n")
target <- function(label, ratio) {
  cat(sprintf("%-66s %-8s %.1fx\n", label, if (ratio >= 10) "met" else "NOT met", ratio))
}
for (r in seq_len(nrow(rows))) {
  target(sprintf("consensus \"%s\" of the read study, >= 10x the dense R", rows$method[r]),
         rows$`dense/consensus`[r])
}
# The whole call includes reading the data frame, which css_network() does
# the same way: most of its time goes into checking, matching and
# de-duplicating the five million rows.
for (r in seq_len(nrow(rows))) {
  target(sprintf("css_consensus(\"%s\") from the data frame, >= 10x the dense R",
                 rows$method[r]), rows$`dense/total`[r])
}

# Arrays: the locally aggregated rules read each actor's own row and column.
# Against the two lines of R that index them (a[cbind(i, j, i)] and
# a[cbind(i, j, j)]), at n = K = 21, 100 and 300 with true density 0.15 and
# a tenth of the cells flipped; and every rule from a handle against the
# same rule from the array, the target for both: a handle just built
# ("cold") and one that a census has counted (whose bitmaps are made). A
# handle keeps each perceiver's own column with its rows; the share rule of
# the array reads its n^3 cells once in C++. The rules that weigh the
# perceivers read a handle's reports from its rows, an array's through the
# reader.
cat("\nn x n x n arrays, seconds per call\n")
two_lines <- function(a, method) {
  n <- dim(a)[1]
  i <- rep(seq_len(n), n)
  j <- rep(seq_len(n), each = n)
  own_row <- a[cbind(i, j, i)]
  own_col <- a[cbind(i, j, j)]
  out <- matrix(switch(method, intersection = own_row & own_col,
                       union = own_row | own_col), n)
  diag(out) <- FALSE
  out
}
# Seconds per call: the fastest of `batches` batches of at least 0.1 s each.
per_call <- function(f, batches = 5) {
  reps <- 1
  repeat {
    t <- system.time(for (r in seq_len(reps)) f())[["elapsed"]]
    if (t >= 0.1) break
    reps <- reps * 4
  }
  min(t, vapply(seq_len(batches - 1),
                function(b) system.time(for (r in seq_len(reps)) f())[["elapsed"]],
                numeric(1))) / reps
}
weighted <- c("single_reweight", "pca_reweight", "iterative_reweight", "romney_batchelder")
met <- TRUE
handle_met <- TRUE
cat(sprintf("%5s %-18s %10s %10s %7s %10s %10s %7s %7s\n", "n = K", "method", "array", "R",
            "R/ours", "cold", "counted", "cold/a", "cnt/a"))
for (n in c(21L, 100L, 300L)) {
  set.seed(n)
  a <- flipped_arrays(n, 0.15, 0.1)$perceptions
  cold <- css_network(perceptions = a, consensus = "union")
  counted <- css_network(perceptions = a, consensus = "union")
  invisible(css_census(counted))
  for (method in c("intersection", "union", "row", "column", "share", weighted)) {
    # The weighted rules take up to a second a call at n = 300.
    batches <- if (method %in% weighted && n > 100) 3 else 5
    ours <- per_call(function() css_consensus(a, method), batches)
    t_cold <- per_call(function() css_consensus(cold, method), batches)
    t_counted <- per_call(function() css_consensus(counted, method), batches)
    stopifnot(identical(unname(css_consensus(cold, method)), unname(css_consensus(a, method))),
              identical(unname(css_consensus(counted, method)), unname(css_consensus(a, method))))
    r <- NA_real_
    if (method %in% c("intersection", "union")) {
      stopifnot(identical(unname(css_consensus(a, method) == 1L), two_lines(a, method)))
      r <- per_call(function() two_lines(a, method))
    }
    met <- met && (is.na(r) || ours <= r)
    handle_met <- handle_met && t_counted <= ours && t_cold <= ours
    cat(sprintf("%5d %-18s %10.3g %10.3g %7.2f %10.3g %10.3g %7.2f %7.2f\n", n, method, ours,
                r, r / ours, t_cold, t_counted, t_cold / ours, t_counted / ours))
  }
}
cat(sprintf("\n%-66s %s\n", "intersection, union <= two-line R",
            if (met) "met" else "NOT met"))
cat(sprintf("%-66s %s\n", "every rule from a handle, counted or not, <= array",
            if (handle_met) "met" else "NOT met"))
