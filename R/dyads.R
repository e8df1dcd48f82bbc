#' One row per perceiver and dyad
#'
#' Lists, for every perceiver, the dyads (pairs of actors) in scope with
#' their true and perceived ties in both directions and their category of
#' the perception census, for models of accuracy at the level of the dyad.
#' Counting the rows by perceiver and category gives [css_census()]
#' (with `accurate_null = FALSE`, the count of "(01) Accurate null" is what
#' the other categories leave of the dyads in scope).
#'
#' Dyads left out of the counts because their cells are missing (see
#' [css_network()]) are left out here too.
#'
#' @inheritParams css_census
#' @param accurate_null `TRUE` (the default) to list every dyad; `FALSE` to
#'   leave out the dyads of category "(01) Accurate null" (no tie in the
#'   truth nor in the picture), which keeps the table as sparse as the data.
#'   A table that would not fit in memory is refused with its size.
#' @return A data frame with one row per perceiver and dyad, perceiver by
#'   perceiver in the order of the handle and the dyads in the actor order,
#'   and the columns
#'   * `perceiver`, as in [css_census()];
#'   * `actor1`, `actor2`: the two actors, named as in the `perceiver`
#'     column (names, or numbers when the actors are numbered), `actor1`
#'     first in the handle's actor order `attr(x, "actors")`;
#'   * `true_12`, `true_21`: the true ties `actor1` → `actor2` and
#'     `actor2` → `actor1`, as 0/1 integers;
#'   * `perceived_12`, `perceived_21`: the same ties in the perceiver's
#'     picture;
#'   * `category`: the factor of census categories of [css_census()].
#'
#'   On an undirected handle the tie columns are `true` and `perceived`
#'   (0/1), and `category` is the factor of the four undirected categories.
#'
#'   The attribute `"scope"` holds `scope`.
#' @seealso [css_census()] for the counts, [css_expected()] for what they
#'   would be by chance.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' dyads <- css_dyads(x)
#' head(dyads)
#' # Only the dyads with a tie in the truth or the picture:
#' nrow(css_dyads(x, accurate_null = FALSE))
#' # Perceivers who see a mutual tie where there is none:
#' table(dyads$perceiver[dyads$category == "(03) Complete false positive (null)"])
#' @export
css_dyads <- function(x, scope = scope_choices, accurate_null = TRUE) {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  call <- sys.call()
  truth_only <- truth_only(x)
  if (!truth_only) {
    check_handle(x, call = call)
  }
  scope <- match_scope(scope, call = call)
  check_flag(accurate_null, "accurate_null", call = call)

  netsize <- attr(x, "netsize", exact = TRUE)
  if (!truth_only && accurate_null) {
    check_listing_size(netsize, length(attr(x, "endpoints", exact = TRUE)), scope, call)
  }
  rows <- if (!truth_only) {
    with_handle(dyad_listing_cpp(x, scope_types[[scope]], accurate_null), call = call)
  } else if (is.numeric(netsize) && length(netsize) == 1 && !is.na(netsize)) {
    list(perceiver = integer(), actor1 = integer(), actor2 = integer(), state = integer())
  } else {
    check_handle(x, call = call)
  }
  actors <- handle_actors(x, netsize)
  state <- rows$state + 1L
  out <- data.frame(
    perceiver = result_perceivers(x)[rows$perceiver],
    actor1 = actors[rows$actor1],
    actor2 = actors[rows$actor2],
    true_12 = dyad_states$t_ab[state],
    true_21 = dyad_states$t_ba[state],
    perceived_12 = dyad_states$p_ab[state],
    perceived_21 = dyad_states$p_ba[state],
    category = dyad_states$category[state]
  )
  if (!truth_only && is_undirected(x)) out <- undirected_dyads(out)
  structure(out, scope = scope)
}

# Every dyad in scope of every perceiver as a row: refused before it is
# made when the table would not fit in the memory free and allowed (about
# 60 bytes a row, with the listing it is made from), or in a data frame; a
# data error, as the routines' refusals of a study too large for memory.
check_listing_size <- function(n, k, scope, call, free = NULL) {
  n <- as.double(n)
  rule <- scope_rules[scope, ]
  dyads <- rule$with_perceiver * (n - 1) + rule$without_perceiver * (n - 1) * (n - 2) / 2
  rows <- k * dyads
  bytes <- rows * 60
  if (is.null(free)) free <- listing_memory(bytes, call)
  if (rows > .Machine$integer.max || (!is.na(free) && bytes > free)) {
    abort_data(
      "`x` has ", format_count(rows), " dyads in scope \"", scope, "\" over its ",
      counted(k, "perceiver"), ": a table of them would take about ",
      format(structure(bytes, class = "object_size"), units = "auto"),
      if (!is.na(free)) paste0(", more than the ", format(structure(free,
        class = "object_size"), units = "auto"), " of memory available"),
      ". Give `accurate_null = FALSE` to list only the dyads with a tie in the truth or ",
      "the picture, or a narrower `scope` (\"perceiver\" lists the perceiver's own dyads).",
      call = call
    )
  }
}

# The memory a table of `bytes` may take: what is free, and at most what the
# routines may take (the machine's, the process's or
# options(dyadscope.memory_limit)). A table of 16 MB or less, less than any
# R process holds, is held only to the option, as the routines' memory
# check holds their requests.
listing_memory <- function(bytes, call) {
  if (bytes <= 16e6 && is.null(getOption("dyadscope.memory_limit"))) {
    return(NA_real_)
  }
  min(memory_available(), with_handle(memory_limit_cpp(), call = call), na.rm = TRUE)
}

# The memory free for new objects, in bytes (NA where it cannot be read).
memory_available <- function() {
  info <- tryCatch(readLines("/proc/meminfo", n = 5, warn = FALSE), error = function(e) NULL,
                   warning = function(w) NULL)
  line <- grep("^MemAvailable:", info, value = TRUE)
  if (length(line) != 1) {
    return(NA_real_)
  }
  as.double(gsub("[^0-9]", "", line)) * 1024
}

# Whether `x` is a handle of the true network alone, which the dyad-level
# functions take as a study without perceivers.
truth_only <- function(x) {
  endpoints <- attr(x, "endpoints", exact = TRUE)
  inherits(x, "tessel_graph") && is.numeric(endpoints) && length(endpoints) == 0
}

# What an analysis that reads its study from the handle checks in R before
# its one call: the handle (one of the truth alone passes) and the matched
# `scope`, with the handle's size and perceivers (0 and 0 for a handle of
# the truth alone). The routine checks the layout as the census does and
# takes the excluded dyads from the handle.
handle_request <- function(x, scope, call) {
  no_perceivers <- truth_only(x)
  if (!no_perceivers) {
    check_handle(x, call = call)
  }
  scope <- match_scope(scope, call = call)
  netsize <- attr(x, "netsize", exact = TRUE)
  if (!is.numeric(netsize) || length(netsize) != 1 || is.na(netsize)) {
    check_handle(x, call = call)
  }
  list(netsize = if (no_perceivers) 0L else as.integer(netsize),
       perceivers = length(attr(x, "endpoints", exact = TRUE)), scope = scope,
       type = scope_types[[scope]])
}

# The actors of a handle in its order, as results name them: like the
# perceivers, by name, or by number when the actors are numbered (their
# names are then the numbers' text). A handle without names numbers them
# in its order.
handle_actors <- function(x, netsize) {
  actors <- attr(x, "actors", exact = TRUE)
  if (!is.character(actors) || length(actors) != netsize) {
    return(seq_len(netsize))
  }
  if (is.numeric(attr(x, "perceiver_ids", exact = TRUE))) {
    numbers <- suppressWarnings(as.integer(actors))
    if (!anyNA(numbers) && identical(as.character(numbers), actors)) {
      return(numbers)
    }
  }
  actors
}

# The `perceiver` column of a result, also for a handle without perceivers.
result_perceivers <- function(x) {
  ids <- handle_perceivers(x)
  if (length(ids) == 0) integer() else ids
}
