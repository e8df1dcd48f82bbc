# Benchmark of the census at the densities CSS studies have: a true network
# whose ordered pairs are tied with probability 0.15, and pictures that flip
# each cell with probability 0.15 (about a quarter of all cells are ties).
#
# Usage, from the package root:  Rscript bench/density.R
#
# For n = K = 21, 100 and 300 it prints the time of
#   census   css_census(x) on a ready handle (its maps made by an earlier
#            call);
#   whole    css_network() from the n x n x K array and css_census();
#   dense    a dense census in plain vectorised R over the 0/1 slices of the
#            array, one perceiver at a time (checked to give the same
#            counts), the baseline of both;
# and the ratios; the handle's memory per ordered pair and network (the
# resident set's growth while css_network() builds it, in a fresh R
# process); census and accuracy with half the truth NA at n = 200 against
# the same without NA; the census of n = K = 1000 (a handle built from its
# edge list: an n x n x K array would take 4 GB) on 7 threads against one
# (and on 7 after a pause, its threads asleep); css_dyads() and
# css_expected() in scope "perceiver" at 60 000 actors and two perceivers. Then
# every target, met or NOT met. Times are seconds per call, the fastest of
# several batches, on this machine as loaded as it is.

source(file.path("bench", "setup.R"))

study_array <- function(n, d = 0.15, f = 0.15, seed = 1) {
  set.seed(seed)
  s <- flipped_arrays(n, d, f)
  list(truth = s$truth, seen = s$perceptions)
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

rss <- function() {
  invisible(gc(full = TRUE))
  lines <- readLines("/proc/self/status")
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", grep("^VmRSS:", lines, value = TRUE))) * 1024
}

# Bytes of a handle of n actors, all perceivers, in a fresh process.
handle_bytes <- function(n) {
  out <- system2(file.path(R.home("bin"), "Rscript"), c("bench/density.R", "--memory", n),
                 stdout = TRUE,
                 env = c(paste0("DYADSCOPE_LIB=", lib), "MALLOC_MMAP_THRESHOLD_=131072"))
  as.numeric(tail(out, 1))
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) > 0 && args[1] == "--memory") {
  s <- study_array(as.numeric(args[2]))
  before <- rss()
  x <- css_network(s$truth, s$seen)
  css_census(x)
  cat(rss() - before, "\n")
  quit(save = "no")
}

sizes <- c(21, 100, 300)
rows <- do.call(rbind, lapply(sizes, function(n) {
  s <- study_array(n)
  x <- css_network(s$truth, s$seen)
  counts <- t(as.matrix(css_census(x, wide = TRUE)[-(1:2)]))
  same <- identical(unname(counts), unname(dense_census(s$truth, s$seen)) + 0)
  census <- time_per_call(function() css_census(x))
  whole <- time_per_call(function() css_census(css_network(s$truth, s$seen)))
  dense <- time_per_call(function() dense_census(s$truth, s$seen))
  data.frame(n = n, K = n, census = census, whole = whole, dense = dense,
             census_ratio = dense / census, whole_ratio = dense / whole, same = same)
}))
memory <- handle_bytes(300) / (300^2 * 301)

# Half the truth NA at n = 200.
s <- study_array(200, seed = 2)
x <- css_network(s$truth, s$seen)
na <- s$truth
set.seed(3)
na[sample(length(na), length(na) / 2)] <- NA
y <- css_network(na, s$seen, missing = "exclude")
both <- function(h) function() {
  css_census(h)
  css_accuracy(h)
}
with_na <- time_per_call(both(y))
without_na <- time_per_call(both(x))
rm(x, y, s, na)

# Threads at n = K = 1000: one thread and seven in turn, three times, the
# fastest of each; and seven after a pause, when the threads kept between
# calls have gone to sleep (the fastest of ten such calls).
s <- composite_study(sampled_study(1000, 1000, 0.15, 0.15, seed = 4))
s$blocks <- NULL
x <- new_tessel_graph(s$size, s$source, s$target, 1000, s$endpoints)
rm(s)
invisible(gc())
css_census(x)
on_threads <- function(threads) {
  withr::with_options(list(dyadscope.threads = threads), time_per_call(function() css_census(x)))
}
turns <- replicate(3, c(on_threads(1), on_threads(7)))
one_thread <- min(turns[1, ])
seven_threads <- min(turns[2, ])
after_pause <- withr::with_options(list(dyadscope.threads = 7), min(vapply(1:10, function(i) {
  Sys.sleep(0.05)
  start <- Sys.time()
  css_census(x)
  as.numeric(Sys.time() - start, units = "secs")
}, numeric(1))))
rm(x)

# 60 000 actors, two perceivers.
n <- 60000L
set.seed(5)
ties <- 3L * n
source <- sample.int(n, ties, replace = TRUE) - 1L
target <- sample.int(n, ties, replace = TRUE) - 1L
block <- rep(0:2, each = n)
big <- new_tessel_graph(3L * n, block * n + source, block * n + target, n, c(2L, 3L) * n)
before <- rss()
dyads_failed <- NULL
dyads_time <- system.time(dyads <- tryCatch(
  css_dyads(big, "perceiver", accurate_null = FALSE), error = function(e) {
  dyads_failed <<- conditionMessage(e)
  data.frame()
}))[["elapsed"]]
dyads_bytes <- if (is.null(dyads_failed)) rss() - before + as.numeric(object.size(dyads)) else NA
dyads_rows <- nrow(dyads)
rm(dyads)
before <- rss()
expected_time <- system.time(expected <- css_expected(big, "perceiver"))[["elapsed"]]
expected_bytes <- rss() - before + as.numeric(object.size(expected))

fmt <- function(x) {
  for (col in names(x)) if (is.double(x[[col]])) x[[col]] <- signif(x[[col]], 3)
  x
}
cat(sprintf("\nThreads by default: %s; cores: %d\n", getOption("dyadscope.threads", "default"),
            parallel::detectCores()))
cat("\nTrue density 0.15, 15% flipped (seconds per call)\n\n")
print(fmt(rows), row.names = FALSE)
cat(sprintf("\nhandle at n = K = 300: %.1f bytes per ordered pair and network\n", memory))
cat(sprintf("census + accuracy at n = 200: %.4f s with half the truth NA, %.4f s without\n",
            with_na, without_na))
cat(sprintf("census at n = K = 1000: %.4f s on 1 thread, %.4f s on 7, %.4f s on 7 after a pause\n",
            one_thread, seven_threads, after_pause))
cat(sprintf("css_dyads() at 60 000 actors, scope \"perceiver\": %.2f s, %.1f MB for %d rows%s\n",
            dyads_time, dyads_bytes / 1e6, dyads_rows,
            if (is.null(dyads_failed)) "" else paste0(" (failed: ", dyads_failed, ")")))
cat(sprintf("css_expected() at 60 000 actors, scope \"perceiver\": %.2f s, %.1f MB\n",
            expected_time, expected_bytes / 1e6))

get <- function(n, col) rows[rows$n == n, col]
verdict <- function(label, ok, detail) target_line(label, ok, detail, 58)
cat("\nTargets\n\n")
checks <- c(
  verdict("the census gives the dense R census's counts", all(rows$same),
          paste(rows$n, rows$same, collapse = ", ")),
  verdict("census >= 5x the dense R census at n = K = 21", get(21, "census_ratio") >= 5,
          sprintf("%.1fx", get(21, "census_ratio"))),
  verdict("census >= 20x at 100", get(100, "census_ratio") >= 20,
          sprintf("%.1fx", get(100, "census_ratio"))),
  verdict("census >= 50x at 300", get(300, "census_ratio") >= 50,
          sprintf("%.1fx", get(300, "census_ratio"))),
  verdict("whole path >= 2x at 21", get(21, "whole_ratio") >= 2,
          sprintf("%.1fx", get(21, "whole_ratio"))),
  verdict("whole path >= 3x at 100", get(100, "whole_ratio") >= 3,
          sprintf("%.1fx", get(100, "whole_ratio"))),
  verdict("whole path >= 5x at 300", get(300, "whole_ratio") >= 5,
          sprintf("%.1fx", get(300, "whole_ratio"))),
  verdict("handle <= 2 bytes per ordered pair and network at 300", memory <= 2,
          sprintf("%.1f", memory)),
  verdict("half the truth NA: census + accuracy <= 3x without", with_na <= 3 * without_na,
          sprintf("%.2fx", with_na / without_na)),
  verdict("census on 7 threads >= 4x one thread (n = K = 1000)",
          one_thread >= 4 * seven_threads, sprintf("%.2fx", one_thread / seven_threads)),
  verdict("css_dyads() at 60 000 actors within 100 MB", isTRUE(dyads_bytes <= 1e8),
          sprintf("%.1f MB", dyads_bytes / 1e6)),
  verdict("css_expected() at 60 000 actors within 100 MB", expected_bytes <= 1e8,
          sprintf("%.1f MB", expected_bytes / 1e6))
)
cat(sprintf("\n%d of %d targets met.\n", sum(checks), length(checks)))
