#' Plot a joint triad census as a heat map
#'
#' Draws the 16 by 16 table of a result of [css_triads()]: the triads' true
#' type in rows, the type the perceivers saw in columns, summed over the
#' perceivers (and distances) chosen. By default each cell is shaded by the
#' share of the triads of its true type (its row) that were seen as its
#' perceived type, so that the diagonal reads how well each type is seen
#' and the row sums are 1; `value = "count"` shades the counts on a log
#' scale instead. The counts are written in the cells when they fit; the
#' diagonal (triads seen as they are) is outlined. Rows of true types that
#' no triad has are left blank.
#'
#' @param x A result of [css_triads()].
#' @param perceiver `NULL` to pool every perceiver, or the identifiers of
#'   the perceivers to pool.
#' @param value `"share"` (of each true type's triads) or `"count"`.
#' @param numbers `TRUE` to write the counts in the cells; by default they
#'   are written when the cells are large enough.
#' @param main Title; the default says what is pooled.
#' @param ... Unused.
#' @return `x`, invisibly.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' triads <- css_triads(x)
#' plot(triads)
#' plot(triads, perceiver = "Ada", value = "count")
#' @export
plot.css_triads <- function(x, perceiver = NULL, value = c("share", "count"),
                            numbers = NULL, main = NULL, ...) {
  call <- sys.call()
  value <- match_choice(value, c("share", "count"), "value", call = call)
  if (!is.null(numbers)) check_flag(numbers, "numbers", call = call)
  if (!is.null(main)) check_title(main, call)
  need <- c("perceiver", "true_type", "perceived_type", "count")
  if (!is.data.frame(x) || !all(need %in% names(x))) {
    abort_arg("`x` must be a joint triad census made by css_triads().", call = call)
  }
  rows <- x
  if (!is.null(perceiver)) {
    ids <- unique(x$perceiver)
    if (!(is.character(perceiver) || is.numeric(perceiver)) || anyNA(perceiver) ||
        !all(as.character(perceiver) %in% as.character(ids))) {
      abort_arg("`perceiver` must name perceivers of `x`, such as ", quote_some(ids[1]),
                ".", call = call)
    }
    rows <- x[as.character(x$perceiver) %in% as.character(perceiver), , drop = FALSE]
  }
  # An undirected census has the four types of its own factor's levels.
  names <- if (is.factor(x$true_type)) levels(x$true_type) else triad_types
  table <- tapply(rows$count, list(factor(rows$true_type, names),
                                   factor(rows$perceived_type, names)), sum)
  table[is.na(table)] <- 0
  shade <- if (value == "share") {
    totals <- rowSums(table)
    sweep(table, 1, ifelse(totals > 0, totals, NA), "/")
  } else {
    ifelse(table > 0, log10(table), NA)
  }
  if (is.null(main)) {
    k <- length(unique(rows$perceiver))
    main <- if (is.null(perceiver)) {
      paste0("Triad types, true by perceived: ", counted(k, "perceiver"), " pooled")
    } else if (k == 1) {
      paste("Triad types, true by perceived:", perceiver[1])
    } else {
      paste0("Triad types, true by perceived: ", counted(k, "perceiver"))
    }
  }
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  triad_heat_map(table, shade, value, numbers, main)
  invisible(x)
}

# The heat map of a 16 x 16 table, rows top down, with a key on the right.
triad_heat_map <- function(table, shade, value, numbers, main) {
  din <- graphics::par("din")
  cex <- min(0.8, max(0.5, min(din) / 7))
  key_width <- 1
  graphics::layout(matrix(1:2, 1), widths = c(1, graphics::lcm(key_width * 2.54)))
  graphics::par(cex = 1, mai = c(0.75, 0.75, title_height(main) + 0.05, 0.1))
  palette <- grDevices::hcl.colors(64, "YlGnBu", rev = TRUE)
  top <- if (value == "share") 1 else max(shade, 0.1, na.rm = TRUE)
  colour_of <- function(v) {
    at <- pmin(64L, 1L + floor(v / top * 63.999))
    ifelse(is.na(v), "white", palette[at])
  }
  m <- nrow(table)
  graphics::plot.new()
  graphics::plot.window(c(0, m), c(0, m), xaxs = "i", yaxs = "i")
  col <- colour_of(shade)
  x0 <- rep(seq_len(m) - 1, each = m)
  y0 <- rep(m - seq_len(m), m)
  graphics::rect(x0, y0, x0 + 1, y0 + 1, col = col, border = "grey85", lwd = 0.5)
  graphics::rect(seq_len(m) - 1, m - seq_len(m), seq_len(m), m - seq_len(m) + 1,
                 border = "grey10", lwd = 1.2)
  graphics::box(col = "grey40")
  labels <- rownames(table)
  graphics::axis(1, at = seq_len(m) - 0.5, labels = labels, las = 2, cex.axis = cex,
                 tick = FALSE, line = -0.6)
  graphics::axis(2, at = m - seq_len(m) + 0.5, labels = labels, las = 1, cex.axis = cex,
                 tick = FALSE, line = -0.6)
  graphics::mtext("Perceived type", 1, line = 2.6, cex = cex)
  graphics::mtext("True type", 2, line = 2.6, cex = cex)
  graphics::title(main, cex.main = fit_title(main, graphics::par("pin")[1] + 0.2))
  cell <- graphics::par("pin")[1] / m
  text <- format_cells(table)
  number_cex <- min(0.7, cell / max(graphics::strwidth(text, "inches", cex = 1), 0.01) * 0.85)
  if (is.null(numbers)) numbers <- number_cex >= 0.35
  if (numbers) {
    dark <- !is.na(shade) & shade / top > 0.6
    graphics::text(x0 + 0.5, y0 + 0.5, ifelse(table > 0, text, ""),
                   cex = max(number_cex, 0.35), col = ifelse(dark, "white", "grey10"))
  }
  graphics::par(mai = c(0.75, 0.12, title_height(main) + 0.05, 0.55))
  graphics::plot.new()
  graphics::plot.window(c(0, 1), c(0, top), xaxs = "i", yaxs = "i")
  steps <- seq(0, top, length.out = 65)
  graphics::rect(0, steps[-65], 1, steps[-1], col = palette, border = NA)
  graphics::box(col = "grey40")
  if (value == "share") {
    graphics::axis(4, at = seq(0, 1, 0.25), las = 1, cex.axis = cex)
    graphics::mtext("Share", 3, line = 0.3, cex = cex)
  } else {
    ticks <- 0:floor(top)
    graphics::axis(4, at = ticks, labels = format_count(10^ticks), las = 1, cex.axis = cex)
    graphics::mtext("Triads", 3, line = 0.3, cex = cex)
  }
}

# The title size, at most 1.2, that fits `width` inches.
fit_title <- function(main, width) {
  wide <- max(graphics::strwidth(main, "inches", cex = 1, font = 2), 0.01)
  max(0.6, min(1.2, width / wide))
}

# Counts short enough for a cell: 1234 as 1.2k, 1234567 as 1.2M.
format_cells <- function(table) {
  v <- as.vector(table)
  out <- ifelse(v >= 1e6, paste0(signif(v / 1e6, 2), "M"),
                ifelse(v >= 1e4, paste0(round(v / 1e3), "k"),
                       ifelse(v >= 1e3, paste0(signif(v / 1e3, 2), "k"), format(v, trim = TRUE))))
  out
}
