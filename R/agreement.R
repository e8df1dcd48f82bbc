#' Agreement of the pictures with the truth, or with each other
#'
#' With `between = "truth"`, the agreement of each perceiver's picture with
#' the true network: their correlation over the cells in scope (Pearson's
#' correlation of the 0/1 cells, as [sna::gcor()] computes it and as the
#' `s14` of [css_accuracy()] reports it), with a QAP permutation test. The
#' test permutes the actors of the picture, its rows and columns together,
#' `nperm` times, as [sna::qaptest()] does, and counts the permutations
#' whose correlation is at least (or at most) the observed one: the
#' p-value of `alternative = "greater"` is `(1 + at least) / (1 + nperm)`,
#' so that it is never 0. A permutation that moves ties onto missing cells
#' can leave the picture or the truth constant on the cells both answer,
#' without a correlation: such permutations are left out, of `nperm` too. Under the scopes `"perceiver"` (the cells of the
#' dyads of the perceiver) and `"alters"` (the cells among the others) the
#' perceiver keeps their place and only the others are permuted.
#'
#' With `between = "perceivers"`, the K x K matrix of the correlations of
#' the pictures with each other (as `sna::gcor()` of the stack of
#' pictures), over all cells; its `summary()` gives each perceiver's mean
#' agreement with the others, and `plot()` draws it as a heat map.
#'
#' Cells that are missing and excluded (see [css_network()], `missing =
#' "exclude"`) are left out of each correlation, pairwise: a cell counts
#' when both networks answered it. A correlation is `NA` when a network is
#' constant on the cells it counts (a picture without ties, say); its
#' p-value is then `NA` too. The permutations draw on R's random numbers:
#' call [set.seed()] first for results that repeat.
#'
#' @param x A graph handle made by [css_network()].
#' @param between `"truth"` for the agreement of each picture with the
#'   truth, `"perceivers"` for that of the pictures with each other.
#' @param scope The cells to correlate, for `between = "truth"`: `"all"`,
#'   those of the dyads of the `"perceiver"`, or those among their
#'   `"alters"`. Between perceivers, only `"all"`.
#' @param nperm The number of permutations, a whole number; 0 for the
#'   correlations alone.
#' @param alternative The direction of the test: agreement `"greater"` than
#'   by chance, `"less"`, or `"two.sided"` (twice the smaller one-sided
#'   p-value, at most 1), as in the reciprocity and transitivity tests
#'   (`"two_sided"` is read as `"two.sided"`).
#' @return For `between = "truth"`, a data frame of class
#'   `c("css_agreement", "data.frame")` with one row per perceiver and the
#'   columns `perceiver`, `correlation`, `cells` (the cells counted; the
#'   pairs, on an undirected handle, whose two cells are one answer) and
#'   `p_value`, and the attributes `"scope"`, `"nperm"` and
#'   `"alternative"`. For `between = "perceivers"`, a K x K matrix of class
#'   `"css_agreement_matrix"` named by perceiver.
#' @seealso [css_accuracy()], whose `s14` is the same correlation;
#'   [plot.tessel_graph()] for the perception map.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' set.seed(1)
#' css_agreement(x, nperm = 199)
#' between <- css_agreement(x, between = "perceivers")
#' summary(between)
#' plot(between)
#' @export
css_agreement <- function(x, between = c("truth", "perceivers"),
                          scope = scope_choices, nperm = 999,
                          alternative = c("greater", "less", "two.sided")) {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  call <- sys.call()
  between <- match_choice(between, c("truth", "perceivers"), "between", call = call)
  scope <- match_scope(scope, call = call)
  if (identical(alternative, "two_sided")) alternative <- "two.sided"
  alternative <- match_choice(alternative, c("greater", "less", "two.sided"), "alternative",
                              call = call)
  if (!is.numeric(nperm) || length(nperm) != 1 || is.na(nperm) || nperm < 0 ||
      nperm != round(nperm) || nperm > .Machine$integer.max) {
    abort_arg("`nperm` must be a whole number, 0 or more, such as 999.", call = call)
  }
  check_handle(x, call = call)
  cells <- handle_block_cells(x, call)
  ids <- result_perceivers(x)
  if (between == "perceivers") {
    if (scope != "all") {
      abort_arg("`scope` must be \"all\" for between = \"perceivers\": the pictures of two ",
                "perceivers share no dyads of one perceiver.", call = call)
    }
    p <- cells$pictures
    na <- cells$picture_na
    out <- with_handle(picture_gcor_cpp(cells$n, length(ids), p$perceiver, p$from + 1L,
                                        p$to + 1L, na$perceiver, na$from + 1L, na$to + 1L),
                       call = call)
    dimnames(out) <- list(as.character(ids), as.character(ids))
    return(structure(out, class = "css_agreement_matrix"))
  }
  p <- cells$pictures
  na <- cells$picture_na
  fit <- with_handle(agreement_cpp(cells$n, length(ids), cells$truth$from, cells$truth$to,
                                   cells$truth_na$from, cells$truth_na$to, p$perceiver,
                                   p$from, p$to, na$perceiver, na$from, na$to,
                                   scope_types[[scope]], as.integer(nperm)),
                     call = call)
  p_value <- if (nperm == 0) {
    rep(NA_real_, length(ids))
  } else {
    # Over the permutations whose correlation is defined: one that leaves a
    # network constant on the cells counted has none to compare.
    upper <- (fit$above + 1) / (fit$defined + 1)
    lower <- (fit$below + 1) / (fit$defined + 1)
    switch(alternative, greater = upper, less = lower,
           two.sided = pmin(1, 2 * pmin(upper, lower)))
  }
  out <- data.frame(perceiver = ids, correlation = fit$correlation,
                    cells = as.integer(fit$cells / if (is_undirected(x)) 2 else 1),
                    p_value = p_value)
  structure(out, class = c("css_agreement", "data.frame"), scope = scope, nperm = nperm,
            alternative = alternative)
}

# The cells of a handle by block, 0-based within the block: the truth's
# ties and NA cells, and the pictures' with their block (from 1).
handle_block_cells <- function(x, call) {
  n <- as.integer(attr(x, "netsize", exact = TRUE))
  stored <- handle_cells(x, call)
  ties <- stored$ties
  holes <- stored$holes
  part <- function(cells, truth) {
    keep <- if (truth) cells$block == 0L else cells$block > 0L
    list(perceiver = as.integer(cells$block[keep]), from = cells$from[keep],
         to = cells$to[keep])
  }
  list(n = n, truth = part(ties, TRUE), truth_na = part(holes, TRUE),
       pictures = part(ties, FALSE), picture_na = part(holes, FALSE))
}

#' @export
print.css_agreement <- function(x, ...) {
  scope <- attr(x, "scope", exact = TRUE)
  nperm <- attr(x, "nperm", exact = TRUE)
  cat("Agreement of ", counted(nrow(x), "picture"), " with the truth ",
      scope_phrase(scope), "\n", sep = "")
  if (isTRUE(nperm > 0)) {
    cat("QAP test, ", format_count(nperm), " permutations, alternative: ",
        attr(x, "alternative", exact = TRUE), "\n", sep = "")
  }
  print_table(as.data.frame(unclass(x), optional = TRUE), ...)
  invisible(x)
}

#' Summarise and draw the agreement between perceivers
#'
#' `summary()` gives, for each perceiver, the mean correlation of their
#' picture with the others' pictures, and the mean, lowest and highest of
#' all of them; `plot()` draws the K x K matrix as a heat map (blue for
#' agreement, red for disagreement, the diagonal grey), the perceivers in the order of `x`
#' or ordered by a hierarchical clustering of their agreement.
#'
#' @param object,x A result of `css_agreement(between = "perceivers")`.
#' @param order `"given"` or `"cluster"`.
#' @param main Title.
#' @param ... Unused.
#' @return `summary()`: a list of class `"summary.css_agreement_matrix"`
#'   with `perceivers` (a data frame of `perceiver` and `mean_agreement`)
#'   and `overall` (mean, min, max of the correlations off the diagonal).
#'   `plot()`: `x`, invisibly.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' between <- css_agreement(x, between = "perceivers")
#' summary(between)
#' plot(between, order = "cluster")
#' @name css_agreement_matrix
#' @export
summary.css_agreement_matrix <- function(object, ...) {
  m <- unclass(object)
  diag(m) <- NA
  # A perceiver, or a study, without any correlation has none to average:
  # NA, not the NaN and infinite bounds of empty means and ranges.
  means <- rowMeans(m, na.rm = TRUE)
  means[is.nan(means)] <- NA_real_
  pairs <- m[upper.tri(m)]
  pairs <- pairs[!is.na(pairs)]
  overall <- if (length(pairs) > 0) {
    c(mean = mean(pairs), min = min(pairs), max = max(pairs))
  } else {
    c(mean = NA_real_, min = NA_real_, max = NA_real_)
  }
  structure(list(
    perceivers = data.frame(perceiver = rownames(m), mean_agreement = unname(means)),
    overall = overall
  ), class = "summary.css_agreement_matrix")
}

#' @export
print.summary.css_agreement_matrix <- function(x, ...) {
  cat("Agreement between ", counted(nrow(x$perceivers), "perceiver"),
      ": mean correlation ", format(x$overall[["mean"]], digits = 3), " (from ",
      format(x$overall[["min"]], digits = 3), " to ", format(x$overall[["max"]], digits = 3),
      ")\n", sep = "")
  print_table(x$perceivers, ...)
  invisible(x)
}

#' @export
print.css_agreement_matrix <- function(x, digits = 2, ...) {
  cat("Agreement between the pictures of ", counted(nrow(x), "perceiver"), "\n", sep = "")
  print(round(unclass(x), digits), ...)
  invisible(x)
}

#' @rdname css_agreement_matrix
#' @export
plot.css_agreement_matrix <- function(x, order = c("given", "cluster"), main = NULL, ...) {
  call <- sys.call()
  order <- match_choice(order, c("given", "cluster"), "order", call = call)
  if (!is.null(main)) check_title(main, call)
  m <- unclass(x)
  k <- nrow(m)
  if (order == "cluster" && k > 2) {
    distance <- 1 - m
    distance[is.na(distance)] <- 1
    at <- stats::hclust(stats::as.dist(distance), method = "average")$order
    m <- m[at, at, drop = FALSE]
  }
  main <- main %||% paste0("Agreement between ", counted(k, "perceiver"))
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  din <- graphics::par("din")
  graphics::layout(matrix(1:2, 1), widths = c(1, graphics::lcm(2.54)))
  cex <- max(0.35, min(0.8, (min(din) - 1.2) / k / 0.16))
  margin <- max(graphics::strwidth(rownames(m), "inches", cex = cex)) + 0.2
  graphics::par(cex = 1, mai = c(margin, margin, title_height(main) + 0.05, 0.1))
  palette <- grDevices::hcl.colors(65, "Blue-Red 3", rev = TRUE)
  col <- ifelse(is.na(m), "grey80", palette[pmin(65, 1 + round((m + 1) * 32))])
  col[cbind(seq_len(k), seq_len(k))] <- "grey55"
  graphics::plot.new()
  graphics::plot.window(c(0, k), c(0, k), xaxs = "i", yaxs = "i", asp = 1)
  x0 <- rep(seq_len(k) - 1, each = k)
  y0 <- rep(k - seq_len(k), k)
  graphics::rect(x0, y0, x0 + 1, y0 + 1, col = col, border = if (k <= 30) "white" else NA)
  graphics::axis(1, at = seq_len(k) - 0.5, labels = colnames(m), las = 2, cex.axis = cex,
                 tick = FALSE, line = -0.7)
  graphics::axis(2, at = k - seq_len(k) + 0.5, labels = rownames(m), las = 1, cex.axis = cex,
                 tick = FALSE, line = -0.7)
  graphics::title(main, cex.main = fit_title(main, graphics::par("pin")[1] + 0.2))
  graphics::par(mai = c(margin, 0.1, title_height(main) + 0.05, 0.45))
  graphics::plot.new()
  graphics::plot.window(c(0, 1), c(-1, 1), xaxs = "i", yaxs = "i")
  steps <- seq(-1, 1, length.out = 66)
  graphics::rect(0, steps[-66], 1, steps[-1], col = palette, border = NA)
  graphics::box(col = "grey40")
  graphics::axis(4, at = seq(-1, 1, 0.5), las = 1, cex.axis = min(0.8, cex + 0.1))
  graphics::mtext("r", 3, line = 0.3, cex = 0.8)
  invisible(x)
}
