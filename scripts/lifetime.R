# Creates and drops 10 000 graph handles, collecting garbage after every
# hundred, and prints the process's memory before and after: the resident
# set (from /proc/self/status) and R's own heap (from gc()). Each handle
# holds about 300 cells, so one not released would add tens of megabytes.
# Then builds and drops 100 handles of a million cells each without ever
# calling gc(), as a simulation loop does, and prints the resident set's
# growth: dropped handles must be collected as they pile up, not held
# until R happens to collect for reasons of its own.
# Run by scripts/check-lifetime.sh; fails when memory is not flat.
library(dyadscope)

rss_mb <- function() {
  line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}

heap_mb <- function() sum(gc()[, 2])

n <- 60L
source <- rep(0:(n - 1L), 5L)
target <- (source * 7L + rep(1:5, each = n)) %% n

churn <- function(handles) {
  for (i in seq_len(handles)) {
    handle <- new_tessel_graph(n, source, target, 20L, c(40L, 60L))
    if (i %% 50L == 0L) {
      stopifnot(nrow(count_imaginary_census_cpp(handle, i %% 3L)) == 20L)
    }
    if (i %% 100L == 0L) {
      rm(handle)
      invisible(gc())
    }
  }
}

# The first thousand settle the allocators; memory is measured from there.
churn(1000L)
rss_before <- rss_mb()
heap_before <- heap_mb()
churn(10000L)
rss_after <- rss_mb()
heap_after <- heap_mb()

cat(sprintf("handle churn: 10000 handles of %d cells\n", length(unique(source * n + target))))
cat(sprintf("  resident set: %.1f MB before, %.1f MB after (%+.1f MB)\n",
            rss_before, rss_after, rss_after - rss_before))
cat(sprintf("  R heap in use: %.1f MB before, %.1f MB after (%+.1f MB)\n",
            heap_before, heap_after, heap_after - heap_before))
stopifnot(rss_after - rss_before < 10, heap_after - heap_before < 1)

big_n <- 200000L
big_source <- rep(seq_len(big_n) - 1L, each = 5L)
big_target <- (big_source + 1:5) %% big_n
rss_vectors <- rss_mb()
handle <- new_tessel_graph(big_n, big_source, big_target, big_n, integer())
handle_mb <- rss_mb() - rss_vectors
rm(handle)
invisible(gc())
rss_start <- rss_mb()
peak <- rss_start
for (i in 1:100) {
  handle <- new_tessel_graph(big_n, big_source, big_target, big_n, integer())
  peak <- max(peak, rss_mb())
}
cat(sprintf("handle churn without gc(): 100 handles of about %.0f MB each\n", handle_mb))
cat(sprintf("  resident set grew by at most %.1f MB\n", peak - rss_start))
stopifnot(peak - rss_start < 1500)
