# Identifiers: actor names and numbers, matched to the study's actors, and
# perceivers matched to actors or informants.

actor_names <- function(x, arg, call) {
  ids <- id_column(x, arg, call)
  checked_names(if (!is.null(ids$int)) as.character(ids$int) else ids$chr, arg, call)
}

checked_names <- function(names, arg, call) {
  names <- nfc(names)
  if (anyNA(names) || any(grepl("^\\s*$", names))) {
    abort_arg("`", arg, "` has missing or blank actor names.", call = call)
  }
  if (anyDuplicated(names)) {
    abort_arg("`", arg, "` has duplicated actor names: ",
              quote_some(names[duplicated(names)]), ".", call = call)
  }
  check_spelling(names, arg, call)
  names
}

# Identifiers in Unicode normal form C, so that a letter written as one
# code point and as a letter with a combining mark is one actor.
nfc <- function(x) {
  wide <- !is.na(x) & grepl("[^\\x01-\\x7f]", x, perl = TRUE, useBytes = TRUE)
  if (!any(wide)) {
    return(x)
  }
  x <- enc2utf8(x)
  wide <- wide & validUTF8(x)
  x[wide] <- utf8::utf8_normalize(x[wide])
  x
}

# The integers that name the actors, when every name is one.
numeric_keys <- function(names) {
  if (!all(grepl("^(0|-?[1-9][0-9]{0,9})$", names))) {
    return(NULL)
  }
  keys <- suppressWarnings(as.integer(names))
  if (anyNA(keys)) NULL else keys
}

sort_ids <- function(ids) {
  if (all(grepl("^-?[0-9]+$", ids))) {
    return(ids[order(as.numeric(ids))])
  }
  sort(ids, method = "radix")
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
              "(from ", study$source, ") are ", quote_some(study$names), ".",
              from_zero_note(unknown, study), call = call)
  }
  positions
}

# Advice for unknown numbers among them 0, against actors numbered from 1.
from_zero_note <- function(unknown, study) {
  if (0 %in% suppressWarnings(as.numeric(unknown)) &&
      identical(as.integer(study$keys), seq_along(study$names))) {
    " The actors are numbered from 1: add 1 to identifiers counted from 0."
  }
}

# Whether integer ids are their own positions: the keys are 1..n and the
# ids, by their range, all among them.
numbered_in <- function(ids, keys) {
  range <- ids$range
  length(range) == 2 && range[1] >= 1L && range[2] <= length(keys) &&
    is.null(attributes(ids$int)) && identical(keys, seq_along(keys))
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
      suggest(outside, lapply(outside, nearest_ids, study$names)), ".",
      from_zero_note(outside, study), " css_network() counts each perceiver's view of the dyads ",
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
