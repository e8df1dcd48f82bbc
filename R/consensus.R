#' A true network from the perceivers' reports
#'
#' Most CSS studies have no measured true network: it is built from the
#' perceivers' own reports. `css_consensus()` builds it by one of the usual
#' rules, as a matrix ready to be the `truth` of [css_network()].
#'
#' @section Methods:
#' The locally aggregated structures ask the two actors of a tie, who know
#' it first hand:
#' * `"intersection"`: i -> j when both i and j report i -> j. The strict
#'   choice: a tie both ends confirm. The usual stand-in for the true
#'   network when the perceivers are the actors.
#' * `"union"`: i -> j when i or j reports it. Lenient: one end's word is
#'   enough.
#' * `"row"`: i -> j when i reports it, each actor's account of their own
#'   out-ties, as in a survey that asks "whom do you go to?".
#' * `"column"`: i -> j when j reports it, each actor's account of their
#'   own in-ties.
#'
#' These rules read each actor's own row and column of reports and nothing
#' else: from an n by n by n array of 0/1 cells, or from a graph handle,
#' the other cells are neither read nor checked.
#'
#' The `"share"` rule asks everyone: i -> j when at least the share `share`
#' of the perceivers who answered about the cell report it (`share = 0.5`
#' is a majority, or a tie; `1` asks for all of them). It does not need
#' every actor to be a perceiver, and is the one to use when only some
#' actors were asked for a report, or when informants who are not actors
#' (an outside observer, such as a teacher or a manager) reported too.
#'
#' For complete data the rules give the same networks as the methods
#' `"LAS.intersection"`, `"LAS.union"`, `"OR.row"`, `"OR.col"` and (with
#' `share = 0.5`) `"central.graph"` of `sna::consensus()`, whose arrays
#' have the perceiver first.
#'
#' @section Missing reports:
#' An actor who was asked but gave no report at all is a nonrespondent: a
#' `NULL` element of a list, a matrix or a slice of an array that is `NA`
#' everywhere off the diagonal, or, in a data frame with a column of values,
#' a perceiver whose every row is `NA` or one listed in `perceivers` without
#' any row. A report is missing for a cell when its perceiver is a
#' nonrespondent, or when the cell is `NA` in that report.
#' * With `missing = "error"`, `NA` cells are refused, and so are
#'   nonrespondents under the locally aggregated rules, which need every
#'   actor's report. The share rule leaves a nonrespondent out of its
#'   shares, as under the other two choices.
#' * With `missing = "exclude"`, a missing report is not known: a locally
#'   aggregated tie is `NA` when the missing report could change it, and
#'   decided by the available one when it cannot (as R's `&` and `|` do:
#'   under `"intersection"`, a tie that the available end denies is absent;
#'   under `"union"`, a tie it reports is present). The share rule takes
#'   the share over the reports that are not missing, and gives `NA` to a
#'   cell nobody answered about. A truth with `NA` cells is read by
#'   `css_network(missing = "exclude")`, which leaves those dyads out.
#' * With `missing = "absent"`, a missing report is no tie: `NA` cells and
#'   a nonrespondent's whole report. Under the share rule a
#'   nonrespondent is not among the perceivers who answered and counts in
#'   no share.
#'
#' @section Informants who are not actors:
#' Perceivers whose names are not among the actors (given by `actors`, or
#' by the names of matrices) are informants: their reports count in the
#' shares of the `"share"` rule like everyone's. The locally aggregated
#' rules read each actor's report of their own ties, so an informant's
#' report does not enter them. When every network is a data frame and
#' `actors` is not given, every perceiver is an actor: give `actors` to
#' have informants.
#'
#' @inheritParams css_network
#' @param perceptions The perceived networks, in any form [css_network()]
#'   takes: a list of square matrices (or `igraph` or `network` objects), an
#'   n by n by K array, or a data frame with the columns `perceiver`, `from`
#'   and `to`; or a graph handle made by [css_network()], whose perceptions
#'   were read already (the arguments that read reports then do not apply,
#'   and the actors come in the handle's order, its perceivers first).
#' @param method The rule, one of `"intersection"`, `"union"`, `"row"`,
#'   `"column"` and `"share"` (see the section Methods), or
#'   `"single_reweight"`, `"iterative_reweight"`, `"pca_reweight"` and
#'   `"romney_batchelder"` (see the section Rules that weigh the
#'   perceivers).
#' @param share For `method = "share"` (and the reweighting rules), the
#'   share of the perceivers who
#'   answered about a cell that must report it for a tie, in (0, 1].
#' @param value For a data frame of perceived ties, the name of a column
#'   (for graphs, an edge attribute) with the value of each reported cell,
#'   `NA` missing; see "Values and ties" in [css_network()].
#' @param missing What an `NA` cell or a nonrespondent means: `"error"`
#'   refuses them, `"exclude"` leaves them out, `"absent"` reads them as no
#'   tie; see the section Missing reports. A pair without a row in a data
#'   frame with values is unanswered under `"exclude"` (see "Missing data"
#'   in [css_network()]).
#' @return An n by n integer matrix of 0 and 1 with the actors' names as
#'   dimnames and a zero diagonal, in the order of the actors. Under
#'   `missing = "exclude"` it may hold `NA`. The attribute `"consensus"`
#'   names the rule: a handle built on the matrix as its `truth` keeps it,
#'   and the tests and [css_expected()] warn against a truth made by a
#'   locally aggregated rule.
#' @seealso [css_network()], whose argument `consensus` builds a handle on a
#'   consensus truth in one call.
#' @examples
#' # Three colleagues, each reporting the whole network.
#' seen <- list(
#'   Ana = matrix(c(0, 1, 0,  1, 0, 0,  0, 1, 0), 3, byrow = TRUE),
#'   Ben = matrix(c(0, 1, 0,  0, 0, 1,  0, 1, 0), 3, byrow = TRUE),
#'   Cai = matrix(c(0, 0, 0,  1, 0, 1,  0, 1, 0), 3, byrow = TRUE)
#' )
#' css_consensus(seen, actors = c("Ana", "Ben", "Cai"))
#' css_consensus(seen, "union", actors = c("Ana", "Ben", "Cai"))
#' css_consensus(seen, "share", share = 2 / 3, actors = c("Ana", "Ben", "Cai"))
#'
#' # Their teacher's report counts in the share rule too.
#' teacher <- matrix(c(0, 1, 0,  1, 0, 1,  0, 0, 0), 3, byrow = TRUE)
#' css_consensus(c(seen, list(Teacher = teacher)), "share", share = 2 / 3,
#'               actors = c("Ana", "Ben", "Cai"))
#'
#' # Ben did not answer: his ties stay open under "exclude".
#' seen$Ben <- NULL
#' css_consensus(c(seen[1], list(Ben = NULL), seen[2]),
#'               actors = c("Ana", "Ben", "Cai"), missing = "exclude")
#' @export
css_consensus <- function(perceptions,
                          method = c("intersection", "union", "row", "column", "share",
                                     weighted_methods),
                          share = 0.5, actors = NULL, perceivers = NULL, value = NULL,
                          threshold = NULL, missing = c("error", "exclude", "absent"),
                          layout = c("slices", "sna"), from = "from", to = "to",
                          perceiver = "perceiver", mode = c("directed", "undirected")) {
  call <- sys.call()
  handle <- inherits(perceptions, "tessel_graph")
  if (handle) {
    given <- character()
    if (!(missing(actors) && missing(perceivers) && missing(value) && missing(threshold) &&
          missing(layout) && missing(from) && missing(to) && missing(perceiver))) {
      given <- c(actors = !missing(actors), perceivers = !missing(perceivers),
                 value = !missing(value), threshold = !missing(threshold),
                 layout = !missing(layout), from = !missing(from), to = !missing(to),
                 perceiver = !missing(perceiver))
      given <- names(given)[given]
    }
    held <- if (identical(attr(perceptions, "mode", exact = TRUE), "undirected")) {
      "undirected"
    } else {
      "directed"
    }
  }
  refuse_threshold_rule(method, "method", call)
  method <- match_choice(consensus_alias(method), consensus_methods, "method", call)
  # A handle's consensus is of its mode unless `mode` is given.
  # (`missing` is an argument here: base::missing() asks of `mode`.)
  mode <- if (handle && base::missing(mode)) held else match_mode(mode, call)
  if (handle && mode != held) {
    abort_arg("`perceptions` is a handle of mode \"", held, "\": leave ",
              "out `mode`, or build the handle with mode = \"", mode, "\".", call = call)
  }
  if (mode == "undirected") refuse_directed_rule(method, "method", call)
  missing <- match_choice(missing, c("error", "exclude", "absent"), "missing", call)
  # A handle's layout cannot be given (refused below).
  if (!handle) layout <- match_choice(layout, c("slices", "sna"), "layout", call)
  share <- check_share(share, "share", call)
  if (handle) {
    if (length(given) > 0) {
      abort_arg(paste0("`", given, "`", collapse = ", "), " cannot be given with a graph ",
                "handle, whose reports were read when it was made.", call = call)
    }
    if (!method %in% weighted_methods) {
      out <- handle_consensus(perceptions, method, share, missing, call)
      attr(out, "consensus") <- method
      if (mode == "undirected") attr(out, "mode") <- mode
      return(out)
    }
    if (mode == "directed") {
      out <- weighted_consensus(handle_reports(perceptions, missing, call), method, share,
                                missing, call)
      attr(out, "consensus") <- method
      return(out)
    }
    # An undirected study's rules read its pictures as matrices.
    perceptions <- css_perceptions(perceptions, "list")
  }
  if (mode == "directed" && !method %in% weighted_methods && is.null(actors) &&
      is.null(perceivers) && is.null(value) && is.null(threshold)) {
    own <- own_array_consensus(perceptions, method, share, missing, layout)
    if (!is.null(own)) {
      attr(own, "consensus") <- method
      return(own)
    }
  }
  study <- read_study(NULL, perceptions, actors = actors, perceivers = perceivers,
                      value = value, threshold = threshold, missing = missing,
                      layout = layout, columns = id_columns(from, to, perceiver, call),
                      informants = TRUE, call = call)
  if (mode == "undirected") {
    study <- undirected_study(study, NULL, perceptions, call)
    truth <- mirror_lower(consensus_of_study(study, method, share, missing, call))
    return(structure(truth, consensus = method, mode = "undirected"))
  }
  structure(consensus_of_study(study, method, share, missing, call), consensus = method)
}

consensus_methods <- c("intersection", "union", "row", "column", "share",
                       "single_reweight", "iterative_reweight", "pca_reweight",
                       "romney_batchelder")

# The consensus of an n x n x n array read in one pass in C++: under a
# locally aggregated rule from each actor's own row and column of reports,
# which is all that the rule needs, under the share rule from every cell
# once. NULL for any other input, and for reports the full reader must word
# (cells other than 0, 1 and NA read, NA under missing = "error", ties on
# the diagonal under the share rule, names that differ).
own_array_consensus <- function(perceptions, method, share, missing, layout) {
  d <- dim(perceptions)
  if (!is.array(perceptions) || length(d) != 3 || !is.null(oldClass(perceptions)) ||
      !typeof(perceptions) %in% c("double", "integer", "logical") || d[1] == 0) {
    return(NULL)
  }
  names <- NULL
  if (!is.null(dimnames(perceptions))) {
    pictures <- picture_names(perceptions, d[1], layout)
    names <- if (!is.null(pictures)) array_names(NULL, pictures$sides, pictures$labels)
    if (is.null(pictures) || isFALSE(names)) {
      return(NULL)
    }
  }
  out <- array_own_consensus_cpp(perceptions, match(method, consensus_methods) - 1L,
                                 match(missing, c("error", "exclude", "absent")) - 1L,
                                 layout == "sna", share)
  if (is.null(out)) {
    return(NULL)
  }
  if (is.null(names)) names <- as.character(seq_len(d[1]))
  dimnames(out) <- list(names, names)
  out
}

# The consensus of the reports a graph handle holds, in the handle's order
# of actors (its perceivers first, perceiver b actor b), read from the
# handle in C++: its NA cells, under a locally aggregated rule those of
# each perceiver's own row and column.
handle_consensus <- function(x, method, share, missing, call) {
  rule <- match(method, consensus_methods) - 1L
  # Most handles: every actor answered, and no NA cell is read. The C++
  # reads the rest of the handle alone, and gives NULL where it cannot,
  # which the full path below words.
  if (is.null(attr(x, "nonrespondents", exact = TRUE)) &&
      (missing == "absent" || is.null(attr(x, "missing", exact = TRUE)))) {
    # The registered routine is called directly: the promises of its
    # generated wrapper cost more than the consensus of a small group.
    out <- .Call(`_dyadscope_handle_consensus_cpp`, x, NULL, NULL, NULL, NULL, rule, share,
                 TRUE)
    if (!is.null(out)) {
      return(out)
    }
  }
  n <- attr(x, "netsize", exact = TRUE)
  endpoints <- attr(x, "endpoints", exact = TRUE)
  k <- length(endpoints)
  # What check_handle() refuses, asked here in line; the rest the C++ checks.
  if (typeof(x) != "externalptr" || !is.numeric(n) || length(n) != 1 || is.na(n) ||
      !is.numeric(endpoints) || k == 0 || anyNA(endpoints)) {
    check_handle(x, "perceptions", call = call)
  }
  actors <- attr(x, "actors", exact = TRUE)
  if (!is.character(actors) || length(actors) != n) actors <- as.character(seq_len(n))
  silent <- attr(x, "nonrespondents", exact = TRUE)
  if (!is.null(silent)) {
    silent <- match(as.character(silent), actors)
    silent <- silent[!is.na(silent)]
  }
  if (method != "share" && (k + length(silent) < n || length(silent) > 0)) {
    unasked <- if (k + length(silent) < n) setdiff(seq_len(n), c(seq_len(k), silent))
    check_own_reports(actors, as.integer(unasked), silent, method, missing, call)
  }
  holes <- attr(x, "missing", exact = TRUE)
  na_block <- na_from <- na_to <- integer()
  if (!is.null(holes) && missing != "absent") {
    if (missing == "error") refuse_handle_holes(call)
    block <- holes[, 1] %/% n
    from <- holes[, 1] %% n + 1L
    to <- holes[, 2] %% n + 1L
    keep <- block > 0 & block == holes[, 2] %/% n &
      (method == "share" | from == block | to == block)
    na_block <- as.integer(block[keep])
    na_from <- as.integer(from[keep])
    na_to <- as.integer(to[keep])
  }
  flags <- logical(n)
  if (length(silent) > 0) flags[silent] <- missing != "absent"
  quiet_first(`_dyadscope_handle_consensus_cpp`, x, na_block, na_from, na_to, flags, rule,
              share, call = call, arg = "perceptions")
}

refuse_handle_holes <- function(call) {
  abort_data("`perceptions` holds NA cells (it was made with `missing = \"exclude\"`): ",
             "give `missing = \"exclude\"` to leave the ties they decide open, or ",
             "`missing = \"absent\"` to read them as no tie.", call = call)
}

# The reports a directed handle holds as read_study() gives them to the
# rules that weigh the perceivers, from its stored cells: perceiver b,
# actor b of the handle, reports the ties and NA cells of block b.
handle_reports <- function(x, missing, call) {
  check_handle(x, "perceptions", call = call)
  n <- attr(x, "netsize", exact = TRUE)
  k <- length(attr(x, "endpoints", exact = TRUE))
  holes <- attr(x, "missing", exact = TRUE)
  if (!is.null(holes) && missing == "error") refuse_handle_holes(call)
  na <- list(perceiver = integer(), from = integer(), to = integer())
  if (!is.null(holes)) {
    cells <- with_handle(block_cells_cpp(as.integer(holes[, 1]), as.integer(holes[, 2]), n,
                                         k + 1L), call = call, arg = "perceptions")
    keep <- which(cells$block > 0)
    na <- list(perceiver = cells$block[keep], from = cells$from[keep], to = cells$to[keep])
  }
  list(actors = handle_actors(x, n), perceivers = seq_len(k), nonrespondents = integer(),
       ids = handle_perceivers(x), informants = NULL,
       ties = with_handle(handle_reports_cpp(x), call = call, arg = "perceptions"), na = na)
}

# The share rule was once called "threshold", a word that now means the
# value cut of ratings only: the old name is refused with the new one.
refuse_threshold_rule <- function(x, arg, call) {
  if (identical(x, "threshold")) {
    abort_arg("`", arg, " = \"threshold\"` is now `", arg, " = \"share\"`, ",
              if (arg == "method") "with the share of the perceivers in `share`"
              else "a majority (a number such as `consensus = 0.3` for another share)",
              "; `threshold` is the value cut that reads ratings as ties.", call = call)
  }
}

# The consensus share: a number in (0, 1]. Checked for every method, so a
# bad value is not silently ignored.
check_share <- function(x, arg, call) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x <= 0 || x > 1) {
    abort_arg("`", arg, "` must be a number in (0, 1], such as 0.5 for a majority.",
              call = call)
  }
  as.numeric(x)
}

# The consensus matrix of a study read by read_study().
consensus_of_study <- function(study, method, share, missing, call) {
  n <- length(study$actors)
  respondents <- study$perceivers
  silent <- study$nonrespondents
  if (length(respondents) == 0) {
    abort_arg("`perceptions` holds no report: every perceiver is a nonrespondent.",
              call = call)
  }
  if (method %in% weighted_methods) {
    return(weighted_consensus(study, method, share, missing, call))
  }
  n_actors <- seq_len(n)
  if (method != "share") {
    asked <- intersect(union(respondents, silent), n_actors)
    check_own_reports(study$actors, setdiff(n_actors, asked), silent, method, missing, call)
  }
  ties <- study$ties
  na <- study$na
  if (missing == "absent") {
    na <- list(perceiver = integer(), from = integer(), to = integer())
  }
  if (length(study$informants) > 0) {
    ties <- informant_reports(ties, method, n)
    na <- informant_reports(na, method, n)
  }
  flags <- logical(n)
  flags[intersect(silent, n_actors)] <- missing != "absent"
  out <- consensus_cpp(
    n, as.integer(ties$perceiver), as.integer(ties$from), as.integer(ties$to),
    as.integer(na$perceiver), as.integer(na$from), as.integer(na$to), flags,
    match(method, consensus_methods) - 1L, share,
    if (method == "share") length(respondents) else length(intersect(respondents, n_actors))
  )
  dimnames(out) <- list(study$actors, study$actors)
  out
}

# The locally aggregated rules read every actor's own reports: refused
# where some actors (`unasked`) were not asked, or under missing = "error"
# where some (`silent`) did not answer.
check_own_reports <- function(actors, unasked, silent, method, missing, call) {
  if (length(unasked) > 0) {
    abort_arg(
      "`perceivers` must include every actor for method = \"", method, "\", ",
      "which reads each actor's report of their own ties; ",
      quote_some(actors[unasked]),
      if (length(unasked) == 1) " is not a perceiver. " else " are not perceivers. ",
      "If they are misspelt ids, correct them; use method = \"share\" when only some ",
      "actors are perceivers.",
      call = call
    )
  }
  if (length(silent) > 0 && missing == "error") {
    abort_arg(
      "`perceptions` has no report from ", quote_some(actors[silent]),
      ", which method = \"", method, "\" needs: give missing = \"exclude\" to ",
      "leave the ties it decides open, or \"absent\" to read it as no tie.",
      call = call
    )
  }
}

# Reports of informants who are not actors (perceivers after the n
# actors): the share rule counts reports per cell whoever made them, so
# they count as reports of actor 1; the locally aggregated rules read the
# actors' own reports only, and leave them out.
informant_reports <- function(cells, method, n) {
  outside <- cells$perceiver > n
  if (!any(outside)) {
    return(cells)
  }
  if (method == "share") {
    cells$perceiver[outside] <- 1L
    return(cells)
  }
  lapply(cells, `[`, !outside)
}

#' @name css_network
#' @rdname css_network
#' @param consensus Instead of `truth` (left `NULL`), build the true network
#'   from the perceptions by this rule of [css_consensus()]:
#'   `"intersection"`, `"union"`, `"row"`, `"column"` or `"share"` (a
#'   majority), or a number in (0, 1] for the share rule with that share.
#'   The perceptions are read once, and the truth is the consensus of the
#'   perceivers who answered, under the same `missing`. The handle's `print()` and
#'   `summary()` then say how the truth was made.
NULL

# How a consensus truth was made, for the handle's attribute "truth".
consensus_description <- function(method, share) {
  rule <- switch(method,
    intersection = "i -> j when both i and j report it",
    union = "i -> j when i or j reports it",
    row = "i -> j when i reports it",
    column = "i -> j when j reports it",
    share = sprintf("a tie when at least %s of the perceivers who answered report it",
                        paste0(format(100 * share, digits = 3), "%")),
    weighted_description(method, share)
  )
  sprintf("consensus of the perceptions, \"%s\" (%s)", method, rule)
}

# The consensus rule of css_network(): list(method, share), from
# `consensus`, a method or a share for the share rule.
consensus_rule <- function(truth, consensus, call) {
  if (!is.null(truth)) {
    abort_arg("Give either `truth` or `consensus`, not both.", call = call)
  }
  if (is.null(consensus)) {
    abort_arg("`truth` is missing: give the true network, or `consensus` to build it ",
              "from the perceptions (such as consensus = \"intersection\").", call = call)
  }
  if (is.numeric(consensus) && length(consensus) == 1 && !is.na(consensus)) {
    return(list(method = "share", share = check_share(consensus, "consensus", call)))
  }
  refuse_threshold_rule(consensus, "consensus", call)
  consensus <- consensus_alias(consensus)
  method <- if (is.character(consensus) && length(consensus) == 1 && !is.na(consensus) &&
                   nzchar(consensus)) {
    consensus_methods[pmatch(consensus, consensus_methods)]
  }
  if (length(method) != 1 || is.na(method)) {
    abort_arg("`consensus` must be one of ",
              paste0('"', consensus_methods, '"', collapse = ", "),
              ", or a share in (0, 1] for the share rule.", call = call)
  }
  list(method = method, share = 0.5)
}

# A study read without a truth, given the consensus of its perceptions as
# the truth: its ties and, under missing = "exclude", its NA cells.
consensus_study <- function(study, rule, missing, call) {
  truth <- consensus_of_study(study, rule$method, rule$share, missing, call)
  if (identical(study$mode, "undirected")) truth <- mirror_lower(truth)
  ties <- which(!is.na(truth) & truth == 1L, arr.ind = TRUE)
  holes <- which(is.na(truth), arr.ind = TRUE)
  study$truth <- list(from = unname(ties[, 1]), to = unname(ties[, 2]))
  study$truth_na <- list(from = unname(holes[, 1]), to = unname(holes[, 2]))
  study
}

# How the true network of a handle was made, or NULL when it was given.
handle_truth <- function(x) {
  truth <- attr(x, "truth", exact = TRUE)
  if (is.character(truth) && length(truth) == 1 && !is.na(truth)) truth
}

# `handle` built on `truth`, keeping the rule of css_consensus() that made
# `truth` when one did.
with_truth_origin <- function(handle, truth) {
  rule <- attr(truth, "consensus", exact = TRUE)
  if (is.character(rule) && length(rule) == 1 && rule %in% consensus_methods) {
    attr(handle, "consensus") <- rule
  }
  handle
}

# The locally aggregated rule that made the truth of a handle, when one did:
# a fixed-truth test against it is biased.
biased_consensus <- function(x) {
  rule <- attr(x, "consensus", exact = TRUE)
  if (is.character(rule) && length(rule) == 1 &&
      rule %in% c("intersection", "union", "row", "column")) rule
}
