# Running an analysis over the groups of a study set: on the plan's workers,
# in chunks of about the same work, each group's handle built where it runs.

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
  progress <- progressr::progressor(steps = length(x))
  chunks <- balanced_chunks(x, future::nbrOfWorkers())
  # The groups are what runs side by side on several workers: there each
  # analysis takes one thread, unless the option says otherwise.
  threads <- getOption("dyadscope.threads")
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

group_model <- function(x, ...) {
  n <- attr(x, "netsize", exact = TRUE)
  css_accuracy_model(handle_perceptions(x), actors = handle_actors(x, n), ...)
}

# The reports a handle holds: a list of n x n matrices named by perceiver,
# NA in its NA cells, and NULL for each perceiver who did not answer.
handle_perceptions <- function(x) {
  n <- attr(x, "netsize", exact = TRUE)
  actors <- as.character(handle_actors(x, n))
  blank <- matrix(0, n, n, dimnames = list(actors, actors))
  pictures <- rep(list(blank), length(attr(x, "endpoints", exact = TRUE)))
  put <- function(pictures, source, target, value) {
    block <- source %/% n
    for (b in setdiff(unique(block[block == target %/% n]), 0)) {
      cells <- block == b & target %/% n == b
      pictures[[b]][cbind(source[cells] %% n + 1, target[cells] %% n + 1)] <- value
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
