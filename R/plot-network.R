#' Draw the true network, or the perception map of perceivers
#'
#' Without `perceiver`, draws the true network of a handle. With
#' `perceiver`, draws the perception map: the perceiver's picture on the
#' true network's layout, each tie by what the perceiver made of it. A
#' **hit** is a true tie the perceiver reports (grey, solid), an
#' **omission** a true tie they miss (blue, dashed), a **commission** a tie
#' they report that is not there (vermilion, dotted); the perceiver's own
#' vertex is filled. Several perceivers are drawn as small multiples on one
#' layout, with one legend. Cells that are missing and left out are not
#' drawn.
#'
#' The layout is igraph's Fruchterman–Reingold layout of the true network
#' (ties read in either direction) when igraph is installed, worked out
#' with a fixed seed so that the same study is drawn alike every time
#' (the session's random numbers are left as they were); otherwise the
#' actors are placed on a circle. Give `layout` to place them yourself.
#'
#' @param x A graph handle made by [css_network()].
#' @param perceiver `NULL` for the true network, or the identifiers of one
#'   or more perceivers (as results show them in their `perceiver` column),
#'   at most 25.
#' @param layout `NULL`, `"circle"`, or a matrix of two columns with the
#'   coordinates of the actors, one row per actor in the handle's order
#'   (see [css_truth()]).
#' @param labels `TRUE` to write the actors' names by their vertices,
#'   `FALSE` not to; the default writes them when the vertices are large
#'   enough to hold them legibly.
#' @param legend `TRUE` to draw the legend of the perception map.
#' @param main Title; the default names the network or the perceivers.
#' @param ... Unused.
#' @return `x`, invisibly.
#' @seealso [css_truth()]; [css_agreement()] for the agreement of the
#'   pictures with the truth; [plot.css_triads()] for triads.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' plot(x)
#' plot(x, perceiver = "Ada")
#' plot(x, perceiver = c("Ada", "Bo", "Cleo", "Dev"))
#' @export
plot.tessel_graph <- function(x, perceiver = NULL, layout = NULL, labels = NULL,
                              legend = TRUE, main = NULL, ...) {
  call <- sys.call()
  cells <- study_cells(x, call = call)
  check_flag(legend, "legend", call = call)
  if (!is.null(labels)) check_flag(labels, "labels", call = call)
  if (!is.null(main)) check_title(main, call)
  chosen <- if (!is.null(perceiver)) which_perceivers(cells, perceiver, "perceiver", call)
  if (length(chosen) > 25) {
    abort_arg("`perceiver` names ", length(chosen), " perceivers: draw at most 25 at once.",
              call = call)
  }
  coords <- network_layout(cells$truth, layout, call)
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  if (is.null(chosen)) {
    graphics::par(mai = c(0.1, 0.1, title_height(main %||% "x") + 0.05, 0.1))
    draw_map(cells$truth, NULL, coords, NULL, labels,
             main %||% "True network", undirected = is_undirected(x))
    return(invisible(x))
  }
  panels <- length(chosen)
  columns <- ceiling(sqrt(panels))
  rows <- ceiling(panels / columns)
  key <- if (legend) 0.35 * max(1, min(1.4, graphics::par("din")[2] / 5)) else 0
  grid <- matrix(seq_len(rows * columns), rows, columns, byrow = TRUE)
  if (legend) grid <- rbind(grid, rows * columns + 1)
  graphics::layout(grid, heights = c(rep(1, rows), if (legend) graphics::lcm(key * 2.54)))
  graphics::par(cex = 1)
  shrink <- if (panels > 1) 0.8 else 1
  for (k in seq_len(rows * columns)) {
    if (k > panels) {
      graphics::plot.new()
      next
    }
    b <- chosen[k]
    title <- if (!is.null(main)) rep_len(main, panels)[k] else
      paste("Perceived by", cells$perceivers[b])
    graphics::par(mai = c(0.05, 0.05, title_height(title) * shrink + 0.05, 0.05))
    draw_map(cells$truth, cells$pictures[, , b], coords, cells$actors[b] == cells$actors,
             labels, title, shrink, undirected = is_undirected(x))
  }
  if (legend) map_legend()
  invisible(x)
}

# Coordinates of the actors: given, on a circle, or igraph's layout of the
# truth with a fixed seed, the session's random numbers kept.
network_layout <- function(truth, layout, call) {
  n <- nrow(truth)
  if (is.matrix(layout)) {
    if (!is.numeric(layout) || nrow(layout) != n || ncol(layout) != 2 || anyNA(layout)) {
      abort_arg("`layout` must be a numeric matrix of ", n, " rows and 2 columns, ",
                "one row per actor.", call = call)
    }
    return(unname(layout))
  }
  if (!is.null(layout) && !identical(layout, "circle")) {
    abort_arg("`layout` must be NULL, \"circle\" or a matrix of coordinates.", call = call)
  }
  if (is.null(layout) && n > 2 && requireNamespace("igraph", quietly = TRUE)) {
    ties <- truth
    ties[is.na(ties)] <- 0L
    g <- igraph::graph_from_adjacency_matrix(ties | t(ties), mode = "undirected")
    return(with_seed(35L, igraph::layout_with_fr(g)))
  }
  angle <- pi / 2 - 2 * pi * (seq_len(n) - 1) / n
  cbind(cos(angle), sin(angle))
}

with_seed <- function(seed, expr) {
  env <- globalenv()
  saved <- get0(".Random.seed", envir = env, inherits = FALSE)
  on.exit({
    if (is.null(saved)) {
      rm(".Random.seed", envir = env)
    } else {
      assign(".Random.seed", saved, envir = env)
    }
  })
  set.seed(seed)
  expr
}

map_styles <- list(
  hit = list(col = "grey40", lty = 1, lwd = 1.2, label = "Hit (true tie, seen)"),
  omission = list(col = "#0072B2", lty = 2, lwd = 1.6, label = "Omission (true tie, missed)"),
  commission = list(col = "#D55E00", lty = 3, lwd = 2, label = "Commission (seen, not there)")
)

# One network on the current panel: the truth alone (`seen` NULL) or the
# perceiver's picture against it.
# An undirected study draws each pair once, as a line without arrowheads.
draw_map <- function(truth, seen, coords, own, labels, main, shrink = 1, undirected = FALSE) {
  n <- nrow(truth)
  span <- max(diff(range(coords[, 1])), diff(range(coords[, 2])), 1e-9)
  radius <- span * min(0.04, 0.22 / sqrt(n))
  pad <- radius * 1.5
  graphics::plot.new()
  graphics::plot.window(range(coords[, 1]) + c(-pad, pad),
                        range(coords[, 2]) + c(-pad, pad), asp = 1)
  graphics::title(main, cex.main = min(graphics::par("cex.main") * shrink,
                                       fit_title(main, graphics::par("fin")[1] - 0.1)))
  once <- if (undirected) lower.tri(truth) else TRUE
  true <- !is.na(truth) & truth == 1L & once
  if (is.null(seen)) {
    draw_ties(which(true, arr.ind = TRUE), true, coords, radius,
              list(col = "grey30", lty = 1, lwd = 1.2), undirected)
  } else {
    seen1 <- !is.na(seen) & seen == 1L & once
    known <- !is.na(truth) & !is.na(seen)
    drawn <- (true | seen1) & known
    kinds <- list(hit = true & seen1 & known, omission = true & !seen1 & known,
                  commission = !true & seen1 & known)
    for (kind in names(kinds)) {
      draw_ties(which(kinds[[kind]], arr.ind = TRUE), drawn, coords, radius,
                map_styles[[kind]], undirected)
    }
  }
  fill <- rep("white", n)
  if (!is.null(own)) fill[own] <- "#F0E442"
  inch <- graphics::xinch(1)
  pt_cex <- radius / inch / (graphics::par("cin")[2] * 0.375 * graphics::par("cex"))
  size <- rep(pt_cex, n)
  if (!is.null(own)) size[own] <- pt_cex * 1.6
  graphics::points(coords, pch = 21, bg = fill, col = "grey20", cex = size,
                   lwd = if (is.null(own)) 1 else ifelse(own, 2, 1))
  label_cex <- min(0.8, 3 * radius / inch)
  if (is.null(labels)) labels <- label_cex >= 0.35
  if (labels) {
    names <- rownames(truth)
    graphics::text(coords[, 1], coords[, 2] + radius * 1.15, substr(names, 1, 10),
                   pos = 3, offset = 0, cex = max(label_cex, 0.35), xpd = NA)
  }
}

# Arrows for the cells `at` (rows i, j), each shortened to meet the vertex
# circles and set off to its side when the reverse tie is drawn too.
draw_ties <- function(at, drawn, coords, radius, style, undirected = FALSE) {
  if (nrow(at) == 0) return(invisible())
  from <- coords[at[, 1], , drop = FALSE]
  to <- coords[at[, 2], , drop = FALSE]
  d <- to - from
  len <- sqrt(rowSums(d^2))
  len[len == 0] <- 1
  u <- d / len
  normal <- cbind(u[, 2], -u[, 1])
  both <- drawn[cbind(at[, 2], at[, 1])]
  side <- ifelse(both, radius * 0.35, 0)
  start <- from + u * radius + normal * side
  end <- to - u * radius * 1.1 + normal * side
  thin <- if (sum(drawn) > 150) 0.7 else 1
  if (undirected) {
    graphics::segments(from[, 1] + u[, 1] * radius, from[, 2] + u[, 2] * radius,
                       to[, 1] - u[, 1] * radius, to[, 2] - u[, 2] * radius,
                       col = style$col, lty = style$lty, lwd = style$lwd * thin)
    return(invisible())
  }
  graphics::arrows(start[, 1], start[, 2], end[, 1], end[, 2],
                   length = min(0.08, max(0.04, radius / graphics::xinch(1) * 0.9)),
                   angle = 22, col = style$col, lty = style$lty, lwd = style$lwd * thin)
}

map_legend <- function() {
  graphics::par(mai = c(0, 0, 0, 0))
  graphics::plot.new()
  labels <- vapply(map_styles, `[[`, "", "label")
  cex <- 0.85
  width <- graphics::par("din")[1]
  while (cex > 0.5 && sum(graphics::strwidth(labels, "inches", cex = cex)) +
         3 * 0.6 > width - 0.2) {
    cex <- cex - 0.05
  }
  graphics::legend("center", legend = labels, horiz = TRUE, bty = "n", cex = cex,
                   col = vapply(map_styles, `[[`, "", "col"),
                   lty = vapply(map_styles, `[[`, 0, "lty"),
                   lwd = vapply(map_styles, `[[`, 0, "lwd"), seg.len = 2.5,
                   x.intersp = 0.5, text.width = NA)
}
