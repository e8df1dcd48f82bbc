# The condition an expression signals, or NULL when it signals none.
condition_of <- function(expr) {
  tryCatch({
    expr
    NULL
  }, condition = identity)
}

# An object as it comes back from a saved workspace; a handle keeps its
# attributes and loses its array.
restored_handle <- function(object) {
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  saveRDS(object, path)
  readRDS(path)
}

# Three actors, two perceivers, with a tie in every block: a 9 x 9 graph.
small_graph <- function() {
  new_tessel_graph(9L, c(0L, 3L, 7L), c(1L, 5L, 6L), 3L, c(6L, 9L))
}
