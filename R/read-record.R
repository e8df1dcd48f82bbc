# The record of how a study was read: made once by check_study() for every
# study, whatever its form and entry point, kept with the handle
# (attr(x, "reading")), a fit (`fit$reading`) and each study of a set, and
# shown by summary() under "How the study was read".

# `study` is the study read by read_study(), `input` what check_study()
# was given.
study_record <- function(study, input) {
  seen <- input$seen
  placed <- input$placed
  reading <- input$reading
  n <- length(study$actors)
  everyone <- c(as.character(study$ids), study$informants)
  absent <- if (is.null(placed$absent)) 0 else placed$absent
  per_picture <- tabulate(study$ties$perceiver, length(everyone))[study$perceivers]
  record <- list(
    truth = form_of(input$truth),
    perceptions = form_of(input$perceptions),
    layout = if (!is.null(seen$evidence)) layout_reason(seen$evidence, reading$layout),
    actors = n,
    actors_from = input$study$source,
    perceivers = length(study$perceivers),
    perceivers_from = placed$perceivers_from,
    nonrespondents = everyone[study$nonrespondents],
    informants = study$informants,
    truth_ties = if (!is.null(input$truth)) length(study$truth$from),
    ties = stats::setNames(per_picture, everyone[study$perceivers]),
    na_values = as.double(length(study$truth_na$from) + length(study$na$from) - absent),
    absent = as.double(absent),
    missing = reading$missing,
    diagonal = as.double(diagonal_count(input)),
    value = value_rule(input$true_piece, seen, reading),
    ids = id_rule(input)
  )
  structure(record, class = "css_reading")
}

# The record of a study read in one pass from a 0/1 matrix and an n x n x k
# array or list of k matrices (array_study()), without NA or diagonal ties:
# the same record as read_study() would make of it. `other_diagonal` is the
# ties on the diagonals of the array's pictures in the other layout, NA
# where its shape has none, as the reader counted them.
array_record <- function(truth, perceptions, perceivers, layout, missing, n, k,
                         other_diagonal) {
  is_array <- is.array(perceptions)
  first_named <- if (!is_array) {
    Position(function(p) !is.null(unlist(dimnames(p))), perceptions)
  }
  source <- if (!is.null(unlist(dimnames(truth)))) "`truth`"
            else if (is_array && !is.null(unlist(dimnames(perceptions)[
              if (layout == "sna") 2:3 else 1:2]))) "`perceptions`"
            else if (!is_array && !is.na(first_named)) sprintf("`perceptions[[%i]]`", first_named)
            else "`truth`"
  labels <- if (is_array) dimnames(perceptions)[[if (layout == "sna") 1 else 3]]
            else names(perceptions)
  if (!is.null(labels) && all(labels == "")) labels <- NULL
  perceivers_from <- if (!is.null(labels)) {
    paste0(if (is_array) "the array's third dimnames" else "the list's names",
           if (!is.null(perceivers)) ", selected by `perceivers`")
  } else if (!is.null(perceivers)) "`perceivers`"
  else "the actors' order (unnamed perceptions, one per actor)"
  # The one-pass reader leaves pictures with diagonal ties to the general
  # one, and counts those of the other layout.
  evidence <- if (is_array) {
    diagonal <- if (layout == "slices") c(slices = 0, sna = other_diagonal)
                else c(slices = other_diagonal, sna = 0)
    list(layout = layout, diagonal = diagonal)
  }
  structure(list(
    truth = form_of(truth), perceptions = form_of(perceptions),
    layout = if (is_array) layout_reason(evidence, layout),
    actors = n, actors_from = source, perceivers = k, perceivers_from = perceivers_from,
    nonrespondents = character(), informants = character(),
    na_values = 0, absent = 0, missing = missing, diagonal = 0,
    value = paste0("`truth` cells: 0/1, 1 a tie; `perceptions",
                   if (!is_array) "[[k]]", "` cells: 0/1, 1 a tie"),
    ids = NULL,
    warnings = character()
  ), class = "css_reading")
}

form_of <- function(x) {
  if (is.null(x)) return(NULL)
  if (is.atomic(x) && is.null(oldClass(x))) {
    # The common case first: no class to look for.
    d <- dim(x)
    if (length(d) == 2) return(sprintf("a %i x %i matrix", d[1], d[2]))
    if (!is.null(d)) return(sprintf("a %s array", paste(d, collapse = " x ")))
    return(describe(x))
  }
  if (is.data.frame(x)) return(sprintf("a data frame of %s", counted(nrow(x), "row")))
  if (inherits(x, "igraph")) return("an igraph object")
  if (inherits(x, "network")) return("a network object")
  if (is.matrix(x)) return(sprintf("a %i x %i matrix", nrow(x), ncol(x)))
  if (is.array(x) && !is.list(x)) return(sprintf("a %s array", paste(dim(x), collapse = " x ")))
  if (is.list(x)) {
    kinds <- unique(vapply(Filter(Negate(is.null), x), function(p) {
      if (inherits(p, "igraph")) "igraph objects" else if (inherits(p, "network"))
        "network objects" else "matrices"
    }, character(1)))
    return(sprintf("a list of %s (%s)", counted(length(x), "network"),
                   paste(kinds, collapse = ", ")))
  }
  describe(x)
}

layout_reason <- function(evidence, layout) {
  pictures <- c(slices = "`[, , k]`", sna = "`[k, , ]`")
  other <- if (layout == "slices") "sna" else "slices"
  chosen <- evidence$diagonal[[layout]]
  against <- evidence$diagonal[[other]]
  facts <- c(
    if (!is.na(chosen)) paste(counted(chosen, "tie"), "on its diagonals"),
    if (!is.na(against)) paste(format_count(against), "on those of", pictures[[other]])
  )
  paste0("\"", layout, "\": perceiver k's picture is ", pictures[[layout]],
         if (length(facts) > 0) paste0(" (", paste(facts, collapse = ", "), ")"))
}

# How identifiers were matched: names or numbers, and those rewritten in
# Unicode normal form C.
id_rule <- function(input) {
  frames <- Filter(function(p) isTRUE(p$by_id), c(list(input$true_piece), input$seen$pieces))
  if (length(frames) == 0) {
    return(NULL)
  }
  columns <- unlist(lapply(frames, function(p) p[intersect(c("perceiver", "from", "to"),
                                                           names(p))]), recursive = FALSE)
  numbers <- any(vapply(columns, function(c) !is.null(c$int), logical(1)))
  renamed <- unique(unlist(lapply(columns, `[[`, "renamed")))
  paste0(
    if (numbers) "numbers" else "names", ", matched to the actors",
    if (length(renamed) > 0) sprintf("; %s written in Unicode normal form C",
                                     counted(length(renamed), "id"))
  )
}

diagonal_count <- function(input) {
  seen <- input$seen
  count <- if (!is.null(seen$evidence)) seen$evidence$diagonal[[seen$evidence$layout]] else 0
  pieces <- c(list(input$true_piece), seen$pieces)
  for (p in Filter(Negate(is.null), pieces)) {
    if (!is.null(p$diagonal)) count <- count + p$diagonal
    if (isTRUE(p$by_id)) {
      count <- count + if (is.integer(p$from$int) && is.integer(p$to$int)) {
        # A long frame's self-rows, counted without a vector of its length.
        equal_count_cpp(p$from$int, p$to$int)
      } else if (!is.null(p$from$int)) {
        sum(p$from$int == p$to$int)
      } else {
        sum(p$from$chr == p$to$chr)
      }
    }
  }
  if (is.na(count)) 0 else count
}

value_rule <- function(true_piece, seen, reading) {
  pieces <- Filter(Negate(is.null), c(list(true_piece), seen$pieces))
  cut <- if (is.null(reading$threshold)) "0/1, 1 a tie" else
    sprintf("a value of at least %s a tie", format(reading$threshold))
  rules <- vapply(pieces, function(p) {
    if (isTRUE(p$by_id) && is.null(p$value_name)) {
      return(paste0("`", p$arg, "`: every row a tie"))
    }
    where <- if (isTRUE(p$by_id)) paste0("`", p$arg, "$", p$value_name, "`")
             else if (isTRUE(p$graph)) paste0("`", p$arg, "` edges")
             else paste0("`", p$arg, "` cells")
    paste0(where, ": ", cut)
  }, character(1))
  rules <- sub("^`perceptions\\[\\[[0-9]+\\]\\]", "`perceptions[[k]]", unique(rules))
  paste(unique(rules), collapse = "; ")
}

#' @export
format.css_reading <- function(x, ...) {
  line <- function(label, text) sprintf("  %-12s %s", paste0(label, ":"), text)
  missing_rule <- c(error = "NA refused", exclude = "dyads with an NA left out",
                    absent = "NA read as no tie")
  ties <- x$ties
  c(
    line("truth", if (is.null(x$truth)) "none given (built from the perceptions)" else
      paste0(x$truth, if (!is.null(x$truth_ties)) sprintf(", %s", counted(x$truth_ties, "tie")))),
    line("perceptions", x$perceptions),
    if (identical(x$mode, "undirected")) {
      line("mode", "undirected: one cell per unordered pair, each tie read in both directions")
    },
    if (!is.null(x$layout)) line("layout", x$layout),
    line("actors", sprintf("%i, from %s", x$actors, x$actors_from)),
    line("perceivers", paste0(
      x$perceivers, ", from ", x$perceivers_from,
      if (length(x$informants) > 0) sprintf("; not actors: %s", shorten(x$informants)),
      if (length(x$nonrespondents) > 0) sprintf("; did not answer: %s",
                                                shorten(x$nonrespondents)))),
    if (length(ties) > 0) line("ties", sprintf(
      "%s to %s per picture (mean %s)", format_count(min(ties)), format_count(max(ties)),
      format(mean(ties), digits = 3))),
    line("values", x$value),
    if (!is.null(x$ids)) line("ids", x$ids),
    line("NA", paste0(
      sprintf("%s NA cells in the data", format_count(x$na_values)),
      if (x$absent > 0) sprintf(", %s ordered pairs without a row read as unanswered",
                                format_count(x$absent)),
      "; ", missing_rule[[x$missing]])),
    if (x$diagonal > 0) line("diagonal", sprintf("%s dropped", counted(x$diagonal, "tie"))),
    if (length(x$warnings) > 0) {
      c("  warned:", unlist(lapply(x$warnings, function(w) {
        strwrap(w, width = getOption("width") - 2, indent = 4, exdent = 6, prefix = "")
      })))
    }
  )
}

#' @export
print.css_reading <- function(x, ...) {
  cat("How the study was read:\n", paste0(format(x), "\n"), sep = "")
  invisible(x)
}
