# The threads the package's work runs on: options(dyadscope.threads) where
# set, otherwise a default that fits the cores the process may use. The
# option is read and checked in one place, in C++, for R code too.
package_threads <- function(call = sys.call(-1)) {
  with_handle(threads_cpp(), call = call)
}

# The cores the process may use, as parallelly::availableCores() finds them
# (control groups, CPU affinity, job schedulers, `mc.cores`, R CMD check's
# limit). Worked out once per process and setting: it costs a millisecond.
usable_cores <- function() {
  key <- paste(Sys.getpid(), getOption("mc.cores", ""), Sys.getenv("_R_CHECK_LIMIT_CORES_"),
               Sys.getenv("SLURM_CPUS_PER_TASK"))
  if (!identical(core_cache$key, key)) {
    core_cache$cores <- unname(parallelly::availableCores())
    core_cache$key <- key
  }
  core_cache$cores
}
core_cache <- new.env(parent = emptyenv())
