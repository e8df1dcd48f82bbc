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
