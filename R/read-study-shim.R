# TEMPORARY reader of a study, standing in for read_study() until the front
# door that reads values, value cuts and missing data lands. Delete this
# file when it does: css_consensus() only relies on the shape of the result.
#
# It covers the forms css_network() reads today. NA cells of matrices and
# arrays are refused under missing = "error", are no tie under "absent" and
# are listed in `na` under "exclude"; the diagonal is never read. A NULL
# list element or a slice that is NA off the diagonal is a nonrespondent.
# `value` names a column of a data frame of perceived ties (a tie when the
# value is not zero); `threshold` turns values into ties when they reach it.
read_study <- function(truth = NULL, perceptions, actors = NULL, perceivers = NULL,
                       value = NULL, threshold = NULL, missing = "error", call) {
  seen <- shim_perceptions(perceptions, value, threshold, missing, call)
  true_piece <- if (!is.null(truth)) network_piece(truth, "truth", call)
  given <- c(list(true_piece), seen$pieces, seen$na)
  given <- Filter(Negate(is.null), given)
  names <- study_actors(given, actors, perceivers, seen$labels, call)
  place <- function(p) place_piece(p, names = names, call = call)
  chosen <- study_perceivers(seen, perceivers, names, call)
  n <- length(names)

  cells <- function(pieces) {
    parts <- lapply(seq_along(chosen$piece), function(b) {
      i <- chosen$piece[b]
      p <- if (is.na(i) || is.null(pieces[[i]])) NULL else place(pieces[[i]])
      if (is.null(p) || length(p$from) == 0) {
        return(NULL)
      }
      keep <- p$from != p$to & !duplicated((p$from - 1) * n + p$to)
      list(perceiver = rep(chosen$actor[b], sum(keep)), from = p$from[keep],
           to = p$to[keep])
    })
    parts <- Filter(Negate(is.null), parts)
    list(
      perceiver = as.integer(unlist(lapply(parts, `[[`, "perceiver"))),
      from = as.integer(unlist(lapply(parts, `[[`, "from"))),
      to = as.integer(unlist(lapply(parts, `[[`, "to")))
    )
  }
  silent <- !is.na(chosen$piece) & seen$silent[pmax(chosen$piece, 1L)]
  ties <- cells(seen$pieces)
  na <- cells(seen$na_pieces)
  truth_ties <- list(from = integer(), to = integer())
  if (!is.null(true_piece)) {
    p <- place(true_piece)
    keep <- p$from != p$to & !duplicated((p$from - 1) * n + p$to)
    truth_ties <- list(from = as.integer(p$from[keep]), to = as.integer(p$to[keep]))
  }
  names <- as.vector(names)
  list(
    actors = names,
    ids = if (is.null(actors) && identical(names, as.character(seq_len(n)))) seq_len(n) else names,
    perceivers = sort(chosen$actor[!silent]),
    nonrespondents = sort(chosen$actor[silent]),
    truth = truth_ties,
    truth_na = list(from = integer(), to = integer()),
    ties = ties,
    na = na
  )
}

# Like perception_pieces(), with NA cells and nonrespondents read first.
# `silent` marks the perceptions that are nonrespondents; `na_pieces` holds,
# per perception, its NA cells as a piece (NULL when there are none).
shim_perceptions <- function(perceptions, value, threshold, missing, call) {
  if (is.data.frame(perceptions) && !is.null(value)) {
    check_string(value, "value", call)
    check_columns(perceptions, value, "perceptions", call)
    v <- perceptions[[value]]
    if (!is.numeric(v) && !is.logical(v)) {
      abort_arg("`perceptions$", value, "` must hold numbers or logicals.", call = call)
    }
    if (anyNA(v) && missing == "error") {
      abort_arg("`perceptions$", value, "` must not contain NA.", call = call)
    }
    cut <- if (is.null(threshold)) v != 0 else v >= threshold
    perceptions <- perceptions[!is.na(cut) & cut, , drop = FALSE]
  }
  na_of <- function(m) {
    diag(m) <- 0
    m
  }
  silent <- NULL
  na_cells <- NULL
  if (is.array(perceptions) && length(dim(perceptions)) == 3 &&
      (is.numeric(perceptions) || is.logical(perceptions))) {
    d <- dim(perceptions)
    if (d[1] == d[2] && d[1] > 0) {
      for (k in seq_len(d[3])) perceptions[, , k] <- na_of(perceptions[, , k])
      slices <- lapply(seq_len(d[3]), function(k) perceptions[, , k])
      shim <- shim_na(slices, "perceptions", threshold, missing, call)
      perceptions[] <- unlist(shim$values)
      silent <- shim$silent
      na_cells <- shim$na
    }
  } else if (is.list(perceptions) && !is.data.frame(perceptions) &&
             !inherits(perceptions, c("igraph", "network"))) {
    silent <- vapply(perceptions, is.null, logical(1))
    matrices <- vapply(perceptions, function(m) {
      is.matrix(m) && (is.numeric(m) || is.logical(m)) && nrow(m) == ncol(m)
    }, logical(1))
    na_cells <- vector("list", length(perceptions))
    if (any(matrices)) {
      shim <- shim_na(lapply(perceptions[matrices], na_of),
                      sprintf("perceptions[[%i]]", which(matrices)), threshold,
                      missing, call)
      perceptions[matrices] <- shim$values
      silent[matrices] <- shim$silent
      na_cells[matrices] <- shim$na
    }
    # A nonrespondent is read as an empty network of the right size.
    size <- if (any(matrices)) nrow(perceptions[[which(matrices)[1]]]) else 0L
    perceptions[silent] <- list(matrix(0, size, size))
  }
  seen <- perception_pieces(perceptions, call)
  k <- length(seen$pieces)
  seen$silent <- if (is.null(silent)) rep(FALSE, k) else unname(silent)
  seen$na_pieces <- if (is.null(na_cells)) vector("list", k) else na_cells
  seen$na <- Filter(Negate(is.null), seen$na_pieces)
  seen
}

# NA cells of square matrices: refused, dropped or listed; a matrix NA
# everywhere off the diagonal is a nonrespondent.
shim_na <- function(slices, args, threshold, missing, call) {
  args <- rep_len(args, length(slices))
  silent <- logical(length(slices))
  na <- vector("list", length(slices))
  for (k in seq_along(slices)) {
    m <- slices[[k]]
    off <- row(m) != col(m)
    holes <- is.na(m) & off
    if (any(holes) && missing == "error") {
      abort_arg("`", args[k], "` must not contain NA.", call = call)
    }
    silent[k] <- nrow(m) > 1 && all(holes[off])
    if (any(holes) && missing == "exclude" && !silent[k]) {
      cells <- which(holes, arr.ind = TRUE)
      na[[k]] <- list(arg = args[k], by_id = FALSE, n = nrow(m),
                      names = square_names(dimnames(m), args[k], call),
                      from = cells[, 1], to = cells[, 2])
    }
    m[is.na(m)] <- 0
    if (!is.null(threshold)) {
      m[] <- as.numeric(m >= threshold)
    }
    slices[[k]] <- m
  }
  list(values = slices, silent = silent, na = na)
}
