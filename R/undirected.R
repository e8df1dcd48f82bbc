# Undirected relations. An undirected study holds one cell per unordered
# pair {i, j}; the handle stores each undirected tie (and each NA cell) as
# the two directed cells i -> j and j -> i, so that the engine and every
# count run unchanged on it, and records "mode" = "undirected". What only
# makes sense for directed data refuses such a handle (refuse_undirected()).

relation_modes <- c("directed", "undirected")

match_mode <- function(mode, call = sys.call(-1)) {
  match_choice(mode, relation_modes, "mode", call = call)
}

# The mode of a handle, a fit or a consensus matrix: "undirected" when
# recorded, else "directed". Any other object (checked later by its
# routine) is read by its attribute only.
handle_mode <- function(x) {
  mode <- attr(x, "mode", exact = TRUE)
  if (is.null(mode) && inherits(x, "css_accuracy_model")) mode <- unclass(x)[["mode"]]
  if (identical(mode, "undirected")) "undirected" else "directed"
}

is_undirected <- function(x) identical(handle_mode(x), "undirected")

# Refuses an undirected handle (or fit) in a routine that reads the
# direction of ties: `what` says what the routine counts.
refuse_undirected <- function(x, what, call = sys.call(-1)) {
  if (is_undirected(x)) {
    abort(
      "`x` is an undirected study (mode = \"undirected\"): ", what, " reads the direction ",
      "of ties, which an undirected relation does not have. Build the handle with ",
      "mode = \"directed\" to read each cell as a directed tie.",
      kind = "undirected", call = call
    )
  }
  invisible(x)
}

# A study read by read_study() as an undirected one. A data frame lists
# unordered pairs: a row i, j is the pair {i, j}, a tie when a row in either
# order says so, NA only when each of its cells is. A matrix,
# array or graph must be symmetric, in its ties and its NA cells: one that
# is not is refused, naming the first pair whose two cells differ, for the
# user to symmetrise it as they mean it.
undirected_study <- function(study, truth, perceptions, call) {
  n <- length(study$actors)
  everyone <- c(as.character(study$ids), study$informants)
  if (!is.null(truth)) {
    cells <- list(ties = c(list(perceiver = rep.int(0L, length(study$truth$from))), study$truth),
                  na = c(list(perceiver = rep.int(0L, length(study$truth_na$from))),
                         study$truth_na))
    cells <- if (is.data.frame(truth)) symmetrise_cells(cells, n)
             else check_symmetric(cells, study$actors, "truth", function(b) "`truth`", call)
    study$truth <- cells$ties[c("from", "to")]
    study$truth_na <- cells$na[c("from", "to")]
  }
  cells <- list(ties = study$ties, na = study$na)
  cells <- if (is.data.frame(perceptions)) symmetrise_cells(cells, n)
    else check_symmetric(cells, study$actors, "perceptions",
                         function(b) sprintf("perceiver %s's picture", everyone[b]), call)
  study$ties <- cells$ties
  study$na <- cells$na
  # The record counts undirected ties, each pair once.
  reading <- study$reading
  if (!is.null(reading$ties)) {
    lower <- study$ties$from > study$ties$to
    reading$ties[] <- tabulate(study$ties$perceiver[lower], length(everyone))[study$perceivers]
  }
  if (!is.null(reading$truth_ties)) reading$truth_ties <- sum(study$truth$from > study$truth$to)
  reading$mode <- "undirected"
  study$reading <- reading
  study$mode <- "undirected"
  study
}

# Keys of the cells of list(perceiver, from, to) in an n-actor study, and
# of their mirror images, as doubles.
cell_key <- function(cells, n, mirror = FALSE) {
  from <- if (mirror) cells$to else cells$from
  to <- if (mirror) cells$from else cells$to
  as.double(cells$perceiver) * n * n + (from - 1) + n * (to - 1)
}

# The cells of a data frame read as unordered pairs: a pair is a tie when
# a row in either order says so, NA (unanswered) only when both of its
# cells are NA, so that a survey listing each pair once, in one order, is
# read as answered.
symmetrise_cells <- function(cells, n) {
  t <- cells$ties
  ties <- list(perceiver = c(t$perceiver, t$perceiver), from = c(t$from, t$to),
               to = c(t$to, t$from))
  key <- cell_key(ties, n)
  keep <- !duplicated(key)
  ties <- lapply(ties, `[`, keep)
  na <- cells$na
  na_key <- cell_key(na, n)
  keep <- cell_key(na, n, mirror = TRUE) %in% na_key & !na_key %in% key[keep]
  list(ties = ties, na = lapply(na, `[`, keep))
}

# `cells` as they are, when their ties and NA cells are symmetric; else
# refused, naming the first cell that differs from its mirror. `what(b)`
# names the network of perceiver b.
check_symmetric <- function(cells, actors, arg, what, call) {
  n <- length(actors)
  for (part in c("ties", "na")) {
    c <- cells[[part]]
    odd <- which(!cell_key(c, n, mirror = TRUE) %in% cell_key(c, n))
    if (length(odd) == 0) next
    first <- lapply(c, `[`, odd[1])
    other <- cells[[setdiff(c("ties", "na"), part)]]
    reverse_is <- if (cell_key(first, n, mirror = TRUE) %in% cell_key(other, n)) {
      if (part == "ties") "NA" else "a tie"
    } else if (part == "ties") "no tie" else "answered"
    i <- actors[first$from]
    j <- actors[first$to]
    abort_data(
      "`", arg, "` is not symmetric, so it is not an undirected relation: in ",
      what(first$perceiver), ", cell [\"", i, "\", \"", j, "\"] is ",
      if (part == "ties") "a tie" else "NA", " but cell [\"", j, "\", \"", i, "\"] is ",
      reverse_is,
      if (length(odd) > 1) sprintf(" (%s cells differ from their mirror)",
                                   format_count(length(odd))),
      ". Symmetrise it as you mean it (a tie when either cell is one: `pmax(m, t(m))`; ",
      "when both are: `pmin(m, t(m))`), give the ties as a data frame of unordered pairs, ",
      "or use mode = \"directed\".",
      call = call
    )
  }
  cells
}

# The study with each unordered pair counted once, as the directed engine
# of the accuracy model reads it: the cells i -> j with i > j keep their
# reports, those with i < j are NA for every perceiver.
lower_study <- function(study, n) {
  ties <- study$ties
  keep <- ties$from > ties$to
  study$ties <- lapply(ties, `[`, keep)
  na <- study$na
  keep <- na$from > na$to
  upper <- which(upper.tri(diag(n)), arr.ind = TRUE)
  who <- study$perceivers
  study$na <- list(
    perceiver = c(na$perceiver[keep], rep(who, each = nrow(upper))),
    from = c(na$from[keep], rep.int(upper[, 1], length(who))),
    to = c(na$to[keep], rep.int(upper[, 2], length(who)))
  )
  study
}

# `m` with its upper triangle copied from its lower one.
mirror_lower <- function(m) {
  m[upper.tri(m)] <- t(m)[upper.tri(m)]
  m
}

# The four categories of an undirected census from the 16 dyad states of
# the directed engine: a symmetric study has only null and mutual dyads.
undirected_kinds <- function(states, categories) {
  levels <- c("(1) Accurate null", "(2) Accurate tie", "(3) Omission", "(4) Commission")
  true_tie <- states$t_ab == 1 & states$t_ba == 1
  seen_tie <- states$p_ab == 1 & states$p_ba == 1
  true_none <- states$t_ab == 0 & states$t_ba == 0
  seen_none <- states$p_ab == 0 & states$p_ba == 0
  kind <- ifelse(true_none & seen_none, 1L, ifelse(true_tie & seen_tie, 2L,
                 ifelse(true_tie & seen_none, 3L, ifelse(true_none & seen_tie, 4L, NA))))
  m <- matrix(0, nrow(states), 4, dimnames = list(NULL, levels))
  m[cbind(which(!is.na(kind)), kind[!is.na(kind)])] <- 1
  pairs <- diag(4)[, c(2, 3, 4, 1)]
  dimnames(pairs) <- list(levels, c("hits", "omissions", "commissions", "correct_absences"))
  list(census = m, pairs = pairs)
}

# The undirected triad census: triads by their number of ties (0 to 3),
# from the directed census of a symmetric study, whose triads are of the
# types 003, 102, 201 and 300 only.
undirected_triad_types <- c("0", "1", "2", "3")
undirected_triad_of <- c("003" = "0", "102" = "1", "201" = "2", "300" = "3")

# The consensus rules that read who reports a tie out of themselves: on an
# undirected relation i's report of {i, j} and j's are the same pair, so
# "row" and "column" would make a truth that is not symmetric.
refuse_directed_rule <- function(method, arg, call) {
  if (method %in% c("row", "column")) {
    abort_arg("`", arg, " = \"", method, "\"` reads the direction of ties, which an ",
              "undirected relation does not have: use \"intersection\" (a tie that both ",
              "of its actors report) or \"union\" (one that either reports), or another ",
              "rule.", call = call)
  }
}

# The accuracy model of an undirected study: each unordered pair is one
# observation of each informant, as the cells below the diagonal, and the
# tie probabilities are mirrored above it. Its truth is the "ties" model;
# the "dyads" truth model and reciprocation errors read directed dyads.
fit_undirected_model <- function(study, settings, missing, call) {
  if (!identical(settings$truth, "ties") || !identical(settings$errors, "rates")) {
    abort_arg("An undirected study has no one-way ties: give truth_model = \"ties\" and ",
              "errors = \"rates\" (the defaults under mode = \"undirected\").", call = call)
  }
  fit <- fit_model(lower_study(study, length(study$actors)), settings, missing, call)
  fit$tie_probability <- mirror_lower(fit$tie_probability)
  fit$mode <- "undirected"
  fit
}

# A fit given as the truth of a handle is of the handle's mode.
check_fit_mode <- function(fit, mode, call) {
  if (!identical(handle_mode(fit), mode)) {
    abort_arg("`truth` is a model fitted with mode = \"", handle_mode(fit), "\": build the ",
              "handle with the same `mode`.", call = call)
  }
}

# The joint triad census of an undirected handle: the rows of the four
# symmetric types, named by their number of ties (the other types never
# occur in a symmetric study).
undirected_triads <- function(out) {
  keep <- out$true_type %in% names(undirected_triad_of) &
    out$perceived_type %in% names(undirected_triad_of)
  out <- out[keep, , drop = FALSE]
  relabel <- function(type) {
    factor(undirected_triad_of[as.character(type)], levels = undirected_triad_types)
  }
  out$true_type <- relabel(out$true_type)
  out$perceived_type <- relabel(out$perceived_type)
  rownames(out) <- NULL
  out
}

# The dyad listing of an undirected handle: one tie column each for the
# truth and the picture, and the category of the four.
undirected_dyads <- function(out) {
  state <- 8L * out$true_12 + 4L * out$true_21 + 2L * out$perceived_12 + out$perceived_21
  kind <- state_kinds$undirected[state + 1L, , drop = FALSE] %*% seq_along(undirected_levels)
  data.frame(perceiver = out$perceiver, actor1 = out$actor1, actor2 = out$actor2,
             true = out$true_12, perceived = out$perceived_12,
             category = kind_factor(as.integer(kind), undirected_levels))
}
