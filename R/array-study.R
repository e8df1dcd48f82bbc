# The layout most studies come in: a 0/1 truth matrix and an n x n x K array
# (or a list of K matrices) of pictures, K <= n, with the same actor names
# (or none) on every side, the pictures' actors given by the slices' names,
# by `perceivers` or, for K = n, by the actors' order. Such a study is read
# in two passes in C++ straight into its graph handle, where the cells lie
# (no copy in R, in either layout), on threads for large studies. NULL for every other study, and for one with a cell other than
# 0 or 1, NA included, or a tie on a diagonal: read_study() reads those and
# words what it refuses.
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
  if (isFALSE(names)) {
    return(NULL)
  }
  k <- pictures$count
  who <- slice_actors(perceivers, names, n, pictures$labels, k)
  if (isFALSE(who)) {
    return(NULL)
  }
  handle <- array_study_cpp(truth, perceptions, who, layout == "sna")
  if (is.null(handle)) {
    return(NULL)
  }
  reading <- array_record(truth, perceptions, perceivers, layout, missing, n, k,
                          attr(handle, "other_diagonal", exact = TRUE))
  attr(handle, "other_diagonal") <- NULL
  # The handle's order: the perceivers first, then the other actors.
  seen_by <- if (is.null(who)) seq_len(n) else sort(who)
  order <- if (k == n) seq_len(n) else c(seen_by, seq_len(n)[-seen_by])
  if (is.null(names)) {
    attr(handle, "actors") <- as.character(order)
    attr(handle, "perceiver_ids") <- seen_by
    attr(handle, "reading") <- reading
    return(as_css_network(handle))
  }
  keys <- numeric_keys(names)
  attr(handle, "actors") <- names[order]
  attr(handle, "perceiver_ids") <- if (is.null(keys)) names[seen_by] else keys[seen_by]
  attr(handle, "reading") <- reading
  as_css_network(handle)
}

# The dimnames of the pictures' sides (rows and columns), their labels (the
# slices' or elements' names) and their count K, for n x n x K arrays and
# lists of K plain n x n matrices, 1 <= K <= n; NULL for anything else.
picture_names <- function(perceptions, n, layout) {
  d <- dim(perceptions)
  if (is.array(perceptions) && length(d) == 3L && is.null(oldClass(perceptions))) {
    dn <- dimnames(perceptions)
    if (layout == "sna") {
      d <- d[c(2, 3, 1)]
      dn <- dn[c(2, 3, 1)]
    }
    if (d[1] != n || d[2] != n || d[3] < 1 || d[3] > n) {
      return(NULL)
    }
    return(list(sides = list(dn[1:2]), labels = dn[[3]], count = d[3]))
  }
  if (layout != "slices" || !is.list(perceptions) || !is.null(oldClass(perceptions)) ||
      length(perceptions) < 1 || length(perceptions) > n) {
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
  list(sides = lapply(perceptions, dimnames), labels = labels, count = length(perceptions))
}

# The one vector of actor names of the truth's rows and columns and the
# pictures' rows and columns, each named that way or not at all; NULL when
# none is named, FALSE when they differ or the names would be refused
# (read_study() then says why).
array_names <- function(truth, sides, labels) {
  if (is.null(truth) && is.null(unlist(sides))) {
    return(NULL)
  }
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
    return(NULL)
  }
  names <- named[[1]]
  fits <- function(x) is.null(x) || identical(x, names)
  if (!all(vapply(named, fits, logical(1)))) {
    return(FALSE)
  }
  tryCatch(checked_names(names, "truth", NULL), dyadscope_error = function(e) FALSE)
}

# The actor (a position from 1) of each of the k pictures: by the pictures'
# labels (names, or "1" to "n" for unnamed actors), by `perceivers` (1 to n,
# or names for named actors) or, for k = n
# unnamed pictures, the actors' order (NULL). FALSE where the general reader
# decides (labels and `perceivers` together, ids of another kind, unknown or
# repeated perceivers), or refuses.
slice_actors <- function(perceivers, names, n, labels, k) {
  if (!is.null(labels)) {
    if (!is.null(perceivers)) {
      return(FALSE)
    }
    who <- match(labels, if (is.null(names)) as.character(seq_len(n)) else names)
  } else if (is.null(perceivers)) {
    return(if (k == n) NULL else FALSE)
  } else if (!is.null(attributes(perceivers)) || length(perceivers) != k) {
    return(FALSE)
  } else if (is.null(names)) {
    if (!is.numeric(perceivers) || anyNA(perceivers) || any(perceivers != round(perceivers))) {
      return(FALSE)
    }
    who <- match(perceivers, seq_len(n))
  } else {
    who <- if (is.character(perceivers)) match(perceivers, names) else NA
  }
  if (anyNA(who) || anyDuplicated(who)) {
    return(FALSE)
  }
  who
}
