# Reading igraph and network objects: their edges, values and missing
# edges as a positional piece.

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

need_package <- function(package, arg, call) {
  if (!requireNamespace(package, quietly = TRUE)) {
    abort_arg("`", arg, "` is a ", package, " object, but the ", package,
              " package is not installed.", call = call)
  }
}
