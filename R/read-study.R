# Reading a CSS study: the true network and the perceived ones, in any of
# the forms css_network() takes, as actor positions. css_network() and
# css_consensus() both read their data here.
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
  reading <- list(value = value, threshold = threshold, columns = columns, layout = layout)
  true_piece <- if (!is.null(truth)) read_network(truth, "truth", reading, call)
  seen <- read_perceptions(perceptions, reading, call)
  pieces <- c(if (!is.null(true_piece)) list(true_piece), seen$pieces)
  if (!is.null(value) && !any(vapply(pieces, function(p) p$by_id || isTRUE(p$graph),
                                     logical(1)))) {
    abort_arg("`value` names a column of a data frame or an edge attribute of a graph, ",
              "but the networks are matrices or arrays: leave `value` out and give their ",
              "cells as they are, with `threshold` when they are not 0/1.", call = call)
  }
  study <- study_actors(true_piece, pieces, actors, perceivers, seen, call)
  study$allow_informants <- informants
  n <- length(study$names)

  truth_cells <- if (!is.null(true_piece)) place_piece(true_piece, study, call)
  seen <- place_perceptions(seen, study, perceivers, call)
  answered <- seen$perceivers

  empty <- list(from = integer(), to = integer())
  out <- list(
    actors = study$names, ids = study$ids, informants = seen$informants,
    perceivers = answered,
    nonrespondents = seen$nonrespondents,
    truth = if (is.null(truth_cells)) empty else truth_cells$ties,
    truth_na = if (is.null(truth_cells)) empty else truth_cells$na,
    ties = seen$ties, na = seen$na
  )
  if (!is.null(threshold)) {
    check_threshold(threshold, truth_cells$values, seen$values, call)
  }
  if (missing == "error") {
    refuse_na(truth_cells, seen, study, call)
  }
  if (missing != "exclude") {
    out$truth_na <- empty
    out$na <- list(perceiver = integer(), from = integer(), to = integer())
  }
  out
}

# The id columns of long data frames by role, as the arguments `from`,
# `to` and `perceiver` name them.
id_columns <- function(from = "from", to = "to", perceiver = "perceiver",
                       call = sys.call(-1)) {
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
      values = cells$values
    ))
  }
  what <- if (edge_list) "a matrix, a data frame of ties, an igraph or a network object"
          else "a matrix, an igraph or a network object"
  abort_arg("`", arg, "` must be ", what, ", not ", describe(x), ".", call = call)
}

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

igraph_piece <- function(x, arg, reading, call) {
  need_package("igraph", arg, call)
  graph <- read_graph(arg, "igraph", call, {
    ties <- igraph::as_edgelist(x, names = FALSE)
    attrs <- igraph::edge_attr_names(x)
    list(ties = ties, n = igraph::vcount(x), names = igraph::vertex_attr(x, "name"),
         directed = igraph::is_directed(x), attrs = attrs,
         values = if (!is.null(reading$value) && reading$value %in% attrs)
           igraph::edge_attr(x, reading$value)
         else if (is.null(reading$value) && "weight" %in% attrs)
           igraph::edge_attr(x, "weight"))
  })
  if (!is.null(reading$value) && !reading$value %in% graph$attrs) {
    abort_arg("`", arg, "` has no edge attribute \"", reading$value, "\" (`value`).",
              call = call)
  }
  values <- check_values(graph$values, paste0("the edge values of `", arg, "`"), call)
  graph_piece(arg, graph$n, graph$names, graph$ties, values, NULL, graph$directed,
              reading, call)
}

network_object_piece <- function(x, arg, reading, call) {
  need_package("network", arg, call)
  graph <- read_graph(arg, "network", call, {
    one_mode <- !network::is.bipartite(x) && !network::is.hyper(x)
    attrs <- network::list.edge.attributes(x)
    value <- if (!is.null(reading$value) && reading$value %in% attrs) reading$value
    ties <- if (one_mode) network::as.matrix.network.edgelist(x, attrname = value)
    na <- if (one_mode) network::as.matrix.network.edgelist(is.na(x))
    list(one_mode = one_mode, ties = ties, na = na, n = network::network.size(x),
         names = network::network.vertex.names(x), directed = network::is.directed(x),
         attrs = attrs)
  })
  if (!isTRUE(graph$one_mode)) {
    abort_arg("`", arg, "` must be a one-mode network without hyperedges.",
              call = call)
  }
  if (!is.null(reading$value) && !reading$value %in% graph$attrs) {
    abort_arg("`", arg, "` has no edge attribute \"", reading$value, "\" (`value`).",
              call = call)
  }
  values <- if (ncol(graph$ties) > 2) {
    check_values(graph$ties[, 3], paste0("the edge values of `", arg, "`"), call)
  }
  graph_piece(arg, graph$n, checked_names(as.character(graph$names), arg, call),
              graph$ties[, 1:2, drop = FALSE], values, graph$na, graph$directed,
              reading, call)
}

# An igraph or network object's edges as a positional piece: ties both
# ways for an undirected graph, NA edges and NA values as NA cells.
graph_piece <- function(arg, n, names, ties, values, na, directed, reading, call) {
  attribute <- if (is.null(reading$value)) "weight" else reading$value
  from <- as.integer(ties[, 1])
  to <- as.integer(ties[, 2])
  if (!is.null(na) && nrow(na) > 0) {
    from <- c(from, as.integer(na[, 1]))
    to <- c(to, as.integer(na[, 2]))
    if (is.null(values)) values <- rep(1, nrow(ties))
    values <- c(values, rep(NA, nrow(na)))
  }
  if (!directed) {
    from <- c(from, to)
    to <- c(to, from[seq_along(to)])
    values <- c(values, values)
  }
  edges <- read_edges(NULL, from, to, values, reading, n, paste0("`", arg, "`"),
                      paste0("The edge attribute \"", attribute, "\" of `", arg, "`"),
                      call)
  # A graph built from an edge list lacks the isolates, which `actors` adds.
  list(
    arg = arg, by_id = FALSE, n = n,
    names = if (!is.null(names)) checked_names(as.character(names), arg, call),
    ties = edges$ties[-1], na = edges$na[-1], silent = FALSE, values = edges$values,
    graph = TRUE
  )
}

# Reads a graph object with its package's functions: an object that only
# carries the class makes them fail, which is reported as such.
read_graph <- function(arg, package, call, expr) {
  tryCatch(expr, error = function(e) {
    abort_arg("`", arg, "` is not a valid ", package, " object: ",
              conditionMessage(e), call = call)
  })
}

# Rows of an edge list (positions) through C++; values other than 0 and 1
# without a threshold are refused.
read_edges <- function(perceiver, from, to, values, reading, n, arg, value_arg, call) {
  edges <- read_edges_cpp(perceiver, from, to, values, reading$threshold, n)
  if (length(edges$other) > 0) {
    refuse_values(value_arg, values[from != to], paste0("row ", edges$other), call)
  }
  edges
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

# A data frame of ties, by identifier: the id columns (`roles`, among
# "perceiver", "from" and "to", named in the data by `reading$columns`) and
# the value column. `labels` are the columns as messages name them.
frame_piece <- function(x, arg, roles, reading, call) {
  columns <- reading$columns[roles]
  check_columns(x, unname(columns), arg, call)
  piece <- list(arg = arg, by_id = TRUE, reading = reading,
                labels = stats::setNames(paste0(arg, "$", columns), roles))
  for (role in roles) {
    piece[[role]] <- id_column(x[[columns[[role]]]], piece$labels[[role]], call)
  }
  value <- value_column(x, unname(columns), reading$value, arg, call)
  piece$value <- value$values
  piece$value_name <- value$name
  sizes <- c(vapply(piece[roles], function(ids) length(ids[[1]]), integer(1)),
             if (!is.null(value)) length(value$values))
  if (length(unique(sizes)) > 1) {
    abort_arg("`", arg, "` must be a data frame whose columns have the same length.",
              call = call)
  }
  piece
}

# The column that holds the ties' values: `value`, else the one column
# named value, weight or tie; NULL when every row is a tie. A layout where
# this cannot be told is refused: another numeric or logical column that
# holds a zero or more than one value may be the values.
value_column <- function(x, ids, value, arg, call) {
  if (!is.null(value)) {
    if (!value %in% names(x)) {
      abort_arg("`", arg, "` has no column `", value, "` (`value`); its columns are ",
                paste0("`", names(x), "`", collapse = ", "), ".", call = call)
    }
    return(list(name = value, values = frame_values(x, value, arg, call)))
  }
  others <- setdiff(names(x), ids)
  candidates <- intersect(others, c("value", "weight", "tie"))
  if (length(candidates) > 1) {
    abort_arg("`", arg, "` has several columns that may hold the ties' values: ",
              paste0("`", candidates, "`", collapse = ", "), ". Name the one to use ",
              "with `value = \"", candidates[1], "\"`.", call = call)
  }
  if (length(candidates) == 1) {
    return(list(name = candidates, values = frame_values(x, candidates, arg, call)))
  }
  unsure <- Filter(function(column) {
    v <- x[[column]]
    (is.numeric(v) || is.logical(v)) && is.null(dim(v)) && !is.object(v) &&
      (any(v == 0, na.rm = TRUE) || length(unique(v)) > 1)
  }, others)
  if (length(unsure) > 0) {
    v <- x[[unsure[1]]]
    shown <- if (all(is.na(v))) "only NA" else
      paste(format(range(v, na.rm = TRUE), trim = TRUE), collapse = " to ")
    abort_arg("`", arg, "` has a column of values, ",
              paste0("`", unsure, "`", collapse = ", "), " (", shown, "), and no column ",
              "named `value`, `weight` or `tie`: if it holds the ties' values, say so with ",
              "`value = \"", unsure[1], "\"` (and `threshold` unless they are 0/1); if every ",
              "row is a tie, drop the column.", call = call)
  }
  NULL
}

frame_values <- function(x, column, arg, call) {
  check_values(x[[column]], paste0("`", arg, "$", column, "`"), call)
}

check_values <- function(v, what, call) {
  if (is.null(v)) {
    return(NULL)
  }
  if (!(is.numeric(v) || is.logical(v)) || !is.null(dim(v)) || is.factor(v)) {
    abort_arg(what, " must hold numbers or logicals (the ties' values), not ",
              describe(v), ".", call = call)
  }
  if (is.object(v) || !is.null(attributes(v))) {
    v <- as.vector(v)
  }
  v
}

# An identifier column: whole numbers as integers, or strings (factors by
# their labels).
id_column <- function(x, arg, call) {
  if (!is.atomic(x) || is.null(x) || !is.null(dim(x))) {
    abort_arg("`", arg, "` must hold actor names or numbers, not ", describe(x), ".",
              call = call)
  }
  if (is.factor(x) || (is.logical(x) && all(is.na(x)))) {
    x <- as.character(x)
  }
  if (is.numeric(x) && !is.object(x)) {
    whole <- whole_numbers_cpp(if (is.integer(x)) x else as.double(x))
    if (!is.null(whole$bad)) {
      why <- switch(whole$why,
        `NA` = "must not contain NA",
        infinite = "must not contain infinite values",
        "must hold whole numbers or names"
      )
      abort_arg("`", arg, "` ", why, " (row ", whole$bad, ").", call = call)
    }
    return(list(int = whole$values, range = whole$range))
  }
  if (!is.character(x)) {
    abort_arg("`", arg, "` must hold actor names or numbers, not ", typeof(x),
              " values.", call = call)
  }
  if (anyNA(x)) {
    abort_arg("`", arg, "` must not contain NA (row ", which(is.na(x))[1], ").",
              call = call)
  }
  list(chr = as.vector(x))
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
    if (reading$layout == "sna") {
      perceptions <- aperm(perceptions, c(2, 3, 1))
    } else {
      check_slices_layout(perceptions, call)
    }
    return(array_pieces(perceptions, reading, call))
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

# An array in the sna layout (K x n x n, the perceiver first) read as n x
# n x K would misplace every cell: refused when its shape or its diagonal
# (zero in the sna reading only) gives it away.
check_slices_layout <- function(x, call) {
  d <- dim(x)
  advice <- paste0(
    "an array with the perceiver first (`d[k, , ]`, as in the sna package) is read with ",
    "`layout = \"sna\"`."
  )
  if (d[1] != d[2] && d[2] == d[3]) {
    abort_arg("`perceptions` is a ", paste(d, collapse = " x "), " array, not n x n x K: ",
              advice, call = call)
  }
  if (d[1] != d[2] || d[2] != d[3] || !(is.numeric(x) || is.logical(x))) {
    return(invisible())
  }
  i <- rep(seq_len(d[1]), d[3])
  k <- rep(seq_len(d[3]), each = d[1])
  tied <- function(cells) sum(cells != 0, na.rm = TRUE)
  as_slices <- tied(x[cbind(i, i, k)])
  as_sna <- tied(x[cbind(k, i, i)])
  if (as_slices > 0 && as_sna == 0) {
    abort_arg("`perceptions` has ", counted(as_slices, "non-zero cell"), " on the ",
              "diagonals of its slices `[, , k]`, but none on those of `[k, , ]`, as if ",
              "the perceiver came first: ", advice, " If it does not, set the diagonals ",
              "to 0.", call = call)
  }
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

actor_names <- function(x, arg, call) {
  ids <- id_column(x, arg, call)
  checked_names(if (!is.null(ids$int)) as.character(ids$int) else ids$chr, arg, call)
}

# Names that would split one actor in two: white space around a name, or
# names that differ only in case or white space. `arg` is the argument, or
# a function that tells which argument holds given ids.
check_spelling <- function(ids, arg, call) {
  ids <- unique(ids)
  where <- if (is.function(arg)) arg else function(bad) arg
  padded <- ids[grepl("^\\s|\\s$", ids)]
  if (length(padded) > 0) {
    arg <- where(padded)
    abort_arg("`", arg, "` has identifiers with white space around them: ",
              quote_some(padded), ". Remove it (`trimws()`), so that each actor has ",
              "one name.", call = call)
  }
  key <- tolower(gsub("\\s+", "", ids))
  twins <- key %in% key[duplicated(key)]
  if (any(twins)) {
    arg <- where(ids[twins])
    abort_arg("`", arg, "` has identifiers that differ only in case or white space: ",
              quote_some(ids[twins][order(key[twins])]), ". Spell each actor one way.",
              call = call)
  }
}

# The integers that name the actors, when every name is one.
numeric_keys <- function(names) {
  if (!all(grepl("^(0|-?[1-9][0-9]{0,9})$", names))) {
    return(NULL)
  }
  keys <- suppressWarnings(as.integer(names))
  if (anyNA(keys)) NULL else keys
}

# Actors of a study given only as data frames: the identifiers that occur,
# sorted (numerically when all are numbers).
frame_actors <- function(pieces, perceivers, call) {
  columns <- unlist(lapply(pieces, function(p) {
    ids <- p[intersect(c("perceiver", "from", "to"), names(p))]
    stats::setNames(ids, paste0(p$arg, "$", names(ids)))
  }), recursive = FALSE)
  listed <- if (!is.null(perceivers)) id_column(perceivers, "perceivers", call)
  if (!is.null(listed)) {
    columns <- c(columns, list(perceivers = listed))
  }
  numbers <- unique_ids_cpp(lapply(Filter(function(c) !is.null(c$int), columns), `[[`, "int"))
  strings <- unique(unlist(lapply(Filter(function(c) !is.null(c$chr), columns), `[[`, "chr")))
  blank <- strings[grepl("^\\s*$", strings)]
  where <- function(bad) {
    names(columns)[vapply(columns, function(c) any(c$chr %in% bad), logical(1))][1]
  }
  if (length(blank) > 0) {
    abort_arg("`", where(blank), "` has blank identifiers (", quote_some(blank), "): ",
              "give every actor a name, or drop those rows.", call = call)
  }
  check_spelling(strings, where, call)
  unlisted_actors(pieces, listed, call)
  if (length(numbers) + length(strings) == 0) {
    abort_arg("There are no actors: give them in `actors`.", call = call)
  }
  if (length(strings) == 0) {
    return(as.character(numbers))
  }
  sort_ids(unique(c(as.character(numbers), strings)))
}

# Actors that occur only in the perceived ties, when the truth is a data
# frame too: an actor the truth has no tie of, or a misspelt one. Warned of
# rather than refused, as both are possible.
unlisted_actors <- function(pieces, listed, call) {
  truth <- Filter(function(p) identical(p$arg, "truth"), pieces)
  seen <- Filter(function(p) identical(p$arg, "perceptions"), pieces)
  if (length(truth) == 0 || length(seen) == 0) {
    return(invisible())
  }
  ids_of <- function(column) {
    if (is.null(column)) character() else as.character(distinct_ids(column))
  }
  known <- c(ids_of(truth[[1]]$from), ids_of(truth[[1]]$to), ids_of(seen[[1]]$perceiver),
             ids_of(listed))
  only_seen <- setdiff(c(ids_of(seen[[1]]$from), ids_of(seen[[1]]$to)), known)
  if (length(only_seen) > 0) {
    warning(structure(
      class = c("dyadscope_warning", "warning", "condition"),
      list(message = paste0(
        "`perceptions` names ", counted(length(only_seen), "actor"), " that neither ",
        "`truth` nor the perceivers name: ", quote_some(sort_ids(only_seen)), ". If ",
        "they are actors without a true tie, list the actors in `actors =` to say so; ",
        "if they are misspelt, correct them."
      ), call = call)
    ))
  }
}

# The distinct values of an identifier column (whole numbers in one pass
# in C++).
distinct_ids <- function(ids) {
  if (!is.null(ids$int)) unique_ids_cpp(list(ids$int)) else unique(ids$chr)
}

# An identifier column as positions into the study's actors.
id_positions <- function(ids, study, arg, call) {
  if (!is.null(ids$int)) {
    if (is.null(study$keys)) {
      abort_arg("`", arg, "` holds numbers, but the actors have names (",
                quote_some(study$names), "): give the actors' names.", call = call)
    }
    keys <- as.integer(study$keys)
    if (numbered_in(ids, keys)) {
      positions <- ids$int
      unknown <- FALSE
    } else {
      matched <- match_ids_cpp(ids$int, keys)
      positions <- matched$positions
      unknown <- matched$unknown > 0
    }
    values <- ids$int
  } else {
    positions <- match(ids$chr, study$names)
    unknown <- anyNA(positions)
    values <- ids$chr
  }
  if (unknown) {
    unknown <- values[is.na(positions)]
    if (is.character(unknown) && any(grepl("^\\s*$", unknown))) {
      abort_arg("`", arg, "` has blank identifiers (row ",
                which(grepl("^\\s*$", values))[1], "): give every actor a name, or ",
                "drop those rows.", call = call)
    }
    refuse_misspelt(unknown, study, arg, call)
    abort_arg("`", arg, "` has unknown actors: ", quote_some(unknown), ". The actors ",
              "(from ", study$source, ") are ", quote_some(study$names), ".", call = call)
  }
  positions
}

# Whether integer ids are their own positions: the keys are 1..n and the
# ids, by their range, all among them.
numbered_in <- function(ids, keys) {
  range <- ids$range
  length(range) == 2 && range[1] >= 1L && range[2] <= length(keys) &&
    is.null(attributes(ids$int)) && identical(keys, seq_along(keys))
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
  } else if (!is.null(perceivers)) {
    arg <- "perceivers"
    ids <- id_column(perceivers, arg, call)
    if (length(ids[[1]]) != k) {
      abort_arg("`perceivers` must have one element per perception (", k, "), not ",
                length(ids[[1]]), ".", call = call)
    }
    found <- perceiver_positions(ids, study, arg, call)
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
       informants = found$informants, ties = ties, na = na, values = placed$values)
}

# Which named perceptions `perceivers` selects, by name, in its order.
chosen_slices <- function(perceivers, labels, call) {
  ids <- id_column(perceivers, "perceivers", call)
  wanted <- if (!is.null(ids$int)) as.character(ids$int) else ids$chr
  at <- match(wanted, labels)
  if (anyNA(at)) {
    abort_arg("`perceivers` names ", quote_some(wanted[is.na(at)]), ", but `perceptions` ",
              "has no network of that name; its names are ", quote_some(labels), ". ",
              "For named perceptions, `perceivers` selects them by name.", call = call)
  }
  if (anyDuplicated(at)) {
    abort_arg("`perceivers` names a perceiver more than once: ",
              quote_some(wanted[duplicated(at)]), ".", call = call)
  }
  at
}

# Perceivers' identifiers as positions: into the actors, and from n + 1 on
# into the informants (`known`, then new ones), perceivers who are not
# actors. Informants are refused unless the study takes them.
perceiver_positions <- function(ids, study, arg, call, known = character()) {
  if (length(known) == 0 && !is.null(ids$int) && !is.null(study$keys) &&
      numbered_in(ids, as.integer(study$keys))) {
    # Numbers 1..n among actors numbered 1..n: every one an actor.
    return(list(positions = id_positions(ids, study, arg, call), informants = known))
  }
  values <- if (!is.null(ids$int)) ids$int else ids$chr
  outside <- setdiff(as.character(distinct_ids(ids)), c(study$names, known))
  everyone <- c(study$names, known)
  if ((length(outside) == 0 && length(known) == 0) ||
      (!is.null(ids$int) && is.null(study$keys))) {
    return(list(positions = id_positions(ids, study, arg, call), informants = known))
  }
  # Informants need actors with names: against actors numbered by position
  # a name tells nothing.
  if (length(outside) > 0 && (!isTRUE(study$allow_informants) || isTRUE(study$numbered))) {
    if (isTRUE(study$allow_informants)) {
      id_positions(ids, study, arg, call)
    }
    refuse_misspelt(outside, study, arg, call)
    abort_arg(
      "`", arg, "` has perceivers who are not actors (from ", study$source, "): ",
      quote_some(outside), ". css_network() counts each perceiver's view of the dyads ",
      "that involve them, so every perceiver must be an actor: list them in `actors` ",
      "if they are actors. The reports of informants who are not actors (an outside ",
      "observer) go into a truth built by css_consensus() or css_accuracy_model(), ",
      "whose fit is a `truth` here for the actors' perceptions.", call = call
    )
  }
  everyone <- c(everyone, sort_ids(outside))
  check_spelling(everyone, arg, call)
  list(positions = match(as.character(values), everyone),
       informants = everyone[-seq_along(study$names)])
}

# Unknown identifiers that are actors' names but for case or white space.
refuse_misspelt <- function(unknown, study, arg, call) {
  if (!is.character(unknown)) {
    return(invisible())
  }
  check_spelling(unknown, arg, call)
  key <- function(x) tolower(gsub("\\s+", "", x))
  near <- unique(unknown[key(unknown) %in% key(study$names)])
  if (length(near) > 0) {
    abort_arg("`", arg, "` has identifiers that differ only in case or white space ",
              "from the actors' names (from ", study$source, "): ", quote_some(near),
              ". Spell each actor as ", study$source, " does.", call = call)
  }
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

# A data frame of perceived ties. With `perceivers`, the rows of the
# perceivers it lists; a listed perceiver without rows saw no tie, or did
# not answer when the rows carry values (which would list the absent ones).
# A perceiver whose every row is NA did not answer either. Rows from an
# actor to themselves carry no answer.
place_frame <- function(piece, study, perceivers, call) {
  n <- length(study$names)
  found <- perceiver_positions(piece$perceiver, study, piece$labels[["perceiver"]], call)
  informants <- found$informants
  who <- found$positions
  if (!is.null(perceivers)) {
    listed <- perceiver_positions(id_column(perceivers, "perceivers", call), study,
                                  "perceivers", call, known = informants)
    informants <- listed$informants
    listed <- listed$positions
    if (anyDuplicated(listed)) {
      abort_arg("`perceivers` names a perceiver more than once: ",
                quote_some(c(study$names, informants)[listed[duplicated(listed)]]), ".",
                call = call)
    }
  }
  total <- n + length(informants)
  from <- id_positions(piece$from, study, piece$labels[["from"]], call)
  to <- id_positions(piece$to, study, piece$labels[["to"]], call)
  value_arg <- paste0("`perceptions$", piece$value_name, "`")
  edges <- read_edges(who, from, to, piece$value, piece$reading, total, "perceptions",
                      value_arg, call)
  rows <- edges$rows[-1]
  na_rows <- edges$na_rows[-1]
  present <- which(rows > 0)
  if (is.null(perceivers)) {
    # Who is in the perceiver column, self-rows and all.
    listed <- if (is.null(piece$value)) present else which(tabulate(who, total) > 0)
  }
  silent <- (rows[listed] > 0 & na_rows[listed] == rows[listed]) |
    (rows[listed] == 0 & !is.null(piece$value))
  answered <- sort(listed[!silent])
  ties <- edges$ties
  na <- edges$na
  if (!identical(answered, present)) {
    ties <- keep_perceivers(ties, answered)
    na <- keep_perceivers(na, answered)
  }
  list(perceivers = answered, nonrespondents = sort(listed[silent]), informants = informants,
       ties = ties, na = na, values = edges$values)
}

# A threshold that leaves no tie in a network whose values are not all
# zero (the truth, or the perceptions together) is on another scale than
# that network: refused, rather than read as a network without ties.
check_threshold <- function(threshold, truth, perceptions, call) {
  lost <- function(values) !is.null(values) && values[["nonzero"]] > 0 && values[["ties"]] == 0
  given <- sprintf("`threshold = %s`", format(threshold))
  scale <- paste0(
    ": `threshold` applies to the truth and the perceptions alike, so they must be ",
    "on the same scale. "
  )
  if (lost(truth)) {
    abort_arg(given, " leaves no tie in `truth`, whose values are not all zero", scale,
              "Give the perceptions as 0/1 with the threshold applied beforehand (",
              "values of at least ", format(threshold), " as 1) and leave `threshold` ",
              "out, or give the truth on the perceptions' scale.", call = call)
  }
  if (lost(perceptions)) {
    if (is.null(truth)) {
      abort_arg(given, " leaves no tie in `perceptions`, whose values are not all zero: ",
                "give a threshold on the scale of their values.", call = call)
    }
    abort_arg(given, " leaves no tie in `perceptions`, whose values are not all zero",
              scale, "Give the truth as 0/1 with the threshold applied beforehand (",
              "values of at least ", format(threshold), " as 1) and leave `threshold` ",
              "out, or give the perceptions on the truth's scale.", call = call)
  }
}

# Under missing = "error": an NA cell is refused, with its place.
refuse_na <- function(truth_cells, seen, study, call) {
  ids <- study$ids
  advice <- paste0(
    ": give `missing = \"exclude\"` to leave the dyads with an NA out of the counts, ",
    "or `missing = \"absent\"` to read NA as no tie."
  )
  more <- function(count) if (count > 1) sprintf(" (and %s more)", format_count(count - 1)) else ""
  na <- truth_cells$na
  if (length(na$from) > 0) {
    abort_data("`truth` has NA in the tie from \"", ids[na$from[1]], "\" to \"",
               ids[na$to[1]], "\"", more(length(na$from)), advice, call = call)
  }
  na <- seen$na
  if (length(na$from) > 0) {
    abort_data("`perceptions` has NA in the tie from \"", ids[na$from[1]], "\" to \"",
               ids[na$to[1]], "\" seen by \"",
               c(as.character(ids), seen$informants)[na$perceiver[1]], "\"",
               more(length(na$from)), advice, call = call)
  }
}
