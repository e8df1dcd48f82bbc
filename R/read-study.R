# Reading a CSS study: the true network and the perceived ones, in any of
# the forms css_network() takes, as actor positions. css_network(),
# css_consensus(), css_accuracy_model() and study sets read their data
# here; each input family has its own file (read-matrix.R, read-graph.R,
# read-frame.R, read-ids.R), the checks theirs (check-study.R) and the
# record of the reading too (read-record.R).
#
# Returns a list:
# * `actors`: the actor names in the order of the study;
# * `ids`: the actors' identifiers as results show them: the names, or
#   integers when the actors are not named or their names are all whole
#   numbers;
# * `informants`: the names of perceivers who are not actors (an outside
#   observer), only with `informants = TRUE` (else they are refused);
#   empty when there are none;
# * `perceivers`, `nonrespondents`: positions (from 1) of the perceivers
#   who answered and of those who did not, ascending: into `actors`, and
#   from n + 1 on into `informants`;
# * `truth`, `truth_na`: list(from, to) of the true ties and, under
#   missing = "exclude", of the true cells that are NA;
# * `ties`, `na`: list(perceiver, from, to) of the perceived ties and NA
#   cells, `perceiver` a position into `actors`.
# * `reading`: the record of how the study was read (check_study(), which
#   also refuses or warns of what looks misread).
# Ties and NA cells leave out the diagonal and are listed once each.
#
# `columns` names the id columns of data frames (see id_columns()),
# `layout` the layout of an array of perceptions ("slices" or "sna").
read_study <- function(truth, perceptions, actors = NULL, perceivers = NULL, value = NULL,
                       threshold = NULL, missing = "error", layout = "slices",
                       columns = id_columns(), informants = FALSE, call = sys.call(-1)) {
  missing <- match_choice(missing, c("error", "exclude", "absent"), "missing", call = call)
  layout <- match_choice(layout, c("slices", "sna"), "layout", call = call)
  if (!is.null(value)) check_string(value, "value", call = call)
  if (!is.null(threshold) &&
      (!is.numeric(threshold) || length(threshold) != 1 || !is.finite(threshold))) {
    abort_arg("`threshold` must be a single finite number.", call = call)
  }
  reading <- list(value = value, threshold = threshold, columns = columns, layout = layout,
                  missing = missing)
  true_piece <- if (!is.null(truth)) read_network(truth, "truth", reading, call)
  seen <- read_perceptions(perceptions, reading, call)
  pieces <- c(if (!is.null(true_piece)) list(true_piece), seen$pieces)
  if (!is.null(value)) {
    check_value_given(pieces, call)
  }
  study <- study_actors(true_piece, pieces, actors, perceivers, seen, call)
  study$allow_informants <- informants
  n <- length(study$names)

  truth_cells <- if (!is.null(true_piece)) place_piece(true_piece, study, call)
  placed <- place_perceptions(seen, study, perceivers, call)
  answered <- placed$perceivers

  empty <- list(from = integer(), to = integer())
  out <- list(
    actors = study$names, ids = study$ids, informants = placed$informants,
    perceivers = answered,
    nonrespondents = placed$nonrespondents,
    truth = if (is.null(truth_cells)) empty else truth_cells$ties,
    truth_na = if (is.null(truth_cells)) empty else truth_cells$na,
    ties = placed$ties, na = placed$na
  )
  out$reading <- check_study(
    out, list(truth = truth, perceptions = perceptions, true_piece = true_piece, seen = seen,
              placed = placed, study = study, reading = reading,
              listed = if (!is.null(perceivers)) as.character(unlist(id_column(
                perceivers, "perceivers", call)[c("int", "chr")]))),
    call
  )
  if (!is.null(threshold)) {
    check_threshold(threshold, truth_cells$values, placed$values, call)
  }
  if (missing == "error") {
    refuse_na(truth_cells, placed, study, call)
  }
  if (missing != "exclude") {
    out$truth_na <- empty
    out$na <- list(perceiver = integer(), from = integer(), to = integer())
  }
  out
}

# `value` names a column or edge attribute that some network has: a data
# frame without it reads its rows as ties, but a `value` that no network
# has is refused.
check_value_given <- function(pieces, call) {
  if (!any(vapply(pieces, function(p) p$by_id || isTRUE(p$graph), logical(1)))) {
    abort_arg("`value` names a column of a data frame or an edge attribute of a graph, ",
              "but the networks are matrices or arrays: leave `value` out and give their ",
              "cells as they are, with `threshold` when they are not 0/1.", call = call)
  }
  lacking <- Filter(function(p) !is.null(p$lacks_value), pieces)
  valued <- Filter(function(p) isTRUE(p$graph) || (p$by_id && is.null(p$lacks_value)), pieces)
  if (length(valued) == 0) {
    abort_arg(lacking[[length(lacking)]]$lacks_value, call = call)
  }
}

# The id columns of long data frames by role, as the arguments `from`,
# `to` and `perceiver` name them.
id_columns <- function(from = "from", to = "to", perceiver = "perceiver",
                       call = sys.call(-1)) {
  if (identical(from, "from") && identical(to, "to") && identical(perceiver, "perceiver")) {
    return(c(perceiver = "perceiver", from = "from", to = "to"))
  }
  check_string(from, "from", call = call)
  check_string(to, "to", call = call)
  check_string(perceiver, "perceiver", call = call)
  columns <- c(perceiver = perceiver, from = from, to = to)
  if (anyDuplicated(columns)) {
    abort_arg("`from`, `to` and `perceiver` must name three different columns.",
              call = call)
  }
  columns
}

# One network (`truth`, or an element of a list of perceptions) as a piece:
# positional (`n`, `names`, ties and NA cells as positions from 1 in its own
# order) or by identifiers (a data frame, matched to the actors later).
read_network <- function(x, arg, reading, call, edge_list = TRUE) {
  if (is.data.frame(x)) {
    if (!edge_list) {
      abort_arg("`", arg, "` must be a matrix, an igraph or a network object, ",
                "not a data frame.", call = call)
    }
    return(frame_piece(x, arg, c("from", "to"), reading, call))

  }
  if (inherits(x, "igraph")) {
    return(igraph_piece(x, arg, reading, call))
  }
  if (inherits(x, "network")) {
    return(network_object_piece(x, arg, reading, call))
  }
  if (is.matrix(x)) {
    check_cells(x, arg, call)
    if (nrow(x) != ncol(x)) {
      abort_arg("`", arg, "` must be a square matrix, not ", nrow(x), " x ",
                ncol(x), ".", call = call)
    }
    cells <- read_cells(x, arg, reading, call)
    return(list(
      arg = arg, by_id = FALSE, n = nrow(x), names = square_names(dimnames(x), arg, call),
      ties = cells$ties[-1], na = cells$na[-1], silent = cells$silent,
      values = cells$values, diagonal = diagonal_ties(diag(x), reading$threshold)
    ))
  }
  what <- if (edge_list) "a matrix, a data frame of ties, an igraph or a network object"
          else "a matrix, an igraph or a network object"
  abort_arg("`", arg, "` must be ", what, ", not ", describe(x), ".", call = call)
}

# The perceived networks: `pieces` (positional pieces or one data frame
# piece), `labels` (the perceivers they name, NULL when unnamed) and which
# are NULL.
read_perceptions <- function(perceptions, reading, call) {
  arg <- "perceptions"
  is_array <- is.array(perceptions) && length(dim(perceptions)) == 3
  if (reading$layout != "slices" && !is_array) {
    abort_arg("`layout` applies to an array of perceptions, but `perceptions` is ",
              describe(perceptions), ": leave `layout` out.", call = call)
  }
  if (is.data.frame(perceptions)) {
    piece <- frame_piece(perceptions, arg, c("perceiver", "from", "to"), reading, call)
    return(list(pieces = list(piece), frame = piece, labels = NULL))
  }
  if (is_array) {
    check_array_shape(perceptions, reading$layout, call)
    evidence <- layout_evidence(perceptions, reading$layout, reading$threshold)
    if (reading$layout == "sna") {
      perceptions <- aperm(perceptions, c(2, 3, 1))
    }
    out <- array_pieces(perceptions, reading, call)
    out$evidence <- evidence
    return(out)
  }
  if (is.list(perceptions) && !inherits(perceptions, c("igraph", "network"))) {
    labels <- names(perceptions)
    if (!is.null(labels) && !anyNA(labels) && all(labels == "")) {
      labels <- NULL
    }
    if (!is.null(labels) && (anyNA(labels) || any(labels == ""))) {
      abort_arg("`perceptions` must have a name for every element or none.",
                call = call)
    }
    pieces <- lapply(seq_along(perceptions), function(k) {
      if (is.null(perceptions[[k]])) {
        return(NULL)
      }
      read_network(perceptions[[k]], sprintf("perceptions[[%i]]", k), reading, call,
                   edge_list = FALSE)
    })
    return(list(slices = pieces, pieces = Filter(Negate(is.null), pieces),
                labels = labels, count = length(perceptions)))
  }
  abort_arg(
    "`perceptions` must be a list of networks, an n x n x K array or a data ",
    "frame of perceived ties, not ", describe(perceptions), ".", call = call
  )
}

# The actors of the study: `names` in the study's order, `ids` as results
# show them, `reference` the names of unnamed matrices' rows in order, and
# `keys`, the integers that numeric identifiers stand for (NULL when the
# actors have names that are not numbers).
study_actors <- function(true_piece, pieces, actors, perceivers, seen, call) {
  positional <- Filter(function(p) !p$by_id, pieces)
  named <- Filter(function(p) !is.null(p$names), positional)
  reference <- NULL
  if (!is.null(true_piece) && !true_piece$by_id && !is.null(true_piece$names)) {
    reference <- true_piece$names
  } else if (length(named) > 0) {
    reference <- named[[1]]$names
  }
  source <- if (length(named) > 0) paste0("`", named[[1]]$arg, "`")

  if (!is.null(actors)) {
    names <- actor_names(actors, "actors", call)
    if (length(names) == 0) {
      abort_arg("`actors` must name at least one actor.", call = call)
    }
    source <- "`actors`"
    if (is.null(reference)) reference <- names
  } else if (!is.null(reference)) {
    names <- reference
  } else if (length(positional) > 0) {
    n <- positional[[1]]$n
    names <- as.character(seq_len(n))
    reference <- names
    source <- paste0("`", positional[[1]]$arg, "`")
    return(list(names = names, ids = seq_len(n), reference = reference,
                keys = seq_len(n), source = source, numbered = TRUE))
  } else {
    names <- frame_actors(pieces, perceivers, call)
    source <- "the identifiers in the data"
  }
  keys <- numeric_keys(names)
  list(names = names, ids = if (is.null(keys)) names else keys, reference = reference,
       keys = keys, source = source)
}

# A positional piece's ties and NA cells in the study's positions, or a
# true data frame's.
place_piece <- function(piece, study, call) {
  n <- length(study$names)
  if (piece$by_id) {
    from <- id_positions(piece$from, study, piece$labels[["from"]], call)
    to <- id_positions(piece$to, study, piece$labels[["to"]], call)
    edges <- read_edges(NULL, from, to, piece$value, piece$reading, n, piece$arg,
                        paste0("`", piece$arg, "$", piece$value_name, "`"), call)
    return(list(ties = edges$ties[-1], na = edges$na[-1], values = edges$values))
  }
  map <- piece_map(piece, study, call)
  moved <- function(cells) {
    cells$from <- map[cells$from]
    cells$to <- map[cells$to]
    cells
  }
  if (is.null(map)) {
    return(list(ties = piece$ties, na = piece$na, values = piece$values))
  }
  list(ties = moved(piece$ties), na = moved(piece$na), values = piece$values)
}

# Where a positional piece's actors are among the study's, NULL when in the
# same order. Unnamed pieces are in the order of the truth's rows.
piece_map <- function(piece, study, call) {
  n <- length(study$names)
  partial <- isTRUE(piece$graph) && !is.null(piece$names) && piece$n < n &&
    all(piece$names %in% study$names)
  if (piece$n != n && !partial) {
    abort_arg("`", piece$arg, "` has ", piece$n, " actors, but ", study$source,
              " has ", n, ".", call = call)
  }
  names <- if (is.null(piece$names)) study$reference else piece$names
  if (identical(names, study$names)) {
    return(NULL)
  }
  map <- match(names, study$names)
  if (anyNA(map)) {
    abort_arg("`", piece$arg, "` has actors that ", study$source, " does not have: ",
              quote_some(names[is.na(map)]), ".", call = call)
  }
  map
}

# The perceptions in the study's positions: who answered (`perceivers`),
# who did not (`nonrespondents`), the ties and NA cells of those who
# answered, and the `informants`, perceivers who are not actors (positions
# n + 1 on).
place_perceptions <- function(seen, study, perceivers, call) {
  if (!is.null(seen$frame)) {
    return(place_frame(seen$frame, study, perceivers, call))
  }
  k <- seen$count
  n <- length(study$names)
  if (k == 0) {
    abort_arg("`perceptions` must hold at least one perceived network.", call = call)
  }
  for (p in seen$pieces) piece_map(p, study, call)
  chosen <- rep(TRUE, k)
  if (!is.null(seen$labels)) {
    arg <- "perceptions"
    if (!is.null(perceivers)) {
      chosen <- seq_len(k) %in% chosen_slices(perceivers, seen$labels, call)
    }
    found <- perceiver_positions(list(chr = seen$labels[chosen]), study, arg, call)
    from <- if (!is.null(seen$array)) "the array's third dimnames" else "the list's names"
    if (!is.null(perceivers)) from <- paste0(from, ", selected by `perceivers`")
  } else if (!is.null(perceivers)) {
    arg <- "perceivers"
    ids <- id_column(perceivers, arg, call)
    if (length(ids[[1]]) != k) {
      abort_arg("`perceivers` must have one element per perception (", k, "), not ",
                length(ids[[1]]), ".", call = call)
    }
    found <- perceiver_positions(ids, study, arg, call)
    from <- "`perceivers`"
  } else {
    if (k != n) {
      abort_arg(
        "`perceptions` holds ", counted(k, "unnamed perceived network"), " for ",
        counted(n, "actor"), ": say whose they are by naming them (the list's names ",
        "or the array's third dimnames) or with `perceivers`.", call = call
      )
    }
    arg <- "perceptions"
    found <- list(positions = match(study$reference, study$names), informants = character())
    from <- "the actors' order (unnamed perceptions, one per actor)"
  }
  who <- rep(NA_integer_, k)
  who[chosen] <- found$positions
  if (anyDuplicated(found$positions)) {
    everyone <- c(study$names, found$informants)
    abort_arg("`", arg, "` names a perceiver more than once: ",
              quote_some(everyone[found$positions[duplicated(found$positions)]]), ".",
              call = call)
  }

  if (!is.null(seen$array)) {
    placed <- place_piece(seen$array, study, call)
    silent <- seen$array$silent
    slice_of <- if (identical(who, seq_len(k))) function(cells) cells$slice
                else function(cells) who[cells$slice]
  } else {
    silent <- vapply(seen$slices, function(p) is.null(p) || isTRUE(p$silent), logical(1))
    parts <- lapply(seq_len(k), function(s) {
      p <- seen$slices[[s]]
      if (is.null(p) || !chosen[s]) NULL else place_piece(p, study, call)
    })
    placed <- list(
      ties = bind_cells(parts, "ties", who),
      na = bind_cells(parts, "na", who),
      values = Reduce(`+`, lapply(Filter(Negate(is.null), parts), `[[`, "values"))
    )
    slice_of <- function(cells) cells$perceiver
  }
  ties <- list(perceiver = slice_of(placed$ties), from = placed$ties$from, to = placed$ties$to)
  na <- list(perceiver = slice_of(placed$na), from = placed$na$from, to = placed$na$to)
  answered <- who[!silent & chosen]
  if (any(silent | !chosen)) {
    ties <- keep_perceivers(ties, answered)
    na <- keep_perceivers(na, answered)
  }
  list(perceivers = sort(answered), nonrespondents = sort(who[silent & chosen]),
       informants = found$informants, ties = ties, na = na, values = placed$values,
       perceivers_from = from)
}

# The cells of the pieces of a list, each given its perceiver.
bind_cells <- function(parts, what, who) {
  lengths <- vapply(parts, function(p) if (is.null(p)) 0L else length(p[[what]]$from),
                    integer(1))
  list(
    perceiver = rep(who, lengths),
    from = as.integer(unlist(lapply(parts, function(p) p[[what]]$from))),
    to = as.integer(unlist(lapply(parts, function(p) p[[what]]$to)))
  )
}

keep_perceivers <- function(cells, perceivers) {
  keep <- cells$perceiver %in% perceivers
  if (all(keep)) {
    return(cells)
  }
  lapply(cells, `[`, keep)
}
