# Benchmark of study sets on the future framework.
#
# Usage, from the package root:  Rscript bench/studies.R
#
# Installs this checkout into a temporary library (or uses the one named by
# the environment variable DYADSCOPE_LIB) and builds a seeded set of 200
# groups of 30 members who all perceive (true ties with probability 0.15,
# each perceiver flipping each cell with probability 0.1). It times
# css_reciprocity_test(set, nsim = 999) and prints, in seconds:
#   loop         a hand-written loop: css_network() and the test, group by
#                group, with lapply(), on R's default random numbers
#   loop, streams the same loop on the random numbers of the set's
#                parallel-safe streams ("L'Ecuyer-CMRG"), which are slower
#   set          the test of the study set on plan(sequential)
#   set + read   the same with reading the groups into the set
#   multisession the test of the study set on plan(multisession, workers = 4),
#                and on four mirai and callr workers
#   20 groups    the test of 20 of the groups, sequential and multisession
# and the targets: multisession at least 2.5 times faster than sequential,
# with identical results after the same set.seed() (also on mirai and
# callr); on 20 groups multisession at most 1.2 times sequential; a call to
# warm multisession workers (8 groups' census, sent to them whatever its
# work) at most 0.2 s more than the same census here; and the set on
# plan(sequential) at most 10 % slower than the loop, met or NOT met (also
# against the loop on the same kind of random numbers). It
# then times the census of the set against the loop, where the work per
# group is small and the overhead shows. Times are the fastest of three
# runs, all in this one run; they vary with the machine's load, and the
# multisession ratio with its free cores.

source(file.path("bench", "setup.R"))
# The workers of a multisession plan load the package from here too.
.libPaths(c(lib, .libPaths()))
# mirai's and callr's workers find it through the environment.
Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))

groups <- 200
n <- 30
nsim <- 999
set.seed(25)
studies <- lapply(seq_len(groups), function(g) flipped_arrays(n, 0.15, 0.1))
names(studies) <- sprintf("team%03d", seq_len(groups))

fastest <- function(f, runs = 3) {
  min(vapply(seq_len(runs), function(r) system.time(f())[["elapsed"]], numeric(1)))
}

set <- css_studies(studies)
read_time <- fastest(function() css_studies(studies))

test_loop <- function() {
  set.seed(1)
  lapply(studies, function(s) {
    css_reciprocity_test(css_network(s$truth, s$perceptions), nsim = nsim)
  })
}
test_set <- function() {
  set.seed(1)
  css_reciprocity_test(set, nsim = nsim)
}

future::plan(future::sequential)
loop <- fastest(test_loop)
RNGkind("L'Ecuyer-CMRG")
loop_streams <- fastest(test_loop)
RNGkind("default")
sequential <- fastest(test_set)
sequential_result <- test_set()

future::plan(future::multisession, workers = 4)
invisible(css_census(set))  # the workers start and load the package
invisible(test_set())       # and keep the groups
multisession <- fastest(test_set)
multisession_result <- test_set()

# 20 groups: the set decides whether the workers pay.
small <- set[1:20]
test_small <- function() {
  set.seed(1)
  css_reciprocity_test(small, nsim = nsim)
}
invisible(test_small())
small_multi <- fastest(test_small, runs = 5)
# The cost of a call to warm workers: a census of 8 groups (work of a few
# milliseconds) sent to them whatever its work, against the same here.
eight <- set[1:8]
options(dyadscope.plan_overhead = 0)
invisible(css_census(eight))
census_eight_multi <- fastest(function() css_census(eight), runs = 5)
options(dyadscope.plan_overhead = NULL)

census_loop <- function() {
  lapply(studies, function(s) css_census(css_network(s$truth, s$perceptions)))
}
census_set_multi <- fastest(function() css_census(set))

plan_rows <- list()
for (p in c("mirai", "callr")) {
  if (!requireNamespace(paste0("future.", p), quietly = TRUE)) next
  if (p == "mirai") future::plan(future.mirai::mirai_multisession, workers = 4)
  if (p == "callr") future::plan(future.callr::callr, workers = 4)
  invisible(test_set())
  plan_rows[[p]] <- list(time = fastest(test_set), same = identical(test_set(), sequential_result))
}

future::plan(future::sequential)
census_loop_time <- fastest(census_loop)
census_set <- fastest(function() css_census(set))
small_sequential <- fastest(test_small, runs = 5)
census_eight <- fastest(function() css_census(eight), runs = 5)

cat(sprintf("%d groups of %d members, the reciprocity test with nsim = %d\n",
            groups, n, nsim))
cat(sprintf("%-28s %8.2f s\n", c("loop (css_network + test)", "loop, streams", "set, sequential",
                                "set + read, sequential", "set, multisession (4)",
                                "reading the set"),
            c(loop, loop_streams, sequential, sequential + read_time, multisession, read_time)),
    sep = "")
for (p in names(plan_rows)) {
  cat(sprintf("%-28s %8.2f s\n", paste0("set, ", p, " (4)"), plan_rows[[p]]$time))
}
cat(sprintf("%-28s %8.2f s\n", c("20 groups, sequential", "20 groups, multisession (4)"),
            c(small_sequential, small_multi)), sep = "")
speedup <- sequential / multisession
overhead <- sequential / loop
overhead_read <- (sequential + read_time) / loop
same <- identical(sequential_result, multisession_result)
verdict <- function(ok) if (ok) "met" else "NOT met"
cat(sprintf("multisession (4 workers) vs sequential: %.2fx faster (target >= 2.5x): %s\n",
            speedup, verdict(speedup >= 2.5)))
cat(sprintf("identical results on both plans after set.seed(1): %s\n", verdict(same)))
for (p in names(plan_rows)) {
  cat(sprintf("%s (4 workers) vs sequential: %.2fx faster; identical results: %s\n", p,
              sequential / plan_rows[[p]]$time, verdict(plan_rows[[p]]$same)))
}
cat(sprintf("20 groups: multisession / sequential %.2f (target <= 1.2): %s\n",
            small_multi / small_sequential, verdict(small_multi <= 1.2 * small_sequential)))
call_overhead <- census_eight_multi - census_eight
cat(sprintf("a call to warm multisession workers costs %.3f s beyond its work (target <= 0.2 s): %s\n",
            call_overhead, verdict(call_overhead <= 0.2)))
cat(sprintf("set on sequential vs loop: %.3f (target <= 1.10): %s\n",
            overhead, verdict(overhead <= 1.10)))
cat(sprintf("set + read on sequential vs loop: %.3f\n", overhead_read))
cat(sprintf("set on sequential vs loop on the same random numbers: %.3f (target <= 1.10): %s\n",
            sequential / loop_streams, verdict(sequential / loop_streams <= 1.10)))
cat(sprintf("census: loop %.2f s, set sequential %.2f s (%.3f of the loop), multisession %.2f s\n",
            census_loop_time, census_set, census_set / census_loop_time, census_set_multi))
