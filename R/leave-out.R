#' @name css_network
#' @rdname css_network
#' @param leave_out With `consensus`, `TRUE` to compare each perceiver with
#'   the consensus of the others: the truth of perceiver k is built by the
#'   rule from every report but k's, so that k's own report does not favour
#'   them. The result is then a study set (see [css_studies()]) with one
#'   group per perceiver, named by the perceiver, each holding that
#'   perceiver's picture and their truth; every analysis takes it and
#'   returns one row group per perceiver. Under the locally aggregated
#'   rules the perceiver left out is a nonrespondent, as under `missing =
#'   "exclude"`: the ties that only their report decides (their own
#'   out-ties under `"row"`, say) are open and left out of their counts.
NULL

# css_network(consensus = , leave_out = TRUE): one group per perceiver who
# answered, its truth the consensus of the study without that perceiver's
# report, its one picture the perceiver's.
leave_out_studies <- function(study, rule, missing, call) {
  respondents <- study$perceivers
  if (length(respondents) < 2) {
    abort_arg("`leave_out = TRUE` needs reports from at least two perceivers: the truth ",
              "of each is the consensus of the others.", call = call)
  }
  local <- !rule$method %in% c("share", weighted_methods)
  records <- lapply(respondents, function(b) {
    others <- left_out(study, b, local, missing)
    truth <- consensus_of_study(others, rule$method, rule$share,
                                if (local) "exclude" else missing, call)
    if (identical(study$mode, "undirected")) truth <- mirror_lower(truth)
    one <- study
    one$perceivers <- b
    one$nonrespondents <- integer()
    keep <- function(cells) lapply(cells, `[`, cells$perceiver == b)
    one$ties <- keep(study$ties)
    one$na <- keep(study$na)
    ties <- which(!is.na(truth) & truth == 1L, arr.ind = TRUE)
    holes <- which(is.na(truth), arr.ind = TRUE)
    one$truth <- list(from = unname(ties[, 1]), to = unname(ties[, 2]))
    one$truth_na <- list(from = unname(holes[, 1]), to = unname(holes[, 2]))
    handle <- study_handle(one, call)
    attr(handle, "truth") <- paste(consensus_description(rule$method, rule$share),
                                   "of the other perceivers")
    attr(handle, "consensus") <- rule$method
    group_record(handle)
  })
  ids <- study$ids[respondents]
  structure(stats::setNames(records, as.character(ids)), ids = ids, leave_out = TRUE,
            class = "css_study_set")
}

# The study without perceiver b's report: for the locally aggregated rules
# b is a nonrespondent (whose reports are open, also under missing =
# "absent", where the other NA cells are no tie).
left_out <- function(study, b, local, missing) {
  drop <- function(cells) lapply(cells, `[`, cells$perceiver != b)
  study$ties <- drop(study$ties)
  study$na <- if (local && missing == "absent") {
    list(perceiver = integer(), from = integer(), to = integer())
  } else {
    drop(study$na)
  }
  study$perceivers <- setdiff(study$perceivers, b)
  if (local) study$nonrespondents <- sort(union(study$nonrespondents, b))
  study
}
