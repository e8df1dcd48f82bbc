# Kinds of perception error, as plots group them: read from the dyad state
# table when the package loads (see kind_groups()).
error_groups <- NULL

#' Plot a census or reciprocity errors as stacked bars
#'
#' Draws one bar per perceiver. In a census, the accurate categories are
#' stacked together at the bottom of each bar, (01), (05) and (10), and the
#' errors above them by kind: false positives (02), (03) and (07), false
#' negatives (04), (08) and (09), and the mixed (06); so the height of the
#' lower block reads each perceiver's accuracy, and `errors = TRUE` shows the
#' errors alone, at a scale where they can be compared. The reciprocity
#' errors are stacked in the same way: commissions, omissions, mixed. The
#' legend below the bars lists the categories by kind. When the perceivers'
#' names do not fit side by side at a legible size (60 perceivers on R's
#' default 480 x 480 pixel device, say), the bars run on in panels one above
#' the other, on one scale. The colours come
#' from the Okabe–Ito palette, which stays distinguishable with the common
#' forms of colour blindness, plus shades of it (see [census_colours()]).
#'
#' @param x A census made by [css_census()], or reciprocity errors made by
#'   [css_recip_errors()], in the long or the wide form (a plain data frame
#'   becomes one with [as_css_census()] or [as_css_recip_errors()]).
#' @param proportion `TRUE` to draw shares instead of the counts: each
#'   perceiver's share of their dyads in scope per category or kind of
#'   error. Reciprocity errors record their perceivers' dyads in the
#'   attribute `"dyads"`; errors that no longer do (read back from a file,
#'   or with changed counts) are refused, with a message.
#' @param errors `TRUE` to leave out the accurate categories of a census and
#'   draw its errors alone. Shares stay shares of all dyads. Reciprocity
#'   errors are all errors: for them `errors` changes nothing.
#' @param order The order of the perceivers: as `"given"` in `x`, or by
#'   `"accuracy"` (the share of dyads seen correctly, best first) for a
#'   census, by the share of `"errors"` (fewest first) for reciprocity
#'   errors.
#' @param col Fill colours, one per category drawn; the default is
#'   [census_colours()].
#' @param categories The categories to draw, by name; the default draws
#'   them all (or all errors, with `errors = TRUE`).
#' @param legend `TRUE` to draw the legend.
#' @param main Title; the default names the counts and their scope.
#' @param ... Passed to [graphics::barplot()].
#' @return `x`, invisibly.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' census <- css_census(x)
#' plot(census, proportion = TRUE, order = "accuracy")
#' plot(census, errors = TRUE, order = "accuracy")
#' plot(css_recip_errors(x, scope = "alters"), order = "errors")
#' @export
plot.css_census <- function(x, proportion = FALSE, errors = FALSE,
                            order = c("given", "accuracy"), col = NULL,
                            categories = NULL, legend = TRUE, main = NULL, ...) {
  census_bars(x, "css_census", census_levels, proportion, errors, order, col, categories,
              legend, main, sys.call(), ...)
}

#' @rdname plot.css_census
#' @export
plot.css_undirected_census <- function(x, proportion = FALSE, errors = FALSE,
                                       order = c("given", "accuracy"), col = NULL,
                                       categories = NULL, legend = TRUE, main = NULL, ...) {
  census_bars(x, "css_undirected_census", undirected_levels, proportion, errors, order, col,
              categories, legend, main, sys.call(), ...)
}

# The bars of a census of class `class` over the categories `levels`, the
# accurate ones left out with `errors`.
census_bars <- function(x, class, levels, proportion, errors, order, col, categories, legend,
                        main, call, ...) {
  counts <- read_counts(x, class, call = call)
  check_flag(errors, "errors", call = call)
  order <- match_choice(order, c("given", "accuracy"), "order", call = call)
  kinds <- if (errors) setdiff(levels, error_groups$Accurate) else levels
  count_bars(counts, kinds, proportion, order, col, categories, legend, main, call, ...)
  invisible(x)
}

#' @rdname plot.css_census
#' @export
plot.css_recip_errors <- function(x, proportion = FALSE, errors = FALSE,
                                  order = c("given", "errors"), col = NULL,
                                  categories = NULL, legend = TRUE, main = NULL, ...) {
  call <- sys.call()
  counts <- read_counts(x, "css_recip_errors", call = call)
  check_flag(errors, "errors", call = call)
  order <- match_choice(order, c("given", "errors"), "order", call = call)
  count_bars(counts, recip_error_levels, proportion, order, col, categories, legend,
             main, call, ...)
  invisible(x)
}

count_bars <- function(counts, kinds, proportion, order, col, categories, legend,
                       main, call, ...) {
  check_flag(proportion, "proportion", call = call)
  check_flag(legend, "legend", call = call)
  if (!is.null(categories)) {
    if (!is.character(categories) || length(categories) == 0 || anyNA(categories) ||
        !all(categories %in% kinds)) {
      abort_arg("`categories` must name categories of `x`, such as \"", kinds[2],
                "\".", call = call)
    }
    kinds <- kinds[kinds %in% categories]
  }
  # Accurate categories first, then the errors by kind.
  kinds <- intersect(unlist(error_groups, use.names = FALSE), kinds)
  if (is.null(col)) {
    col <- census_colours(kinds)
  }
  if (!is.character(col) || length(col) != length(kinds) || anyNA(col)) {
    abort_arg("`col` must be ", length(kinds), " colours, one per category.",
              call = call)
  }
  if (is.null(main)) {
    main <- default_title(counts$class, counts$scope,
                          errors = !any(kinds %in% error_groups$Accurate))
  }
  check_title(main, call)

  values <- counts$values
  if (proportion && is.null(counts$dyads)) {
    abort_arg("`proportion = TRUE` draws shares of each perceiver's dyads, which `x` ",
              "does not record (a data frame read back or whose counts were changed); ",
              "count them again with css_recip_errors(), or draw the counts.", call = call)
  }
  shares <- if (!is.null(counts$dyads)) bar_shares(values, counts$dyads)
  rank <- switch(order,
    given = seq_len(nrow(values)),
    accuracy = order(-rowSums(shares[, intersect(error_groups$Accurate, colnames(shares)),
                                     drop = FALSE])),
    errors = order(rowSums(values))
  )
  shown <- if (proportion) shares else values
  shown <- t(shown[rank, kinds, drop = FALSE])
  undirected <- identical(counts$class, "css_undirected_census")
  ylab <- if (proportion) paste("Share of", if (undirected) "pairs" else "dyads")
    else if (undirected) "Pairs" else "Dyads"

  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  on.exit(graphics::layout(1), add = TRUE, after = FALSE)
  names <- counts$name[rank]
  ticks <- format(pretty(c(0, max(colSums(shown)))))
  tick_width <- label_width(ticks, graphics::par("cex.axis"))
  line <- graphics::par("cin")[2]
  left <- tick_width + 2.2 * line
  # Bars whose names do not fit side by side at a legible size run on in
  # panels one above the other, as many as leave each its bars' height.
  space <- graphics::par("din")[1] - left - 0.15
  top <- title_height(main)
  legend_height <- if (legend) group_legend(kinds, col, draw = FALSE) else 0
  panels <- bar_panels(length(names), space, graphics::par("din")[2] - top - legend_height,
                       label_width(names, 0.6))
  per_panel <- ceiling(length(names) / panels)
  panel <- rep(seq_len(panels), each = per_panel, length.out = length(names))
  # Names no larger than they fit across, nor longer than 45 % of a
  # panel's height.
  height <- (graphics::par("din")[2] - top - legend_height) / panels
  label_cex <- max(0.35, min(fit_cex(space, per_panel),
                             0.45 * height / max(label_width(names, 1), 1e-9)))
  figure_layout(panels, legend_height)
  graphics::par(omi = c(0, 0, top, 0))
  settings <- list(
    border = NA, las = 2, cex.names = label_cex, space = 0.15,
    ylim = c(0, max(colSums(shown), 1e-9) * 1.04),
    xlim = c(0, per_panel * 1.15) + 0.15 / 2, axes = FALSE
  )
  # Fewer ticks on the lower panels, so that they do not touch.
  at <- pretty(c(0, max(colSums(shown))), n = if (panels > 1) 3 else 5)
  extra <- list(...)
  # A space per bar (a study set's gaps between groups) goes with its bars.
  spaces <- if (length(extra$space) == length(names)) extra$space[rank]
  for (j in seq_len(panels)) {
    graphics::par(mai = c(label_width(names, label_cex) + 0.25, left, 0.1, 0.15))
    if (!is.null(spaces)) extra$space <- spaces[panel == j]
    do.call(graphics::barplot, c(
      list(shown[, panel == j, drop = FALSE], names.arg = names[panel == j], col = col),
      utils::modifyList(settings, extra)
    ))
    graphics::axis(2, at = at, las = 2)
    fit <- graphics::par("pin")[2] / graphics::strwidth(ylab, "inches")
    graphics::title(ylab = ylab, line = tick_width / line + 1.2, cex.lab = min(1, fit))
  }
  graphics::mtext(main, side = 3, outer = TRUE, line = 0.4, font = graphics::par("font.main"),
                  cex = graphics::par("cex.main"))
  if (legend) {
    group_legend(kinds, col)
  }
}

# Each perceiver's counts as shares of their dyads in scope (none of a
# perceiver without dyads).
bar_shares <- function(values, dyads) {
  values / ifelse(dyads == 0, 1, dyads)
}

# The number of panels, one above the other, for `n` bars whose names are
# at least 0.6 of the device's text side by side in `width` inches: as many
# as leave each panel, in `height` inches, room for its names
# (`label_width` inches long at that size) and three quarters of an inch
# of bars.
bar_panels <- function(n, width, height, label_width) {
  fit <- floor(width / label_pitch(0.6))
  room <- floor(height / (label_width + 0.25 + 0.75))
  max(1, min(room, ceiling(n / max(fit, 1))))
}

#' Plot the accuracy of every perceiver
#'
#' Draws one row per perceiver, ordered by a measure (best at the top), with
#' a dot for each measure: by default the sensitivity (the share of true
#' ties seen), the false positive rate (the share of absent ties seen as
#' ties) and S14. Measures that are `NA` are left out. When the rows do not
#' fit the device at a legible size, they run on in panels side by side.
#'
#' @param x Accuracy made by [css_accuracy()] (a plain data frame becomes
#'   one with [as_css_accuracy()]).
#' @param measure The measures to draw: any of `"sensitivity"`,
#'   `"false_positive_rate"`, `"jaccard"` and `"s14"` (unique starts are
#'   enough).
#' @param order The measure to order the perceivers by, best first (the
#'   highest value, or the lowest false positive rate), or `"given"` for the
#'   order of `x`.
#' @param col Colours of the dots, one per measure.
#' @param legend `TRUE` to draw the legend.
#' @param main Title; the default names the scope.
#' @param ... Passed to [graphics::points()].
#' @param measures Deprecated: the former name of `measure`, which the other
#'   plot methods use too. It still works, with a warning.
#' @return `x`, invisibly.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' plot(css_accuracy(x))
#' plot(css_accuracy(x, scope = "alters"), measure = c("jaccard", "s14"))
#' @export
plot.css_accuracy <- function(x, measure = c("sensitivity", "false_positive_rate", "s14"),
                              order = "s14", col = NULL, legend = TRUE, main = NULL,
                              ..., measures) {
  call <- sys.call()
  if (!missing(measures)) {
    if (!missing(measure)) {
      abort_arg("Give `measure` alone: `measures` is its former name.", call = call)
    }
    deprecated_arg("measures", "measure", call)
    measure <- measures
  }
  x <- read_accuracy(x, NULL, call)
  choices <- names(measure_labels)
  measures <- match_choices(measure, choices)
  if (is.null(measures)) {
    abort_arg("`measure` must name measures among ", quote_some(choices), ".",
              call = call)
  }
  order <- match_choice(order, c("given", choices), "order", call = call)
  if (is.null(col)) {
    col <- measure_colours[measures]
  }
  if (!is.character(col) || length(col) != length(measures) || anyNA(col)) {
    abort_arg("`col` must be ", length(measures), " colours, one per measure.",
              call = call)
  }
  check_flag(legend, "legend", call = call)
  if (is.null(main)) {
    main <- paste0("Accuracy: ", sub("^over (the )?", "", scope_phrase(attr(x, "scope"))))
  }
  check_title(main, call)

  rank <- accuracy_rank(x, order)
  values <- as.matrix(x[rank, measures, drop = FALSE])
  names <- x$name[rank]
  pch <- c(16, 17, 15, 18)[seq_along(measures)]

  line <- graphics::par("cin")[2]
  legend_height <- if (legend) line * 1.6 else 0
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  on.exit(graphics::layout(1), add = TRUE, after = FALSE)
  # Rows that do not fit at a legible size go to panels side by side, the
  # order running down each panel in turn.
  top <- title_height(main)
  space <- graphics::par("din")[2] - legend_height - 0.75 - top
  panels <- accuracy_panels(length(names), space, label_width(names, 0.6))
  rows <- ceiling(length(names) / panels)
  panel <- rep(seq_len(panels), each = rows, length.out = length(names))
  cells <- seq_len(panels)
  if (legend) {
    graphics::layout(rbind(cells, panels + 1),
                     heights = c(1, graphics::lcm(legend_height * 2.54)))
  } else {
    graphics::layout(matrix(cells, 1))
  }
  graphics::par(cex = 1, omi = c(0, 0, top, 0))
  label_cex <- fit_cex(space, rows)
  width <- label_width(names, label_cex)
  xlim <- accuracy_scale(values)
  for (j in cells) {
    dot_panel(values[panel == j, , drop = FALSE], names[panel == j], rows, pch, col,
              label_cex, width, xlim, ...)
  }
  graphics::mtext(main, side = 3, outer = TRUE, line = 0.4, font = graphics::par("font.main"),
                  cex = graphics::par("cex.main"))
  if (legend) {
    graphics::par(mai = c(0, 0, 0, 0))
    graphics::plot.new()
    labels <- measure_labels[measures]
    graphics::legend("center", legend = labels, col = col, pch = pch, horiz = TRUE,
                     bty = "n", cex = 0.8, pt.cex = 1.3,
                     text.width = max(graphics::strwidth(labels, cex = 0.8)) * 1.1)
  }
  invisible(x)
}

# The rows of accuracy `x` in the order of the measure `order`, best first:
# the highest value, but the lowest false positive rate.
accuracy_rank <- function(x, order) {
  if (order == "given") {
    return(seq_len(nrow(x)))
  }
  order(if (order %in% lower_is_better) x[[order]] else -x[[order]], na.last = TRUE)
}

# The range of the dots' axis: 0 to 1, widened to the values, and to the
# tick below them when one is negative (S14), so that the axis shows it.
accuracy_scale <- function(values) {
  xlim <- range(c(0, 1, values), na.rm = TRUE)
  if (xlim[1] < 0) {
    xlim[1] <- min(pretty(xlim))
  }
  xlim
}

# The number of panels that hold `n` rows in `space` inches with labels no
# smaller than 0.6 of the device's text, as many as leave each panel room
# for its labels, `label_width` inches, and 1.6 inches of dots.
accuracy_panels <- function(n, space, label_width) {
  fit <- floor(space / label_pitch(0.6))
  room <- floor(graphics::par("din")[1] / (label_width + 1.95))
  max(1, min(room, ceiling(n / max(fit, 1))))
}

# One panel of the accuracy plot: a row per perceiver, `rows` rows high.
dot_panel <- function(values, names, rows, pch, col, label_cex, label_width, xlim, ...) {
  k <- length(names)
  graphics::par(mai = c(0.75, label_width + 0.15, 0.05, 0.2))
  graphics::plot.new()
  graphics::plot.window(xlim = xlim, ylim = c(0.5, rows + 0.5), yaxs = "i")
  at <- rows + 1 - seq_len(k)
  graphics::abline(h = at, col = "grey90")
  graphics::abline(v = c(0, 1), col = "grey75", lty = 3)
  # Dots of one row side by side in height, as large as the rows allow.
  point_cex <- min(1, graphics::par("pin")[2] / rows / 0.12)
  m <- ncol(values)
  shift <- (seq_len(m) - (m + 1) / 2) * min(0.2, 0.6 / m)
  for (i in seq_len(m)) {
    graphics::points(values[, i], at + shift[i], pch = pch[i], col = col[i],
                     cex = point_cex, ...)
  }
  graphics::axis(1)
  # mtext() draws every label; axis() would drop those that touch.
  graphics::mtext(names, side = 2, at = at, las = 1, cex = label_cex, line = 0.3, adj = 1)
  graphics::box()
  xlab <- "Share, or S14 from -1 to 1"
  cex <- min(1, graphics::par("pin")[1] / graphics::strwidth(xlab, "inches"))
  graphics::title(xlab = xlab, line = 2.2, cex.lab = cex)
}

lower_is_better <- "false_positive_rate"

measure_labels <- c(
  sensitivity = "Sensitivity", false_positive_rate = "False positive rate",
  jaccard = "Jaccard index", s14 = "S14"
)

measure_colours <- c(
  sensitivity = "#0072B2", false_positive_rate = "#D55E00", jaccard = "#009E73",
  s14 = "#000000"
)

#' Colours of the census categories
#'
#' The fill colours that [plot.css_census()] uses: the Okabe–Ito palette
#' and shades of it, grouped by meaning: grey for accurate absences, blues
#' for ties seen correctly, yellow to red for ties seen that are not there,
#' greens for ties missed and purple for a tie seen the wrong way round.
#'
#' @param kinds Category names: those of the census, of the reciprocity
#'   errors, or a selection of them.
#' @return A character vector of colours named by `kinds`.
#' @examples
#' census_colours()
#' @export
census_colours <- function(kinds = census_levels) {
  # Each kind's colour, named by kind, from the table of kinds in C++.
  palette <- kind_colours
  if (!is.character(kinds) || anyNA(kinds) || !all(kinds %in% names(palette))) {
    abort_arg("`kinds` must be census categories or reciprocity errors.")
  }
  palette[kinds]
}

default_title <- function(class, scope, errors = FALSE) {
  what <- if (!class %in% c("css_census", "css_undirected_census")) "Reciprocity errors"
    else if (errors)
    "Perception errors" else "Perception census"
  unit <- if (class == "css_undirected_census") "pairs" else "dyads"
  over <- sub("^over (the )?", "", scope_phrase(scope, unit))
  if (is.null(scope)) what else paste0(what, ": ", over)
}

check_title <- function(main, call) {
  if (!(is.character(main) && length(main) >= 1 && !anyNA(main)) && !is.expression(main)) {
    abort_arg("`main` must be a title: a string.", call = call)
  }
}

# Figure helpers, sized in inches from the device, so that a figure keeps
# its labels and legend at any size. The plot methods restore the device's
# settings on exit.

# `panels` plot panels one above the other, over a legend panel
# `legend_height` inches high (none for 0).
figure_layout <- function(panels, legend_height) {
  if (legend_height > 0) {
    graphics::layout(matrix(seq_len(panels + 1)),
                     heights = c(rep(1, panels), graphics::lcm(legend_height * 2.54)))
  } else if (panels > 1) {
    graphics::layout(matrix(seq_len(panels)))
  }
  graphics::par(cex = 1)
}

# The room a label of size `cex` takes across its baseline, in inches: the
# height of the font (a line of text is 1.2 of it) and a tenth to spare.
label_pitch <- function(cex) {
  cex * graphics::par("cin")[2] / 1.2 * 1.1
}

# Label size for `n` labels side by side in `space` inches, at most 0.85, at
# least 0.35 of the device's.
fit_cex <- function(space, n) {
  max(0.35, min(0.85, space / max(n, 1) / label_pitch(1)))
}

label_width <- function(labels, cex) {
  max(graphics::strwidth(labels, "inches", cex = cex), 0)
}

# The top margin for a title, in inches: one line, or two for a long title
# on a narrow device.
title_height <- function(main) {
  lines <- if (is.character(main)) length(strsplit(paste(main, collapse = "\n"), "\n")[[1]]) else 1
  graphics::par("cin")[2] * graphics::par("cex.main") * (lines + 0.8)
}

# A legend of categories grouped by kind, in as many columns as fit the
# device, in the largest of a few text sizes that takes no more than 30 % of
# its height. With `draw = FALSE`, the height it needs, in inches.
group_legend <- function(kinds, col, draw = TRUE) {
  groups <- lapply(error_groups, intersect, kinds)
  groups <- groups[lengths(groups) > 0]
  for (cex in c(0.85, 0.75, 0.65, 0.55)) {
    line <- graphics::par("cin")[2] * cex * 1.25
    label <- function(s) graphics::strwidth(s, "inches", cex = cex)
    entry <- max(label(kinds), label(names(groups)) * 1.1) + line * 1.6 + 0.1
    columns <- max(1, min(length(groups), floor((graphics::par("din")[1] - 0.2) / entry)))
    # Groups fill the columns in turn: the fewest lines per column that
    # leave no group split and need no more columns than fit.
    sizes <- lengths(groups) + 1
    target <- max(sizes)
    repeat {
      column <- pack_columns(sizes, target)
      if (max(column) <= columns) break
      target <- target + 1
    }
    rows <- max(vapply(split(sizes, column), sum, numeric(1)))
    height <- (rows + 0.9) * line
    if (height <= 0.3 * graphics::par("din")[2]) break
  }
  if (!draw) {
    return(height)
  }
  graphics::par(mai = c(0, 0, 0, 0))
  graphics::plot.new()
  graphics::plot.window(c(0, graphics::par("pin")[1]), c(0, graphics::par("pin")[2]),
                        xaxs = "i", yaxs = "i")
  used <- max(column) * entry
  left <- (graphics::par("pin")[1] - used) / 2
  top <- graphics::par("pin")[2] - line * 0.3
  colour <- col
  names(colour) <- kinds
  for (j in unique(column)) {
    y <- top
    x <- left + (j - 1) * entry
    for (g in which(column == j)) {
      graphics::text(x, y - line / 2, names(groups)[g], adj = c(0, 0.5), font = 2,
                     cex = cex)
      y <- y - line
      for (kind in groups[[g]]) {
        graphics::rect(x, y - line * 0.85, x + line * 0.9, y - line * 0.15,
                       col = colour[[kind]], border = NA)
        graphics::text(x + line * 1.3, y - line / 2, kind, adj = c(0, 0.5), cex = cex)
        y <- y - line
      }
    }
  }
}

# The column of each group when a column takes groups until `target` lines.
pack_columns <- function(sizes, target) {
  column <- integer(length(sizes))
  j <- 1L
  used <- 0
  for (g in seq_along(sizes)) {
    if (used > 0 && used + sizes[g] > target) {
      j <- j + 1L
      used <- 0
    }
    column[g] <- j
    used <- used + sizes[g]
  }
  column
}
