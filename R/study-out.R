#' The study back out of a handle
#'
#' A handle keeps the true network and every perceiver's picture of it.
#' `css_truth()` gives the truth back as a matrix, and so does `as.matrix()`;
#' `css_perceptions()` gives the pictures back as an array, a list of
#' matrices or a data frame of perceived ties. Each form is one that
#' [css_network()] reads, so the study can be rebuilt from what these
#' functions return.
#'
#' The actors are in the handle's order, `attr(x, "actors")`: the perceivers
#' first, then the other actors (for a study where every actor is a
#' perceiver, the order of the data). Cells that were `NA` and left out
#' (`missing = "exclude"`) are `NA` again; under `missing = "absent"` they
#' were read as no tie and stay so. Perceivers who did not answer have no
#' picture in the handle and none here.
#'
#' For a study set (see [css_studies()]), both give a list of the groups'
#' networks, named by group; under `as = "frame"`, one data frame with a
#' first column `group`.
#'
#' @param x A graph handle made by [css_network()], or a study set.
#' @param as The form of the pictures: an n by n by K `"array"` (perceiver
#'   `k`'s picture `[, , k]`, the layout of cssTools), a `"list"` of n by n
#'   matrices named by perceiver, or a `"frame"`: a data frame of the
#'   perceived ties with the columns `perceiver`, `from` and `to`; when
#'   some cells are missing, a row for every ordered pair of each picture
#'   with a column `value` (1 for a tie, 0 for none, `NA` for a missing
#'   cell), as [css_network()] reads a survey.
#' @param which `"truth"`, or the identifier of a perceiver (as results show
#'   it in their `perceiver` column) for that perceiver's picture.
#' @param ... Unused.
#' @return `css_truth()` and `as.matrix()`: an n by n integer matrix of 0
#'   and 1 (and `NA` for missing cells) with the actors as dimnames.
#'   `css_perceptions()`: the pictures in the form `as`.
#' @seealso [as.igraph.tessel_graph()] and [as.network.tessel_graph()] for
#'   graphs, [plot.tessel_graph()] for pictures of them.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' truth <- css_truth(x)
#' identical(truth, as.matrix(x))
#' pictures <- css_perceptions(x)
#' dim(pictures)
#' head(css_perceptions(x, as = "frame"))
#' # The study rebuilt from its parts gives the same census.
#' y <- css_network(truth, pictures)
#' identical(css_census(x), css_census(y))
#' @export
css_truth <- function(x) {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  cells <- study_cells(x, call = sys.call())
  cells$truth
}

#' @rdname css_truth
#' @export
css_perceptions <- function(x, as = c("array", "list", "frame")) {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  call <- sys.call()
  as <- match_choice(as, c("array", "list", "frame"), "as", call = call)
  cells <- study_cells(x, call = call)
  pictures <- cells$pictures
  switch(as,
    array = pictures,
    list = stats::setNames(lapply(seq_len(dim(pictures)[3]), function(k) pictures[, , k]),
                           dimnames(pictures)[[3]]),
    frame = perception_frame(pictures, cells$perceivers, cells$actors)
  )
}

#' @rdname css_truth
#' @export
as.matrix.tessel_graph <- function(x, which = "truth", ...) {
  call <- sys.call()
  cells <- study_cells(x, call = call)
  network_of(cells, which, call)
}

# The truth or a perceiver's picture, by `which`.
network_of <- function(cells, which, call) {
  k <- which_network(cells, which, call)
  if (k == 0) cells$truth else cells$pictures[, , k]
}

# 0 for the truth, else the perceiver's block, from `which`.
which_network <- function(cells, which, call) {
  if (identical(which, "truth")) {
    return(0L)
  }
  at <- if ((is.character(which) || is.numeric(which)) && length(which) == 1 &&
            !is.na(which)) {
    match(as.character(which), as.character(cells$perceivers))
  } else {
    NA_integer_
  }
  if (is.na(at)) {
    abort_arg("`which` must be \"truth\" or one perceiver of `x`, such as ",
              quote_some(cells$perceivers[1]), ".", call = call)
  }
  at
}

# The perceivers chosen by `perceiver` (identifiers as in results), as block
# numbers.
which_perceivers <- function(cells, perceiver, arg, call) {
  ok <- (is.character(perceiver) || is.numeric(perceiver)) && length(perceiver) >= 1 &&
    !anyNA(perceiver)
  at <- if (ok) match(as.character(perceiver), as.character(cells$perceivers)) else NA
  if (anyNA(at) || anyDuplicated(at)) {
    abort_arg("`", arg, "` must name perceivers of `x`, each once, such as ",
              quote_some(cells$perceivers[1]), ".", call = call)
  }
  at
}

# The networks of a handle as dense cells: the truth (n x n), the pictures
# (n x n x K), NA where a cell was missing and excluded, with the actors and
# the perceivers' identifiers.
study_cells <- function(x, call) {
  check_handle(x, call = call)
  n <- as.integer(attr(x, "netsize", exact = TRUE))
  endpoints <- attr(x, "endpoints", exact = TRUE)
  k <- length(endpoints)
  actors <- as.character(handle_actors(x, n))
  perceivers <- result_perceivers(x)
  # The cells of every network, and the copies of the truth and pictures
  # taken from them.
  check_memory(2 * 4 * as.double(n)^2 * (k + 1), call = call)
  stored <- handle_cells(x, call)
  cells <- array(0L, c(n, n, k + 1L))
  place <- function(at, value) {
    cells[cbind(at$from + 1L, at$to + 1L, at$block + 1L)] <<- value
  }
  place(stored$ties, 1L)
  place(stored$holes, NA_integer_)
  truth <- cells[, , 1]
  dim(truth) <- c(n, n)
  dimnames(truth) <- list(actors, actors)
  pictures <- cells[, , -1, drop = FALSE]
  dimnames(pictures) <- list(actors, actors, as.character(perceivers))
  list(truth = truth, pictures = pictures, actors = actors, perceivers = perceivers, n = n)
}

# A handle's stored cells (`ties`) and NA cells (`holes`) as cells of the
# networks whose diagonal blocks hold them, as the engine decodes them: the
# block (0 the truth, b perceiver b's picture) and the cell within it,
# 0-based; cells across blocks or past the last are left out.
handle_cells <- function(x, call) {
  n <- as.integer(attr(x, "netsize", exact = TRUE))
  missing <- attr(x, "missing", exact = TRUE)
  if (!is.matrix(missing) || nrow(missing) == 0) missing <- matrix(0L, 0, 2)
  cells <- with_handle(handle_cells_cpp(x, n, length(attr(x, "endpoints", exact = TRUE)) + 1L,
                                        as.integer(missing[, 1]), as.integer(missing[, 2])),
                       call = call)
  inside <- function(cells) {
    keep <- !is.na(cells$block)
    list(block = cells$block[keep], from = cells$from[keep] - 1L, to = cells$to[keep] - 1L)
  }
  list(ties = inside(cells$ties), holes = inside(cells$holes))
}

# The ties of each picture; with missing cells, every answer (0, 1 or NA)
# of every ordered pair, as a survey records them: a frame with values
# reads a pair without a row as unanswered.
perception_frame <- function(pictures, perceivers, actors) {
  holes <- anyNA(pictures)
  marked <- if (holes) {
    off <- array(row(pictures[, , 1]) != col(pictures[, , 1]), dim(pictures))
    which(off, arr.ind = TRUE)
  } else {
    which(pictures == 1L, arr.ind = TRUE)
  }
  marked <- marked[order(marked[, 3], marked[, 1], marked[, 2]), , drop = FALSE]
  from <- actors[marked[, 1]]
  to <- actors[marked[, 2]]
  if (is.numeric(perceivers)) {
    from <- as.integer(from)
    to <- as.integer(to)
  }
  out <- data.frame(perceiver = perceivers[marked[, 3]], from = from, to = to)
  if (holes) {
    out$value <- pictures[marked]
  }
  out
}

#' A handle as an igraph or network object
#'
#' With igraph or network installed, `as.igraph()` and `as.network()` turn
#' the true network of a handle, or a perceiver's picture, into a directed
#' graph of those packages, with the actors as vertex names (the handle's
#' order, see [css_truth()]). A cell that was missing and left out is an
#' edge whose `weight` is `NA` in igraph (the other edges have weight 1),
#' and a missing edge (see `network::is.na.network()`) in network: the
#' forms [css_network()] reads back as missing. The graph of an undirected
#' handle (`css_network(mode = "undirected")`) is undirected, one edge per
#' pair.
#'
#' @param x A graph handle made by [css_network()].
#' @param which `"truth"`, or a perceiver's identifier for their picture.
#' @param ... Unused.
#' @return An `igraph` or a `network` object.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' if (requireNamespace("igraph", quietly = TRUE)) {
#'   g <- igraph::as.igraph(x)
#'   igraph::edge_density(g)
#'   igraph::as.igraph(x, which = "Ada")
#' }
#' if (requireNamespace("network", quietly = TRUE)) {
#'   network::as.network(x)
#' }
#' @name as.igraph.tessel_graph
#' @exportS3Method igraph::as.igraph
as.igraph.tessel_graph <- function(x, which = "truth", ...) {
  edges <- graph_edges(x, which, sys.call())
  m <- edges$m
  at <- edges$at
  undirected <- edges$undirected
  g <- igraph::make_empty_graph(nrow(m), directed = !undirected)
  g <- igraph::set_vertex_attr(g, "name", value = rownames(m))
  g <- igraph::add_edges(g, as.vector(t(at)))
  if (anyNA(m)) {
    g <- igraph::set_edge_attr(g, "weight", value = as.numeric(m[at]))
  }
  g
}

#' @rdname as.igraph.tessel_graph
#' @exportS3Method network::as.network
as.network.tessel_graph <- function(x, which = "truth", ...) {
  edges <- graph_edges(x, which, sys.call())
  m <- edges$m
  at <- edges$at
  undirected <- edges$undirected
  g <- network::network.initialize(nrow(m), directed = !undirected, loops = FALSE)
  network::set.vertex.attribute(g, "vertex.names", rownames(m))
  if (nrow(at) > 0) {
    na <- is.na(m[at])
    network::add.edges(g, at[, 1], at[, 2],
                       names.eval = rep(list("na"), nrow(at)),
                       vals.eval = lapply(na, list))
  }
  g
}

# The network `which` of handle `x` for a graph of another package: its
# matrix, the cells that are ties or NA in order (each pair once when the
# study is undirected), and whether it is.
graph_edges <- function(x, which, call) {
  m <- network_of(study_cells(x, call = call), which, call)
  at <- which(is.na(m) | m == 1L, arr.ind = TRUE)
  undirected <- is_undirected(x)
  if (undirected) at <- at[at[, 1] < at[, 2], , drop = FALSE]
  list(m = m, at = at[order(at[, 1], at[, 2]), , drop = FALSE], undirected = undirected)
}
