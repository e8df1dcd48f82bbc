# Builds a graph handle from a list of 0-based (row, column) pairs.
graph_from_cells <- function(n, cells, netsize = n, endpoints = integer()) {
  source <- vapply(cells, `[[`, numeric(1), 1)
  target <- vapply(cells, `[[`, numeric(1), 2)
  new_tessel_graph(n, source, target, netsize, endpoints)
}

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
