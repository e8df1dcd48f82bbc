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
  job <- list(fun = fun, args = args, progress = progress_steps(length(x), "Analysing the groups", call = caller),
              seeds = group_seeds(length(x)), caller = caller)
  workers <- future::nbrOfWorkers()
  if (workers == 1 || length(x) == 1) {
    results <- run_here(x, seq_along(x), job)
  } else {
    results <- vector("list", length(x))
    # The largest group runs here first: its time tells what the others
    # cost, and whether the plan's workers pay for what they cost to reach.
    cost <- group_costs(x)
    first <- which.max(cost)
    rest <- seq_along(x)[-first]
    start <- proc.time()[["elapsed"]]
    results[first] <- run_here(x, first, job)
    took <- proc.time()[["elapsed"]] - start
    work <- took * sum(cost[rest]) / max(cost[first], 1)
    overhead <- plan_overhead()
    if (work - work / workers >= overhead) {
      results[rest] <- run_there(x, rest, job, workers, chunk_count(length(rest), workers))
    } else {
      results[rest] <- run_here(x, rest, job)
    }
  }
  out <- bind_groups(stats::setNames(results, names(x)), attr(x, "ids", exact = TRUE), caller)
  # A leave-out set's groups are one study, each seen by one perceiver.
  if (isTRUE(attr(x, "leave_out", exact = TRUE)) && is.data.frame(out)) {
    attr(out, "leave_out") <- TRUE
  }
  out
}

# The random number streams of `count` groups, one per group, as
# future.apply's `future.seed = TRUE` makes them: the same whether a group
# runs in this session or on a worker. The session's own numbers move on by
# one step.
group_seeds <- function(count) {
  env <- globalenv()
  if (!exists(".Random.seed", envir = env, inherits = FALSE)) stats::runif(1)
  old <- get(".Random.seed", envir = env)
  seed <- old
  if (!(length(old) == 7 && old[1] %% 10000L == 407L)) {
    kind <- RNGkind("L'Ecuyer-CMRG")[1]
    seed <- get(".Random.seed", envir = env)
    RNGkind(kind)
    assign(".Random.seed", old, envir = env)
  }
  seeds <- vector("list", count)
  for (i in seq_len(count)) {
    seeds[[i]] <- parallel::nextRNGSubStream(seed)
    seed <- parallel::nextRNGStream(seed)
  }
  stats::runif(1)
  seeds
}

# The groups `which` of `x`, one after another in this session, each on its
# own random number stream.
run_here <- function(x, which, job) {
  env <- globalenv()
  had <- exists(".Random.seed", envir = env, inherits = FALSE)
  old <- if (had) get(".Random.seed", envir = env)
  kind <- RNGkind()
  on.exit({
    RNGkind(kind[1], kind[2], kind[3])
    if (had) assign(".Random.seed", old, envir = env)
  })
  records <- unclass(x)
  lapply(which, function(i) {
    assign(".Random.seed", job$seeds[[i]], envir = env)
    run_group(records[[i]], job$fun, job$args, job$progress)
  })
}

# The groups `which` of `x` on the plan's workers, in `chunks` chunks of
# about the same work. Workers that stay from call to call (multisession,
# cluster and mirai plans) keep the groups' data: the first call sends every
# worker the whole set with its share of the work, later calls only the
# groups' keys. A worker that lacks a group (a new or restarted one) says
# so, and those groups go again with their data.
run_there <- function(x, which, job, workers, chunks) {
  # The groups bring their own streams: the session's random numbers stay
  # as they are, whatever the plan does with them.
  env <- globalenv()
  seed <- get0(".Random.seed", envir = env, inherits = FALSE)
  kind <- RNGkind()
  on.exit({
    RNGkind(kind[1], kind[2], kind[3])
    if (!is.null(seed)) assign(".Random.seed", seed, envir = env)
  })
  records <- unclass(x)[which]
  keys <- vapply(records, function(r) if (is.character(r$key)) r$key else NA_character_, "")
  persistent <- inherits(future::plan("next"), c("cluster", "mirai")) && !anyNA(keys)
  kept <- persistent && all(keys %in% run_state$kept)
  store <- NULL
  items <- records
  if (kept) {
    items <- as.list(keys)
  } else if (persistent && sum(lengths(lapply(records, `[[`, "source"))) <= stored_edges) {
    # Once per worker: one chunk each, all of them with the whole set.
    store <- stats::setNames(records, keys)
    items <- as.list(keys)
    chunks <- workers
  }
  threads <- if (!is.null(getOption("dyadscope.threads"))) package_threads(job$caller)
  if (is.null(threads)) threads <- worker_threads(workers, job$caller)
  scheduling <- balanced_chunks(x[which], workers, chunks)
  results <- tryCatch(
    future.apply::future_lapply(
      items, run_item, fun = job$fun, args = job$args, progress = job$progress,
      threads = threads, store = store,
      future.seed = job$seeds[which], future.scheduling = scheduling,
      future.label = "dyadscope-%d", future.globals = FALSE, future.packages = "dyadscope"
    ),
    FutureError = function(e) {
      groups <- chunk_groups(x[which], scheduling, e)
      abort_data("A worker failed while it analysed ",
                 if (length(groups) > 0) paste0("the groups ", quote_some(groups))
                 else "groups", " of `x`: ", conditionMessage(e), call = job$caller)
    }
  )
  lacking <- vapply(results, inherits, logical(1), "css_group_lacking")
  if (!is.null(store) && !any(lacking) &&
      length(unique(vapply(results, `[[`, numeric(1), "worker"))) == workers) {
    run_state$kept <- union(run_state$kept, keys)
  }
  if (any(lacking)) {
    run_state$kept <- setdiff(run_state$kept, keys)
    again <- which[lacking]
    results[lacking] <- tryCatch(
      future.apply::future_lapply(
        unclass(x)[again], run_item, fun = job$fun, args = job$args, progress = job$progress,
        threads = threads, store = NULL, future.seed = job$seeds[again],
        future.scheduling = 1, future.globals = FALSE, future.packages = "dyadscope"
      ),
      FutureError = function(e) {
        abort_data("A worker failed while it analysed groups of `x`: ",
                   conditionMessage(e), call = job$caller)
      }
    )
  }
  lapply(results, `[[`, "value")
}

# What this session knows of its plan: the keys of the groups every worker
# keeps, and what one call to the workers costs, measured once per plan.
run_state <- new.env(parent = emptyenv())
run_state$kept <- character()

# What a worker keeps: the data of groups by key, at most `stored_edges`
# ties of them.
worker_store <- new.env(parent = emptyenv())
stored_edges <- 5e7

# Seconds a call to the plan's workers costs beyond its work: the option
# `dyadscope.plan_overhead` where set; else a call with nothing to do, one
# chunk per worker, timed the first time a plan is used, after a first one
# that loads the package (a new plan also forgets which groups its workers
# keep).
plan_overhead <- function() {
  given <- getOption("dyadscope.plan_overhead")
  if (!is.null(given) && (!is.numeric(given) || length(given) != 1 || is.na(given) ||
                          given < 0)) {
    abort_arg("The option `dyadscope.plan_overhead` must be a number of seconds, ",
              "at least 0.", call = NULL)
  }
  plan <- future::plan("next")
  if (!identical(run_state$plan, plan)) {
    run_state$plan <- plan
    run_state$kept <- character()
    run_state$overhead <- NULL
  }
  if (!is.null(given)) return(given)
  if (is.null(run_state$overhead)) {
    # A scheduler's plan may have workers without end: one chunk then.
    workers <- future::nbrOfWorkers()
    if (!is.finite(workers)) workers <- 1
    trip <- function() {
      system.time(future.apply::future_lapply(
        seq_len(workers), identity, future.scheduling = 1, future.globals = FALSE,
        future.packages = "dyadscope", future.seed = FALSE
      ))[["elapsed"]]
    }
    # The session's random numbers stay as they are.
    env <- globalenv()
    seed <- get0(".Random.seed", envir = env, inherits = FALSE)
    trip()
    run_state$overhead <- trip()
    if (!is.null(seed)) assign(".Random.seed", seed, envir = env)
  }
  # A call with work also sends the groups and their results, and waits for
  # the slowest worker: about twice as much.
  2 * run_state$overhead
}

# One group on a worker: `item` is its data, or its key where the worker
# keeps the data (and `store`, where given, holds the data of every group,
# for the worker to keep).
# The threads of each analysis on the plan's workers, where the option
# does not say: the groups are what runs side by side, so on workers of this
# machine each takes its share of the threads this session would use (at
# least one), and elsewhere one.
worker_threads <- function(workers, call) {
  local <- c("multisession", "multicore", "callr", "mirai_multisession")
  if (!inherits(future::plan("next"), local)) return(1L)
  max(1L, as.integer(round(package_threads(call) / workers)))
}

run_item <- function(item, fun, args, progress, threads, store) {
  if (is.character(item)) {
    if (!is.null(store) && !exists(item, envir = worker_store, inherits = FALSE)) {
      keep_records(store)
    }
    record <- get0(item, envir = worker_store, inherits = FALSE)
    if (is.null(record)) {
      return(structure(list(worker = Sys.getpid()), class = "css_group_lacking"))
    }
    item <- record
  }
  list(value = run_group(item, fun, args, progress, threads = threads), worker = Sys.getpid())
}

keep_records <- function(records) {
  held <- unlist(eapply(worker_store, function(r) length(r$source)), use.names = FALSE)
  if (sum(held) + sum(lengths(lapply(records, `[[`, "source"))) > stored_edges) {
    rm(list = ls(worker_store, all.names = TRUE), envir = worker_store)
  }
  list2env(records, envir = worker_store)
}

# css_accuracy_model() of a graph handle or a study set: the model (each
# group's) fitted to the reports the handle holds, NA cells included. The
# reports were read already, so the arguments that read them do not apply.
group_models <- function(env, call) {
  reading <- c("actors", "perceivers", "value", "threshold", "layout", "from", "to",
               "perceiver")
  given <- reading[!vapply(reading, function(arg) {
    eval(call("missing", as.name(arg)), env)
  }, logical(1))]
  x <- get("perceptions", envir = env)
  if (length(given) > 0) {
    abort_arg(paste0("`", given, "`", collapse = ", "), " cannot be given with ",
              if (in_groups(x)) "a study set" else "a graph handle",
              ", whose reports were read when it was made.", call = call)
  }
  assign("x", x, envir = env)
  if (!in_groups(x)) {
    check_handle(x, "perceptions", call = call)
    formal <- setdiff(names(formals(css_accuracy_model))[-1], c("...", reading))
    args <- formal[!vapply(formal, function(arg) {
      eval(call("missing", as.name(arg)), env)
    }, logical(1))]
    return(do.call(group_model, c(list(x), mget(args, envir = env)), quote = TRUE))
  }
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

# How many chunks the workers take: one per worker. A chunk is a future,
# and a future for a worker that is still busy waits for it in the plan's
# polling, which costs more than a second chunk per worker balances; the
# chunks are balanced by their work instead.
chunk_count <- function(groups, workers) {
  min(groups, workers)
}

# What a group costs to analyse, roughly: its ties and its cells' rows.
group_costs <- function(x) {
  vapply(unclass(x), function(r) {
    length(r$source) + as.numeric(r$netsize) * length(r$endpoints)
  }, numeric(1))
}

# Chunks for the workers, the groups dealt out to them largest first, to and
# fro, so that every chunk holds about the same work. A chunk is a run of
# the elements in `ordering`, cut as future.apply cuts them: as many chunks
# as `future.scheduling` times the workers, or one per group for Inf.
balanced_chunks <- function(x, workers, chunks = chunk_count(length(x), workers)) {
  groups <- length(x)
  cost <- group_costs(x)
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
  structure(scheduling, ordering = unlist(bins), chunks = chunks)
}

# The groups of the chunk whose future failed with `error`, from the label
# "dyadscope-<chunk>" of the future the error carries (an attribute of the
# condition, or a field in older versions of future); none when it carries
# none.
chunk_groups <- function(x, chunks, error) {
  future <- attr(error, "future", exact = TRUE)
  if (!inherits(future, "Future")) future <- error$future
  label <- if (inherits(future, "Future")) future$label
  if (!is.character(label) || length(label) != 1) {
    return(character())
  }
  chunk <- suppressWarnings(as.integer(sub("^dyadscope-", "", label)))
  runs <- parallel::splitIndices(length(x), attr(chunks, "chunks", exact = TRUE))
  if (length(chunk) != 1 || is.na(chunk) || chunk < 1 || chunk > length(runs)) {
    return(character())
  }
  names(x)[attr(chunks, "ordering")[runs[[chunk]]]]
}
