# Creates, uses and drops graph handles so that valgrind can see every array
# and data record released exactly once, and runs the hostile-input table of
# the tests, so that no bad argument makes a routine touch memory it should
# not. Run by scripts/check-valgrind.sh with the repository's root as its
# argument.
library(dyadscope)
repo_root <- commandArgs(trailingOnly = TRUE)[1]

make_handle <- function(i) {
  n <- 30L + i %% 7L
  # Every actor's reverse tie, plus one pair listed twice.
  new_tessel_graph(n, c(0:(n - 1L), 0L), c((n - 1L):0L, n - 1L), 10L, c(20L, 30L))
}

for (i in 1:300) {
  handle <- make_handle(i)
  if (i %% 50L == 0L) {
    invisible(capture.output(print_tessel_graph(handle, 5L)))
    stopifnot(nrow(barray_to_edgelist(handle)) == 30L + i %% 7L)
    census <- count_recip_errors(handle, i %% 3L)
    stopifnot(nrow(census) == 30L)
  }
  if (i %% 25L == 0L) invisible(gc())
}
rm(handle)

# Failing constructions release what they built.
for (i in 1:50) {
  try(new_tessel_graph(10L, c(0:8, 10L), 0:9, 10L, integer()), silent = TRUE)
  try(new_tessel_graph(10L, 0:9, 0:8, 10L, integer()), silent = TRUE)
  try(new_tessel_graph(-1L, integer(), integer(), 10L, integer()), silent = TRUE)
}

# A long list, network by network, is built on several threads.
local({
  n <- 50L
  k <- 40L
  set.seed(2)
  code <- unlist(lapply(0:k, function(b) sample.int(n * n, 2000L) - 1L))
  offset <- rep(0:k, each = 2000L) * n
  build <- function(threads) {
    old <- options(dyadscope.threads = threads)
    on.exit(options(old))
    new_tessel_graph(n * (k + 1L), offset + code %/% n, offset + code %% n, n,
                     n * (seq_len(k) + 1L))
  }
  stopifnot(identical(barray_to_edgelist(build(4L)), barray_to_edgelist(build(1L))))
})

# Failing counts release their working copy and counters.
census_graph <- new_tessel_graph(12L, 0:11, 11:0, 3L, c(6L, 9L, 12L))
for (i in 1:50) {
  try(count_imaginary_census_cpp(census_graph, 5L), silent = TRUE)
  attr(census_graph, "endpoints") <- c(6L, 9L, 13L)
  try(count_recip_errors(census_graph, 0L), silent = TRUE)
  attr(census_graph, "endpoints") <- c(6L, 9L, 12L)
  stopifnot(sum(count_imaginary_census_cpp(census_graph, 0L)$value) == 9)
}
rm(census_graph)

# A handle restored from disk has no array and nothing to release.
path <- tempfile()
saveRDS(make_handle(1L), path)
restored <- readRDS(path)
try(barray_to_edgelist(restored), silent = TRUE)
try(count_imaginary_census_cpp(restored, 0L), silent = TRUE)
rm(restored)

# A census stopped half-way must release what it holds: by an R error
# (a coercion warning of a damaged attribute under options(warn = 2)) and
# by a time limit, which R's interrupt check raises and which the census
# polls while it registers and counts; it arrives as an R error. Once
# dropped, the handles must be finalized: nothing may stay preserved.
finalized <- new.env(parent = emptyenv())
watch <- function(handle, name) {
  finalized[[name]] <- FALSE
  reg.finalizer(handle, local(function(h) finalized[[name]] <- TRUE,
                              list2env(list(name = name))))
  handle
}
interrupted_graph <- watch(local({
  n <- 200L
  k <- 100L
  set.seed(1)
  source <- sample.int(n * (k + 1L), 400000L, replace = TRUE) - 1L
  target <- source %/% n * n + sample.int(n, 400000L, replace = TRUE) - 1L
  new_tessel_graph(n * (k + 1L), source, target, n, n * (seq_len(k) + 1L))
}), "interrupted")
damaged_graph <- watch(new_tessel_graph(12L, 0:11, 11:0, 3L, c(6L, 9L, 12L)), "damaged")
attr(damaged_graph, "netsize") <- 1e300
local({
  op <- options(warn = 2)
  on.exit(options(op))
  for (i in 1:20) try(count_recip_errors(damaged_graph, 0L), silent = TRUE)
})
stop_census <- function(routine) {
  on.exit(setTimeLimit())
  setTimeLimit(elapsed = 0.002)
  tryCatch({
    routine(interrupted_graph, 0L)
    "finished"
  }, error = function(e) if (grepl("time limit", conditionMessage(e))) "stopped" else "failed")
}
outcomes <- c(replicate(5, stop_census(count_recip_errors)),
              replicate(5, stop_census(count_imaginary_census_cpp)),
              replicate(5, stop_census(function(x, type) css_census(x))))
if (!any(outcomes == "stopped")) stop("no census was stopped by the time limit")
cat(sprintf("census stopped by a time limit %d times of %d\n", sum(outcomes == "stopped"),
            length(outcomes)))
stopifnot(nrow(count_recip_errors(interrupted_graph, 0L)) == 1500L)
rm(interrupted_graph, damaged_graph)
invisible(gc())
if (!all(unlist(as.list(finalized)))) stop("a stopped census kept its handle alive")

# The accuracy model's chains run on threads; a failure of the progress
# callback stops and joins them.
local({
  set.seed(3)
  seen <- array(rbinom(15 * 15 * 15, 1, 0.2), c(15, 15, 15))
  old <- options(dyadscope.threads = 3L)
  on.exit(options(old))
  x <- css_network(perceptions = seen, consensus = "model", draws = 100L, burnin = 20L,
                   chains = 3L, progress = FALSE)
  stopifnot(nrow(css_reciprocity_test(x, nsim = 20)) == 15L)
  fit <- getFromNamespace("fit_accuracy_model_cpp", "dyadscope")
  # The burn-in is long enough for the callback to stop it, and short
  # enough to end under valgrind even where its threads are scheduled so
  # that the callback comes late.
  for (i in 1:5) {
    try(fit(15L, 1L, 0L, 1L, integer(), integer(), 0, 0L,
            c(1, 11, 1, 11, 0.2, 0.2, 0, 1, 1, 1, 0, 1, 9, 0, 1, 19, 0, 1),
            1L, 200000L, c(1, 2, 3, 4), function(done) stop("stop")), silent = TRUE)
  }
})

# The routines with every hostile value but one: an n of the largest
# integer asks for about 100 GB, which valgrind's allocator refuses noisily.
# The R interface would take five minutes there: it gets the values that
# are or hold handles, which reach the routines, and every fifth of the
# others (about two minutes).
# The helpers run in the package's namespace, as testthat runs them.
helpers <- new.env(parent = asNamespace("dyadscope"))
for (helper in c("helper-handles.R", "helper-hostile.R")) {
  sys.source(file.path(repo_root, "tests", "testthat", helper), envir = helpers)
}
attach(helpers)
routines <- c("new_tessel_graph", "print_tessel_graph", "count_recip_errors",
              "count_imaginary_census_cpp", "barray_to_edgelist")
hostile <- setdiff(names(hostile_values), "largest integer")
handles <- grepl("handle", hostile)
sampled <- hostile[handles | seq_along(hostile) %% 5 == 0]
interface <- setdiff(names(hostile_routines), routines)
problems <- c(hostile_run(hostile_routines[routines], hostile),
              hostile_run(hostile_routines[interface], sampled))
if (length(problems) > 0) stop(paste(problems, collapse = "\n"))
cat(sprintf("hostile input: %d calls ended in an R error or a valid result\n",
            hostile_combinations(hostile_routines[routines], hostile) +
              hostile_combinations(hostile_routines[interface], sampled)))
detach(helpers)
rm(helpers)

invisible(gc())
invisible(gc())
cat("handles created and released\n")
