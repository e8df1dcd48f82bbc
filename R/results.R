# Result classes. A census and the reciprocity errors are perceiver by kind
# counts, classes "css_census" and "css_recip_errors" under the parent
# "css_counts"; tie-level accuracy is "css_accuracy". Every function that
# takes such a result reads it with read_counts(), which also takes a plain
# data frame with the same columns, so that a result that lost its class
# (as.data.frame(), a tibble, a CSV file) is still read as its owner means it.

count_kinds <- function() {
  list(css_census = census_levels, css_recip_errors = recip_error_levels,
       css_undirected_census = undirected_levels)
}

# The plain column names of the wide form with `names = "codes"`, in the
# order of count_kinds(): c01 to c10 for the census (from the categories'
# numbers), r1 to r5 for the reciprocity errors.
count_codes <- function() {
  list(css_census = sub("^\\(([0-9]+)\\).*", "c\\1", census_levels),
       css_recip_errors = paste0("r", seq_along(recip_error_levels)),
       css_undirected_census = paste0("u", seq_along(undirected_levels)))
}

# The classes and attributes are set one by one: structure() costs more
# than a census of a small group. Reciprocity errors keep the dyads in scope
# of each perceiver, named by perceiver, in the attribute "dyads": the
# errors do not add up to them.
new_counts <- function(frame, class, scope, dyads = NULL) {
  class(frame) <- c(class, "css_counts", "data.frame")
  attr(frame, "scope") <- scope
  if (!is.null(dyads)) {
    attr(frame, "dyads") <- dyads
  }
  frame
}

# The dyads in scope of each of `perceiver`, as `x` records them, or NULL
# when it does not record them all, or records fewer than `values`, the
# counts per perceiver, add up to (counts changed since they were made).
recorded_dyads <- function(x, perceiver, values) {
  dyads <- attr(x, "dyads", exact = TRUE)
  keys <- names(dyads)
  if (!is.numeric(dyads) || is.null(keys) || anyDuplicated(keys) || anyNA(dyads)) {
    return(NULL)
  }
  dyads <- unname(dyads[match(as.character(perceiver), keys)])
  if (anyNA(dyads) || any(dyads < rowSums(values))) {
    return(NULL)
  }
  dyads
}

# `dyads` named by `perceiver`, as new_counts() keeps them.
named_dyads <- function(dyads, perceiver) {
  if (!is.null(dyads)) names(dyads) <- as.character(perceiver)
  dyads
}

new_accuracy <- function(frame, scope) {
  class(frame) <- c("css_accuracy", "data.frame")
  attr(frame, "scope") <- scope
  frame
}

# A perceiver by kind matrix of counts as a long or a wide data frame, built
# directly: data.frame() costs more than the count itself in small groups.
# `codes` names the wide form's columns by their codes (see count_codes()).
counts_frame <- function(values, perceiver, name, wide, codes = FALSE) {
  kinds <- colnames(values)
  k <- nrow(values)
  if (wide) {
    counts <- split(as.vector(values), rep(factor(kinds, kinds), each = k))
    if (codes) {
      names(counts) <- count_codes()[[kinds_class(kinds)]]
    }
    columns <- c(list(perceiver = perceiver, name = name), counts)
    return(plain_frame(columns, k))
  }
  m <- length(kinds)
  plain_frame(list(
    perceiver = rep.int(perceiver, m),
    name = rep.int(name, m),
    category = kind_factor(rep.int(seq_len(m), rep.int(k, m)), kinds),
    count = as.vector(values)
  ), k * m)
}

# The class of results whose kinds are `kinds`.
kinds_class <- function(kinds) {
  names(count_kinds())[vapply(count_kinds(), identical, logical(1), kinds)]
}

# A data frame of the named columns, each `rows` long: the one way results
# are built as data frames (data.frame() checks and copies what a result's
# columns already are).
plain_frame <- function(columns, rows) {
  attr(columns, "row.names") <- .set_row_names(rows)
  class(columns) <- "data.frame"
  columns
}

# The factor of `codes` (positions in `kinds`) with the levels `kinds`.
kind_factor <- function(codes, kinds) {
  attr(codes, "levels") <- kinds
  class(codes) <- "factor"
  codes
}

# A census or reciprocity errors, classed or plain, long or wide, as a list:
# `values` (perceiver by kind matrix), `perceiver`, `name`, `scope` (NULL
# when not recorded), `class`, `wide` and `dyads` (the dyads in scope per
# perceiver: the census's totals, the errors' recorded ones or NULL). A classed result is read as its
# class says; a plain data frame as the kinds it holds. `want` restricts the
# class. Everything that does not fit is refused.
read_counts <- function(x, want = names(count_kinds()), arg = "x", call = sys.call(-1)) {
  # A census of either mode is "a census made by css_census()".
  shown <- if (all(c("css_census", "css_undirected_census") %in% want)) {
    setdiff(want, "css_undirected_census")
  } else want
  what <- paste(vapply(shown, result_label, ""), collapse = " or ")
  if (!is.data.frame(x)) {
    abort_arg("`", arg, "` must be ", what, ".", call = call)
  }
  columns <- names(x)
  # The wide form named by codes is read as the one named by labels.
  coded <- vapply(names(count_kinds()), function(class) {
    all(count_codes()[[class]] %in% columns) && !any(count_kinds()[[class]] %in% columns)
  }, logical(1))
  if (any(coded)) {
    class <- names(which(coded))[1]
    names(x)[match(count_codes()[[class]], columns)] <- count_kinds()[[class]]
    columns <- names(x)
  }
  class <- intersect(class(x), names(count_kinds()))[1]
  if (is.na(class)) {
    class <- names(count_kinds())[vapply(count_kinds(), function(kinds) {
      any(kinds %in% columns) ||
        ("category" %in% columns && any(as.character(x[["category"]]) %in% kinds))
    }, logical(1))]
    if (length(class) != 1) {
      abort_arg("`", arg, "` must be ", what, ": a data frame with the columns ",
                "`perceiver`, `category` and `count`, or `perceiver` and one ",
                "column per category.", call = call)
    }
  }
  if (!class %in% want) {
    abort_arg("`", arg, "` must be ", what, ", not ", result_label(class), ".",
              call = call)
  }
  kinds <- count_kinds()[[class]]
  long <- all(c("category", "count") %in% columns)
  wide <- all(kinds %in% columns)
  if (!"perceiver" %in% columns || long == wide) {
    abort_arg(
      "`", arg, "` must have the column `perceiver` and either `category` and ",
      "`count` (long form) or one column per category (wide form)",
      if (long && wide) ", not both" else "",
      if (!long && !wide && any(kinds %in% columns))
        paste0("; it lacks ", quote_some(setdiff(kinds, columns))),
      ".", call = call
    )
  }
  read <- if (long) long_counts(x, kinds, arg, call) else wide_counts(x, kinds, arg, call)
  counts <- read$values
  if (!is.numeric(counts) || anyNA(counts) || any(counts < 0) || any(!is.finite(counts)) ||
      any(counts != round(counts))) {
    abort_arg("`", arg, "` must hold counts: finite whole numbers, not negative, not NA.",
              call = call)
  }
  name <- read$name
  if (is.null(name)) {
    name <- as.character(read$perceiver)
  }
  scope <- attr(x, "scope", exact = TRUE)
  if (!(is.character(scope) && length(scope) == 1 && scope %in% names(scope_types))) {
    scope <- NULL
  }
  dyads <- if (class %in% c("css_census", "css_undirected_census")) rowSums(counts) else
    recorded_dyads(x, read$perceiver, counts)
  list(values = counts, perceiver = read$perceiver, name = as.character(name),
       scope = scope, class = class, wide = !long, codes = any(coded) && !long,
       dyads = dyads)
}

long_counts <- function(x, kinds, arg, call) {
  perceiver <- perceiver_column(x[["perceiver"]], arg, call)
  category <- as.character(x[["category"]])
  unknown <- setdiff(category, kinds)
  if (length(unknown) > 0) {
    abort_arg("`", arg, "$category` has unknown categories: ", quote_some(unknown),
              ".", call = call)
  }
  ids <- unique(perceiver)
  cell <- cbind(match(perceiver, ids), match(category, kinds))
  if (anyDuplicated(cell) || nrow(cell) != length(ids) * length(kinds)) {
    abort_arg("`", arg, "` must have one row per perceiver and category, ",
              "for all ", length(kinds), " categories.", call = call)
  }
  count <- x[["count"]]
  values <- matrix(if (is.numeric(count)) NA_real_ else NA, length(ids), length(kinds),
                   dimnames = list(NULL, kinds))
  values[cell] <- if (is.atomic(count)) count else NA
  name <- if ("name" %in% names(x)) x[["name"]][match(ids, perceiver)]
  list(values = values, perceiver = ids, name = name)
}

wide_counts <- function(x, kinds, arg, call) {
  perceiver <- perceiver_column(x[["perceiver"]], arg, call)
  if (anyDuplicated(perceiver)) {
    abort_arg("`", arg, "` has a perceiver in more than one row: ",
              quote_some(perceiver[duplicated(perceiver)]), ".", call = call)
  }
  numeric <- vapply(kinds, function(k) is.numeric(x[[k]]), logical(1))
  values <- if (all(numeric)) {
    matrix(unlist(lapply(kinds, function(k) as.double(x[[k]]))), length(perceiver),
           dimnames = list(NULL, kinds))
  } else {
    NA_character_
  }
  list(values = values, perceiver = perceiver,
       name = if ("name" %in% names(x)) x[["name"]])
}

perceiver_column <- function(perceiver, arg, call) {
  if (is.factor(perceiver)) {
    perceiver <- as.character(perceiver)
  }
  if (!is.atomic(perceiver) || is.null(perceiver) || anyNA(perceiver) ||
      length(perceiver) == 0) {
    abort_arg("`", arg, "$perceiver` must identify a perceiver in every row.",
              call = call)
  }
  perceiver
}

result_label <- function(class) {
  switch(class,
    css_census = "a census made by css_census()",
    css_undirected_census = "an undirected census made by css_census()",
    css_recip_errors = "reciprocity errors made by css_recip_errors()",
    css_accuracy = "accuracy made by css_accuracy()"
  )
}

#' Results from plain data frames
#'
#' Give a data frame the class of a result, so that [plot()] and [print()]
#' treat it as one: a census or reciprocity errors written to a CSV file and
#' read back with `read.csv(check.names = FALSE)`, a tibble, or a result
#' that lost its class to [as.data.frame()]. [css_accuracy()] takes such
#' data frames directly.
#'
#' A census or reciprocity errors must have the column `perceiver` (and may
#' have `name`) and either `category` and `count`, one row per perceiver and
#' category (the long form), or one column per category named exactly as
#' the categories or by their codes, `c01` to `c10` and `r1` to `r5` (the
#' wide form, see [css_census()]). Accuracy must have the columns of
#' [css_accuracy()]. Other columns are dropped. Reciprocity errors keep the
#' dyads in scope that `x` records for each of its perceivers (see
#' [css_recip_errors()]); a file does not hold them.
#'
#' @param x A data frame.
#' @param scope The scope the counts were made for (see [css_census()]), or
#'   `NULL` to keep the one `x` records, if any.
#' @return A result of class `"css_census"` (`"css_undirected_census"` for
#'   the four categories of an undirected census), `"css_recip_errors"` or
#'   `"css_accuracy"`, in the form of `x` (long or wide, named by labels
#'   or codes).
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' path <- tempfile(fileext = ".csv")
#' write.csv(css_census(x, "alters"), path, row.names = FALSE)
#' census <- as_css_census(read.csv(path, check.names = FALSE), scope = "alters")
#' plot(census)
#' @name as_css_census
NULL

#' @rdname as_css_census
#' @export
as_css_census <- function(x, scope = NULL) {
  as_counts(x, c("css_census", "css_undirected_census"), scope, call = sys.call())
}

#' @rdname as_css_census
#' @export
as_css_reciprocity_errors <- function(x, scope = NULL) {
  as_counts(x, "css_recip_errors", scope, call = sys.call())
}

#' @rdname as_css_census
#' @usage as_css_recip_errors(x, scope = NULL)
#' @export
as_css_recip_errors <- as_css_reciprocity_errors

#' @rdname as_css_census
#' @export
as_css_accuracy <- function(x, scope = NULL) {
  read_accuracy(x, scope, call = sys.call())
}

read_accuracy <- function(x, scope, call) {
  if (!is.data.frame(x)) {
    abort_arg("`x` must be a data frame with the columns of css_accuracy().",
              call = call)
  }
  missing <- setdiff(accuracy_columns, names(x))
  if (length(missing) > 0) {
    abort_arg("`x` must have the columns of css_accuracy(); it lacks ",
              quote_some(missing), ".", call = call)
  }
  if (!all(vapply(accuracy_columns[-(1:2)], function(k) is.numeric(x[[k]]), TRUE))) {
    abort_arg("`x` must hold numbers in its counts and measures.", call = call)
  }
  perceiver_column(x[["perceiver"]], "x", call)
  frame <- as.data.frame(lapply(x[accuracy_columns], as.vector),
                         stringsAsFactors = FALSE)
  new_accuracy(frame, given_scope(scope, attr(x, "scope", exact = TRUE), call))
}

# `x` as a result of one of the classes `want`: the one its kinds say.
as_counts <- function(x, want, scope, call) {
  counts <- read_counts(x, want, call = call)
  class <- counts$class
  frame <- counts_frame(counts$values, counts$perceiver, counts$name, counts$wide,
                        counts$codes)
  dyads <- if (class == "css_recip_errors") named_dyads(counts$dyads, counts$perceiver)
  new_counts(frame, class, given_scope(scope, counts$scope, call), dyads)
}

# The scope of a result: the one given, which must agree with the one
# recorded, if any.
given_scope <- function(scope, recorded, call) {
  if (is.null(scope)) {
    return(if (is.character(recorded) && length(recorded) == 1 &&
                 recorded %in% names(scope_types)) recorded)
  }
  scope <- match_choice(scope, names(scope_types), "scope", call = call)
  if (is.character(recorded) && length(recorded) == 1 && !identical(scope, recorded)) {
    abort_arg("`scope` is \"", scope, "\", but `x` records the scope \"",
              recorded, "\".", call = call)
  }
  scope
}

# Subsets of a result keep its scope and its dyads, which are named by
# perceiver (data frames keep their class, but drop other attributes when
# columns are chosen).
#' @export
`[.css_counts` <- function(x, ...) {
  keep_scope(NextMethod(), x)
}

#' @export
`[.css_accuracy` <- function(x, ...) {
  keep_scope(NextMethod(), x)
}

keep_scope <- function(out, x) {
  if (is.data.frame(out) && is.null(attr(out, "scope", exact = TRUE))) {
    attr(out, "scope") <- attr(x, "scope", exact = TRUE)
  }
  if (is.data.frame(out) && is.null(attr(out, "dyads", exact = TRUE))) {
    attr(out, "dyads") <- attr(x, "dyads", exact = TRUE)
  }
  out
}
