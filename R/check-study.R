# Checking a study as read: layouts, spellings, thresholds and NA cells
# that would be read wrong are refused or warned of here.

# The shape of an array in one layout read as the other (K x n x n, the
# perceiver first, as n x n x K, or the reverse): refused at once.
check_array_shape <- function(x, layout, call) {
  d <- dim(x)
  if (layout == "slices" && d[1] != d[2] && d[2] == d[3]) {
    abort_arg("`perceptions` is a ", paste(d, collapse = " x "), " array, not n x n x K: ",
              layout_advice, call = call)
  }
  if (layout == "sna" && d[2] != d[3] && d[1] == d[2]) {
    abort_arg("`perceptions` is a ", paste(d, collapse = " x "), " array, not K x n x n as ",
              "`layout = \"sna\"` reads it: an array whose perceiver comes last (`d[, , k]`, ",
              "as in the cssTools package) is read with `layout = \"slices\"`, the default.",
              call = call)
  }
}

layout_advice <- paste0(
  "an array with the perceiver first (`d[k, , ]`, as in the sna package) is read with ",
  "`layout = \"sna\"`."
)

# The ties on the diagonals of an array's pictures, read either way:
# `slices` on those of `[, , k]`, `sna` on those of `[k, , ]` (NA where
# the array's shape does not allow that reading).
layout_evidence <- function(x, layout, threshold) {
  evidence <- c(slices = NA_real_, sna = NA_real_)
  if (!(is.numeric(x) || is.logical(x))) {
    return(list(layout = layout, diagonal = evidence))
  }
  d <- as.double(dim(x))
  if (d[1] == d[2]) {
    # x[i, i, k]
    cells <- strided_cells(x, (seq_len(d[1]) - 1) * (d[1] + 1) + 1, d[1] * d[2], d[3])
    evidence[["slices"]] <- diagonal_ties(cells, threshold)
  }
  if (d[2] == d[3]) {
    # x[i, j, j]
    cells <- strided_cells(x, seq_len(d[1]), d[1] * (d[2] + 1), d[2])
    evidence[["sna"]] <- diagonal_ties(cells, threshold)
  }
  list(layout = layout, diagonal = evidence)
}

# The cells of `x` at the positions `first`, then `first + step` and so on,
# `blocks` times (positions as doubles: a large array has more than 2^31
# cells).
strided_cells <- function(x, first, step, blocks) {
  x[first + rep.int(step * (seq_len(blocks) - 1), rep.int(length(first), blocks))]
}

# The layout read against the diagonals' evidence: ties on the diagonals
# of the chosen pictures while the other reading has none misplace every
# cell (refused). Ties on the diagonals either way are dropped, which
# check_study() warns of.
check_layout <- function(evidence, call) {
  chosen <- evidence$layout
  other <- setdiff(c("slices", "sna"), chosen)
  dropped <- evidence$diagonal[[chosen]]
  against <- evidence$diagonal[[other]]
  if (is.na(dropped) || dropped == 0) {
    return(invisible())
  }
  pictures <- c(slices = "`[, , k]`", sna = "`[k, , ]`")
  if (!is.na(against) && against == 0) {
    fix <- if (chosen == "slices") {
      paste0(layout_advice, " If it does not, set the diagonals to 0.")
    } else {
      paste0("an array whose perceiver comes last (`d[, , k]`, as in the cssTools ",
             "package) is read with `layout = \"slices\"`, the default.")
    }
    abort_arg("`perceptions` has ", counted(dropped, "tie"), " on the diagonals of its ",
              "pictures ", pictures[[chosen]], " (`layout = \"", chosen, "\"`), but none ",
              "on those of ", pictures[[other]], ", as if the layout were \"", other,
              "\": ", fix, call = call)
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

# The one checking step of every study read: after the networks are read
# and placed, before anything is counted. Refuses what is surely misread,
# warns (class "dyadscope_warning_read") of what may be, and returns the
# record of how the study was read (class "css_reading").
check_study <- function(study, input, call) {
  seen <- input$seen
  warnings <- character()
  note <- function(message) {
    warnings <<- c(warnings, message)
    warn(message, kind = "read", call = call)
  }
  if (!is.null(seen$evidence)) {
    check_layout(seen$evidence, call)
    dropped <- seen$evidence$diagonal[[seen$evidence$layout]]
    if (!is.na(dropped) && dropped > 0) note(diagonal_warning(seen$evidence))
  }
  if (!is.null(seen$frame)) {
    for (message in frame_id_warnings(seen$frame, input$true_piece, input$study,
                                      input$listed)) {
      note(message)
    }
  }
  near <- lapply(study$informants, nearest_ids, study$actors)
  close <- vapply(near, `[[`, logical(1), "close")
  if (any(close)) {
    note(paste0(
      "`perceptions` has informants who are not actors but whose ids are near an actor's: ",
      suggest(study$informants[close], near[close]), ". If an id is misspelt, correct it; ",
      "an outside observer's reports are read as they are."
    ))
  }
  record <- study_record(study, input)
  record$warnings <- warnings
  record
}

diagonal_warning <- function(evidence) {
  chosen <- evidence$layout
  pictures <- c(slices = "`[, , k]`", sna = "`[k, , ]`")[[chosen]]
  paste0("`perceptions` has ", counted(evidence$diagonal[[chosen]], "tie"), " on the ",
         "diagonals of its pictures ", pictures, " (`layout = \"", chosen, "\"`), ties of ",
         "an actor to themselves, which are dropped. If the array is laid out otherwise, ",
         "permute it (`aperm()`) so that perceiver k's picture is ", pictures, "; else set ",
         "the diagonals to 0.")
}

# The identifiers of a data frame of perceived ties that look misread: a
# perceiver who is never an actor, ego or alter; an actor named in the
# rows of one perceiver only while the others are shared, or named only
# in the perceived ties when the truth is a data frame; numbers counted
# from 0 in some columns and from 1 in others.
frame_id_warnings <- function(frame, true_piece, study, listed) {
  if (!identical(study$source, "the identifiers in the data")) {
    # Actors named elsewhere: every id is matched to one, or refused.
    return(character())
  }
  position <- function(column, set) {
    if (!is.null(column$int)) match(column$int, suppressWarnings(as.integer(set)))
    else match(column$chr, set)
  }
  distinct <- function(column) if (is.null(column)) character() else
    as.character(distinct_ids(column))
  true_frame <- !is.null(true_piece) && true_piece$by_id
  labels <- frame$labels
  shifted <- off_by_one_warning(
    list(frame$perceiver, frame$from, frame$to,
         if (true_frame) true_piece$from, if (true_frame) true_piece$to),
    c(labels[c("perceiver", "from", "to")],
      if (true_frame) true_piece$labels[c("from", "to")])
  )
  if (length(shifted) > 0) {
    # The other signs follow from the shift.
    return(shifted)
  }
  perceivers <- distinct(frame$perceiver)
  egos <- distinct(frame$from)
  alters <- distinct(frame$to)
  true_ids <- if (true_frame) unique(c(distinct(true_piece$from), distinct(true_piece$to)))
              else character()
  out <- character()

  # A perceiver that no tie names is made an actor without ties.
  nodes <- unique(c(egos, alters, true_ids))
  lonely <- setdiff(perceivers, nodes)
  if (length(lonely) > 0) {
    out <- c(out, paste0(
      "`", labels[["perceiver"]], "` has ",
      if (length(lonely) == 1) "a perceiver who is" else "perceivers who are",
      " never an actor, ego or alter: ", suggest(lonely, lapply(lonely, nearest_ids, nodes)),
      ". If an id is misspelt, correct it; if a perceiver is not an actor (an outside ",
      "observer), list the actors in `actors =`, and css_consensus() or ",
      "css_accuracy_model() read their reports."
    ))
  }

  others <- setdiff(unique(c(egos, alters)), c(perceivers, listed))
  if (length(others) == 0) {
    return(out)
  }
  if (true_frame) {
    only_seen <- sort_ids(setdiff(others, true_ids))
    if (length(only_seen) > 0) {
      near <- lapply(only_seen, nearest_ids, setdiff(nodes, only_seen))
      out <- c(out, paste0(
        "`perceptions` names ", counted(length(only_seen), "actor"), " that neither ",
        "`truth` nor the perceivers name: ", suggest(only_seen, near),
        ". If they are actors without a true tie, list the actors in `actors =` to say ",
        "so; if they are misspelt, correct them."
      ))
    }
    return(out)
  }
  if (length(perceivers) < 3) {
    return(out)
  }
  # How many perceivers' rows name each ego or alter.
  ids <- unique(c(egos, alters))
  who <- position(frame$perceiver, perceivers)
  named <- c(position(frame$from, ids), position(frame$to, ids))
  pairs <- unique((as.double(c(who, who)) - 1) * length(ids) + named - 1)
  by_id <- tabulate(pairs %% length(ids) + 1, length(ids))
  single <- ids[by_id == 1 & ids %in% others]
  shared <- by_id[!ids %in% single]
  if (length(single) == 0 || length(shared) == 0 || mean(shared >= 2) < 0.8) {
    return(out)
  }
  row <- match(match(single, ids), named)
  rows <- length(who)
  column <- ifelse(row <= rows, labels[["from"]], labels[["to"]])
  whose <- perceivers[who[(row - 1) %% rows + 1]]
  near <- lapply(single, nearest_ids, setdiff(nodes, single))
  c(out, paste0(
    "`", column[1], "` names ", counted(length(single), "actor"), " that only one ",
    "perceiver's rows name, while the other actors are named by several: ",
    suggest(single, near, paste0("in the rows of \"", whose, "\"")),
    ". If an id is misspelt, correct it; if the actor is right, list the actors in ",
    "`actors =` to say so."
  ))
}

# Numeric ids counted from 0 in some columns and from 1 in others: a
# column with a 0 but not the largest number, another with the largest
# number but no 0.
off_by_one_warning <- function(columns, labels) {
  keep <- !vapply(columns, is.null, logical(1))
  columns <- columns[keep]
  labels <- labels[keep]
  numeric <- vapply(columns, function(c) !is.null(c$int), logical(1))
  if (!all(numeric) || length(columns) < 2) {
    return(character())
  }
  ranges <- lapply(columns, function(c) {
    if (!is.null(c$range)) c$range else if (length(c$int) > 0) range(c$int) else c(NA, NA)
  })
  if (anyNA(unlist(ranges))) {
    return(character())
  }
  top <- max(vapply(ranges, `[`, numeric(1), 2))
  # Whether each column holds `v`: only when its range reaches it.
  has <- function(v) vapply(seq_along(columns), function(i) {
    v >= ranges[[i]][1] && v <= ranges[[i]][2] && (v == ranges[[i]][1] ||
      v == ranges[[i]][2] || v %in% columns[[i]]$int)
  }, logical(1))
  zero <- has(0)
  last <- has(top)
  if (!any(zero & !last) || !any(last & !zero)) {
    return(character())
  }
  span <- function(i) sprintf("`%s` (%s to %s)", labels[i], ranges[[i]][1], ranges[[i]][2])
  paste0(
    "The numeric identifiers look counted from 0 in ",
    paste(vapply(which(zero & !last), span, ""), collapse = ", "), " and from 1 in ",
    paste(vapply(which(last & !zero), span, ""), collapse = ", "),
    ", which makes actors 0 to ", top, " of them. Number every column the same way ",
    "(add 1 to the ids counted from 0)."
  )
}

# The existing ids nearest to `id` by edit distance, compared in lower
# case, when one is close: differs by a letter (two in a longer id).
nearest_ids <- function(id, among) {
  among <- setdiff(among, id)
  if (length(among) == 0 || grepl("^-?[0-9]+$", id)) {
    return(list(ids = character(), close = FALSE))
  }
  d <- drop(utils::adist(tolower(id), tolower(among)))
  best <- min(d)
  close <- best <= if (nchar(id) >= 6) 2 else 1
  list(ids = if (close) among[d == best][seq_len(min(3, sum(d == best)))] else character(),
       close = close)
}

suggest <- function(ids, near, where = NULL) {
  shown <- vapply(seq_along(ids), function(i) {
    extra <- c(where[i], if (length(near[[i]]$ids) > 0)
      paste0("nearest: ", paste0('"', near[[i]]$ids, '"', collapse = ", ")))
    paste0('"', ids[i], '"', if (length(extra) > 0) paste0(" (", paste(extra, collapse = "; "), ")"))
  }, character(1))
  paste(c(utils::head(shown, 5), if (length(shown) > 5) sprintf("and %i more", length(shown) - 5)),
        collapse = ", ")
}
