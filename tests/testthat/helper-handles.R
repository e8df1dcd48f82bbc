# The condition an expression signals, or NULL when it signals none.
condition_of <- function(expr) {
  tryCatch({
    expr
    NULL
  }, condition = identity)
}

# A handle as it comes back from a saved workspace: same attributes, no array.
restored_handle <- function(handle) {
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  saveRDS(handle, path)
  readRDS(path)
}
