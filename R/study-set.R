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
#' over the workers first, so that they finish together. On several
#' workers each analysis runs on one thread (the groups are what runs side
#' by side), unless the option `dyadscope.threads` is set.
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
  structure(stats::setNames(records, names(inputs)), ids = ids,
            class = "css_study_set")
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

# Runs the analysis `fun` on every group of its argument `x`, with the
# arguments given to the call whose environment is `env`, and binds the
# results by group. An analysis takes study sets by starting with
#   if (in_groups(x)) return(each_group(sys.function(), environment()))
each_group <- function(fun, env, caller = sys.call(-1), formals_of = fun) {
  x <- get("x", envir = env)
  formal <- setdiff(names(formals(formals_of))[-1], "...")
  given <- formal[!vapply(formal, function(arg) {
    eval(call("missing", as.name(arg)), env)
  }, logical(1))]
  args <- mget(given, envir = env)
  if (inherits(x, "css_study_result")) {
    parts <- result_groups(x)
    results <- lapply(parts, run_group, fun = fun, args = args, build = FALSE)
    return(bind_groups(results, attr(x, "groups", exact = TRUE), caller))
  }
  check_study_set(x, caller)
  progress <- progress_steps(length(x), "Analysing the groups", call = caller)
  chunks <- balanced_chunks(x, future::nbrOfWorkers())
  # The groups are what runs side by side on several workers: there each
  # analysis takes one thread, unless the option says otherwise.
  threads <- if (!is.null(getOption("dyadscope.threads"))) package_threads(caller)
  if (is.null(threads) && future::nbrOfWorkers() > 1) threads <- 1L
  results <- tryCatch(
    future.apply::future_lapply(
      unclass(x), run_group, fun = fun, args = args, progress = progress, threads = threads,
      future.seed = TRUE, future.scheduling = chunks, future.label = "dyadscope-%d",
      future.globals = FALSE, future.packages = "dyadscope"
    ),
    FutureError = function(e) {
      groups <- chunk_groups(x, chunks, e)
      abort_data("A worker failed while it analysed ",
                 if (length(groups) > 0) paste0("the groups ", quote_some(groups))
                 else "groups", " of `x`: ", conditionMessage(e), call = caller)
    }
  )
  bind_groups(results, attr(x, "ids", exact = TRUE), caller)
}

# css_accuracy_model() of a study set: each group's model fitted to the
# reports its handle holds, NA cells included. The set was read already, so
# the arguments that read reports do not apply.
group_models <- function(env, call) {
  reading <- c("actors", "perceivers", "value", "threshold", "layout", "from", "to",
               "perceiver")
  given <- reading[!vapply(reading, function(arg) {
    eval(call("missing", as.name(arg)), env)
  }, logical(1))]
  if (length(given) > 0) {
    abort_arg(paste0("`", given, "`", collapse = ", "), " cannot be given with a study ",
              "set, whose reports were read when it was made.", call = call)
  }
  assign("x", get("perceptions", envir = env), envir = env)
  each_group(group_model, env, caller = call, formals_of = css_accuracy_model)
}

# A group's model is of its handle's mode unless `mode` is given.
group_model <- function(x, ..., mode = relation_modes) {
  n <- attr(x, "netsize", exact = TRUE)
  if (identical(mode, relation_modes)) mode <- handle_mode(x)
  css_accuracy_model(handle_perceptions(x), actors = handle_actors(x, n), ..., mode = mode)
}

# The reports a handle holds: a list of n x n matrices named by perceiver,
# NA in its NA cells, and NULL for each perceiver who did not answer.
handle_perceptions <- function(x) {
  n <- attr(x, "netsize", exact = TRUE)
  actors <- as.character(handle_actors(x, n))
  blank <- matrix(0, n, n, dimnames = list(actors, actors))
  pictures <- rep(list(blank), length(attr(x, "endpoints", exact = TRUE)))
  put <- function(pictures, source, target, value) {
    cells <- block_cells_cpp(as.integer(source), as.integer(target), n, length(pictures) + 1L)
    for (b in setdiff(unique(stats::na.omit(cells$block)), 0)) {
      at <- which(cells$block == b)
      pictures[[b]][cbind(cells$from[at], cells$to[at])] <- value
    }
    pictures
  }
  edges <- barray_to_edgelist(x) - 1L
  pictures <- put(pictures, edges[, 1], edges[, 2], 1)
  na <- attr(x, "missing", exact = TRUE)
  if (!is.null(na)) {
    pictures <- put(pictures, na[, 1], na[, 2], NA)
  }
  names(pictures) <- as.character(handle_perceivers(x))
  silent <- as.character(attr(x, "nonrespondents", exact = TRUE))
  c(pictures, stats::setNames(rep(list(NULL), length(silent)), silent))
}

# One group's analysis, in a worker; a failure comes back as a value so that
# the failures of all groups are reported together.
run_group <- function(group, fun, args, progress = NULL, build = TRUE, threads = NULL) {
  if (!is.null(progress)) {
    on.exit(progress())
  }
  if (!is.null(threads)) {
    old <- options(dyadscope.threads = threads)
    on.exit(options(old), add = TRUE)
  }
  tryCatch({
    x <- if (build) group_handle(group) else group
    do.call(fun, c(list(x), args), quote = TRUE)
  }, error = function(e) structure(list(condition = e), class = "css_group_failure"))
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

# One chunk for one worker; else two per worker, so that a worker that
# finishes early takes another. Each chunk is a future, whose dispatch on
# a multisession plan costs some milliseconds: more chunks than that cost
# more than they balance.
chunk_count <- function(groups, workers) {
  if (workers == 1) 1 else min(groups, 2 * workers)
}

# Chunks for the workers, the groups dealt out to them largest first, to and
# fro, so that every chunk holds about the same work. A chunk is a run of
# the elements in `ordering`, cut as future.apply cuts them: as many chunks
# as `future.scheduling` times the workers, or one per group for Inf.
balanced_chunks <- function(x, workers) {
  groups <- length(x)
  chunks <- chunk_count(groups, workers)
  cost <- vapply(unclass(x), function(r) {
    length(r$source) + as.numeric(r$netsize) * length(r$endpoints)
  }, numeric(1))
  sizes <- lengths(parallel::splitIndices(groups, chunks))
  dealt <- rep(c(seq_len(chunks), rev(seq_len(chunks))), length.out = 2 * groups)
  bins <- vector("list", chunks)
  turn <- 1L
  for (g in order(cost, decreasing = TRUE)) {
    while (length(bins[[dealt[turn]]]) >= sizes[dealt[turn]]) turn <- turn + 1L
    bins[[dealt[turn]]] <- c(bins[[dealt[turn]]], g)
    turn <- turn + 1L
  }
  scheduling <- if (chunks == groups) Inf else chunks / workers
  structure(scheduling, ordering = unlist(bins))
}

# The groups of the chunk whose future failed with `error`, from its label
# "dyadscope-<chunk>" (in the future, or else in the message); none when
# that is not known.
chunk_groups <- function(x, chunks, error) {
  label <- tryCatch(error$future$label, error = function(e) NULL)
  if (!is.character(label)) {
    label <- regmatches(conditionMessage(error),
                        regexpr("dyadscope-[0-9]+", conditionMessage(error)))
  }
  chunk <- suppressWarnings(as.integer(sub("^dyadscope-", "", label)))
  runs <- parallel::splitIndices(length(x), chunk_count(length(x), future::nbrOfWorkers()))
  if (length(chunk) != 1 || is.na(chunk) || chunk < 1 || chunk > length(runs)) {
    return(character())
  }
  names(x)[attr(chunks, "ordering")[runs[[chunk]]]]
}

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

#' @rdname css_studies
#' @param object,x A study set.
#' @export
summary.css_study_set <- function(object, ...) {
  check_study_set(object, sys.call())
  rows <- lapply(unclass(object), function(r) {
    a <- r$attributes
    truth <- r$source < r$netsize & r$target < r$netsize
    data.frame(
      actors = as.integer(r$netsize), perceivers = length(r$endpoints),
      nonrespondents = length(a$nonrespondents), true_ties = sum(truth),
      truth = if (is.character(a$truth)) a$truth else "measured"
    )
  })
  out <- cbind(data.frame(group = attr(object, "ids", exact = TRUE)),
               do.call(rbind, unname(rows)))
  structure(out, class = c("summary.css_study_set", "data.frame"))
}

#' @export
print.summary.css_study_set <- function(x, ...) {
  cat("Study set of ", counted(nrow(x), "group"), "\n", sep = "")
  print(bare_frame(x), row.names = FALSE, ...)
  invisible(x)
}

#' @rdname css_studies
#' @export
print.css_study_set <- function(x, ...) {
  facts <- summary(x)
  sizes <- range(facts$actors)
  cat(sprintf("<css_study_set> %s: %s, %s\n", counted(nrow(facts), "group"),
              counted(sum(facts$actors), "actor"),
              counted(sum(facts$perceivers), "perceiver")))
  cat(sprintf("Group sizes: %s actors (mean %s)\n",
              if (sizes[1] == sizes[2]) sizes[1] else paste(sizes, collapse = " to "),
              format(mean(facts$actors), digits = 3)))
  silent <- facts$nonrespondents > 0
  if (any(silent)) {
    cat(sprintf("Did not answer: %s in %s\n",
                counted(sum(facts$nonrespondents), "perceiver"),
                counted(sum(silent), "group")))
  }
  truth <- table(factor(facts$truth, levels = unique(facts$truth)))
  cat("Truth: ", paste0(names(truth), if (length(truth) > 1) sprintf(" (%i)", truth),
                         collapse = "; "), "\n", sep = "")
  cat("Groups: ", shorten(as.character(facts$group)), "\n", sep = "")
  invisible(x)
}

#' Results by group
#'
#' An analysis of a study set (see [css_studies()]) returns the result of
#' one group with a first column `group` and the class `"css_study_result"`
#' in front of its own (an analysis whose result is not a data frame, such
#' as a fitted model, returns a list of results named by group). The
#' attributes that all groups share stay, and the others are kept by group
#' in the attribute `"group_attributes"`. `print()` shows its first rows. `plot()` draws the
#' groups side by side where one bar or row per group reads better than one
#' per perceiver. `summary()` of a reciprocity test pools it: one row per
#' group and one for all groups.
#'
#' @section Pooled reciprocity test:
#' For each statistic of [css_reciprocity_test()] (the columns
#' `<statistic>_observed` and `<statistic>_expected`, such as `mutual`),
#' the row of a group sums its perceivers' observed and expected counts, and
#' the row `"(all groups)"` sums them over every perceiver of every group.
#' `<statistic>_ratio` is observed / expected. The interval
#' (`<statistic>_low`, `<statistic>_high`: the central 95 % of the
#' simulated ratio) and `p_<statistic>` (the upper tail, (1 + the
#' simulations at least as large as the observed sum) / (`nsim` + 1)) come
#' from the same simulations as the test: simulation `j` of all groups
#' summed is one draw of the pooled sum under the null, as the groups are
#' simulated independently. They are `NA` when the test did not keep, per
#' group, the sums over its perceivers of every simulation.
#'
#' @param x,object A result by group.
#' @param n The number of rows to show.
#' @param by `"group"` to draw one bar or row per group (the census and
#'   errors summed over its perceivers and drawn as shares, the accuracy as
#'   the mean over its perceivers, the test's observed and expected sums),
#'   or `"perceiver"` for every perceiver, named by group and perceiver.
#' @param ... Passed to the plot of one result, such as
#'   [plot.css_census()], and to [print.data.frame()].
#' @return `summary()` of a reciprocity test: a data frame with the columns
#'   `group`, `perceivers` and, per statistic, `<statistic>_observed`,
#'   `_expected`, `_ratio`, `_low`, `_high` and `p_<statistic>`. `print()`
#'   and `plot()` return `x` invisibly.
#' @examples
#' set <- css_studies(list(
#'   a = list(truth = team_css$truth, perceptions = team_css$perceptions),
#'   b = list(perceptions = team_css$perceptions, consensus = "union")
#' ))
#' census <- css_census(set)
#' census
#' plot(census)
#' plot(css_accuracy(set), by = "perceiver")
#' set.seed(1)
#' summary(css_reciprocity_test(set, nsim = 199))
#' @name css_study_result
NULL

#' @rdname css_study_result
#' @export
print.css_study_result <- function(x, n = 20, ...) {
  check_count(n, "n", call = sys.call())
  inner <- setdiff(class(x), c("css_study_result", "data.frame"))[1]
  groups <- attr(x, "groups", exact = TRUE)
  cat(sprintf("%s by group: %s, %s\n", result_title(inner), counted(length(groups), "group"),
              counted(nrow(x), "row")))
  scope <- attr(x, "scope", exact = TRUE)
  if (is.character(scope) && length(scope) == 1) {
    cat("Scope: ", scope_phrase(scope), "\n", sep = "")
  }
  # Some of the rows or columns of counts print as the data frame they are.
  whole <- inherits(x, "css_counts") && "group" %in% names(x) &&
    !is.null(tryCatch(lapply(result_groups(x), read_counts),
                      dyadscope_error = function(e) NULL))
  if (whole) {
    return(print_group_counts(x, n, ...))
  }
  shown <- utils::head(bare_frame(x), n)
  print_digits(if (identical(inner, "css_accuracy")) round_rates(shown) else shown, ...)
  if (nrow(x) > n) {
    cat("... and ", counted(nrow(x) - n, "more row"), "\n", sep = "")
  }
  invisible(x)
}

# Counts by group as one row per perceiver, the columns headed by the
# categories' numbers, long form or wide, with a key below.
print_group_counts <- function(x, n, ...) {
  parts <- result_groups(x)
  rows <- lapply(names(parts), function(id) {
    counts <- read_counts(parts[[id]])
    values <- counts$values
    colnames(values) <- kind_codes(colnames(values))
    cbind(data.frame(group = rep(id, nrow(values)), perceiver = counts$perceiver),
          as.data.frame(values, optional = TRUE))
  })
  table <- do.call(rbind, rows)
  print_table(utils::head(table, n), ...)
  if (nrow(table) > n) {
    cat("... and ", counted(nrow(table) - n, "more perceiver"), "\n", sep = "")
  }
  kinds <- count_kinds()[[intersect(class(x), names(count_kinds()))[1]]]
  cat("Key:\n")
  cat(paste0("  ", format(paste(kind_codes(kinds), sub("^\\([0-9]+\\) ", "", kinds)))),
      fill = getOption("width"))
  invisible(x)
}

result_title <- function(class) {
  titles <- c(css_census = "Perception census", css_recip_errors = "Reciprocity errors",
              css_accuracy = "Tie-level accuracy", css_expected = "Expected census",
              css_reciprocity_test = "Reciprocity test")
  if (!is.na(class) && class %in% names(titles)) titles[[class]] else "Results"
}

# The attribute in which a reciprocity test keeps, per simulation, the sums
# over its perceivers of each statistic: a matrix with `nsim` rows and one
# column per statistic, named by it.
simulated_sums <- "simulated_sums"

#' @rdname css_study_result
#' @export
summary.css_study_result <- function(object, ...) {
  if (inherits(object, "css_transitivity_test")) {
    return(pooled_transitivity(object))
  }
  if (!inherits(object, "css_reciprocity_test")) {
    return(NextMethod())
  }
  parts <- result_groups(object)
  statistics <- sub("_observed$", "", grep("_observed$", names(object), value = TRUE))
  statistics <- statistics[paste0(statistics, "_expected") %in% names(object)]
  sums <- lapply(parts, function(part) {
    s <- attr(part, simulated_sums, exact = TRUE)
    if (is.matrix(s) && all(statistics %in% colnames(s))) s[, statistics, drop = FALSE]
  })
  kept <- !any(vapply(sums, is.null, logical(1))) &&
    length(unique(vapply(sums, nrow, integer(1)))) == 1
  pooled <- if (kept) Reduce(`+`, sums)
  # The tails of the groups' own tests.
  first <- parts[[1]]
  tails <- list(nsim = if (kept) nrow(pooled),
                alternative = attr(first, "alternative", exact = TRUE),
                mid_p = isTRUE(attr(first, "mid_p", exact = TRUE)))
  if (!is.character(tails$alternative)) tails$alternative <- "greater"
  # A group whose simulations were not kept (a posterior predictive test)
  # has its own study-level test, which is its row.
  rows <- c(lapply(names(parts), function(id) {
    own <- attr(parts[[id]], "study", exact = TRUE)
    columns <- unlist(lapply(statistics, paste0, c("_observed", "_expected", "_ratio",
                                                     "_low", "_high")))
    columns <- c(rbind(matrix(columns, 5), paste0("p_", statistics)))
    if (!kept && is.data.frame(own) && all(columns %in% names(own))) {
      return(cbind(data.frame(perceivers = nrow(parts[[id]])), bare_frame(own)[columns]))
    }
    pooled_row(parts[[id]], statistics, if (kept) sums[[id]], tails)
  }), list(pooled_row(bare_frame(object), statistics, pooled, tails)))
  out <- do.call(rbind, rows)
  row.names(out) <- NULL
  cbind(data.frame(group = c(names(parts), "(all groups)")), out)
}

# The transitivity test of each group, and of all groups together: their
# perceivers' rows with the simulations side by side, as the groups were
# simulated independently.
pooled_transitivity <- function(object) {
  parts <- result_groups(object)
  all <- do.call(rbind, lapply(parts, bare_frame))
  attributes(all) <- c(attributes(all), attributes(parts[[1]])[c("null", "scope", "by",
                                                                      "alternative", "mid_p")])
  class(all) <- class(parts[[1]])
  attr(all, "simulated") <- do.call(cbind, lapply(parts, attr, "simulated", exact = TRUE))
  rows <- c(lapply(parts, summary), list(summary(all)))
  ids <- c(names(parts), "(all groups)")
  out <- do.call(rbind, lapply(seq_along(rows), function(i) {
    cbind(data.frame(group = rep(ids[i], nrow(rows[[i]]))), bare_frame(rows[[i]]))
  }))
  row.names(out) <- NULL
  structure(out, class = c("summary.css_transitivity_test", "data.frame"),
            null = attr(rows[[1]], "null", exact = TRUE),
            nsim = attr(rows[[1]], "nsim", exact = TRUE))
}

# Summed observed and expected counts of each statistic, their ratio, and
# the interval and p-value from the summed simulations `sums` (NULL: NA).
pooled_row <- function(x, statistics, sums, tails) {
  row <- list(perceivers = nrow(x))
  for (s in statistics) {
    observed <- sum(x[[paste0(s, "_observed")]], na.rm = TRUE)
    expected <- sum(x[[paste0(s, "_expected")]], na.rm = TRUE)
    interval <- c(NA_real_, NA_real_)
    p <- NA_real_
    if (!is.null(sums)) {
      simulated <- sums[, s]
      if (expected > 0) {
        interval <- unname(stats::quantile(simulated / expected, c(0.025, 0.975)))
      }
      p <- tail_p(sum(simulated > observed), sum(simulated == observed), tails)
    }
    row[paste0(s, c("_observed", "_expected", "_ratio", "_low", "_high"))] <-
      list(observed, expected, if (expected > 0) observed / expected else NA_real_,
           interval[1], interval[2])
    row[[paste0("p_", s)]] <- p
  }
  as.data.frame(row)
}

#' @rdname css_study_result
#' @export
plot.css_study_result <- function(x, by = c("group", "perceiver"), ...) {
  call <- sys.call()
  parts <- result_groups(x)
  inner <- setdiff(class(x), c("css_study_result", "data.frame"))[1]
  # The test's groups are marked by their pooled p-values, which need the
  # simulations; without them every perceiver is drawn.
  if (missing(by) && identical(inner, "css_reciprocity_test") &&
      anyNA(summary(x)$p_mutual)) {
    by <- "perceiver"
  }
  by <- match_choice(by, c("group", "perceiver"), "by", call = call)
  drawable <- c("css_census", "css_recip_errors", "css_accuracy", "css_reciprocity_test")
  if (is.na(inner) || !inner %in% drawable) {
    abort_arg("`x` must be a census, reciprocity errors, accuracy or a reciprocity ",
              "test by group.", call = call)
  }
  args <- list(...)
  one <- if (by == "perceiver") {
    perceivers_as_one(parts)
  } else {
    switch(inner,
      css_accuracy = accuracy_by_group(parts),
      css_reciprocity_test = test_by_group(x, parts),
      counts_by_group(parts, inner)
    )
  }
  counts <- inner %in% c("css_census", "css_recip_errors")
  if (by == "perceiver" && counts && is.null(args$space) &&
      (is.null(args$order) || identical(args$order, "given"))) {
    # A wider gap before the first perceiver of each group.
    first <- !duplicated(rep(names(parts), vapply(parts, function(p) {
      nrow(read_counts(p)$values)
    }, integer(1))))
    args$space <- ifelse(first, 0.9, 0.15)
    args$space[1] <- 0.15
  }
  if (by == "group") {
    if (inner %in% c("css_census", "css_recip_errors") && is.null(args$proportion)) {
      args$proportion <- TRUE
    }
    if (inner == "css_accuracy" && is.null(args$main)) {
      args$main <- paste0("Mean accuracy by group: ",
                          sub("^over (the )?", "", scope_phrase(attr(x, "scope"))))
    }
    if (inner %in% c("css_census", "css_recip_errors") && is.null(args$main)) {
      args$main <- paste0(default_title(inner, attr(x, "scope", exact = TRUE)),
                          ", by group")
    }
    if (inner == "css_reciprocity_test" && is.null(args$main)) {
      statistic <- if (is.null(args$statistic)) "invented" else args$statistic[[1]]
      args$main <- paste0(c(invented = "Invented mutual dyads",
                            retained = "Retained mutual dyads",
                            mutual = "Mutual dyads")[statistic],
                          ", summed by group")
    }
  }
  do.call(graphics::plot, c(list(one), args))
  invisible(x)
}

# Every perceiver of every group in one result, named "group: perceiver".
perceivers_as_one <- function(parts) {
  label <- function(id, part) {
    name <- if ("name" %in% names(part)) part$name else part$perceiver
    paste0(id, ": ", name)
  }
  one <- do.call(rbind, lapply(names(parts), function(id) {
    part <- parts[[id]]
    labelled <- label(id, part)
    part$perceiver <- labelled
    if ("name" %in% names(part)) part$name <- labelled
    bare_frame(part)
  }))
  attributes(one) <- c(attributes(one)[c("names", "row.names")],
                       attributes(parts[[1]])[setdiff(names(attributes(parts[[1]])),
                                                      c("names", "row.names", "dyads"))])
  if (inherits(one, "css_recip_errors")) {
    dyads <- lapply(names(parts), function(id) {
      read <- read_counts(parts[[id]])
      named_dyads(read$dyads, paste0(id, ": ", read$name))
    })
    if (!any(vapply(dyads, is.null, logical(1)))) attr(one, "dyads") <- unlist(dyads)
  }
  one
}

# Each group's census or errors summed over its perceivers, as one
# "perceiver" per group.
counts_by_group <- function(parts, class) {
  reads <- lapply(parts, read_counts, want = class)
  values <- t(vapply(reads, function(read) colSums(read$values),
                     numeric(length(count_kinds()[[class]]))))
  colnames(values) <- count_kinds()[[class]]
  frame <- counts_frame(values, names(parts), names(parts), wide = TRUE)
  dyads <- lapply(reads, `[[`, "dyads")
  dyads <- if (class == "css_recip_errors" && !any(vapply(dyads, is.null, logical(1)))) {
    named_dyads(vapply(dyads, sum, numeric(1)), names(parts))
  }
  new_counts(frame, class, attr(parts[[1]], "scope", exact = TRUE), dyads)
}

# Each group's counts summed and measures averaged over its perceivers.
accuracy_by_group <- function(parts) {
  measures <- c("sensitivity", "false_positive_rate", "jaccard", "s14")
  rows <- lapply(names(parts), function(id) {
    part <- parts[[id]]
    counts <- setdiff(accuracy_columns, c("perceiver", "name", measures))
    data.frame(perceiver = id, name = id, as.list(colSums(part[counts])),
               as.list(colMeans(part[measures], na.rm = TRUE)))
  })
  frame <- do.call(rbind, rows)[accuracy_columns]
  new_accuracy(frame, attr(parts[[1]], "scope", exact = TRUE))
}

# Each group's counts seen and expected, summed over its perceivers, marked
# by the group's pooled p-values.
test_by_group <- function(x, parts) {
  pooled <- summary(x)
  pooled <- pooled[pooled$group != "(all groups)", , drop = FALSE]
  p_columns <- grep("^p_", names(pooled), value = TRUE)
  if (length(p_columns) == 0 || anyNA(pooled[p_columns])) {
    abort_arg("`x` does not keep the simulated sums of its groups, which ",
              "`by = \"group\"` marks them by; use `by = \"perceiver\"`.",
              call = sys.call(-1))
  }
  counts <- grep("_(observed|expected)$", names(pooled), value = TRUE)
  structure(data.frame(perceiver = pooled$group, pooled[c(counts, p_columns)]),
            class = c("css_reciprocity_test", "data.frame"))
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
