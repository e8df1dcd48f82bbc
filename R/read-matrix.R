# Reading matrices and arrays of cells: a square matrix (the truth, or one
# perception of a list) and an n x n x K array of perceptions, their cells
# as ties and NA cells through C++.

# Ties and NA cells of a matrix or array, one pass in C++; `silent` tells
# for each slice whether every cell off the diagonal is NA.
read_cells <- function(x, arg, reading, call) {
  cells <- read_cells_cpp(x, reading$threshold)
  if (length(cells$other) > 0) {
    at <- cells$other
    place <- if (length(dim(x)) == 3) sprintf("[%i, %i, %i]", at[2], at[3], at[1])
             else sprintf("[%i, %i]", at[2], at[3])
    off <- if (length(dim(x)) == 3) rep(diag(nrow(x)) == 0, dim(x)[3]) else diag(nrow(x)) == 0
    refuse_values(paste0("`", arg, "`"), x[off], paste0(arg, place), call)
  }
  n <- nrow(x)
  cells$silent <- n > 1 & cells$na_count == n * (n - 1)
  cells
}

array_pieces <- function(x, reading, call) {
  check_cells(x, "perceptions", call)
  d <- dim(x)
  if (d[1] != d[2]) {
    abort_arg("`perceptions` must be an n x n x K array, not ",
              paste(d, collapse = " x "), ".", call = call)
  }
  dn <- dimnames(x)
  labels <- dn[[3]]
  if (!is.null(labels) && (anyNA(labels) || any(labels == ""))) {
    abort_arg("`perceptions` must name every slice of its third dimension or none.",
              call = call)
  }
  cells <- read_cells(x, "perceptions", reading, call)
  piece <- list(
    arg = "perceptions", by_id = FALSE, n = d[1],
    names = square_names(dn[1:2], "perceptions", call),
    ties = cells$ties, na = cells$na, silent = cells$silent, values = cells$values
  )
  list(array = piece, pieces = list(piece), labels = labels, count = d[3])
}

# Values other than 0 and 1 (or TRUE and FALSE) are ties or not only by a
# threshold, which is never guessed.
refuse_values <- function(what, values, where, call) {
  range <- format(range(values, na.rm = TRUE), trim = TRUE)
  abort_arg(what, " holds values other than 0 and 1 (from ", range[1], " to ", range[2],
            "; ", where, "), and no `threshold` says which of them are ties: give ",
            "`threshold`, the least value that is a tie (`threshold = 1` reads every ",
            "positive value as a tie).", call = call)
}

# Cell values: numbers or logicals (NA and negative values are read with
# the cells).
check_cells <- function(x, arg, call) {
  if (!is.numeric(x) && !is.logical(x)) {
    abort_arg("`", arg, "` must hold numbers or logicals, not ", typeof(x),
              " values.", call = call)
  }
}

# The actor names of a square matrix: row names, else column names; when
# both are there they must agree.
square_names <- function(dn, arg, call) {
  rows <- dn[[1]]
  cols <- dn[[2]]
  if (!is.null(rows) && !is.null(cols) && !identical(rows, cols)) {
    abort_arg("`", arg, "` must have the same row and column names.", call = call)
  }
  names <- if (!is.null(rows)) rows else cols
  if (is.null(names)) {
    return(NULL)
  }
  checked_names(names, arg, call)
}

# The ties among cells of a diagonal, which are dropped.
diagonal_ties <- function(cells, threshold) {
  if (is.null(threshold)) sum(cells != 0, na.rm = TRUE) else sum(cells >= threshold, na.rm = TRUE)
}
