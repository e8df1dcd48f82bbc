position_measures <- c("indegree", "outdegree", "betweenness")

#' How every perceiver sees every actor's position
#'
#' Computes, for every perceiver and every actor, the actor's position in the
#' perceiver's picture and in the true network: the indegree (ties the actor
#' receives), the outdegree (ties the actor sends) and the betweenness (the
#' sum, over ordered pairs of other actors, of the share of shortest
#' directed paths between them that pass through the actor; unnormalised,
#' as [igraph::betweenness()] of a directed graph gives it). Betweenness is
#' computed by Brandes' algorithm in C++, in time proportional to actors
#' times ties for each network. The degrees are counted from the handle's
#' cells where they are, without copying them; the networks are taken side
#' by side on the threads the option `dyadscope.threads` allows (see
#' [css_network()]), with the same values on any number.
#'
#' Ties are read as the census reads them: any non-zero cell is a tie and
#' ties of an actor to itself are left out. A cell that is missing and
#' excluded (see [css_network()]) is no tie here: positions are those of
#' the ties that were reported.
#'
#' On an undirected handle (`css_network(mode = "undirected")`) both degrees
#' are the actor's degree, and betweenness counts each unordered pair of
#' other actors once, as [igraph::betweenness()] of an undirected graph
#' (and `sna::betweenness(gmode = "graph")`) does: half the directed value
#' of its ties read both ways.
#'
#' @inheritParams css_census
#' @param measure One or more of `"indegree"`, `"outdegree"` and
#'   `"betweenness"`; all three by default.
#' @return A data frame of class `c("css_positions", "data.frame")` with one
#'   row per measure, perceiver and actor (in that nesting) and the columns
#'   `perceiver` (as in [css_census()]), `actor` (named like the perceivers),
#'   `measure` (a factor), `perceived` (the actor's value in the perceiver's
#'   picture) and `true` (in the true network). [summary()] compares each
#'   perceiver's view of themselves with the others' view of them
#'   ([summary.css_positions()]); [plot()] draws it.
#' @seealso [css_triads()] for the triads, [css_accuracy()] for tie-level
#'   accuracy.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' positions <- css_positions(x, "indegree")
#' head(positions)
#' summary(positions)
#' @export
css_positions <- function(x, measure = c("indegree", "outdegree", "betweenness")) {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  call <- sys.call()
  # The layout is checked as the census checks it, in C++.
  study <- handle_request(x, "all", call)
  matched <- match_choices(measure, position_measures)
  if (is.null(matched)) {
    abort_arg("`measure` must be one or more of ",
              paste0('"', position_measures, '"', collapse = ", "), ", each once.",
              call = call)
  }
  measure <- matched
  n <- study$netsize
  k <- study$perceivers
  codes <- match(measure, position_measures)
  values <- with_handle(positions_cpp(x, n, k, codes - 1L), call = call)
  ids <- result_perceivers(x)
  actors <- handle_actors(x, n)
  m <- length(measure)
  rows <- as.double(n) * k * m
  if (is_undirected(x) && 3L %in% codes) {
    # Each tie is stored both ways: every path between two actors is
    # counted from each end.
    at <- (match(3L, codes) - 1) * n * k + seq_len(n * k)
    values$perceived[at] <- values$perceived[at] / 2
    values$true[at] <- values$true[at] / 2
  }
  out <- list(
    perceiver = rep.int(rep(ids, each = n), m),
    actor = rep.int(actors, k * m),
    measure = structure(rep(codes, each = n * k), levels = position_measures,
                        class = "factor"),
    perceived = values$perceived,
    true = values$true
  )
  out <- plain_frame(out, as.integer(rows))
  class(out) <- c("css_positions", "data.frame")
  out
}

#' Self-views against the others' views
#'
#' For every actor who is a perceiver, compares the actor's position in
#' their own picture (the self-view) with the mean of their positions in the
#' other perceivers' pictures and with the truth, for each measure of
#' [css_positions()]. Kumbasar, Romney and Batchelder (1994) found people
#' to see themselves as more central than others see them: a positive
#' `self - others`.
#'
#' @param object A result of [css_positions()].
#' @param ... Unused.
#' @return A data frame of class `c("summary.css_positions", "data.frame")`
#'   with one row per measure and perceiving actor and the columns `actor`,
#'   `measure`, `self` (the self-view), `others` (the mean over the other
#'   perceivers, `NA` when there is none), `true`, `self_minus_others` and
#'   `self_minus_true`. [plot()] of the [css_positions()] result draws it.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' summary(css_positions(x, "indegree"))
#' @export
summary.css_positions <- function(object, ...) {
  check_positions(object, sys.call(), "object")
  self <- as.character(object$perceiver) == as.character(object$actor)
  # The positions of a study set are each group's own: an actor's others
  # are the perceivers of the same group, except in a leave-out set, whose
  # groups are one study seen by one perceiver each.
  by_group <- "group" %in% names(object) && !isTRUE(attr(object, "leave_out", exact = TRUE))
  key <- paste(object$measure, object$actor, sep = "\r")
  if (by_group) key <- paste(object$group, key, sep = "\r")
  others <- tapply(object$perceived[!self], key[!self], mean)
  rows <- object[self, , drop = FALSE]
  rows_key <- key[self]
  out <- data.frame(
    actor = rows$actor,
    measure = rows$measure,
    self = rows$perceived,
    others = unname(as.vector(others[rows_key])),
    true = rows$true
  )
  out$self_minus_others <- out$self - out$others
  out$self_minus_true <- out$self - out$true
  if (by_group) out <- cbind(group = rows$group, out)
  rownames(out) <- NULL
  structure(out, class = c("summary.css_positions", "data.frame"))
}

#' @export
print.summary.css_positions <- function(x, ...) {
  cat("Self-views against the others' views\n")
  for (m in intersect(position_measures, as.character(unique(x$measure)))) {
    rows <- x[x$measure == m, , drop = FALSE]
    gap <- rows$self_minus_others[!is.na(rows$self_minus_others)]
    if (length(gap) > 0) {
      cat(sprintf("%s: %d of %d actors see themselves higher than the others do (mean gap %s)\n",
                  m, sum(gap > 0), length(gap), format(mean(gap), digits = 3)))
    }
  }
  print(as.data.frame(unclass(x), optional = TRUE), ...)
  invisible(x)
}

#' Plot self-views against the others' views
#'
#' Draws, for every actor who is a perceiver, the actor's position in their
#' own picture against its mean in the other perceivers' pictures (see
#' [summary.css_positions()]), for one measure. Actors above the diagonal
#' see themselves as more central than the others see them; the actors
#' furthest from it are labelled where a label fits.
#'
#' @param x A result of [css_positions()].
#' @param measure The measure to draw, one of those in `x`; the first by
#'   default.
#' @param labels Largest number of actors to label: `TRUE` for 12, `FALSE` or
#'   0 for none.
#' @param main Title; by default it names the measure.
#' @param ... Passed to [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' plot(css_positions(x, "indegree"))
#' @export
plot.css_positions <- function(x, measure = NULL, labels = TRUE, main = NULL, ...) {
  call <- sys.call()
  check_positions(x, call)
  present <- intersect(position_measures, as.character(unique(x$measure)))
  if (length(present) == 0) {
    abort_arg("`x` holds no positions to draw: its study has no perceivers.", call = call)
  }
  if (is.null(measure)) {
    measure <- present[1]
  }
  measure <- match_choice(measure, present, "measure", call = call)
  labels <- label_count(labels, call)
  if (is.null(main)) {
    main <- sprintf("Self-view and the others' view: %s", measure)
  }
  if (!is.character(main) && !is.expression(main)) {
    abort_arg("`main` must be a title: a string.", call = call)
  }
  views <- summary(x)
  views <- views[views$measure == measure & !is.na(views$others), , drop = FALSE]
  others <- views$others
  self <- views$self
  limits <- range(others, self, 0, finite = TRUE)
  limits <- limits + c(-1, 1) * max(diff(limits) * 0.04, 0.5)

  old <- graphics::par(mar = c(4.5, 4.5, 3, 1))
  on.exit(graphics::par(old))
  plot_scatter(others, self, self > others, as.character(views$actor),
               order(-abs(self - others)), labels,
               legend = c("sees self higher", "sees self as high or lower"),
               xlim = limits, ylim = limits, xlab = "Mean in the other perceivers' pictures",
               ylab = "In the actor's own picture", main = main, label_col = "grey20", ...)
  invisible(x)
}

check_positions <- function(x, call, arg = "x") {
  columns <- c("perceiver", "actor", "measure", "perceived", "true")
  if (!is.data.frame(x) || !all(columns %in% names(x)) || !is.numeric(x$perceived) ||
      !is.numeric(x$true)) {
    abort_arg("`", arg, "` must be a result of css_positions() with its columns.",
              call = call)
  }
  invisible(x)
}
