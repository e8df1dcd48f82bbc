# The layout most studies come in: a 0/1 truth matrix and an n x n x n
# array of pictures, slice k the picture of the actor in place k, with the
# same actor names (or none) on every side. Such a study is read in one
# pass in C++ straight into its graph handle. NULL for every other study,
# and for one with a cell other than 0 or 1, NA included, or a tie on a
# diagonal: read_study() reads those and words what it refuses.
# `perceivers` may name the slices' actors in the actors' order.
array_study <- function(truth, perceptions, perceivers, layout, call) {
  d <- dim(perceptions)
  if (layout != "slices" || length(d) != 3L || !is.matrix(truth) ||
      !is.null(oldClass(truth)) || !is.null(oldClass(perceptions))) {
    return(NULL)
  }
  n <- d[1]
  if (d[2] != n || d[3] != n || !identical(dim(truth), d[1:2])) {
    return(NULL)
  }
  names <- array_names(dimnames(truth), dimnames(perceptions))
  if (isFALSE(names) || !in_actor_order(perceivers, names, n, dimnames(perceptions)[[3]])) {
    return(NULL)
  }
  handle <- array_study_cpp(truth, perceptions)
  if (is.null(handle)) {
    return(NULL)
  }
  if (is.null(names)) {
    attr(handle, "actors") <- as.character(seq_len(n))
    attr(handle, "perceiver_ids") <- seq_len(n)
    return(handle)
  }
  keys <- numeric_keys(names)
  attr(handle, "actors") <- names
  attr(handle, "perceiver_ids") <- if (is.null(keys)) names else keys
  handle
}

# The one vector of actor names of the truth's rows and columns and the
# pictures' rows, columns and slices, each named that way or not at all;
# NULL when none is named, FALSE when they differ or the names would be
# refused (read_study() then says why).
array_names <- function(truth, perceptions) {
  square <- function(dn) {
    rows <- dn[[1]]
    cols <- dn[[2]]
    if (!is.null(rows) && !is.null(cols) && !identical(rows, cols)) FALSE
    else if (is.null(rows)) cols
    else rows
  }
  true_names <- square(truth)
  seen_names <- square(perceptions)
  if (isFALSE(true_names) || isFALSE(seen_names)) {
    return(FALSE)
  }
  names <- if (is.null(true_names)) seen_names else true_names
  fits <- function(x) is.null(x) || identical(x, names)
  if (is.null(names) || !fits(seen_names) || !fits(perceptions[[3]])) {
    return(if (is.null(names) && is.null(perceptions[[3]])) NULL else FALSE)
  }
  valid <- tryCatch(is.character(checked_names(names, "truth", NULL)),
                    dyadscope_error = function(e) FALSE)
  if (valid) names else FALSE
}

# Whether `perceivers` is left out or gives the actors in their order, as
# 1 to n or by name, for slices that are not named themselves.
in_actor_order <- function(perceivers, names, n, labels) {
  if (is.null(perceivers)) {
    return(TRUE)
  }
  if (!is.null(labels) || !is.null(attributes(perceivers)) || length(perceivers) != n) {
    return(FALSE)
  }
  if (is.null(names)) {
    is.numeric(perceivers) && !anyNA(perceivers) && all(perceivers == seq_len(n))
  } else {
    is.character(perceivers) && identical(perceivers, names)
  }
}
