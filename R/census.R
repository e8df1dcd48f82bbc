census_levels <- c(
  "(01) Accurate null", "(02) Partial false positive (null)",
  "(03) Complete false positive (null)", "(04) Partial false negative (assym)",
  "(05) Accurate assym", "(06) Mixed assym",
  "(07) Partial false positive (assym)", "(08) Complete false negative (full)",
  "(09) Partial false negative (full)", "(10) Accurate full"
)

recip_error_levels <- c(
  "Partially false recip (omission)", "Partially false recip (comission)",
  "Completely false recip (omission)", "Completely false recip (comission)",
  "Mixed reciprocity errors"
)

scope_types <- c(all = 0L, perceiver = 1L, alters = 2L)

#' Perception census of every perceiver
#'
#' Sorts every dyad (pair of actors), separately for each perceiver, by its
#' state in the true network and in the perceiver's picture (null: no tie,
#' asymmetric: a tie one way, mutual: ties both ways), and counts the dyads
#' in each of ten categories:
#'
#' | category | true | perceived |
#' |---|---|---|
#' | (01) Accurate null | null | null |
#' | (02) Partial false positive (null) | null | asymmetric |
#' | (03) Complete false positive (null) | null | mutual |
#' | (04) Partial false negative (assym) | asymmetric | null |
#' | (05) Accurate assym | asymmetric | asymmetric, same way |
#' | (06) Mixed assym | asymmetric | asymmetric, other way |
#' | (07) Partial false positive (assym) | asymmetric | mutual |
#' | (08) Complete false negative (full) | mutual | null |
#' | (09) Partial false negative (full) | mutual | asymmetric |
#' | (10) Accurate full | mutual | mutual |
#'
#' With `scope = "all"` the ten counts of a perceiver add up to
#' n(n - 1)/2 for n actors, with `"perceiver"` to n - 1 and with `"alters"`
#' to (n - 1)(n - 2)/2.
#'
#' @param x A graph handle made by [css_network()] (or
#'   [new_tessel_graph()]).
#' @param scope Which dyads to count: `"all"` of them, those that involve
#'   the `"perceiver"`, or those among the perceiver's `"alters"`.
#' @param wide `FALSE` for one row per perceiver and category, `TRUE` for
#'   one row per perceiver and one column per category.
#' @return A data frame of class `"css_census"`. In the long form it has the
#'   columns `perceiver` (the perceiver's number, from 1, in the order of
#'   `attr(x, "actors")`), `name` (the perceiver's name), `category` (a
#'   factor with the ten categories as levels, in order) and `count`, with
#'   the rows category by category and within a category perceiver by
#'   perceiver. In the wide form it has `perceiver`, `name` and one column
#'   per category. The attribute `"scope"` holds `scope`. [plot()] draws it
#'   ([plot.css_census()]); [css_accuracy()] turns it into tie-level
#'   accuracy.
#' @seealso [css_recip_errors()], [css_accuracy()],
#'   [count_imaginary_census_cpp()] for the underlying routine.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' head(css_census(x))
#' css_census(x, scope = "perceiver", wide = TRUE)
#' @export
css_census <- function(x, scope = "all", wide = FALSE) {
  count_frame(x, scope, wide, recip = FALSE, call = sys.call())
}

#' Reciprocity errors of every perceiver
#'
#' Counts, for every perceiver, the dyads whose reciprocity the perceiver
#' gets wrong, in five kinds. Each kind is a union of categories of the
#' census of [css_census()]:
#'
#' | kind | true → perceived | census categories |
#' |---|---|---|
#' | Partially false recip (omission) | asymmetric → null, mutual → asymmetric | (04) + (09) |
#' | Partially false recip (comission) | null → asymmetric, asymmetric → mutual | (02) + (07) |
#' | Completely false recip (omission) | mutual → null | (08) |
#' | Completely false recip (comission) | null → mutual | (03) |
#' | Mixed reciprocity errors | asymmetric → asymmetric the other way | (06) |
#'
#' The five kinds are disjoint; together with the accurate categories (01),
#' (05) and (10) they cover every dyad once.
#'
#' @inheritParams css_census
#' @return A data frame of class `"css_census"` as for [css_census()], with
#'   the five kinds in `category` (long form) or as columns (wide form).
#' @seealso [count_recip_errors()] for the underlying routine.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' css_recip_errors(x, wide = TRUE)
#' @export
css_recip_errors <- function(x, scope = "all", wide = FALSE) {
  count_frame(x, scope, wide, recip = TRUE, call = sys.call())
}

count_frame <- function(x, scope, wide, recip, call) {
  check_handle(x, call = call)
  check_choice(scope, names(scope_types), "scope", call = call)
  check_flag(wide, "wide", call = call)

  type <- scope_types[[scope]]
  counts <- with_handle(
    if (recip) count_recip_errors(x, type) else count_imaginary_census_cpp(x, type),
    call = call
  )
  levels <- if (recip) recip_error_levels else census_levels
  k <- length(attr(x, "endpoints"))
  counts <- counts[seq_len(length(levels) * k), , drop = FALSE]
  counts$value <- counts$value - excluded_counts(x, scope, recip)
  names <- perceiver_names(x, k)

  long <- data.frame(
    perceiver = handle_perceivers(x)[counts$id + 1L],
    name = names[counts$id + 1L],
    category = factor(rep(levels, each = k), levels = levels),
    count = counts$value
  )
  out <- if (wide) widen(long, levels) else long
  structure(out, class = c("css_census", "data.frame"), scope = scope)
}

widen <- function(long, levels) {
  k <- nrow(long) / length(levels)
  first <- seq_len(k)
  wide <- data.frame(perceiver = long$perceiver[first], name = long$name[first])
  values <- matrix(long$count, nrow = k, dimnames = list(NULL, levels))
  cbind(wide, as.data.frame(values, optional = TRUE))
}

# Names of the first k actors, or their numbers for a handle without names.
perceiver_names <- function(x, k) {
  actors <- attr(x, "actors", exact = TRUE)
  if (is.character(actors) && length(actors) >= k) {
    return(actors[seq_len(k)])
  }
  as.character(seq_len(k))
}

# A census or reciprocity-error result as a perceiver by kind matrix, with
# the perceivers' numbers and names; NULL when `x` is neither form.
count_matrix <- function(x) {
  if (!is.data.frame(x) || !all(c("perceiver", "name") %in% names(x))) {
    return(NULL)
  }
  for (levels in list(census_levels, recip_error_levels)) {
    if (all(levels %in% names(x))) {
      values <- as.matrix(x[levels])
      if (!is.numeric(values)) {
        return(NULL)
      }
      rownames(values) <- NULL
      return(list(values = values, perceiver = x$perceiver, name = x$name))
    }
    if (all(c("category", "count") %in% names(x)) &&
        is.numeric(x$count) &&
        setequal(as.character(unique(x$category)), levels)) {
      perceiver <- unique(x$perceiver)
      cell <- cbind(match(x$perceiver, perceiver),
                    match(as.character(x$category), levels))
      if (anyDuplicated(cell) || nrow(cell) != length(perceiver) * length(levels)) {
        return(NULL)
      }
      values <- matrix(NA_real_, length(perceiver), length(levels),
                       dimnames = list(NULL, levels))
      values[cell] <- x$count
      name <- x$name[match(perceiver, x$perceiver)]
      return(list(values = values, perceiver = perceiver, name = name))
    }
  }
  NULL
}
