# The R/C++ crossings of each analysis: every routine wrapper (an R function
# that makes a .Call) traced while the analysis runs on the example study,
# on the same study with an NA cell, and on a study set of two groups run
# in this session. Run: R_LIBS=.rlib Rscript bench/crossings.R
suppressPackageStartupMessages(library(dyadscope))
ns <- asNamespace("dyadscope")
routines <- Filter(function(f) {
  is.function(ns[[f]]) && any(grepl(".Call(", deparse(body(ns[[f]])), fixed = TRUE))
}, ls(ns, all.names = TRUE))
calls <- character()
for (f in routines) {
  suppressMessages(trace(f, substitute(calls <<- c(calls, F), list(F = f)), where = ns,
                         print = FALSE))
}
crossings <- function(expr) {
  calls <<- character()
  ok <- tryCatch({
    force(expr)
    TRUE
  }, dyadscope_error = function(e) FALSE)
  if (ok) length(calls) else NA
}

set.seed(1)
x <- css_network(team_css$truth, team_css$perceptions)
with_na <- team_css$perceptions
with_na[1, 2, 3] <- NA
y <- css_network(team_css$truth, with_na, missing = "exclude")
future::plan(future::sequential)
set <- css_studies(list(a = team_css, b = team_css))
analyses <- list(
  css_network = function(s) css_network(team_css$truth, team_css$perceptions),
  css_census = function(s) css_census(s),
  css_reciprocity_errors = function(s) css_reciprocity_errors(s),
  css_accuracy = function(s) css_accuracy(s),
  css_dyads = function(s) css_dyads(s),
  css_expected = function(s) css_expected(s),
  css_triads = function(s) css_triads(s),
  css_positions = function(s) css_positions(s),
  css_agreement = function(s) css_agreement(s, nperm = 9),
  css_consensus = function(s) css_consensus(s, "union", missing = "exclude"),
  css_reciprocity_test = function(s) suppressWarnings(css_reciprocity_test(s, nsim = 19)),
  css_transitivity_test = function(s) css_transitivity_test(s, nsim = 19)
)
counts <- t(vapply(names(analyses), function(a) {
  f <- analyses[[a]]
  c(study = crossings(f(x)), with_na = crossings(f(y)),
    study_set = if (a == "css_network") NA else crossings(f(set)))
}, numeric(3)))
print(counts)

# The files that write the scopes' names in code (not in help text or
# comments): where a new scope is added. Run from the package's folder.
code_lines <- function(path) {
  lines <- readLines(path, warn = FALSE)
  lines <- lines[!grepl("^\\s*(#|//)", lines)]
  sub("(#|//).*$", "", lines)
}
sources <- list.files(c("R", "src", "inst/include"), pattern = "\\.(R|cpp|h|hpp)$",
                      recursive = TRUE, full.names = TRUE)
sources <- sources[basename(sources) != "RcppExports.R"]
scopes <- dyadscope:::scope_rules$name
writing <- Filter(function(path) {
  code <- paste(code_lines(path), collapse = "\n")
  all(vapply(scopes, function(s) grepl(paste0("\"", s, "\""), code, fixed = TRUE), logical(1)))
}, sources)
cat("\nFiles that write the scopes' names:", length(writing), "\n")
writeLines(paste0("  ", writing))
