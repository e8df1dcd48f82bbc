# The layout most studies come in: a 0/1 truth matrix and an n x n x n
# array (or a list of n matrices) of pictures, picture k that of the actor
# in place k, with the same actor names (or none) on every side. Such a
# study is read in one pass in C++ straight into its graph handle. NULL for
# every other study, and for one with a cell other than 0 or 1, NA
# included, or a tie on a diagonal: read_study() reads those and words
# what it refuses. `perceivers` may name the pictures' actors in the
# actors' order.
array_study <- function(truth, perceptions, perceivers, layout, call, missing = "error") {
  if (!is.matrix(truth) || !is.null(oldClass(truth))) {
    return(NULL)
  }
  n <- nrow(truth)
  pictures <- picture_names(perceptions, n, layout)
  if (is.null(pictures)) {
    return(NULL)
  }
  names <- array_names(dimnames(truth), pictures$sides, pictures$labels)
  if (isFALSE(names) || !in_actor_order(perceivers, names, n, pictures$labels)) {
    return(NULL)
  }
  given <- perceptions
  if (layout == "sna") {
    perceptions <- aperm(perceptions, c(2, 3, 1))
  }
  handle <- array_study_cpp(truth, perceptions)
  if (is.null(handle)) {
    return(NULL)
  }
  reading <- array_record(truth, given, perceivers, layout, missing, n, !is.null(names))
  if (is.null(names)) {
    attr(handle, "actors") <- as.character(seq_len(n))
    attr(handle, "perceiver_ids") <- seq_len(n)
    attr(handle, "reading") <- reading
    return(as_css_network(handle))
  }
  keys <- numeric_keys(names)
  attr(handle, "actors") <- names
  attr(handle, "perceiver_ids") <- if (is.null(keys)) names else keys
  attr(handle, "reading") <- reading
  as_css_network(handle)
}

# The dimnames of the pictures' sides (rows and columns) and their labels
# (the slices' or elements' names), for n x n x n arrays and lists of n
# plain n x n matrices; NULL for anything else.
picture_names <- function(perceptions, n, layout) {
  d <- dim(perceptions)
  if (is.array(perceptions) && length(d) == 3L && is.null(oldClass(perceptions))) {
    if (!all(d == n)) {
      return(NULL)
    }
    dn <- dimnames(perceptions)
    if (layout == "sna") {
      dn <- dn[c(2, 3, 1)]
    }
    return(list(sides = list(dn[1:2]), labels = dn[[3]]))
  }
  if (layout != "slices" || !is.list(perceptions) || !is.null(oldClass(perceptions)) ||
      length(perceptions) != n) {
    return(NULL)
  }
  plain <- vapply(perceptions, function(p) {
    is.matrix(p) && is.null(oldClass(p)) && nrow(p) == n && ncol(p) == n
  }, logical(1))
  if (!all(plain)) {
    return(NULL)
  }
  labels <- names(perceptions)
  if (!is.null(labels) && !anyNA(labels) && all(labels == "")) {
    labels <- NULL
  }
  list(sides = lapply(perceptions, dimnames), labels = labels)
}

# The one vector of actor names of the truth's rows and columns and the
# pictures' rows, columns and labels, each named that way or not at all;
# NULL when none is named, FALSE when they differ or the names would be
# refused (read_study() then says why).
array_names <- function(truth, sides, labels) {
  square <- function(dn) {
    rows <- dn[[1]]
    cols <- dn[[2]]
    if (!is.null(rows) && !is.null(cols) && !identical(rows, cols)) FALSE
    else if (is.null(rows)) cols
    else rows
  }
  all_sides <- lapply(c(list(truth), sides), square)
  if (any(vapply(all_sides, isFALSE, logical(1)))) {
    return(FALSE)
  }
  named <- Filter(Negate(is.null), all_sides)
  if (length(named) == 0) {
    return(if (is.null(labels)) NULL else FALSE)
  }
  names <- named[[1]]
  fits <- function(x) is.null(x) || identical(x, names)
  if (!all(vapply(named, fits, logical(1))) || !fits(labels)) {
    return(FALSE)
  }
  tryCatch(checked_names(names, "truth", NULL), dyadscope_error = function(e) FALSE)
}

# Whether `perceivers` is left out or gives the actors in their order, as
# 1 to n or by name, for pictures that are not labelled themselves.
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
