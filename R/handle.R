# What the R layer knows of a handle beyond the composite graph. A handle
# made by css_network() carries, besides "netsize" and "endpoints":
#
# * "actors": the actor names in the handle's order (perceivers first);
# * "perceiver_ids": one identifier per perceiver block, as results show it
#   in their `perceiver` column (the actor's name, or its number in the
#   truth when the actors are not named);
# * "missing": the cells that were NA and are excluded, as an integer matrix
#   with the columns `source` and `target` (0-based composite cells, like the
#   edge list given to new_tessel_graph()); absent when nothing is missing;
# * "nonrespondents": the identifiers of actors who gave no perception;
# * "truth": how the true network was made, a string, when it was not given.
#
# Results go through the helpers below, so a handle made by
# new_tessel_graph() without these attributes still works.

# A handle of a study made by css_network(): the class "css_network"
# before the engine's "tessel_graph", which the routines check.
as_css_network <- function(handle) {
  class(handle) <- c("css_network", "tessel_graph")
  handle
}

# The `perceiver` column of results for the K perceiver blocks of `x`.
handle_perceivers <- function(x) {
  k <- length(attr(x, "endpoints", exact = TRUE))
  ids <- attr(x, "perceiver_ids", exact = TRUE)
  if (is.atomic(ids) && length(ids) == k) {
    return(ids)
  }
  seq_len(k)
}

# The engine's tables, read from C++ when the package loads and written
# nowhere else: the names of the census categories and of the reciprocity
# errors in the order of results, the scopes by their codes and their
# rules (the phrase printed results name them by, whether they count the
# perceiver's own dyads and those among the alters), the dyad
# states and, from them, the matrices that turn a histogram of states into
# counts and the groups of kinds the plots show; the kinds' colours, and
# the names of the triad types.
census_levels <- NULL
recip_error_levels <- NULL
undirected_levels <- NULL
scope_types <- NULL
scope_rules <- NULL
dyad_states <- NULL
state_kinds <- NULL
kind_colours <- NULL

.onLoad <- function(libname, pkgname) {
  ns <- topenv()
  tables <- dyad_state_table_cpp()
  states <- tables$states
  categories <- tables$categories
  recip <- tables$recip_errors
  pair_state <- function(a, b) {
    factor(c("null", "asym", "mutual")[a + b + 1], levels = c("null", "asym", "mutual"))
  }
  states$true_state <- pair_state(states$t_ab, states$t_ba)
  states$seen_state <- pair_state(states$p_ab, states$p_ba)
  states$category <- factor(categories[states$category], levels = categories)
  states$recip_error <- factor(recip[states$recip_error], levels = recip)
  indicator <- function(kind) {
    m <- unclass(table(factor(states$state, levels = states$state), kind))
    storage.mode(m) <- "double"
    names(dimnames(m)) <- NULL
    m
  }
  # A category holds the same ordered pairs by kind in each of its states,
  # and its dyads the same true ties and the same seen state.
  first <- states[!duplicated(states$category), ]
  first <- first[order(first$category), ]
  pairs <- as.matrix(first[c("hits", "omissions", "commissions", "correct_absences")])
  dimnames(pairs) <- list(categories, colnames(pairs))
  by_category <- data.frame(
    category = categories,
    true_ties = as.numeric(first$t_ab + first$t_ba),
    hits = as.numeric(first$hits),
    commissions = as.numeric(first$commissions),
    seen_mutual = first$seen_mutual
  )
  undirected <- undirected_kinds(states, categories)
  kinds <- list(census = indicator(states$category), recip = indicator(states$recip_error),
                pairs = pairs, categories = by_category,
                undirected = undirected$census, undirected_pairs = undirected$pairs)
  assign("census_levels", categories, envir = ns)
  assign("recip_error_levels", recip, envir = ns)
  assign("undirected_levels", colnames(undirected$census), envir = ns)
  scopes <- tables$scopes
  rownames(scopes) <- scopes$name
  assign("scope_types", stats::setNames(seq_len(nrow(scopes)) - 1L, scopes$name), envir = ns)
  assign("scope_rules", scopes, envir = ns)
  assign("dyad_states", states, envir = ns)
  assign("state_kinds", kinds, envir = ns)
  groups <- kind_groups(states)
  u <- colnames(undirected$census)
  groups$Accurate <- c(groups$Accurate, u[1:2])
  groups$`False positives` <- c(groups$`False positives`, u[4])
  groups$`False negatives` <- c(groups$`False negatives`, u[3])
  assign("error_groups", groups, envir = ns)
  assign("triad_types", triad_types_cpp(), envir = ns)
  # The undirected categories in the colours of the directed ones they are.
  colours <- tables$colours
  colours[u] <- colours[categories[c(1, 10, 8, 3)]]
  assign("kind_colours", colours, envir = ns)
}

# The counts keep their threads between calls; they run the library's code
# and are joined before anything can unload it.
.onUnload <- function(libpath) {
  stop_threads_cpp()
}

# The kinds of perception error, as the plots group them: the accurate
# categories, those that add ties, those that miss ties, and those that do
# both; each group lists its census categories, then its reciprocity errors.
kind_groups <- function(states) {
  group <- ifelse(states$omissions > 0,
                  ifelse(states$commissions > 0, "Mixed", "False negatives"),
                  ifelse(states$commissions > 0, "False positives", "Accurate"))
  groups <- c("Accurate", "False positives", "False negatives", "Mixed")
  lapply(stats::setNames(groups, groups), function(g) {
    mine <- states[group == g, ]
    c(levels(droplevels(mine$category)), levels(droplevels(mine$recip_error)))
  })
}

# The table of the 16 dyad states, one row per state: `state` (0 to 15,
# 8 t_ab + 4 t_ba + 2 p_ab + p_ba), the true ties `t_ab`, `t_ba` and the
# perceived ones `p_ab`, `p_ba` of a dyad {a, b} (0/1), `category` (the
# census category, a factor of the ten), `recip_error` (the reciprocity
# error, a factor of the five, NA for the accurate categories), the ordered
# pairs by kind `hits`, `omissions`, `commissions` and `correct_absences`,
# `seen_mutual`, and the dyad's `true_state` and `seen_state` (factors
# "null", "asym", "mutual").
dyad_state_table <- function() {
  dyad_states
}

# The dyads of each perceiver of `x` by state: a K x 16 double matrix,
# perceivers in the handle's order, states 0 to 15 in the order of
# dyad_state_table() (column names "0" to "15"), over the dyads that
# `scope` counts less those left out for an NA cell of the truth or the
# perceiver's picture (the handle's attribute "missing"). Each row sums to
# the perceiver's dyads in scope. `x` is checked as the census checks it.
dyad_state_histogram <- function(x, scope = "all", call = sys.call(-1)) {
  counts <- state_histogram(x, scope, call)
  dimnames(counts) <- list(NULL, as.character(0:15))
  counts
}

# The same without the column names, outside R's error boundary unless the
# count fails (see quiet_first()).
state_histogram <- function(x, scope, call) {
  quiet_first(`_dyadscope_dyad_state_histogram_cpp`, x, scope_types[[scope]], call = call)
}

# Counts of the kinds (`kind` "census" or "recip") from a histogram of
# states: a K x 10 or K x 5 matrix with the kinds as column names.
state_counts <- function(histogram, kind = "census") {
  counts <- histogram %*% state_kinds[[kind]]
  dimnames(counts) <- list(NULL, colnames(state_kinds[[kind]]))
  counts
}

# The dyads left out of each perceiver's counts under `scope`, one row per
# perceiver and dyad: `perceiver` (the block, from 1), `from` and `to` (the
# two actors' positions in the handle, from 1, `from` < `to`). A dyad is
# left out for a perceiver when one of its cells is NA in the truth or in
# that perceiver's picture and the scope counts it for that perceiver.
excluded_dyads <- function(x, scope = "all", call = sys.call(-1)) {
  if (is.null(attr(x, "missing", exact = TRUE))) {
    return(data.frame(perceiver = integer(), from = integer(), to = integer()))
  }
  as.data.frame(with_handle(excluded_dyads_cpp(x, scope_types[[scope]]), call = call))
}
