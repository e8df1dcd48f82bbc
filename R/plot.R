#' Plot a census as stacked bars
#'
#' Draws one bar per perceiver, stacked from the first category at the
#' bottom to the last at the top, with a legend in a panel of its own on the
#' right. The colours come from the Okabe–Ito palette, which stays
#' distinguishable with the common forms of colour blindness, plus shades
#' of it, grouped by meaning: grey for accurate absences, blues for ties
#' seen correctly, yellow to red for ties seen that are not there, greens
#' for ties missed and purple for a tie seen the wrong way round.
#'
#' @param x A census made by [css_census()] or [css_recip_errors()], in the
#'   long or the wide form.
#' @param proportion `TRUE` to draw each perceiver's share of dyads per
#'   category instead of the counts.
#' @param col Fill colours, one per category; the default is
#'   [census_colours()].
#' @param categories The categories to draw, by name; the default draws
#'   them all. Leaving out `"(01) Accurate null"`, which often holds most
#'   dyads, shows the errors at a larger scale. Shares stay shares of all
#'   dyads.
#' @param legend `TRUE` to draw the legend.
#' @param main Title; the default names the counts and their scope.
#' @param ... Passed to [graphics::barplot()].
#' @return `x`, invisibly.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' plot(css_census(x))
#' plot(css_census(x, scope = "alters"), proportion = TRUE)
#' @export
plot.css_census <- function(x, proportion = FALSE, col = NULL, categories = NULL,
                            legend = TRUE, main = NULL, ...) {
  call <- sys.call()
  counts <- count_matrix(x)
  if (is.null(counts)) {
    abort_arg("`x` must be a result of css_census() or css_recip_errors() ",
              "with its columns.", call = call)
  }
  check_flag(proportion, "proportion", call = call)
  check_flag(legend, "legend", call = call)
  all_kinds <- colnames(counts$values)
  kinds <- all_kinds
  if (!is.null(categories)) {
    if (!is.character(categories) || length(categories) == 0 || anyNA(categories) ||
        !all(categories %in% kinds)) {
      abort_arg("`categories` must name categories of `x`, such as \"", kinds[2],
                "\".", call = call)
    }
    kinds <- kinds[kinds %in% categories]
  }
  if (is.null(col)) {
    col <- census_colours(kinds)
  }
  if (!is.character(col) || length(col) != length(kinds) || anyNA(col)) {
    abort_arg("`col` must be ", length(kinds), " colours, one per category.",
              call = call)
  }
  if (is.null(main)) {
    main <- default_title(all_kinds, attr(x, "scope", exact = TRUE))
  }
  if (!is.character(main) && !is.expression(main)) {
    abort_arg("`main` must be a title: a string.", call = call)
  }

  values <- t(counts$values)
  if (proportion) {
    totals <- colSums(values)
    values <- sweep(values, 2, ifelse(totals == 0, 1, totals), "/")
  }
  values <- values[kinds, , drop = FALSE]
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  if (legend) {
    graphics::layout(matrix(1:2, 1), widths = c(3, 2))
    on.exit(graphics::layout(1), add = TRUE, after = FALSE)
  }
  graphics::par(mar = c(7, 4.5, 3, 1))
  graphics::barplot(
    values, names.arg = counts$name, col = col, border = "white", las = 2,
    ylab = if (proportion) "Share of dyads" else "Dyads", main = main, ...
  )
  if (legend) {
    graphics::par(mar = c(0, 0, 0, 0))
    graphics::plot.new()
    graphics::legend(
      "center", legend = rev(kinds), col = rev(col), pch = 15, pt.cex = 2.2,
      bty = "n", y.intersp = 1.4, x.intersp = 1.2
    )
  }
  invisible(x)
}

#' Colours of the census categories
#'
#' The fill colours that [plot.css_census()] uses: the Okabe–Ito palette
#' and shades of it, grouped by meaning.
#'
#' @param kinds Category names: those of the census, of the reciprocity
#'   errors, or a selection of them.
#' @return A character vector of colours named by `kinds`.
#' @examples
#' census_colours()
#' @export
census_colours <- function(kinds = census_levels) {
  palette <- c(
    "(01) Accurate null" = "#E6E6E6",
    "(02) Partial false positive (null)" = "#F0E442",
    "(03) Complete false positive (null)" = "#E69F00",
    "(04) Partial false negative (assym)" = "#80CDB1",
    "(05) Accurate assym" = "#56B4E9",
    "(06) Mixed assym" = "#CC79A7",
    "(07) Partial false positive (assym)" = "#D55E00",
    "(08) Complete false negative (full)" = "#00563E",
    "(09) Partial false negative (full)" = "#009E73",
    "(10) Accurate full" = "#0072B2",
    "Partially false recip (omission)" = "#009E73",
    "Partially false recip (comission)" = "#E69F00",
    "Completely false recip (omission)" = "#00563E",
    "Completely false recip (comission)" = "#D55E00",
    "Mixed reciprocity errors" = "#CC79A7"
  )
  if (!is.character(kinds) || anyNA(kinds) || !all(kinds %in% names(palette))) {
    abort_arg("`kinds` must be census categories or reciprocity errors.")
  }
  palette[kinds]
}

default_title <- function(kinds, scope) {
  what <- if (identical(kinds, census_levels)) "Perception census" else "Reciprocity errors"
  over <- switch(
    if (is.character(scope) && length(scope) == 1) scope else "",
    all = "all dyads", perceiver = "dyads of the perceiver",
    alters = "dyads among the alters", NULL
  )
  if (is.null(over)) what else paste0(what, ": ", over)
}
