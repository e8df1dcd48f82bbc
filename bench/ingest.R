# Benchmark of the way in: css_network() from the forms researchers hold
# their data in, followed by the census, against a dense census in plain R.
#
# Usage, from the package root:  Rscript bench/ingest.R
#
# Installs this checkout into a temporary library (or uses the one named by
# the environment variable DYADSCOPE_LIB), makes seeded synthetic studies
# (each ordered pair truly tied with probability d, no self-ties; each
# perceiver's picture flips each cell with probability f) and prints, for
# each workload:
#   rows      rows of the long data frame (perceiver, from, to; integer ids)
#   network   css_network() from the data
#   whole     css_census(css_network(...)), the whole path
#   dense     a dense census in plain vectorised R over 0/1 integer
#             matrices, one perceiver at a time, matrices made beforehand
#             (for n = 1000 each matrix is made just before its census and
#             only the census is timed, to keep memory small)
#   census    css_census() on the handle alone
#   build     new_tessel_graph() from the handle's composite edge list
#   ratio     dense / whole
#   bound     dense / (census + build): the ratio the whole path would
#             reach if reading the data took no time
# and then every target, met or NOT met. Times are seconds, the fastest of
# several runs. Memory: the largest R heap in use during css_network() from
# an array, beyond what was in use before, against the array's size.

suppressMessages(library(stats))

source(file.path("bench", "setup.R"))

time_it <- function(f, runs = 3) {
  min(vapply(seq_len(runs), function(r) {
    invisible(gc())
    system.time(f())[["elapsed"]]
  }, numeric(1)))
}


as_matrix <- function(code, n) {
  m <- matrix(0L, n, n)
  m[cbind(code %/% n + 1, code %% n + 1)] <- 1L
  m
}

tie_frame <- function(code, n) {
  data.frame(from = as.integer(code %/% n + 1), to = as.integer(code %% n + 1))
}

long_frame <- function(s) {
  sizes <- lengths(s$pictures)
  code <- unlist(s$pictures, use.names = FALSE)
  data.frame(perceiver = rep(seq_len(s$k), sizes), from = as.integer(code %/% s$n + 1),
             to = as.integer(code %% s$n + 1))
}

as_array <- function(s) {
  a <- array(0, c(s$n, s$n, s$k))
  for (p in seq_len(s$k)) {
    code <- s$pictures[[p]]
    a[cbind(code %/% s$n + 1, code %% s$n + 1, p)] <- 1
  }
  a
}

# The dense census of one perceiver: every dyad of the upper triangle coded
# by its true and perceived states and tabulated.
category_of <- c(1, 2, 2, 3, 4, 5, 6, 7, 4, 6, 5, 7, 8, 9, 9, 10)
dense_one <- function(true_code, upper, p) {
  seen <- p[upper] + 2L * t(p)[upper]
  tabulate(category_of[true_code * 4L + seen + 1L], 10L)
}
dense_census <- function(truth, pictures) {
  upper <- upper.tri(truth)
  true_code <- truth[upper] + 2L * t(truth)[upper]
  vapply(pictures, function(p) dense_one(true_code, upper, p), integer(10))
}

# The dense census with each picture made just before it is counted: the
# time of the counting only, and the counts.
dense_streamed <- function(s) {
  truth <- as_matrix(s$truth, s$n)
  upper <- upper.tri(truth)
  true_code <- truth[upper] + 2L * t(truth)[upper]
  elapsed <- 0
  counts <- matrix(0L, 10, s$k)
  for (p in seq_len(s$k)) {
    picture <- as_matrix(s$pictures[[p]], s$n)
    elapsed <- elapsed + system.time(counts[, p] <- dense_one(true_code, upper, picture))[["elapsed"]]
  }
  list(time = elapsed, counts = counts)
}

census_matrix <- function(census) {
  matrix(census$count, nrow = 10, byrow = TRUE)
}

run_workload <- function(name, n, k, d, f, seed, forms) {
  s <- sampled_study(n, k, d, f, seed)
  truth_frame <- tie_frame(s$truth, n)
  frame <- long_frame(s)
  rows <- list()
  if (n <= 300) {
    truth <- as_matrix(s$truth, n)
    pictures <- lapply(s$pictures, as_matrix, n = n)
    expected <- dense_census(truth, pictures)
    dense <- time_it(function() dense_census(truth, pictures))
    rm(pictures)
  } else {
    streamed <- dense_streamed(s)
    expected <- streamed$counts
    dense <- streamed$time
  }
  inputs <- list(
    `long data frame` = function() {
      css_network(truth_frame, frame, actors = seq_len(n))
    },
    array = function() {
      css_network(as_matrix(s$truth, n), array_data, perceivers = seq_len(k))
    }
  )
  for (form in forms) {
    if (form == "array") array_data <- as_array(s)
    make <- inputs[[form]]
    same <- identical(census_matrix(css_census(make())), expected * 1)
    network <- time_it(make)
    whole <- time_it(function() css_census(make()))
    handle <- make()
    census <- time_it(function() css_census(handle))
    edges <- barray_to_edgelist(handle) - 1L
    build <- time_it(function() {
      new_tessel_graph(n * (k + 1), edges[, 1], edges[, 2], n, n * (seq_len(k) + 1))
    })
    rm(handle, edges)
    rows[[form]] <- data.frame(workload = name, input = form, n = n, K = k,
                               rows = nrow(frame), network = network, whole = whole,
                               census = census, build = build, dense = dense,
                               ratio = dense / whole, bound = dense / (census + build),
                               same = same)
    if (form == "array") rm(array_data)
  }
  do.call(rbind, rows)
}

# The largest R heap in use while css_network() reads an array, beyond what
# was in use before, in bytes.
array_memory <- function(n, k, d, f, seed) {
  s <- sampled_study(n, k, d, f, seed)
  truth <- as_matrix(s$truth, n)
  a <- as_array(s)
  ids <- seq_len(k)
  invisible(gc(reset = TRUE))
  before <- sum(gc()[, 2])
  invisible(gc(reset = TRUE))
  handle <- css_network(truth, a, perceivers = ids)
  peak <- sum(gc()[, 6])
  c(extra = (peak - before) * 1024^2, array = as.numeric(object.size(a)))
}

table <- rbind(
  run_workload("n = K = 300", 300, 300, 0.03, 0.015, seed = 1,
               forms = c("long data frame", "array")),
  run_workload("n = K = 1000", 1000, 1000, 0.01, 0.005, seed = 2,
               forms = "long data frame")
)
memory <- array_memory(300, 300, 0.03, 0.015, seed = 1)

fmt <- function(x) {
  for (col in names(x)) if (is.double(x[[col]])) x[[col]] <- signif(x[[col]], 3)
  x
}
cat("\nWhole path css_census(css_network(...)) against the dense R census (seconds)\n\n")
print(fmt(table), row.names = FALSE)
cat(sprintf("\nPeak extra R heap of css_network() from a %s MB array: %.1f MB (%.1f%% of the array)\n",
            format(memory[["array"]] / 1024^2, digits = 4), memory[["extra"]] / 1024^2,
            100 * memory[["extra"]] / memory[["array"]]))

get <- function(workload, input) table[table$workload == workload & table$input == input, ]
verdict <- function(label, ok, detail) target_line(label, ok, detail, 66)
cat("\nTargets\n\n")
checks <- c(
  verdict("every path gives the dense census's numbers", all(table$same),
          paste(table$input, table$n, table$same, collapse = ", ")),
  verdict("n = K = 300, long data frame: at least 5x faster than the dense census",
          get("n = K = 300", "long data frame")$ratio >= 5,
          sprintf("%.1fx", get("n = K = 300", "long data frame")$ratio)),
  verdict("n = K = 300, array: at least 3x faster than the dense census",
          get("n = K = 300", "array")$ratio >= 3,
          sprintf("%.1fx", get("n = K = 300", "array")$ratio)),
  verdict("n = K = 1000, long data frame: at least 10x faster than the dense census",
          get("n = K = 1000", "long data frame")$ratio >= 10,
          sprintf("%.1fx", get("n = K = 1000", "long data frame")$ratio)),
  verdict("array: no temporary of the array's size (peak extra heap < 25%)",
          memory[["extra"]] < 0.25 * memory[["array"]],
          sprintf("%.1f%%", 100 * memory[["extra"]] / memory[["array"]]))
)
cat(sprintf("\n%d of %d targets met.\n", sum(checks), length(checks)))
