# Runs R code in a fresh process with the package installed where this one
# found it, under a time limit of its own and optionally an address-space
# limit, and behind a command `prefix` (taskset, say); returns the output
# lines, with the status as an attribute (124 where the time ran out).
child_output <- function(code, timeout = 120, limit_kb = NULL, env = character(),
                         prefix = NULL) {
  lib <- dirname(getNamespaceInfo("dyadscope", "path"))
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(sprintf(".libPaths(c(%s, .libPaths()))", deparse(lib)),
               "library(dyadscope)", code), script)
  command <- paste(prefix, shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script), "2>&1")
  if (!is.null(limit_kb)) command <- sprintf("ulimit -v %d; %s", limit_kb, command)
  withr::with_envvar(env, suppressWarnings(
    system2("bash", c("-c", shQuote(command)), stdout = TRUE, timeout = timeout)
  ))
}

# Whether the package was installed (R CMD INSTALL), so a child can load it.
installed_package <- function() {
  file.exists(file.path(getNamespaceInfo("dyadscope", "path"), "Meta"))
}
