# Reading long data frames of ties: the id and value columns, the actors
# they name when every network is a data frame, and a frame of perceived
# ties placed in the study's positions.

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
  piece$lacks_value <- value$lacks
  sizes <- c(vapply(piece[roles], function(ids) length(ids[[1]]), integer(1)),
             if (!is.null(value$name)) length(value$values))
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
      # Every listed pair is a tie, as long as another network has the
      # column (read_study() refuses a `value` that no network has).
      return(list(lacks = paste0("`", arg, "` has no column `", value, "` (`value`); ",
                                 "its columns are ", paste0("`", names(x), "`", collapse = ", "),
                                 ".")))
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
  x <- as.vector(x)
  normal <- nfc(x)
  out <- list(chr = normal)
  if (!identical(normal, x)) out$renamed <- unique(x[normal != x])
  out
}

check_columns <- function(x, columns, arg, call) {
  missing <- setdiff(columns, names(x))
  if (length(missing) > 0) {
    abort_arg("`", arg, "` must have the columns ",
              paste0("`", columns, "`", collapse = ", "), "; ",
              paste0("`", missing, "`", collapse = ", "), " missing.", call = call)
  }
}

# Actors of a study given only as data frames: the identifiers that occur,
# sorted (numerically when all are numbers).
frame_actors <- function(pieces, perceivers, call) {
  columns <- unlist(lapply(pieces, function(p) {
    roles <- intersect(c("perceiver", "from", "to"), names(p))
    stats::setNames(p[roles], p$labels[roles])
  }), recursive = FALSE)
  listed <- if (!is.null(perceivers)) id_column(perceivers, "perceivers", call)
  if (!is.null(listed)) {
    columns <- c(columns, list(perceivers = listed))
  }
  numbers <- unique_ids_cpp(lapply(Filter(function(c) !is.null(c$int), columns), `[[`, "int"))
  strings <- unique(unlist(lapply(Filter(function(c) !is.null(c$chr), columns), `[[`, "chr")))
  blank <- strings[grepl("^\\s*$", strings)]
  # The column of the rarest of the spellings found wrong: the typo's.
  where <- function(bad) {
    uses <- vapply(bad, function(id) sum(vapply(columns, function(c) sum(c$chr == id),
                                                numeric(1))), numeric(1))
    odd <- bad[which.min(uses)]
    names(columns)[vapply(columns, function(c) any(c$chr == odd), logical(1))][1]
  }
  if (length(blank) > 0) {
    abort_arg("`", where(blank), "` has blank identifiers (", quote_some(blank), "): ",
              "give every actor a name, or drop those rows.", call = call)
  }
  check_spelling(strings, where, call)
  if (length(numbers) > 0 && length(strings) > 0 && is.null(numeric_keys(strings))) {
    numeric <- vapply(columns, function(c) !is.null(c$int), logical(1))
    abort_arg("`", names(columns)[numeric][1], "` holds numbers, while `",
              names(columns)[!numeric][1], "` holds names (", quote_some(strings), "): ",
              "numbers are not matched to names, so give every column the actors' names ",
              "(or every column their numbers).", call = call)
  }
  if (length(numbers) + length(strings) == 0) {
    abort_arg("There are no actors: give them in `actors`.", call = call)
  }
  if (length(strings) == 0) {
    return(as.character(numbers))
  }
  sort_ids(unique(c(as.character(numbers), strings)))
}

# The distinct values of an identifier column (whole numbers in one pass
# in C++).
distinct_ids <- function(ids) {
  if (!is.null(ids$int)) unique_ids_cpp(list(ids$int)) else unique(ids$chr)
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
  absent <- 0
  if (!is.null(piece$value) && identical(piece$reading$missing, "exclude")) {
    gaps <- absent_pairs(who, from, to, answered, n)
    absent <- length(gaps$from)
    if (absent > 0) {
      na <- Map(c, na[c("perceiver", "from", "to")], gaps)
    }
  }
  list(perceivers = answered, nonrespondents = sort(listed[silent]), informants = informants,
       ties = ties, na = na, values = edges$values, absent = absent,
       perceivers_from = paste0("`", piece$labels[["perceiver"]], "`",
                                if (!is.null(perceivers)) " and `perceivers`"))
}

# A survey records each answer as a row: the ordered pairs of actors that
# an answering perceiver has no row for are unanswered, NA cells.
absent_pairs <- function(who, from, to, perceivers, n) {
  none <- list(perceiver = integer(), from = integer(), to = integer())
  pairs <- n * (n - 1)
  if (length(perceivers) == 0 || pairs == 0) {
    return(none)
  }
  off <- from != to & who %in% perceivers
  key <- unique((as.double(who[off]) - 1) * n * n + (from[off] - 1) * n + (to[off] - 1))
  rows <- tabulate(floor(key / (n * n)) + 1, max(perceivers))
  short <- perceivers[rows[perceivers] < pairs]
  if (length(short) == 0) {
    return(none)
  }
  cells <- which(diag(n) == 0) - 1
  gaps <- lapply(short, function(p) {
    own <- key[floor(key / (n * n)) + 1 == p] - (p - 1) * n * n
    setdiff(cells, own)
  })
  cells <- unlist(gaps)
  list(perceiver = rep(as.integer(short), lengths(gaps)),
       from = as.integer(cells %/% n + 1), to = as.integer(cells %% n + 1))
}
