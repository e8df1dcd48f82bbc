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

# An R error or interrupt raised while a census builds its data frame
# unwinds through the routine, which must release what it holds.
interrupted_graph <- new_tessel_graph(12L, 0:11, 11:0, 3L, c(6L, 9L, 12L))
as.data.frame <- function(x, ...) stop("no data frame today")
for (i in 1:20) try(count_recip_errors(interrupted_graph, 0L), silent = TRUE)
as.data.frame <- function(x, ...) signalCondition(structure(list(), class = c("interrupt", "condition")))
for (i in 1:20) tryCatch(count_imaginary_census_cpp(interrupted_graph, 0L), interrupt = identity)
rm(as.data.frame, interrupted_graph)

# The routines with every hostile value but one: an n of the largest
# integer asks for about 100 GB, which valgrind's allocator refuses noisily.
# The R interface would take five minutes there: it gets the values that
# are or hold handles, which reach the routines, and every fifth of the
# others (about two minutes).
source(file.path(repo_root, "tests", "testthat", "helper-hostile.R"))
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
rm(hostile_shared_handle, hostile_shared_study)

invisible(gc())
invisible(gc())
cat("handles created and released\n")
