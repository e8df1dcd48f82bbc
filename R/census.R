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
#' On an undirected handle (`css_network(mode = "undirected")`) each
#' unordered pair is counted once, in four categories, and the result has
#' the class `"css_undirected_census"`:
#'
#' | category | true | perceived | codes |
#' |---|---|---|---|
#' | (1) Accurate null | no tie | no tie | `u1` |
#' | (2) Accurate tie | tie | tie | `u2` |
#' | (3) Omission | tie | no tie | `u3` |
#' | (4) Commission | no tie | tie | `u4` |
#'
#' With `scope = "all"` the ten counts of a perceiver add up to
#' n(n - 1)/2 for n actors, with `"perceiver"` to n - 1 and with `"alters"`
#' to (n - 1)(n - 2)/2.
#'
#' @param x A graph handle made by [css_network()] (or
#'   [new_tessel_graph()]), or a study set of many groups (see
#'   [css_studies()]): the result then has a first column `group`.
#' @param scope Which dyads to count: `"all"` of them (the default), those
#'   that involve the `"perceiver"`, or those among the perceiver's
#'   `"alters"`. A unique start (`"alt"`) is enough.
#' @param wide `FALSE` for one row per perceiver and category, `TRUE` for
#'   one row per perceiver and one column per category.
#' @param names The names of the wide form's columns: the categories'
#'   `"labels"` (`(01) Accurate null`, as in the long form), or their
#'   `"codes"`, syntactic names to select columns by: `c01` to `c10` for the
#'   census, `r1` to `r5` for the reciprocity errors, in the order of the
#'   labels. [as_css_census()] and [as_css_recip_errors()] read both.
#' @return A data frame of class `c("css_census", "css_counts",
#'   "data.frame")`. In the long form it has the columns `perceiver` (the
#'   perceiver's identifier), `name` (the perceiver's name), `category` (a
#'   factor with the ten categories as levels, in order) and `count`, with
#'   the rows category by category and within a category perceiver by
#'   perceiver. In the wide form it has `perceiver`, `name` and one column
#'   per category. The attribute `"scope"` holds `scope`. [plot()] draws it
#'   ([plot.css_census()]); [css_accuracy()] turns it into tie-level
#'   accuracy. Both also take a plain data frame with these columns, such
#'   as one read back from a CSV file (see [as_css_census()]).
#' @seealso [css_recip_errors()], [css_accuracy()]; [css_dyads()] for the
#'   dyads behind the counts. [count_imaginary_census_cpp()] gives the same
#'   counts through the low-level interface of the general counting
#'   framework.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' head(css_census(x))
#' css_census(x, scope = "perceiver", wide = TRUE)
#' census <- css_census(x, wide = TRUE, names = "codes")
#' census$c10 / (census$c05 + census$c10)  # mutual dyads among those seen
#' @export
css_census <- function(x, scope = scope_choices, wide = FALSE,
                       names = c("labels", "codes")) {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  handle_kind_counts(x, scope, wide, names, recip = FALSE, call = sys.call())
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
#' @return A data frame of class `c("css_recip_errors", "css_counts",
#'   "data.frame")` laid out as for [css_census()], with the five kinds in
#'   `category` (long form) or as columns (wide form). The attribute
#'   `"dyads"` holds each perceiver's dyads in scope (those with missing
#'   cells taken out), named by perceiver: [plot()] draws the errors as
#'   shares of them ([plot.css_recip_errors()]).
#' @seealso [css_census()]. [count_recip_errors()] gives the same counts
#'   through the low-level interface of the general counting framework.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' css_reciprocity_errors(x, wide = TRUE)
#' @export
css_reciprocity_errors <- function(x, scope = scope_choices,
                                   wide = FALSE, names = c("labels", "codes")) {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  handle_kind_counts(x, scope, wide, names, recip = TRUE, call = sys.call())
}

#' @rdname css_reciprocity_errors
#' @details `css_recip_errors()` is the same function under its former name,
#'   kept for the code that calls it.
#' @export
css_recip_errors <- css_reciprocity_errors

# The census or reciprocity errors of a handle. A small group's call is
# mostly this R layer, so it stays lean: each argument is checked once, the
# handle's routine runs inside the error boundary once, and the histogram
# turns into counts (named by the kinds' table) and a frame without copies
# beyond the result's own columns.
handle_kind_counts <- function(x, scope, wide, names, recip, call) {
  check_handle(x, call = call)
  if (recip) refuse_undirected(x, "the reciprocity census", call = call)
  scope <- match_scope(scope, call = call)
  check_flag(wide, "wide", call = call)
  names <- match_choice(names, c("labels", "codes"), "names", call = call)
  if (!wide && names == "codes") {
    abort_arg("`names` names the columns of the wide form: give `wide = TRUE` too.",
              call = call)
  }

  histogram <- state_histogram(x, scope, call)
  undirected <- is_undirected(x)
  values <- histogram %*% state_kinds[[if (recip) "recip" else if (undirected) "undirected"
                                       else "census"]]
  perceivers <- handle_perceivers(x)
  frame <- counts_frame(values, perceivers, perceiver_names(x, nrow(values)), wide,
                        names == "codes")
  if (!recip) {
    return(new_counts(frame, if (undirected) "css_undirected_census" else "css_census", scope))
  }
  new_counts(frame, "css_recip_errors", scope, named_dyads(rowSums(histogram), perceivers))
}

# A scope of the scopes' table, matched as match_choice() matches; the full
# vector of choices (the default) is the first.
match_scope <- function(scope, call = sys.call(-1)) {
  match_choice(scope, names(scope_types), "scope", call = call)
}

# Names of the first k actors, or their numbers for a handle without names.
perceiver_names <- function(x, k) {
  actors <- attr(x, "actors", exact = TRUE)
  if (is.character(actors) && length(actors) >= k) {
    return(actors[seq_len(k)])
  }
  as.character(seq_len(k))
}
