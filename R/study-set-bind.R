# The results of the groups bound as one result by group, and split again.

# The results of the groups as one: the rows with a first column `group`,
# the class of a group's result behind "css_study_result", the attributes
# the groups share, and in "group_attributes" those that differ, by group.
# Results that are not data frames (fitted models) come as a list named by
# group.
bind_groups <- function(results, ids, call) {
  failed <- vapply(results, inherits, logical(1), "css_group_failure")
  if (any(failed)) {
    failures <- lapply(results[failed], `[[`, "condition")
    raise_group_failures(failures, length(results), "The analysis failed in",
                         "groups", call)
  }
  if (!all(vapply(results, is.data.frame, logical(1)))) {
    return(stats::setNames(results, as.character(ids)))
  }
  first <- results[[1]]
  frames <- lapply(results, bare_frame)
  rows <- vapply(frames, nrow, integer(1))
  out <- bind_rows(unname(frames))
  out <- cbind(data.frame(group = rep(ids, rows)), out)
  row.names(out) <- NULL

  extra <- setdiff(names(attributes(first)), c("names", "row.names", "class"))
  shared <- vapply(extra, function(a) {
    all(vapply(results, function(r) identical(attr(r, a, exact = TRUE), attr(first, a, exact = TRUE)),
               logical(1)))
  }, logical(1))
  for (a in extra[shared]) {
    attr(out, a) <- attr(first, a, exact = TRUE)
  }
  if (any(!shared)) {
    attr(out, "group_attributes") <- stats::setNames(
      lapply(results, function(r) attributes(r)[extra[!shared]]), as.character(ids)
    )
  }
  attr(out, "groups") <- ids
  class(out) <- c("css_study_result", class(first))
  out
}

# The rows of data frames with the same columns, column by column; as
# rbind() gives them, which is slower, where a column is neither a plain
# vector nor a factor with the levels of the others.
bind_rows <- function(frames) {
  first <- frames[[1]]
  plain <- function(column) is.atomic(column) && is.null(attributes(column))
  columns <- lapply(names(first), function(name) {
    parts <- lapply(frames, `[[`, name)
    levels <- levels(parts[[1]])
    if (is.factor(parts[[1]]) &&
        all(vapply(parts, function(p) is.factor(p) && identical(levels(p), levels) &&
                     identical(class(p), "factor"), logical(1)))) {
      return(structure(unlist(lapply(parts, as.integer)), levels = levels, class = "factor"))
    }
    if (all(vapply(parts, plain, logical(1))) &&
        length(unique(vapply(parts, typeof, ""))) == 1) {
      return(unlist(parts, use.names = FALSE))
    }
    NULL
  })
  if (!all(vapply(frames, function(f) identical(names(f), names(first)), logical(1))) ||
      any(vapply(columns, is.null, logical(1)))) {
    return(do.call(rbind, frames))
  }
  structure(stats::setNames(columns, names(first)), class = "data.frame",
            row.names = c(NA_integer_, -sum(vapply(frames, nrow, integer(1)))))
}

# The rows and columns of a data frame, without its class and attributes.
bare_frame <- function(x) {
  attributes(x) <- attributes(x)[c("names", "row.names")]
  class(x) <- "data.frame"
  x
}

# A result by group split into the results of its groups, as the analysis
# gave them.
result_groups <- function(x) {
  ids <- attr(x, "groups", exact = TRUE)
  if (!is.data.frame(x) || !"group" %in% names(x) || is.null(ids)) {
    abort_arg("`x` must be a result by group with its column `group`.",
              call = sys.call(-2))
  }
  class <- setdiff(class(x), "css_study_result")
  keep <- setdiff(names(attributes(x)),
                  c("names", "row.names", "class", "groups", "group_attributes"))
  per_group <- attr(x, "group_attributes", exact = TRUE)
  key <- as.character(x$group)
  parts <- lapply(as.character(ids), function(id) {
    part <- bare_frame(x)[key == id, setdiff(names(x), "group"), drop = FALSE]
    row.names(part) <- NULL
    attributes(part) <- c(attributes(part), attributes(x)[keep], per_group[[id]])
    class(part) <- class
    part
  })
  stats::setNames(parts, as.character(ids))
}

#' @export
`[.css_study_result` <- function(x, ...) {
  out <- NextMethod()
  if (is.data.frame(out)) {
    for (a in c("groups", "group_attributes", "scope", "nsim")) {
      if (is.null(attr(out, a, exact = TRUE))) attr(out, a) <- attr(x, a, exact = TRUE)
    }
  }
  out
}
