#' Build a graph handle from CSS data
#'
#' Takes cognitive social structure (CSS) data in the forms it usually comes
#' in, the true network and every perceiver's picture of it, and builds the
#' graph handle that [css_census()], [css_recip_errors()] and
#' [css_accuracy()] count on.
#'
#' @section Input forms:
#' `truth` is one network, given as
#' * a square numeric or logical matrix: cell `[i, j]` is the tie from
#'   actor `i` to actor `j`;
#' * a data frame of ties with the columns `from` and `to`, holding actor
#'   names or numbers;
#' * an `igraph` object or a `network` object (with those packages
#'   installed).
#'
#' `perceptions` holds one network per perceiver, given as
#' * a list of K networks, each in any of the forms of `truth` except the
#'   data frame: perceiver `k`'s picture is `perceptions[[k]]`;
#' * an n by n by K array: perceiver `k`'s picture is `perceptions[, , k]`,
#'   the layout of the cssTools package. An array in the layout of the sna
#'   package, with the perceiver first (`d[k, , ]`), is turned into this one
#'   by `aperm(d, c(2, 3, 1))`;
#' * a data frame of perceived ties with the columns `perceiver`, `from`
#'   and `to`.
#'
#' The forms can be mixed, for instance a true matrix with a data frame of
#' perceived ties.
#'
#' @section Ties:
#' A cell or edge is a tie when its value is not zero: weights, counts and
#' `TRUE` are all one tie. A tie listed more than once counts once. Ties
#' from an actor to itself (the diagonal) are left out: the census looks at
#' pairs of two actors. An undirected `igraph` or `network` object gives a
#' tie in both directions for each edge. NA and negative values are
#' refused.
#'
#' @section Actors and perceivers:
#' Actors are named, in this order of preference, by `actors`, by the
#' dimnames or vertex names of `truth` or of the first perception that has
#' them, or, when none has names, by their numbers `"1"`, `"2"`, ... Names
#' given in several places must name the same actors; matrices whose names
#' are the same set in another order are reordered to match. Identifiers in
#' data frames are matched against these names (numbers as their decimal
#' text). When every network is a data frame and `actors` is not given, the
#' actors are the identifiers that occur, sorted (numerically when all are
#' whole numbers): an actor without any tie must then be listed in
#' `actors`.
#'
#' Every perceiver is an actor. Perceptions are matched to actors by the
#' list names, the third dimnames of the array, the `perceiver` column or
#' `perceivers`; without any of these, perception `k` is that of actor `k`,
#' so there may not be more perceptions than actors. The census counts, for
#' perceiver `k`, dyads involving actor `k`; the handle therefore lists the
#' perceivers first and then the other actors, each group in actor order.
#' The actor order of the handle is `attr(x, "actors")`, and results list
#' the perceivers in that order.
#'
#' @section The handle:
#' The result is an external pointer: copies of it are the same object, and
#' it does not survive [saveRDS()] or a saved workspace. Keep the data and
#' build the handle again in a new session. Its attributes are set here once
#' and are not meant to be changed.
#'
#' @param truth The true network: a square matrix, a data frame with the
#'   columns `from` and `to`, or an `igraph` or `network` object.
#' @param perceptions The perceived networks: a list of square matrices (or
#'   `igraph` or `network` objects), an n by n by K array, or a data frame
#'   with the columns `perceiver`, `from` and `to`.
#' @param actors Optional actor names or numbers, without NA or duplicates,
#'   in the order to use.
#' @param perceivers Optional names or numbers of the perceivers: for a
#'   list or array, one per perception, in its order (instead of its names);
#'   for a data frame, the perceivers to include (a perceiver without any
#'   perceived tie must be listed here to be counted).
#' @return A graph handle: an external pointer of class `"tessel_graph"`
#'   with the attributes `"netsize"` (the number of actors), `"endpoints"`
#'   (where each perceiver's block ends) and `"actors"` (the actor names, in
#'   the handle's order: perceivers first).
#' @seealso [new_tessel_graph()] for the low-level constructor over a
#'   composite edge list; [summary.tessel_graph()].
#' @examples
#' actors <- c("Ana", "Ben", "Cai")
#' truth <- matrix(c(0, 1, 0,
#'                   1, 0, 1,
#'                   0, 0, 0), 3, byrow = TRUE, dimnames = list(actors, actors))
#' seen_by_ana <- truth
#' seen_by_ana["Cai", "Ben"] <- 1
#' seen_by_ben <- truth
#' seen_by_cai <- matrix(0, 3, 3)
#' x <- css_network(truth, list(Ana = seen_by_ana, Ben = seen_by_ben,
#'                              Cai = seen_by_cai))
#' x
#'
#' # The same study as long edge lists.
#' true_ties <- data.frame(from = c("Ana", "Ben", "Ben"),
#'                         to = c("Ben", "Ana", "Cai"))
#' perceived_ties <- rbind(
#'   cbind(perceiver = "Ana", rbind(true_ties, data.frame(from = "Cai", to = "Ben"))),
#'   cbind(perceiver = "Ben", true_ties)
#' )
#' y <- css_network(true_ties, perceived_ties, perceivers = actors)
#' identical(css_census(x), css_census(y))
#' @export
css_network <- function(truth = NULL, perceptions, actors = NULL, perceivers = NULL,
                        consensus = NULL) {
  call <- sys.call()
  if (is.null(truth) || !is.null(consensus)) {
    return(consensus_network(environment(), call))
  }
  true_piece <- network_piece(truth, "truth", call)
  seen <- perception_pieces(perceptions, call)
  pieces <- c(list(true_piece), seen$pieces)

  names <- study_actors(pieces, actors, perceivers, seen$labels, call)
  pieces <- lapply(pieces, place_piece, names = names, call = call)
  names <- as.vector(names)
  chosen <- study_perceivers(seen, perceivers, names, call)
  # A listed perceiver without perceived ties sees an empty network.
  empty <- list(from = integer(), to = integer())
  perceived <- lapply(chosen$piece, function(i) if (is.na(i)) empty else pieces[[i + 1]])
  pieces <- c(pieces[1], perceived)

  n <- length(names)
  k <- length(chosen$actor)
  if (k == 0) {
    abort_arg("`perceptions` must hold at least one perceived network.", call = call)
  }
  if (n * (k + 1) > .Machine$integer.max) {
    abort_arg("The study is too large: ", n, " actors and ", k,
              " perceivers need more than 2^31 rows.", call = call)
  }

  # Perceiver k must be actor k: perceivers first, then the other actors.
  order <- c(chosen$actor, setdiff(seq_len(n), chosen$actor))
  position <- match(seq_len(n), order)
  edges <- composite_edges(pieces, position, n)

  handle <- new_tessel_graph(
    n * (k + 1), edges$source, edges$target, n, n * (seq_len(k) + 1)
  )
  attr(handle, "actors") <- names[order]
  handle
}

# One network as positions (`n`, optional `names`, `from` and `to` as
# 1-based actor numbers) or as identifiers (`from` and `to` as strings,
# matched to actor names later).
network_piece <- function(x, arg, call, edge_list = TRUE) {
  if (is.data.frame(x)) {
    if (!edge_list) {
      abort_arg("`", arg, "` must be a matrix, an igraph or a network object, ",
                "not a data frame.", call = call)
    }
    check_columns(x, c("from", "to"), arg, call)
    return(list(
      arg = arg, by_id = TRUE,
      from = as_ids(x$from, paste0(arg, "$from"), call),
      to = as_ids(x$to, paste0(arg, "$to"), call)
    ))
  }
  if (inherits(x, "igraph")) {
    return(igraph_piece(x, arg, call))
  }
  if (inherits(x, "network")) {
    return(network_object_piece(x, arg, call))
  }
  if (is.matrix(x)) {
    check_cells(x, arg, call)
    if (nrow(x) != ncol(x)) {
      abort_arg("`", arg, "` must be a square matrix, not ", nrow(x), " x ",
                ncol(x), ".", call = call)
    }
    ties <- which(x != 0, arr.ind = TRUE)
    return(list(
      arg = arg, by_id = FALSE, n = nrow(x),
      names = square_names(dimnames(x), arg, call),
      from = ties[, 1], to = ties[, 2]
    ))
  }
  what <- if (edge_list) "a matrix, a data frame of ties, an igraph or a network object"
          else "a matrix, an igraph or a network object"
  abort_arg("`", arg, "` must be ", what, ", not ", describe(x), ".", call = call)
}

igraph_piece <- function(x, arg, call) {
  need_package("igraph", arg, call)
  graph <- read_graph(arg, "igraph", call, {
    ties <- igraph::as_edgelist(x, names = FALSE)
    if (!igraph::is_directed(x)) {
      ties <- rbind(ties, ties[, 2:1, drop = FALSE])
    }
    list(ties = ties, n = igraph::vcount(x), names = igraph::vertex_attr(x, "name"))
  })
  list(
    arg = arg, by_id = FALSE, n = graph$n,
    names = if (!is.null(graph$names)) checked_names(as.character(graph$names), arg, call),
    from = graph$ties[, 1], to = graph$ties[, 2]
  )
}

network_object_piece <- function(x, arg, call) {
  need_package("network", arg, call)
  graph <- read_graph(arg, "network", call, {
    one_mode <- !network::is.bipartite(x) && !network::is.hyper(x)
    ties <- if (one_mode) network::as.matrix.network.edgelist(x)
    if (one_mode && !network::is.directed(x)) {
      ties <- rbind(ties, ties[, 2:1, drop = FALSE])
    }
    list(one_mode = one_mode, ties = ties, n = network::network.size(x),
         names = network::network.vertex.names(x))
  })
  if (!isTRUE(graph$one_mode)) {
    abort_arg("`", arg, "` must be a one-mode network without hyperedges.",
              call = call)
  }
  list(
    arg = arg, by_id = FALSE, n = graph$n,
    names = checked_names(as.character(graph$names), arg, call),
    from = graph$ties[, 1], to = graph$ties[, 2]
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

# The perceived networks as pieces, with the perceiver labels they carry
# (NULL when they carry none).
perception_pieces <- function(perceptions, call) {
  arg <- "perceptions"
  if (is.data.frame(perceptions)) {
    check_columns(perceptions, c("perceiver", "from", "to"), arg, call)
    perceiver <- as_ids(perceptions$perceiver, "perceptions$perceiver", call)
    from <- as_ids(perceptions$from, "perceptions$from", call)
    to <- as_ids(perceptions$to, "perceptions$to", call)
    labels <- unique(perceiver)
    rows <- split(seq_along(perceiver), factor(perceiver, levels = labels))
    pieces <- lapply(rows, function(r) {
      list(arg = arg, by_id = TRUE, from = from[r], to = to[r])
    })
    return(list(pieces = pieces, labels = labels, by_id = TRUE))
  }
  if (is.array(perceptions) && length(dim(perceptions)) == 3) {
    return(array_pieces(perceptions, call))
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
      network_piece(perceptions[[k]], sprintf("perceptions[[%i]]", k), call,
                    edge_list = FALSE)
    })
    return(list(pieces = pieces, labels = labels, by_id = FALSE))
  }
  abort_arg(
    "`perceptions` must be a list of networks, an n x n x K array or a data ",
    "frame of perceived ties, not ", describe(perceptions), ".", call = call
  )
}

array_pieces <- function(x, call) {
  check_cells(x, "perceptions", call)
  d <- dim(x)
  if (d[1] != d[2]) {
    abort_arg("`perceptions` must be an n x n x K array, not ",
              paste(d, collapse = " x "), ".", call = call)
  }
  dn <- dimnames(x)
  names <- square_names(dn[1:2], "perceptions", call)
  ties <- which(x != 0, arr.ind = TRUE)
  rows <- split(seq_len(nrow(ties)), factor(ties[, 3], levels = seq_len(d[3])))
  pieces <- lapply(rows, function(r) {
    list(arg = "perceptions", by_id = FALSE, n = d[1], names = names,
         from = ties[r, 1], to = ties[r, 2])
  })
  labels <- dn[[3]]
  if (!is.null(labels) && (anyNA(labels) || any(labels == ""))) {
    abort_arg("`perceptions` must name every slice of its third dimension or none.",
              call = call)
  }
  list(pieces = pieces, labels = labels, by_id = FALSE)
}

# The actor names of the study, from `actors`, from the networks' own
# names, or from the identifiers that occur.
study_actors <- function(pieces, actors, perceivers, labels, call) {
  if (!is.null(actors)) {
    ids <- as_ids(actors, "actors", call)
    if (length(ids) == 0) {
      abort_arg("`actors` must name at least one actor.", call = call)
    }
    names <- checked_names(ids, "actors", call)
    return(structure(names, source = "`actors`"))
  }
  positional <- Filter(function(p) !p$by_id, pieces)
  if (length(positional) > 0) {
    for (p in positional) {
      if (!is.null(p$names)) {
        return(structure(p$names, source = paste0("`", p$arg, "`")))
      }
    }
    first <- positional[[1]]
    return(structure(as.character(seq_len(first$n)),
                     source = paste0("`", first$arg, "`")))
  }
  ids <- unique(c(
    unlist(lapply(pieces, function(p) c(p$from, p$to))), labels,
    if (!is.null(perceivers)) as_ids(perceivers, "perceivers", call)
  ))
  if (length(ids) == 0) {
    abort_arg("There are no actors: give them in `actors`.", call = call)
  }
  sort_ids(ids)
}

# A piece with its ties as 1-based numbers into `names`.
place_piece <- function(piece, names, call) {
  if (piece$by_id) {
    from <- match(piece$from, names)
    to <- match(piece$to, names)
    for (end in c("from", "to")) {
      unknown <- piece[[end]][is.na(if (end == "from") from else to)]
      if (length(unknown) > 0) {
        abort_arg("`", piece$arg, "$", end, "` has unknown actors: ",
                  quote_some(unknown), ".", call = call)
      }
    }
    return(list(from = from, to = to))
  }
  if (piece$n != length(names)) {
    abort_arg("`", piece$arg, "` has ", piece$n, " actors, but ",
              attr(names, "source"), " has ", length(names), ".", call = call)
  }
  if (is.null(piece$names) || identical(piece$names, as.vector(names))) {
    return(list(from = piece$from, to = piece$to))
  }
  moved <- match(piece$names, names)
  if (anyNA(moved)) {
    abort_arg("`", piece$arg, "` has actors that ", attr(names, "source"),
              " does not have: ", quote_some(piece$names[is.na(moved)]), ".",
              call = call)
  }
  list(from = moved[piece$from], to = moved[piece$to])
}

# Which piece belongs to which actor: `piece` indexes the perceptions in
# the order of the perceivers, `actor` the perceivers' numbers in `names`.
study_perceivers <- function(seen, perceivers, names, call) {
  k <- length(seen$pieces)
  labels <- seen$labels
  if (!is.null(perceivers)) {
    ids <- checked_names(as_ids(perceivers, "perceivers", call), "perceivers", call)
    if (seen$by_id) {
      missing <- setdiff(labels, ids)
      if (length(missing) > 0) {
        abort_arg("`perceptions$perceiver` has perceivers not in `perceivers`: ",
                  quote_some(missing), ".", call = call)
      }
    } else if (length(ids) != k) {
      abort_arg("`perceivers` must have one element per perception (", k,
                "), not ", length(ids), ".", call = call)
    }
    labels <- ids
  }
  if (is.null(labels)) {
    if (k > length(names)) {
      abort_arg("`perceptions` holds ", counted(k, "perceived network"), ", but there ",
                if (length(names) == 1) "is only 1 actor" else
                  paste("are only", length(names), "actors"),
                ": perception k is that of actor k.", call = call)
    }
    return(list(piece = seq_len(k), actor = seq_len(k)))
  }
  arg <- if (!is.null(perceivers)) "perceivers" else if (seen$by_id)
    "perceptions$perceiver" else "perceptions"
  if (anyDuplicated(labels)) {
    abort_arg("`", arg, "` names a perceiver more than once: ",
              quote_some(labels[duplicated(labels)]), ".", call = call)
  }
  actor <- match(labels, names)
  if (anyNA(actor)) {
    abort_arg("`", arg, "` names perceivers who are not actors: ",
              quote_some(labels[is.na(actor)]), ".", call = call)
  }
  # Perceivers in actor order; for edge lists, a listed perceiver without
  # perceived ties gets no piece (NA).
  piece <- if (seen$by_id) match(labels, seen$labels) else seq_len(k)
  sorted <- order(actor)
  list(piece = piece[sorted], actor = actor[sorted])
}

# The composite edge list, 0-based: block 0 the truth, block b perceiver b.
composite_edges <- function(pieces, position, n) {
  blocks <- lapply(seq_along(pieces), function(b) {
    p <- pieces[[b]]
    from <- position[p$from]
    to <- position[p$to]
    keep <- from != to
    from <- from[keep]
    to <- to[keep]
    keep <- !duplicated((from - 1) * n + to)
    offset <- n * (b - 1)
    cbind(from[keep] - 1 + offset, to[keep] - 1 + offset)
  })
  edges <- do.call(rbind, c(list(matrix(numeric(), 0, 2)), blocks))
  list(source = edges[, 1], target = edges[, 2])
}

check_columns <- function(x, columns, arg, call) {
  missing <- setdiff(columns, names(x))
  if (length(missing) > 0) {
    abort_arg("`", arg, "` must have the columns ",
              paste0("`", columns, "`", collapse = ", "), "; ",
              paste0("`", missing, "`", collapse = ", "), " missing.", call = call)
  }
}

# Cell values: numbers or logicals, no NA, none negative.
check_cells <- function(x, arg, call) {
  if (!is.numeric(x) && !is.logical(x)) {
    abort_arg("`", arg, "` must hold numbers or logicals, not ", typeof(x),
              " values.", call = call)
  }
  if (anyNA(x)) {
    abort_arg("`", arg, "` must not contain NA.", call = call)
  }
  if (any(x < 0)) {
    abort_arg("`", arg, "` must not contain negative values.", call = call)
  }
}

# Identifiers as strings: whole numbers in decimal, factors by their
# labels. NA is refused.
as_ids <- function(x, arg, call) {
  if (!is.atomic(x) || is.null(x)) {
    abort_arg("`", arg, "` must hold actor names or numbers, not ", describe(x), ".",
              call = call)
  }
  if (is.factor(x) || (is.logical(x) && all(is.na(x)))) {
    x <- as.character(x)
  }
  if (is.numeric(x)) {
    if (any(is.finite(x) & x != round(x))) {
      abort_arg("`", arg, "` must hold whole numbers or names.", call = call)
    }
    if (any(is.infinite(x))) {
      abort_arg("`", arg, "` must not contain infinite values.", call = call)
    }
    x <- ifelse(is.na(x), NA_character_, format(x, scientific = FALSE, trim = TRUE))
  } else if (!is.character(x)) {
    abort_arg("`", arg, "` must hold actor names or numbers, not ", typeof(x),
              " values.", call = call)
  }
  if (anyNA(x)) {
    abort_arg("`", arg, "` must not contain NA.", call = call)
  }
  as.character(x)
}

checked_names <- function(names, arg, call) {
  if (anyNA(names) || any(names == "")) {
    abort_arg("`", arg, "` has missing or empty actor names.", call = call)
  }
  if (anyDuplicated(names)) {
    abort_arg("`", arg, "` has duplicated actor names: ",
              quote_some(names[duplicated(names)]), ".", call = call)
  }
  names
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

sort_ids <- function(ids) {
  if (all(grepl("^-?[0-9]+$", ids))) {
    return(ids[order(as.numeric(ids))])
  }
  sort(ids, method = "radix")
}

need_package <- function(package, arg, call) {
  if (!requireNamespace(package, quietly = TRUE)) {
    abort_arg("`", arg, "` is a ", package, " object, but the ", package,
              " package is not installed.", call = call)
  }
}

describe <- function(x) {
  if (is.null(x)) {
    return("NULL")
  }
  cls <- class(x)[1]
  if (is.atomic(x) && is.null(dim(x))) {
    type <- typeof(x)
    return(sprintf("%s %s vector", if (grepl("^[aeiou]", type)) "an" else "a", type))
  }
  if (is.matrix(x)) {
    return("a single matrix (give one perceived network as `list(m)`)")
  }
  if (is.array(x)) {
    return(sprintf("an array of %i dimensions", length(dim(x))))
  }
  sprintf("an object of class %s", cls)
}
