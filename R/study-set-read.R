#' Many groups: a study set
#'
#' A study set holds the data of many groups (teams, classrooms, work
#' units), each read and checked as [css_network()] reads one study. Every
#' analysis takes it in place of a graph handle, runs on each group and
#' returns the result of one group with a first column `group`.
#'
#' `css_studies()` takes a named list of studies, each a list with the
#' elements `truth` and `perceptions` in any of the forms of
#' [css_network()], and optionally any other argument of [css_network()]
#' (such as its own `actors`, `perceivers` or `threshold`). Arguments given
#' in `...` apply to every study that does not set them itself.
#' `css_network(truth, perceptions, group = "team")` takes long data frames,
#' the truth and the perceptions each with a column naming the group of
#' every row; see [css_network()].
#'
#' Every group is read when the set is made, and the problems of all groups
#' are reported together, each under its group's name. The set holds each
#' group's data as read (the composite edge list and the actors), not graph
#' handles: it can be saved with [saveRDS()] and sent to other R processes,
#' and each process builds the handles of its groups itself.
#'
#' @section Where it runs:
#' The analyses run over the groups with [future.apply::future_lapply()], so
#' the plan set with [future::plan()] decides where: in this R session
#' (`plan(sequential)`, the default), on several cores
#' (`plan(multisession, workers = 4)`), on other machines
#' (`plan(cluster, workers = c("n1", "n2"))`) or through a scheduler such
#' as Slurm with the future.batchtools package. Larger groups are spread
#' over the workers first, so that they finish together. The groups are
#' what runs side by side: on workers of this machine (multisession,
#' multicore, callr, mirai's multisession) each analysis runs on its share
#' of the threads this session would use (at least one), on other machines
#' on one, unless the option `dyadscope.threads` is set.
#'
#' Workers cost time to reach: the largest group runs first in this
#' session, and the others go to the workers only when the work they would
#' save (estimated from that group's time) is more than a call to the
#' workers costs, which is timed once per plan; a small set therefore runs
#' in this session on any plan. The option `dyadscope.plan_overhead` (in
#' seconds) takes the place of that time: 0 sends every call to the
#' workers. Where the plan's workers stay from call to call (multisession,
#' cluster and mirai plans), they keep the groups' data after the first
#' call, and later calls send only each group's key; other plans (callr,
#' schedulers) are sent the data of their groups on every call. The results
#' are the same either way.
#'
#' Random numbers come from the framework's parallel-safe streams, one per
#' group (`future.seed = TRUE`): after [set.seed()], the results are the
#' same on every plan and with any number of workers. A call advances the
#' session's random numbers by one step, also for analyses that draw none.
#'
#' Progress is signalled through the progressr package, one step per group,
#' and shown only when asked for: wrap the call in
#' `progressr::with_progress()`, or call `progressr::handlers(global = TRUE)`
#' once (in a script run by `Rscript`, also set
#' `options(progressr.enable = TRUE)`). `options(dyadscope.progress = FALSE)`
#' turns it off.
#'
#' A group whose analysis fails is named in the error, with its message;
#' when every group fails with the same message (a bad `scope`, say), the
#' error is that message.
#'
#' @param studies A named list of studies: each a list with `truth` and
#'   `perceptions` (or `perceptions` and `consensus`), and optionally other
#'   arguments of [css_network()].
#' @param ... Arguments of [css_network()] for every study, such as
#'   `threshold` or `missing`.
#' @return A study set, an object of class `"css_study_set"`: a list with
#'   one element per group, named by group. `length()` is the number of
#'   groups; `[` takes some of them. `summary()` gives a data frame with one
#'   row per group and the columns `group`, `actors`, `perceivers`,
#'   `nonrespondents` (their number), `true_ties` and `truth` (`"measured"`,
#'   or how the true network was made from the reports).
#' @seealso [css_network()] with `group`, [summary.css_study_result()] for
#'   the pooled reciprocity test.
#' @examples
#' studies <- list(
#'   north = list(truth = team_css$truth, perceptions = team_css$perceptions),
#'   south = list(perceptions = team_css$perceptions, consensus = "intersection")
#' )
#' set <- css_studies(studies)
#' set
#' summary(set)
#' css_accuracy(set)
#'
#' # On two cores of this machine (not run):
#' # future::plan(future::multisession, workers = 2)
#' # set.seed(1)
#' # css_reciprocity_test(set)
#' @export
css_studies <- function(studies, ...) {
  call <- sys.call()
  common <- list(...)
  arguments <- setdiff(names(formals(css_network)), "group")
  if (length(common) > 0 &&
      (is.null(names(common)) || !all(names(common) %in% arguments))) {
    abort_arg("`...` must be named arguments of css_network(), such as ",
              "`threshold = 4`.", call = call)
  }
  if (!is.list(studies) || is.object(studies) || length(studies) == 0) {
    abort_arg("`studies` must be a named list of studies, each a list with ",
              "`truth` and `perceptions`.", call = call)
  }
  ids <- names(studies)
  if (is.null(ids) || anyNA(ids) || any(!nzchar(trimws(ids))) || anyDuplicated(ids)) {
    abort_arg("`studies` must be named, one distinct name per group.", call = call)
  }
  inputs <- lapply(ids, function(id) {
    study <- studies[[id]]
    unknown <- setdiff(names(study), arguments)
    if (!is.list(study) || is.object(study) || is.null(names(study)) ||
        !all(nzchar(names(study))) || length(unknown) > 0 ||
        !"perceptions" %in% names(study)) {
      abort_arg("`studies$", id, "` must be a list with `perceptions`, `truth` ",
                "and other arguments of css_network()",
                if (length(unknown) > 0) paste0(", not ", quote_some(unknown)),
                ".", call = call)
    }
    utils::modifyList(common, study, keep.null = TRUE)
  })
  read_groups(stats::setNames(inputs, ids), ids, "studies", call)
}

# css_network(group = ): the long frames split by group, each group read
# with the other arguments of the call. `args` holds every argument of that
# call; `actors` and `perceivers` may be lists named by group.
network_groups <- function(args, call) {
  group <- args$group
  truth <- args$truth
  perceptions <- args$perceptions
  if (!is.character(group) || length(group) != 1 || is.na(group) || !nzchar(group)) {
    abort_arg("`group` must be the name of the column that holds the groups.",
              call = call)
  }
  frame <- function(x) is.data.frame(x) && is.list(x)
  if (!frame(perceptions) || !(is.null(truth) || frame(truth))) {
    abort_arg("`group` needs `truth` and `perceptions` as data frames of ties, ",
              "each with the column `", group, "`; for groups in other forms use ",
              "css_studies().", call = call)
  }
  frames <- list(truth = truth, perceptions = perceptions)
  frames <- frames[!vapply(frames, is.null, logical(1))]
  for (arg in names(frames)) {
    column <- frames[[arg]][[group]]
    if (is.null(column)) {
      abort_arg("`", arg, "` has no column `", group, "`, named by `group`.",
                call = call)
    }
    if (!is.atomic(column) || anyNA(column) || any(!nzchar(trimws(column)))) {
      abort_arg("`", arg, "$", group, "` must name a group in every row.", call = call)
    }
  }
  keys <- lapply(frames, function(frame) as.character(frame[[group]]))
  ids <- unique(unlist(keys, use.names = FALSE))
  if (!is.null(truth)) {
    only <- list(truth = setdiff(keys$truth, keys$perceptions),
                 perceptions = setdiff(keys$perceptions, keys$truth))
    if (any(lengths(only) > 0)) {
      abort_data(paste(c(
        "`truth` and `perceptions` must hold the same groups:",
        if (length(only$truth) > 0) {
          paste0("  only in `truth`: ", quote_some(only$truth))
        },
        if (length(only$perceptions) > 0) {
          paste0("  only in `perceptions`: ", quote_some(only$perceptions))
        }
      ), collapse = "\n"), call = call)
    }
  }
  per_group <- c("actors", "perceivers")
  for (arg in per_group) {
    given <- args[[arg]]
    if (!is.null(given) && (!is.list(given) || is.null(names(given)) ||
                            !all(names(given) %in% ids))) {
      abort_arg("`", arg, "` must be a list named by group when `group` is given.",
                call = call)
    }
  }
  rest <- args[setdiff(names(args), c("truth", "perceptions", "group", per_group))]
  rows <- lapply(keys, function(key) split(seq_along(key), factor(key, levels = ids)))
  inputs <- lapply(ids, function(id) {
    take <- function(arg) {
      frame <- frames[[arg]]
      frame[rows[[arg]][[id]], setdiff(names(frame), group), drop = FALSE]
    }
    c(list(truth = if (!is.null(truth)) take("truth"), perceptions = take("perceptions"),
           actors = args$actors[[id]], perceivers = args$perceivers[[id]]), rest)
  })
  group_ids <- unique(unlist(lapply(frames, function(frame) {
    column <- frame[[group]]
    if (is.factor(column)) as.character(column) else column
  }), use.names = FALSE))
  read_groups(stats::setNames(inputs, ids), group_ids[match(ids, as.character(group_ids))],
              "truth` and `perceptions", call)
}

# Reads every group with css_network(); the problems of all groups in one
# error. A problem that every group has (a bad argument) is raised as it is.
read_groups <- function(inputs, ids, arg, call) {
  failures <- list()
  records <- lapply(names(inputs), function(id) {
    tryCatch(group_record(in_group(id, do.call(css_network, inputs[[id]], quote = TRUE))),
             error = function(e) {
      failures[[id]] <<- e
      NULL
    })
  })
  if (length(failures) > 0) {
    raise_group_failures(failures, length(inputs), paste0("`", arg, "` hold"),
                         "groups whose data cannot be read", call)
  }
  keys <- new_keys(length(records))
  records <- Map(function(record, key) c(record, list(key = key)), records, keys)
  structure(stats::setNames(records, names(inputs)), ids = ids,
            class = "css_study_set")
}

# Keys that tell the groups' data apart on the workers that keep them (see
# run_there()), made without the session's random numbers.
new_keys <- function(count) {
  run_state$made <- (if (is.null(run_state$made)) 0 else run_state$made) + 1
  sprintf("%d-%.6f-%g-%d", Sys.getpid(), as.numeric(Sys.time()), run_state$made,
          seq_len(count))
}

# A reading warning of one group names the group.
in_group <- function(id, expr) {
  withCallingHandlers(expr, dyadscope_warning_read = function(w) {
    w$message <- paste0("Group \"", id, "\": ", conditionMessage(w))
    warning(w)
    invokeRestart("muffleWarning")
  })
}

# What a worker needs to build a group's handle: the composite edge list
# (0-based), the layout and the attributes the handle carries besides them.
group_record <- function(handle) {
  edges <- barray_to_edgelist(handle)
  attrs <- attributes(handle)
  endpoints <- attrs$endpoints
  list(
    source = edges[, "source"] - 1L, target = edges[, "target"] - 1L,
    size = endpoints[[length(endpoints)]], netsize = attrs$netsize,
    endpoints = endpoints,
    attributes = attrs[setdiff(names(attrs), c("class", "netsize", "endpoints"))]
  )
}

group_handle <- function(record) {
  handle <- new_tessel_graph(record$size, record$source, record$target,
                             record$netsize, record$endpoints)
  attributes(handle) <- c(attributes(handle), record$attributes)
  as_css_network(handle)
}

# Raises the failures of some groups (conditions named by group) as one
# error of the first failure's kind.
raise_group_failures <- function(failures, groups, subject, what, call) {
  messages <- vapply(failures, conditionMessage, "")
  first <- failures[[1]]
  kind <- sub("^dyadscope_error_", "",
              grep("^dyadscope_error_", class(first), value = TRUE)[1])
  if (is.na(kind)) {
    kind <- "data"
  }
  if (length(failures) == groups && length(unique(messages)) == 1) {
    abort(messages[[1]], kind = kind, call = call)
  }
  lines <- sprintf("* group \"%s\": %s", names(messages), gsub("\n", "\n  ", messages))
  abort(sprintf("%s %s (%i of %i):\n", subject, what, length(failures), groups),
        paste(lines, collapse = "\n"), kind = kind, call = call)
}

is_study_set <- function(x) {
  inherits(x, "css_study_set")
}

# An analysis over groups: a study set, or a result by group (which the
# analyses that read results take group by group).
in_groups <- function(x) {
  inherits(x, c("css_study_set", "css_study_result"))
}

check_study_set <- function(x, call) {
  records <- unclass(x)
  fields <- c("source", "target", "size", "netsize", "endpoints", "attributes")
  ids <- attr(x, "ids", exact = TRUE)
  if (!is.list(records) || length(records) == 0 || is.null(names(records)) ||
      length(ids) != length(records) ||
      !all(vapply(records, function(r) is.list(r) && all(fields %in% names(r)),
                  logical(1)))) {
    abort_arg("`x` is not a study set made by css_studies() or ",
              "css_network(group = ) any more.", call = call)
  }
}

#' @export
length.css_study_set <- function(x) {
  length(unclass(x))
}

#' @export
`[.css_study_set` <- function(x, i) {
  records <- unclass(x)
  ids <- stats::setNames(attr(x, "ids", exact = TRUE), names(records))
  keep <- names(records[i])
  if (anyNA(keep) || length(keep) == 0) {
    abort_arg("`i` must choose groups of the study set.", call = sys.call())
  }
  structure(records[keep], ids = unname(ids[keep]), class = "css_study_set")
}

# A group's data replaced by hand is no longer what the workers keep under
# its key: it goes without one, with its data, to every call.
#' @export
`[[<-.css_study_set` <- function(x, i, value) {
  replace_records(x, function(records) {
    records[[i]] <- unkeyed(value)
    records
  })
}

#' @export
`$<-.css_study_set` <- function(x, name, value) {
  replace_records(x, function(records) {
    records[[name]] <- unkeyed(value)
    records
  })
}

#' @export
`[<-.css_study_set` <- function(x, i, value) {
  replace_records(x, function(records) {
    records[i] <- if (is.list(value) && !is.object(value)) lapply(value, unkeyed) else value
    records
  })
}

unkeyed <- function(record) {
  if (is.list(record)) record$key <- NULL
  record
}

replace_records <- function(x, change) {
  attrs <- attributes(x)
  records <- change(unclass(x))
  attrs$names <- names(records)
  attributes(records) <- attrs
  records
}
