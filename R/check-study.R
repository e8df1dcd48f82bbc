# Checking a study as read: layouts, spellings, thresholds and NA cells
# that would be read wrong are refused or warned of here.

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
