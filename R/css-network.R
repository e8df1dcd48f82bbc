#' Build a graph handle from CSS data
#'
#' Takes cognitive social structure (CSS) data in the forms it usually comes
#' in, the true network and every perceiver's picture of it, and builds the
#' graph handle that [css_census()], [css_recip_errors()] and
#' [css_accuracy()] count on.
#'
#' @section Input forms:
#' `truth` is one network, given as
#' * a square numeric or logical matrix: cell `[i, j]` is the tie from
#'   actor `i` to actor `j`;
#' * a data frame of ties with the columns `from` and `to` (or the columns
#'   that the arguments `from` and `to` name), holding actor names or
#'   numbers;
#' * an `igraph` object or a `network` object (with those packages
#'   installed).
#'
#' `perceptions` holds one network per perceiver, given as
#' * a list of K networks, each in any of the forms of `truth` except the
#'   data frame: perceiver `k`'s picture is `perceptions[[k]]`;
#' * an n by n by K array: perceiver `k`'s picture is `perceptions[, , k]`,
#'   the layout of the cssTools package; with `layout = "sna"`, a K by n by
#'   n array with the perceiver first (`d[k, , ]`), the layout of the sna
#'   package. An array whose slices `[, , k]` have ties on their diagonals
#'   while the diagonals of `[k, , ]` have none is refused, as it is most
#'   likely in the sna layout;
#' * a data frame of perceived ties with the columns `perceiver`, `from`
#'   and `to` (or those that the arguments of these names name, such as
#'   `perceiver = "informant", from = "ego", to = "alter"`).
#'
#' The forms can be mixed, for instance a true matrix with a data frame of
#' perceived ties.
#'
#' @section Values and ties:
#' Values of 0 and 1 (or `FALSE` and `TRUE`) are read as they are: 1 is a
#' tie. Any other values (ratings, weights, counts) are ties only by a
#' `threshold`, which is never guessed: a value of at least `threshold` is a
#' tie. `threshold = 4` reads answers 4 and 5 on a five-point scale as ties
#' and 1 to 3 as none; `threshold = 1` reads every positive value as a tie.
#' Without `threshold`, values other than 0 and 1 are refused, in matrices,
#' arrays, data frames and graphs alike. `threshold` applies to the truth and
#' the perceptions alike, so both must be on its scale: a threshold that
#' leaves no tie in the truth, or in the perceptions together, whose values
#' are not all zero is refused (a 0/1 truth with Likert perceptions, say).
#'
#' A data frame's values are in the column named by `value`; without
#' `value`, in its column named `value`, `weight` or `tie`; without such a
#' column, every row is a tie. A data frame with several of these columns,
#' or with another numeric or logical column that holds a zero or more than
#' one value (a `rating` column, say), is refused: name the column with
#' `value`, or drop it. An `igraph` object's values are its edge attribute
#' `value`, by default `"weight"` when it has one; a `network` object's are
#' its edge attribute `value`, when given. `value` applies to each data frame
#' that has the column and to graphs; a data frame without the column (a
#' truth that lists its ties) reads every row as a tie. A `value` that no
#' network has, or with matrices and arrays only, is refused.
#'
#' A tie listed more than once counts once (a cell listed as a tie and as
#' no tie is a tie). Ties from an actor to itself (the diagonal, or rows of
#' a data frame whose `from` and `to` are the same) are left out: the census
#' looks at pairs of two actors. Such rows carry no answer at all: they
#' count neither as ties nor as NA, and do not make a perceiver a
#' respondent. An undirected `igraph` or
#' `network` object gives a tie in both directions for each edge.
#'
#' @section Missing data:
#' A missing answer is NA: an NA cell of a matrix or array, an NA value in
#' a data frame or `igraph` object, or a missing edge of a `network` object
#' (one that the network package's `is.na()` lists). NA on the diagonal is
#' ignored. `missing` says what to do with the others:
#' * `"error"` (the default) refuses the data, naming the first NA;
#' * `"absent"` reads NA as no tie;
#' * `"exclude"` leaves out of a perceiver's counts every dyad with an NA in
#'   any of its four cells: the true ties i -> j and j -> i, and the
#'   perceiver's picture of them. An NA of the truth removes the dyad for
#'   every perceiver. The counts of [css_census()], [css_recip_errors()] and
#'   [css_accuracy()] then add up to the dyads left.
#'
#' What a data frame does not list depends on whether its rows carry values.
#' A data frame with a value column (a survey, which records each answer)
#' lists every answer: under `missing = "exclude"` an ordered pair of actors
#' that an answering perceiver has no row for is unanswered, an NA cell (the
#' summary of the handle counts them); under `"absent"` and `"error"` it is no
#' tie. A data frame without values lists the ties only, so a pair without a
#' row is no tie under every `missing`.
#'
#' A perceiver who did not answer at all is given as `NULL` in a list, as a
#' matrix or slice that is NA everywhere off the diagonal, or, in a data
#' frame, by rows whose values are all NA or, when the rows carry values, by
#' no rows of a perceiver listed in `perceivers`. Such a perceiver has no
#' network in the handle and no rows in results; `print()` and `summary()`
#' list them. (In a data frame without values, a listed perceiver without
#' rows saw no tie.)
#'
#' @section Actors and perceivers:
#' Actors are named, in this order of preference, by `actors`, by the
#' dimnames or vertex names of `truth` or of the first perception that has
#' them, or, when none has names, by their numbers 1, 2, ... The study's
#' order is that of `actors` when given, else that of these names. Names
#' given in several places must name the same actors; matrices whose names
#' are the same set in another order are reordered to match. A matrix
#' without names is in the order of the truth's rows (the names of the
#' truth, or of the first perception that has names), whatever the order of
#' `actors`. Identifiers in data frames are matched against the names;
#' numbers are matched against actors that are numbered, or whose names are
#' all numbers. When every network is a data frame and `actors` is not
#' given, the actors are the identifiers that occur, sorted (numerically
#' when all are whole numbers): an actor without any tie must then be listed
#' in `actors`. When then the truth is a data frame too, actors that only
#' the perceived ties name (neither a true tie nor a perceiver) are warned
#' of: they may be misspelt, or actors without a true tie, which `actors`
#' lists. Blank identifiers (`""`,
#' as a CSV file gives for an empty cell), identifiers with white space
#' around them (`"Cai "`) and identifiers that differ only in case or white
#' space (`"eve"` and `"Eve"`) are refused.
#'
#' Identifiers are compared in Unicode normal form C, so that "é" typed as
#' one character and as "e" with a combining accent name one actor.
#'
#' @section How the study was read:
#' Every study, whatever its form and however it came in ([css_network()],
#' [css_consensus()], [css_accuracy_model()], study sets), is checked once
#' after it is read and before anything is counted. What it finds is kept
#' with the handle (`attr(x, "reading")`), a fit (`fit$reading`) and each
#' study of a set, and `summary()` shows it under "How the study was read":
#' the layout and why, where the actors and perceivers came from, the
#' ties per picture, the NA cells and how they were decided, diagonal ties
#' dropped and the rule that made values ties.
#'
#' Readings that are surely wrong are refused; those that may be wrong are
#' warned of with a warning of class `"dyadscope_warning_read"` that names
#' the ids or slices and what to do:
#' * an array whose pictures have ties on their diagonals under the chosen
#'   `layout` but none under the other is refused; ties on the diagonals
#'   under both readings are dropped with a warning;
#' * in a data frame of perceived ties, a perceiver who is never an actor,
#'   ego or alter, an actor that only one perceiver's rows name while the
#'   others are shared, and actors that only the perceived ties name when
#'   the truth is a data frame too are warned of, with the nearest existing
#'   ids;
#' * numeric ids counted from 0 in some columns and from 1 in others are
#'   warned of; numbers in one column and names in another are refused.
#'
#' Every perceiver is an actor: a perceiver who is not (an outside
#' observer) is refused here, and [css_consensus()] takes their reports. Perceptions are matched to actors by the
#' list names, the third dimnames of the array, the `perceiver` column or
#' `perceivers`. For named perceptions, `perceivers` selects them by name
#' (a name that is not there is an error); it names the perceptions only
#' when they are unnamed. Unnamed perceptions without `perceivers` are those of every
#' actor in the truth's order, so there must be as many as actors: a subset
#' must be named. The census counts, for perceiver `k`, dyads involving
#' actor `k`; the handle therefore lists the perceivers first and then the
#' other actors, each group in the study's order. The actor order of the
#' handle is `attr(x, "actors")`, and results list the perceivers in that
#' order, identified in their `perceiver` column as here: by name, or by
#' number (an integer) when the actors are not named or their names are
#' all whole numbers, whatever form the data came in.
#'
#' An `igraph` or `network` object built from an edge list lacks the actors
#' without a tie: with `actors`, a graph whose vertex names are among the
#' actors is completed with them.
#'
#' @section Undirected relations:
#' With `mode = "undirected"` a relation without direction (friendship as
#' mutual, "works with") is read as one: the study has one cell per
#' unordered pair \{i, j\}. A matrix, array or graph must then be
#' symmetric, in its ties and its NA cells alike: one that is not is refused
#' with a message naming the first pair whose two cells differ, since which
#' of the two cells to believe is the researcher's choice (symmetrise it
#' first, with `pmax(m, t(m))` for a tie that either cell reports or
#' `pmin(m, t(m))` for one that both report). A data frame lists unordered
#' pairs: a row `from = "Ana", to = "Ben"` is the pair \{Ana, Ben\}, a tie
#' when a row of the pair in either order says so; a pair is NA only when
#' each of its rows is. The handle stores each tie in both directions and
#' records `attr(x, "mode")`; the reading record says so.
#'
#' On such a handle [css_census()] counts each unordered pair once, in four
#' categories (accurate null, accurate tie, omission, commission),
#' [css_accuracy()] counts pairs rather than ordered pairs and
#' [css_triads()] gives the undirected triad census (triads by their number
#' of ties, 0 to 3). The consensus rules `"row"` and `"column"`, which read
#' who reports a tie out of themselves, are refused, as are the
#' reciprocity errors, the reciprocity and transitivity tests and
#' [css_expected()], which read the direction of ties (an error of class
#' `"dyadscope_error_undirected"`).
#'
#' @section The handle:
#' The result is an external pointer: copies of it are the same object, and
#' it does not survive [saveRDS()] or a saved workspace. Keep the data and
#' build the handle again in a new session. Its attributes are set here once
#' and are not meant to be changed.
#'
#' The work on a large study runs on several threads: the bitmaps its
#' first census makes, the census of its perceivers, the simulations of the
#' tests. By default as many as the cores the process may use, as
#' [parallelly::availableCores()] finds them (control groups, CPU affinity,
#' job schedulers such as Slurm, `options(mc.cores)`), but at most half of
#' the machine's cores, at most 8, and at most 2 where `R CMD check` limits
#' the cores (`_R_CHECK_LIMIT_CORES_`) or `OMP_THREAD_LIMIT` asks for fewer.
#' Set `options(dyadscope.threads = 1)` to run on one thread, or another
#' whole number for that many; any other value is an error in every
#' routine. The results are the same on any number of threads.
#'
#' Memory is asked for before it is taken: a build, a fit or a test whose
#' objects would take more than the machine's memory (or than the process
#' may use, under `ulimit -v` or a control group) stops with an error of
#' class `dyadscope_error_data` that says how much it asks for, before it
#' allocates. `options(dyadscope.memory_limit = bytes)` sets a lower limit,
#' `4e9` for 4 GB say.
#'
#' @param truth The true network: a square matrix, a data frame with the
#'   columns `from` and `to`, or an `igraph` or `network` object.
#' @param perceptions The perceived networks: a list of square matrices (or
#'   `igraph` or `network` objects), an n by n by K array, or a data frame
#'   with the columns `perceiver`, `from` and `to`.
#' @param actors Optional actor names or numbers, without NA or duplicates,
#'   in the order to use.
#' @param perceivers Optional names or numbers of the perceivers: for an
#'   unnamed list or array, one per perception, in its order; for a named
#'   one, the perceptions to keep, by name; for a data frame, the perceivers
#'   to keep (the rows of others are dropped; a perceiver without any row
#'   must be listed here to be counted).
#' @param value Optional name of the data frame column, or of the `igraph`
#'   or `network` edge attribute, that holds the ties' values (see "Values
#'   and ties").
#' @param threshold Optional number: values of at least `threshold` are
#'   ties, lower ones are not. Without it, the values must be 0 and 1 (or
#'   logical).
#' @param missing What an NA means: `"error"` refuses it, `"exclude"` leaves
#'   the dyads with an NA out of the counts, `"absent"` reads it as no tie.
#'   A pair without a row in a data frame with values is NA under
#'   `"exclude"`, no tie otherwise; in a data frame without values it is no
#'   tie (see "Missing data").
#' @param mode `"directed"` (the default) reads cell `[i, j]` as the tie
#'   i -> j; `"undirected"` reads a relation without direction, one cell per
#'   unordered pair (see "Undirected relations"). For [css_consensus()] the
#'   consensus is then symmetric, for [css_accuracy_model()] each pair is one
#'   report of each informant, as in `sna::bbnam(mode = "graph")`, with the
#'   `"ties"` truth model.
#' @param layout The layout of an array of perceptions: `"slices"` (n by n
#'   by K, perceiver `k`'s picture `d[, , k]`) or `"sna"` (K by n by n,
#'   `d[k, , ]`).
#' @param from,to,perceiver The names of the columns of data frames that
#'   hold the tie's source, its target and, for perceived ties, the
#'   perceiver.
#' @param group Optional name of the column of `truth` and `perceptions`,
#'   both data frames, that names each row's group: the result is then a
#'   study set of the groups (see [css_studies()]). `actors` and
#'   `perceivers` may then be lists named by group.
#' @return A graph handle: an external pointer of class
#'   `c("css_network", "tessel_graph")`
#'   with the attributes `"netsize"` (the number of actors), `"endpoints"`
#'   (where each perceiver's block ends), `"actors"` (the actor names, in
#'   the handle's order: perceivers first) and `"perceiver_ids"` (each
#'   perceiver's identifier, as results show it); `"nonrespondents"` (the
#'   identifiers of perceivers who did not answer) and `"missing"` (the NA
#'   cells left out, as 0-based cells of the composite graph) when there are
#'   any. With `group`, a study set of class `"css_study_set"`.
#' @seealso [new_tessel_graph()] for the low-level constructor over a
#'   composite edge list; [summary.tessel_graph()].
#' @examples
#' actors <- c("Ana", "Ben", "Cai")
#' truth <- matrix(c(0, 1, 0,
#'                   1, 0, 1,
#'                   0, 0, 0), 3, byrow = TRUE, dimnames = list(actors, actors))
#' seen_by_ana <- truth
#' seen_by_ana["Cai", "Ben"] <- 1
#' seen_by_ben <- truth
#' seen_by_cai <- matrix(0, 3, 3)
#' x <- css_network(truth, list(Ana = seen_by_ana, Ben = seen_by_ben,
#'                              Cai = seen_by_cai))
#' x
#'
#' # The same study as long edge lists.
#' true_ties <- data.frame(from = c("Ana", "Ben", "Ben"),
#'                         to = c("Ben", "Ana", "Cai"))
#' perceived_ties <- rbind(
#'   cbind(perceiver = "Ana", rbind(true_ties, data.frame(from = "Cai", to = "Ben"))),
#'   cbind(perceiver = "Ben", true_ties)
#' )
#' y <- css_network(true_ties, perceived_ties, perceivers = actors)
#' identical(css_census(x), css_census(y))
#'
#' # Likert answers (1 to 5) with a missing answer, in long form: 4 and 5
#' # are ties, and the dyad Ben-Cai is left out of Cai's counts. The
#' # threshold reads the truth too, so it is on the same scale (5 a tie, 1
#' # none).
#' answers <- data.frame(
#'   perceiver = rep(actors, each = 6),
#'   from = rep(c("Ana", "Ana", "Ben", "Ben", "Cai", "Cai"), 3),
#'   to = rep(c("Ben", "Cai", "Ana", "Cai", "Ana", "Ben"), 3),
#'   rating = c(5, 1, 4, 5, 2, 4,  5, 2, 5, 4, 1, 1,  4, 1, 5, NA, 1, 2)
#' )
#' z <- css_network(truth * 4 + 1, answers, value = "rating", threshold = 4,
#'                  missing = "exclude")
#' css_census(z, wide = TRUE)
#' @export
css_network <- function(truth = NULL, perceptions, actors = NULL, perceivers = NULL,
                        value = NULL, threshold = NULL,
                        missing = c("error", "exclude", "absent"), consensus = NULL,
                        layout = c("slices", "sna"), from = "from", to = "to",
                        perceiver = "perceiver", group = NULL, leave_out = FALSE,
                        mode = c("directed", "undirected"), ...) {
  check_flag(leave_out, "leave_out", call = sys.call())
  mode <- match_mode(mode, call = sys.call())
  if (leave_out && (is.null(consensus) || identical(consensus, "model") || !is.null(group))) {
    abort_arg("`leave_out` = TRUE needs a consensus rule in `consensus`, and no `group`.",
              call = sys.call())
  }
  if (!is.null(group)) {
    return(network_groups(c(as.list(environment()), list(...)), sys.call()))
  }
  call <- sys.call()
  missing <- match_choice(missing, c("error", "exclude", "absent"), "missing", call)
  layout <- match_choice(layout, c("slices", "sna"), "layout", call)
  columns <- id_columns(from, to, perceiver, call)
  if (identical(consensus, "model") || inherits(truth, "css_accuracy_model")) {
    return(model_network(truth, perceptions, actors, perceivers, value, threshold, missing,
                         consensus, list(...), call, layout = layout, columns = columns,
                         mode = mode))
  }
  check_no_dots(list(...), call)
  if (is.null(consensus) && is.null(actors) && is.null(value) && is.null(threshold) &&
      mode == "directed") {
    handle <- array_study(truth, perceptions, perceivers, layout, call, missing)
    if (!is.null(handle)) {
      return(with_truth_origin(handle, truth))
    }
  }
  rule <- if (is.null(truth) || !is.null(consensus)) consensus_rule(truth, consensus, call)
  study <- read_study(truth, perceptions, actors = actors, perceivers = perceivers,
                      value = value, threshold = threshold, missing = missing,
                      layout = layout, columns = columns,
                      call = call)
  if (mode == "undirected") {
    study <- undirected_study(study, truth, perceptions, call)
    if (!is.null(rule)) refuse_directed_rule(rule$method, "consensus", call)
  }
  if (is.null(rule)) {
    return(with_truth_origin(study_handle(study, call), truth))
  }
  if (leave_out) return(leave_out_studies(study, rule, missing, call))
  study <- consensus_study(study, rule, missing, call)
  handle <- study_handle(study, call)
  attr(handle, "truth") <- consensus_description(rule$method, rule$share)
  if (mode == "undirected") attr(handle, "truth") <- sub("i -> j", "{i, j}", attr(handle, "truth"))
  attr(handle, "consensus") <- rule$method
  handle
}

# The graph handle of a study read by read_study(): block 0 the truth,
# block b the picture of the b-th perceiver, who is actor b of the handle
# (perceivers first, then the other actors, each in the study's order).
study_handle <- function(study, call) {
  n <- length(study$actors)
  k <- length(study$perceivers)
  if (k == 0) {
    abort_arg("`perceptions` must hold at least one perceived network",
              if (length(study$nonrespondents) > 0) " from a perceiver who answered", ".",
              call = call)
  }
  if (n * (k + 1) > .Machine$integer.max) {
    abort_arg("The study is too large: ", n, " actors and ", k,
              " perceivers need more than 2^31 rows.", call = call)
  }
  order <- c(study$perceivers, setdiff(seq_len(n), study$perceivers))
  position <- match(seq_len(n), order)
  block_of <- integer(n)
  block_of[study$perceivers] <- seq_len(k)
  composite <- function(truth, seen) {
    composite_cells_cpp(as.integer(truth$from), as.integer(truth$to),
                        as.integer(seen$perceiver), as.integer(seen$from),
                        as.integer(seen$to), block_of, position, n)
  }
  handle <- study_graph_cpp(
    as.integer(study$truth$from), as.integer(study$truth$to),
    as.integer(study$ties$perceiver), as.integer(study$ties$from), as.integer(study$ties$to),
    block_of, position, n, k
  )
  attr(handle, "actors") <- study$actors[order]
  attr(handle, "perceiver_ids") <- study$ids[study$perceivers]
  if (identical(study$mode, "undirected")) {
    attr(handle, "mode") <- "undirected"
  }
  # The handle's summary counts its own ties.
  if (!is.null(study$reading)) {
    attr(handle, "reading") <- structure(
      unclass(study$reading)[setdiff(names(study$reading), c("truth_ties", "ties"))],
      class = "css_reading"
    )
  }
  if (length(study$nonrespondents) > 0) {
    attr(handle, "nonrespondents") <- study$ids[study$nonrespondents]
  }
  if (length(study$truth_na$from) + length(study$na$from) > 0) {
    na <- composite(study$truth_na, study$na)
    attr(handle, "missing") <- cbind(source = na$source, target = na$target)
  }
  as_css_network(handle)
}
