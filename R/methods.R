#' Describe a graph handle
#'
#' `summary()` lists what a graph handle holds: the number of networks (the
#' true one and one per perceiver), of perceivers and of actors, the actor
#' names, the number of ties in each network, the perceivers who did not
#' answer, the number of NA cells left out and, under "How the study was
#' read", the record of how [css_network()] read the data (see its section
#' of that name). `format()` and `print()`
#' give the short version. To see the composite graph itself, use
#' [print_tessel_graph()].
#'
#' A handle restored from a saved session has lost its data: it is
#' described as no longer valid.
#'
#' @param x,object A graph handle made by [css_network()] or
#'   [new_tessel_graph()].
#' @param ... Not used.
#' @return `summary()` returns an object of class `"summary.tessel_graph"`,
#'   a list with the elements `networks`, `perceivers`, `actors`,
#'   `actor_names`, `ties` (a data frame with the columns `network` and
#'   `ties`: the true network first, then each perceiver's; of an undirected
#'   handle, the undirected ties, each pair once), `outside` (the
#'   number of stored cells outside the networks' blocks, 0 for a handle
#'   made by [css_network()]), `nonrespondents` (the identifiers of the
#'   perceivers who did not answer), `missing` (the number of NA cells whose
#'   dyads are left out of the counts), `valid` and `truth` (how the true
#'   network was made, when [css_network()] built it from the perceptions,
#'   else `NULL`) and `reading` (the record of how the study was read, of
#'   class `"css_reading"`; `NULL` for a handle of [new_tessel_graph()]). `format()` returns a character
#'   vector of lines; `print()` returns `x` invisibly.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' x
#' summary(x)
#' @name tessel_graph-methods
NULL

#' @rdname tessel_graph-methods
#' @export
summary.tessel_graph <- function(object, ...) {
  facts <- handle_facts(object)
  # An undirected study stores each tie as its two cells.
  if (is_undirected(object) && is.data.frame(facts$ties)) {
    facts$ties$ties <- facts$ties$ties / 2
    facts$undirected <- TRUE
  }
  facts$reading <- attr(object, "reading", exact = TRUE)
  facts
}

#' @rdname tessel_graph-methods
#' @export
format.tessel_graph <- function(x, ...) {
  facts <- handle_facts(x)
  if (is.null(facts$networks)) {
    return("<tessel_graph: not a graph handle>")
  }
  head <- sprintf(
    "<%s> %s, %s (%s)", if (inherits(x, "css_network")) "css_network" else "tessel_graph",
    counted(facts$actors, "actor"), counted(facts$perceivers, "perceiver"),
    counted(facts$networks, "network")
  )
  if (!facts$valid) {
    return(c(head, invalid_handle(facts)))
  }
  if (anyNA(facts$ties$ties)) {
    return(c(head, paste("Actors:", shorten(facts$actor_names)), damaged_layout))
  }
  # An undirected study stores each tie as its two cells.
  undirected <- is_undirected(x)
  counts <- if (undirected) facts$ties$ties / 2 else facts$ties$ties
  perceived <- counts[-1]
  ties <- sprintf("%s: %s in the true network",
                  if (undirected) "Undirected ties" else "Ties", format_count(counts[1]))
  if (length(perceived) > 0) {
    ties <- paste0(ties, sprintf(
      "; %s to %s per perceived network (mean %s)",
      format_count(min(perceived)), format_count(max(perceived)),
      format(mean(perceived), digits = 3)
    ))
  }
  c(head, paste("Actors:", shorten(facts$actor_names)), paste0(ties, "."),
    if (!is.null(facts$truth)) paste0("Truth: ", facts$truth, "."),
    absent_lines(facts))
}

# What a study lacks: perceivers who did not answer, NA cells left out.
absent_lines <- function(facts) {
  c(
    if (length(facts$nonrespondents) > 0) {
      paste0("Did not answer: ", shorten(facts$nonrespondents), ".")
    },
    if (isTRUE(facts$missing > 0)) {
      sprintf("NA cells: %s, their dyads left out of the counts.", format_count(facts$missing))
    }
  )
}

#' @rdname tessel_graph-methods
#' @export
print.tessel_graph <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}

#' @rdname tessel_graph-methods
#' @export
print.summary.tessel_graph <- function(x, ...) {
  counts <- list(x$networks, x$perceivers, x$actors)
  if (!all(vapply(counts, is_count, logical(1))) || !is.logical(x$valid) ||
      length(x$valid) != 1) {
    cat("<tessel_graph: not a graph handle>\n")
    return(invisible(x))
  }
  cat(sprintf("Graph handle of a CSS study\n  networks:   %i (the true network and one per perceiver)\n",
              x$networks))
  cat(sprintf("  perceivers: %i\n  actors:     %i\n", x$perceivers, x$actors))
  cat(sprintf("  names:      %s\n", shorten(x$actor_names, 20)))
  if (isFALSE(x$valid)) {
    cat(invalid_handle(x), "\n", sep = "")
    return(invisible(x))
  }
  if (anyNA(x$ties$ties)) {
    cat(damaged_layout, "\n", sep = "")
    return(invisible(x))
  }
  cat(if (isTRUE(x$undirected)) "Undirected ties" else "Ties", " per network:\n", sep = "")
  ties <- x$ties
  ties$network <- format(ties$network)
  print(ties, row.names = FALSE, right = FALSE)
  if (is.character(x$truth) && length(x$truth) == 1) {
    cat(sprintf("The truth is the %s.\n", x$truth))
  }
  if (isTRUE(x$outside > 0)) {
    cat(sprintf("Cells outside the networks' blocks: %s\n", format_count(x$outside)))
  }
  if (is.atomic(x$nonrespondents) && (is.null(x$missing) || is.numeric(x$missing))) {
    lines <- absent_lines(x)
    if (length(lines) > 0) cat(lines, sep = "\n")
  }
  if (inherits(x$reading, "css_reading")) print(x$reading)
  invisible(x)
}

# Why a handle's array cannot be read: an external pointer that carries the
# class without being a graph handle, or a handle restored from disk.
invalid_handle <- function(facts) {
  if (isTRUE(facts$forged)) {
    return(paste(
      "Not a graph handle: an external pointer with the class \"tessel_graph\"",
      "that css_network() did not make."
    ))
  }
  "Not valid any more: restored from a saved session."
}

damaged_layout <- paste(
  "Ties: not known, the attributes \"netsize\" and \"endpoints\" do not",
  "describe blocks in order."
)

# What summary() reports; `networks` is NULL for an object that only
# carries the class.
handle_facts <- function(x) {
  if (typeof(x) != "externalptr") {
    return(structure(list(networks = NULL), class = "summary.tessel_graph"))
  }
  netsize <- attr(x, "netsize", exact = TRUE)
  endpoints <- attr(x, "endpoints", exact = TRUE)
  k <- length(endpoints)
  n <- NA_integer_
  if (length(netsize) == 1 && is.atomic(netsize)) {
    n <- suppressWarnings(as.integer(netsize))
  }
  names <- attr(x, "actors", exact = TRUE)
  if (!is.character(names)) {
    names <- if (!is.na(n) && n >= 0) as.character(seq_len(n)) else character()
  }
  failure <- NULL
  breaks <- layout_breaks(n, endpoints)
  ties <- tryCatch(block_ties_cpp(x, if (anyNA(breaks)) numeric() else breaks),
                   error = function(e) {
    failure <<- routine_failure(e)
    NULL
  })
  missing <- attr(x, "missing", exact = TRUE)
  facts <- list(
    networks = k + 1L, perceivers = k, actors = n, actor_names = names,
    ties = NULL, outside = NA_real_,
    nonrespondents = as.vector(attr(x, "nonrespondents", exact = TRUE)),
    missing = if (is.matrix(missing)) nrow(missing) else 0L,
    valid = !is.null(ties), truth = handle_truth(x),
    forged = identical(failure, "forged_handle")
  )
  if (!is.null(ties)) {
    network <- c("truth", perceiver_names(x, k))
    facts[c("ties", "outside")] <- if (anyNA(breaks)) {
      list(data.frame(network = network, ties = NA_real_), NA_real_)
    } else {
      list(data.frame(network = network, ties = ties$ties), ties$outside)
    }
  }
  structure(facts, class = "summary.tessel_graph")
}

# Where the diagonal blocks of a handle start, then where the last ends:
# 0, netsize and the endpoints; NA where they do not describe blocks in
# order.
layout_breaks <- function(netsize, endpoints) {
  breaks <- if (is.atomic(endpoints)) {
    suppressWarnings(as.numeric(c(0, netsize, endpoints)))
  } else {
    NA_real_
  }
  if (anyNA(breaks) || is.unsorted(breaks)) NA_real_ else breaks
}

is_count <- function(n) {
  is.numeric(n) && length(n) == 1
}

#' Print a result
#'
#' A census or reciprocity errors print as a table of one row per perceiver
#' and one column per category, whichever form they are in (long or wide),
#' with the columns headed by the categories' numbers and a key below; the
#' accuracy prints its counts and measures, rounded. Only the first `n`
#' perceivers are shown. A part of a census (some of its rows or columns)
#' prints as a data frame. The result itself is a data frame: use
#' [as.data.frame()] to see its rows as they are.
#'
#' @param x A result of [css_census()], [css_recip_errors()] or
#'   [css_accuracy()].
#' @param n The number of perceivers to show.
#' @param ... Passed to [print.data.frame()].
#' @return `x`, invisibly.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' css_census(x)
#' css_recip_errors(x, scope = "alters")
#' css_accuracy(x)
#' @name print.css_counts
#' @export
print.css_counts <- function(x, n = 20, ...) {
  check_count(n, "n", call = sys.call())
  # A part of a result, such as some of its rows or columns, prints as the
  # data frame it is.
  counts <- tryCatch(read_counts(x), dyadscope_error = function(e) NULL)
  if (is.null(counts)) {
    print(if (is.data.frame(x)) as.data.frame(x) else unclass(x), ...)
    return(invisible(x))
  }
  what <- switch(counts$class, css_census = "Perception census",
                 css_undirected_census = "Undirected perception census", "Reciprocity errors")
  k <- nrow(counts$values)
  unit <- if (counts$class == "css_undirected_census") "pairs" else "dyads"
  cat(what, " of ", counted(k, "perceiver"), ", ", scope_phrase(counts$scope, unit), " (",
      if (counts$wide) "wide" else "long", " form)\n", sep = "")
  kinds <- colnames(counts$values)
  codes <- if (isTRUE(counts$codes)) count_codes()[[counts$class]] else kind_codes(kinds)
  shown <- seq_len(min(n, k))
  table <- data.frame(perceiver = counts$perceiver[shown])
  if (!identical(counts$name, as.character(counts$perceiver))) {
    table$name <- counts$name[shown]
  }
  values <- counts$values[shown, , drop = FALSE]
  colnames(values) <- codes
  print_table(cbind(table, as.data.frame(values, optional = TRUE)), ...)
  more_rows(k, n)
  key <- paste(codes, sub("^\\([0-9]+\\) ", "", kinds))
  cat("Key:\n")
  cat(paste0("  ", format(key)), fill = getOption("width"))
  invisible(x)
}

#' @rdname print.css_counts
#' @export
print.css_accuracy <- function(x, n = 20, ...) {
  check_count(n, "n", call = sys.call())
  k <- nrow(x)
  cat("Tie-level accuracy of ", counted(k, "perceiver"), ", ",
      scope_phrase(attr(x, "scope", exact = TRUE)), "\n", sep = "")
  table <- as.data.frame(x)[seq_len(min(n, k)), , drop = FALSE]
  if (all(c("perceiver", "name") %in% names(table)) &&
      identical(as.character(x$perceiver), as.character(x$name))) {
    table$name <- NULL
  }
  print_table(round_rates(table), ...)
  more_rows(k, n)
  invisible(x)
}

# Accuracy's rates rounded to three decimals, as results print them.
round_rates <- function(table) {
  rates <- vapply(table, is.double, logical(1)) &
    names(table) %in% c("sensitivity", "false_positive_rate", "jaccard", "s14")
  table[rates] <- lapply(table[rates], round, digits = 3)
  table
}

# Numbers to three significant digits, as results print them, unless
# `digits` is given in `...`.
print_digits <- function(table, ...) {
  args <- utils::modifyList(list(digits = 3), list(...))
  do.call(print_table, c(list(table), args))
}

# A table without row names, unless asked for.
print_table <- function(table, ...) {
  args <- utils::modifyList(list(row.names = FALSE), list(...))
  do.call(print, c(list(table), args))
}

# "(01)" for a census category, "[1]" for a reciprocity error.
kind_codes <- function(kinds) {
  code <- regmatches(kinds, regexpr("^\\([0-9]+\\)", kinds))
  if (length(code) == length(kinds)) code else sprintf("[%i]", seq_along(kinds))
}

# "over the dyads of the perceiver" and the like, from the scopes' table;
# `unit` names what is counted ("triads" for the triad census).
scope_phrase <- function(scope, unit = "dyads") {
  if (!is.character(scope) || length(scope) != 1 || !scope %in% names(scope_types)) {
    return("scope not recorded")
  }
  sub("dyads", unit, scope_rules[scope, "phrase"], fixed = TRUE)
}

more_rows <- function(k, n) {
  if (k > n) {
    cat("... and ", counted(k - n, "more perceiver"), " (print(x, n = ", k,
        ") shows all)\n", sep = "")
  }
}
