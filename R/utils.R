# Conditions, argument checks and formatters shared by the exported
# functions. Each check names the argument in its message and fails from the
# caller's call.

# Every error the R layer raises has the class
# c("dyadscope_error_<kind>", "dyadscope_error", "error", "condition"):
# "argument" for a bad argument, "data" for input data that cannot be read
# as a study, "handle" for a graph handle that cannot be used.
abort <- function(..., kind = "argument", call = sys.call(-1)) {
  stop(structure(
    class = c(paste0("dyadscope_error_", kind), "dyadscope_error", "error", "condition"),
    list(message = paste0(...), call = call)
  ))
}

abort_arg <- function(..., call = sys.call(-1)) {
  abort(..., kind = "argument", call = call)
}

abort_data <- function(..., call = sys.call(-1)) {
  abort(..., kind = "data", call = call)
}

abort_handle <- function(..., call = sys.call(-1)) {
  abort(..., kind = "handle", call = call)
}

check_flag <- function(x, arg, call = sys.call(-1)) {
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    abort_arg("`", arg, "` must be TRUE or FALSE.", call = call)
  }
  invisible(x)
}

# One of `choices`, matched as match.arg() matches: the choice itself or a
# unique prefix of it (`"g"` for `"greater"`), whose full name is returned;
# the whole vector of choices (an argument left at its default) is the
# first. Anything else, an ambiguous prefix included, is an argument error
# that lists the choices.
match_choice <- function(x, choices, arg, call = sys.call(-1)) {
  if (identical(x, choices)) {
    return(choices[[1]])
  }
  if (is.character(x) && length(x) == 1 && !is.na(x) && nzchar(x)) {
    i <- pmatch(x, choices)
    if (!is.na(i)) {
      return(choices[[i]])
    }
  }
  abort_arg(
    "`", arg, "` must be one of ", paste0('"', choices, '"', collapse = ", "),
    ".", call = call
  )
}

# One or more of `choices`, each matched as match_choice() matches and
# each once, by their full names; NULL when they are not, for the caller's
# message.
match_choices <- function(x, choices) {
  if (!is.character(x) || length(x) == 0 || anyNA(x) || !all(nzchar(x))) {
    return(NULL)
  }
  matched <- choices[pmatch(x, choices, duplicates.ok = TRUE)]
  if (anyNA(matched) || anyDuplicated(matched)) NULL else matched
}

# The `labels` argument of a plot as the largest number of points to label:
# TRUE for 12, FALSE for none.
label_count <- function(labels, call) {
  if (isTRUE(labels)) {
    return(12)
  }
  if (isFALSE(labels)) {
    return(0)
  }
  if (!is.numeric(labels) || length(labels) != 1 || is.na(labels) || labels < 0) {
    abort_arg("`labels` must be TRUE, FALSE or a number of labels.", call = call)
  }
  labels
}

check_count <- function(x, arg, call = sys.call(-1)) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x < 1 || x != round(x)) {
    abort_arg("`", arg, "` must be a positive whole number.", call = call)
  }
  invisible(x)
}

check_string <- function(x, arg, call = sys.call(-1)) {
  if (!is.character(x) || length(x) != 1 || is.na(x)) {
    abort_arg("`", arg, "` must be a single string.", call = call)
  }
  invisible(x)
}

# A graph handle as the census routines need it: an external pointer of
# class "tessel_graph" with a size and block ends. Whether the blocks fit
# the array is checked by the routines.
check_handle <- function(x, arg = "x", call = sys.call(-1)) {
  if (!inherits(x, "tessel_graph") || typeof(x) != "externalptr") {
    abort_arg(
      "`", arg, "` must be a graph handle made by css_network() or ",
      "new_tessel_graph().", call = call
    )
  }
  netsize <- attr(x, "netsize", exact = TRUE)
  endpoints <- attr(x, "endpoints", exact = TRUE)
  if (is.numeric(netsize) && length(netsize) == 1 && !is.na(netsize) &&
      is.numeric(endpoints) && length(endpoints) == 0) {
    abort_handle(
      "`", arg, "` holds no perceived network, only the true one: there is ",
      "nothing to count. Build it with at least one perceiver.", call = call
    )
  }
  if (!is.numeric(netsize) || length(netsize) != 1 || is.na(netsize) ||
      !is.numeric(endpoints) || anyNA(endpoints)) {
    abort_handle(
      "`", arg, "` has lost its attributes \"netsize\" and \"endpoints\", or they ",
      "were changed: build the handle anew with css_network().", call = call
    )
  }
  invisible(x)
}

# Runs a routine on a handle. The routines' failures (their conditions are
# "C++Error"s too) come back by their kind, which the routine's boundary
# sets in the attribute "dyadscope_kind" (see src/errors.h): a study too
# large for memory as a data error, a package option out of range as an
# argument error, the invalid pointer of a handle restored from a saved
# session as advice, any other (a layout the routine refuses) as a handle
# error with its message, naming the handle's argument `arg`. The R
# layer's own errors, and R's (a time limit, say), pass unchanged.
with_handle <- function(expr, call = sys.call(-1), arg = "x") {
  tryCatch(expr, dyadscope_error = function(e) {
    if (!inherits(e, "C++Error")) {
      stop(e)
    }
    message <- conditionMessage(e)
    switch(routine_failure(e),
      data = abort_data(message, call = call),
      option = abort_arg(message, " Set it with options() or leave it unset.", call = call),
      stale_handle = abort_handle(
        "`", arg, "` is not valid any more: a graph handle does not survive being ",
        "saved and loaded again. Build it anew with css_network().",
        call = call
      ),
      abort_handle("`", arg, "` cannot be counted: ", message,
                   " Build the handle anew with css_network().", call = call)
    )
  })
}

# A routine whose last argument `quiet` has it return NULL on a failure: run
# first outside R's error boundary, which costs more than the routine on a
# small group, and again inside it only to word a failure.
quiet_first <- function(routine, ..., call, arg = "x") {
  out <- .Call(routine, ..., TRUE)
  if (is.null(out)) out <- with_handle(.Call(routine, ..., FALSE), call = call, arg = arg)
  out
}

# The kind of a routine's failure, "argument" where it has none.
routine_failure <- function(e) {
  kind <- attr(e, "dyadscope_kind", exact = TRUE)
  if (is.character(kind) && length(kind) == 1) kind else "argument"
}

# Up to five elements of `x`, quoted, for an error message.
quote_some <- function(x) {
  x <- unique(x)
  shown <- paste0('"', utils::head(x, 5), '"', collapse = ", ")
  if (length(x) > 5) {
    shown <- paste0(shown, sprintf(" and %i more", length(x) - 5))
  }
  shown
}

# Formatters for messages and printed output.

counted <- function(n, what) {
  sprintf("%s %s%s", format_count(n), what, if (identical(as.numeric(n), 1)) "" else "s")
}

format_count <- function(n) {
  # Whole numbers below 1000 have no separator to place: written directly,
  # since format() costs more than a small group's whole count.
  if (is.numeric(n) && is.null(attributes(n)) && !anyNA(n) && all(abs(n) < 1000) &&
      all(n == trunc(n))) {
    return(as.character(as.integer(n)))
  }
  format(n, big.mark = ",", scientific = FALSE, trim = TRUE)
}

shorten <- function(names, limit = 8) {
  if (length(names) <= limit) {
    return(paste(names, collapse = ", "))
  }
  paste0(paste(names[seq_len(limit)], collapse = ", "), ", ... (",
         length(names) - limit, " more)")
}

# What `x` is, for a message that refuses it.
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

# A deprecated argument `old` that `new` replaces: a warning of the class
# "dyadscope_warning_deprecated".
deprecated_arg <- function(old, new, call = sys.call(-1)) {
  warn("`", old, "` is deprecated: use `", new, "` instead.", kind = "deprecated",
       call = call)
}

# Warnings have the class c("dyadscope_warning_<kind>", "dyadscope_warning",
# "warning", "condition").
warn <- function(..., kind, call = sys.call(-1)) {
  warning(structure(
    class = c(paste0("dyadscope_warning_", kind), "dyadscope_warning", "warning", "condition"),
    list(message = paste0(...), call = call)
  ))
}

# `x`, or `otherwise` when `x` is NULL.
`%||%` <- function(x, otherwise) if (is.null(x)) otherwise else x
