#' @keywords internal
"_PACKAGE"

## usethis namespace: start
#' @useDynLib dyadscope, .registration = TRUE
#' @importFrom Rcpp sourceCpp
## usethis namespace: end
NULL
