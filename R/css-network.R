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
css_network <- function(truth, perceptions, actors = NULL, perceivers = NULL, value = NULL,
                        threshold = NULL, missing = c("error", "exclude", "absent")) {
  call <- sys.call()
  if (identical(missing, c("error", "exclude", "absent"))) {
    missing <- "error"
  }
  study <- read_study(truth, perceptions, actors = actors, perceivers = perceivers,
                      value = value, threshold = threshold, missing = missing, call = call)
  study_handle(study, call)
}

# The graph handle of a study read by read_study(): block 0 the truth,
# block b the picture of the b-th perceiver, who is actor b of the handle
# (perceivers first, then the other actors, each in the study's order).
study_handle <- function(study, call) {
  n <- length(study$actors)
  k <- length(study$perceivers)
  if (k == 0) {
    abort_arg("`perceptions` must hold at least one perceived network",
              if (length(study$nonrespondents) > 0) " from a perceiver who answered", ".",
              call = call)
  }
  if (n * (k + 1) > .Machine$integer.max) {
    abort_arg("The study is too large: ", n, " actors and ", k,
              " perceivers need more than 2^31 rows.", call = call)
  }
  order <- c(study$perceivers, setdiff(seq_len(n), study$perceivers))
  position <- match(seq_len(n), order)
  block_of <- integer(n)
  block_of[study$perceivers] <- seq_len(k)
  composite <- function(truth, seen) {
    composite_cells_cpp(as.integer(truth$from), as.integer(truth$to),
                        as.integer(seen$perceiver), as.integer(seen$from),
                        as.integer(seen$to), block_of, position, n)
  }
  edges <- composite(study$truth, study$ties)
  handle <- new_tessel_graph(
    n * (k + 1), edges$source, edges$target, n, n * (seq_len(k) + 1)
  )
  attr(handle, "actors") <- study$actors[order]
  attr(handle, "perceiver_ids") <- study$ids[study$perceivers]
  if (length(study$nonrespondents) > 0) {
    attr(handle, "nonrespondents") <- study$ids[study$nonrespondents]
  }
  if (length(study$truth_na$from) + length(study$na$from) > 0) {
    na <- composite(study$truth_na, study$na)
    attr(handle, "missing") <- cbind(source = na$source, target = na$target)
  }
  handle
}

check_columns <- function(x, columns, arg, call) {
  missing <- setdiff(columns, names(x))
  if (length(missing) > 0) {
    abort_arg("`", arg, "` must have the columns ",
              paste0("`", columns, "`", collapse = ", "), "; ",
              paste0("`", missing, "`", collapse = ", "), " missing.", call = call)
  }
}

# Cell values: numbers or logicals (NA and negative values are read with
# the cells).
check_cells <- function(x, arg, call) {
  if (!is.numeric(x) && !is.logical(x)) {
    abort_arg("`", arg, "` must hold numbers or logicals, not ", typeof(x),
              " values.", call = call)
  }
}

checked_names <- function(names, arg, call) {
  if (anyNA(names) || any(grepl("^\\s*$", names))) {
    abort_arg("`", arg, "` has missing or blank actor names.", call = call)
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
