#' Test whether perceivers see more reciprocity than their errors explain
#'
#' Asks, for every perceiver, whether the census differs from what the
#' perceiver's tie-level errors alone would produce, and in particular
#' whether the perceiver sees more mutual dyads than those errors would:
#' a bias towards reciprocity. The baseline is the fixed-count null of
#' [css_expected()]: the perceiver's hits placed at random among the true
#' ties and the commissions at random among the true absences.
#'
#' Two statistics are tested against `nsim` censuses simulated under the
#' null (in C++, with R's random number generator, so that [set.seed()]
#' reproduces the p-values):
#'
#' * Pearson's statistic Σ (O − E)² / E over the categories with E > 0,
#'   for O the observed and E the expected count: any departure of the
#'   census from the null. `p_value` is its upper tail.
#' * The number of dyads the perceiver sees as mutual, categories (03),
#'   (07) and (10). `p_mutual` is its upper tail: small when the perceiver
#'   sees more mutual dyads than chance placement of their ties would give.
#'
#' Each p-value is (1 + the number of simulated values at least as large as
#' the observed one) / (`nsim` + 1), so it is never 0 and it is valid for
#' any `nsim`; its resolution is 1 / (`nsim` + 1). The statistics are not
#' compared with a chi-squared distribution: with few dyads per category,
#' that approximation does not hold.
#'
#' A perceiver without any dyad in scope gets `NA` statistics and
#' p-values. A perceiver whose census the null fixes completely (no errors
#' to place, or all ties seen) gets p-values of 1.
#'
#' @inheritParams css_census
#' @param nsim Number of simulated censuses per perceiver, a positive whole
#'   number.
#' @return A data frame of class `"css_reciprocity_test"` with one row per
#'   perceiver and the columns `perceiver` (as in [css_census()]),
#'   `statistic` (Pearson's statistic), `p_value`, `mutual_observed`,
#'   `mutual_expected` (the dyads seen as mutual, and their expectation
#'   under the null) and `p_mutual`. The attributes `"scope"` and `"nsim"`
#'   hold the arguments. [plot()] draws the mutual dyads observed against
#'   expected ([plot.css_reciprocity_test()]).
#' @seealso [css_expected()] for the expected census.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' set.seed(1)
#' test <- css_reciprocity_test(x, nsim = 499)
#' test
#' plot(test)
#' @export
css_reciprocity_test <- function(x, scope = c("all", "perceiver", "alters"),
                                 nsim = 999) {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  call <- sys.call()
  study <- dyad_study(x, scope, call)
  if (!is.numeric(nsim) || length(nsim) != 1 || is.na(nsim) || nsim < 1 ||
      nsim > .Machine$integer.max || nsim != round(nsim)) {
    abort_arg("`nsim` must be a positive whole number, such as 999.", call = call)
  }
  census <- dyad_census(study)
  simulated <- simulate_census(census, nsim)

  mutual <- c(3, 7, 10)
  out <- data.frame(
    perceiver = result_perceivers(x),
    statistic = simulated$statistic,
    p_value = (1 + simulated$reach_statistic) / (nsim + 1),
    mutual_observed = rowSums(census$counts[, mutual, drop = FALSE]),
    mutual_expected = rowSums(simulated$expected[, mutual, drop = FALSE]),
    p_mutual = (1 + simulated$reach_mutual) / (nsim + 1)
  )
  structure(out, class = c("css_reciprocity_test", "data.frame"), scope = study$scope,
            nsim = as.integer(nsim))
}

# Simulates `nsim` censuses per perceiver under the fixed-count null: the
# observed Pearson statistic, how many simulated statistics and mutual
# counts reach the observed ones (NA without dyads), the mean simulated
# census and the closed-form expectation.
simulate_census <- function(census, nsim) {
  expected <- expected_census(census)
  simulated <- simulate_null_census_cpp(
    census$states, census$hits, census$commissions, census$counts, expected,
    as.integer(nsim)
  )
  dimnames(simulated$mean) <- dimnames(expected)
  c(simulated, list(expected = expected))
}

#' @export
print.css_reciprocity_test <- function(x, ...) {
  nsim <- attr(x, "nsim", exact = TRUE)
  scope <- attr(x, "scope", exact = TRUE)
  cat("Reciprocity test against the fixed-count null\n")
  about <- c(
    if (is.character(scope) && length(scope) == 1) sprintf("Scope \"%s\"", scope),
    if (is.numeric(nsim) && length(nsim) == 1) {
      sprintf("%s %s simulated per perceiver", format(nsim, big.mark = " "),
              if (nsim == 1) "census" else "censuses")
    }
  )
  if (length(about) > 0) {
    cat(paste(about, collapse = ", "), "\n", sep = "")
  }
  print(as.data.frame(unclass(x), optional = TRUE), ...)
  invisible(x)
}

#' Plot seen against expected mutual dyads
#'
#' Draws, for every perceiver, the number of dyads the perceiver sees as
#' mutual against the number expected from their tie-level errors alone
#' (see [css_reciprocity_test()]). Perceivers above the diagonal see more
#' reciprocity than their errors explain; those whose `p_mutual` is below
#' `alpha` are drawn filled, and labelled where a label fits beside the
#' point without covering another. Both axes cover the same range,
#' that of the points. Perceivers without dyads are left out.
#'
#' @param x A result of [css_reciprocity_test()].
#' @param alpha Level below which `p_mutual` marks a perceiver, a number
#'   between 0 and 1.
#' @param labels Largest number of marked perceivers to label, those
#'   furthest above the diagonal: `TRUE` for 12, `FALSE` or 0 for none.
#' @param main Title.
#' @param ... Passed to [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' set.seed(1)
#' plot(css_reciprocity_test(x, nsim = 499))
#' @export
plot.css_reciprocity_test <- function(x, alpha = 0.05, labels = TRUE,
                                      main = "Mutual dyads seen and expected by chance",
                                      ...) {
  call <- sys.call()
  columns <- c("perceiver", "mutual_observed", "mutual_expected", "p_mutual")
  if (!is.data.frame(x) || !all(columns %in% names(x)) ||
      !is.numeric(x$mutual_observed) || !is.numeric(x$mutual_expected) ||
      !is.numeric(x$p_mutual)) {
    abort_arg("`x` must be a result of css_reciprocity_test() with its columns.",
              call = call)
  }
  if (!is.numeric(alpha) || length(alpha) != 1 || is.na(alpha) || alpha <= 0 ||
      alpha >= 1) {
    abort_arg("`alpha` must be a number between 0 and 1, such as 0.05.", call = call)
  }
  if (isTRUE(labels)) {
    labels <- 12
  } else if (isFALSE(labels)) {
    labels <- 0
  }
  if (!is.numeric(labels) || length(labels) != 1 || is.na(labels) || labels < 0) {
    abort_arg("`labels` must be TRUE, FALSE or a number of labels.", call = call)
  }
  if (!is.character(main) && !is.expression(main)) {
    abort_arg("`main` must be a title: a string.", call = call)
  }

  shown <- !is.na(x$p_mutual) & is.finite(x$mutual_observed) & is.finite(x$mutual_expected)
  seen <- x$mutual_observed[shown]
  expected <- x$mutual_expected[shown]
  marked <- x$p_mutual[shown] < alpha
  limits <- range(seen, expected, 0, finite = TRUE)
  if (length(seen) > 0) {
    limits <- range(seen, expected)
  }
  limits <- limits + c(-1, 1) * max(diff(limits) * 0.04, 0.5)

  old <- graphics::par(mar = c(4.5, 4.5, 3, 1))
  on.exit(graphics::par(old))
  graphics::plot(
    expected, seen, xlim = limits, ylim = limits, type = "n",
    xlab = "Expected from tie-level errors alone", ylab = "Dyads seen as mutual",
    main = main, ...
  )
  graphics::abline(0, 1, col = "grey60", lty = 2)
  graphics::points(expected[!marked], seen[!marked], pch = 1, col = "grey35")
  graphics::points(expected[marked], seen[marked], pch = 19, col = "#D55E00")
  candidates <- which(marked)
  candidates <- candidates[order(expected[candidates] - seen[candidates])]
  text <- as.character(x$perceiver[shown])
  labelled <- apart_labels(expected, seen, text, candidates, labels, cex = 0.7)
  if (nrow(labelled) > 0) {
    graphics::text(expected[labelled$point], seen[labelled$point], text[labelled$point],
                   pos = labelled$pos, cex = 0.7, col = "#D55E00")
  }
  key <- list(pch = c(19, 1), col = c("#D55E00", "grey35"), cex = 0.8, inset = 0.02,
              legend = c(bquote(p[mutual] < .(alpha)), bquote(p[mutual] >= .(alpha))))
  corner <- free_corner(expected, seen, key, c("bottomright", "topleft"))
  do.call(graphics::legend, c(list(corner, bty = "n"), key))
  invisible(x)
}

# Of the points `candidates` (in order of preference), up to `most` whose
# labels cover no other point and no label kept before and stay inside the
# plot region: a data frame of the points kept and the side of their
# labels, as `pos` of text(): 2 (left) where it fits, else 4 (right).
apart_labels <- function(x, y, text, candidates, most, cex) {
  gap <- graphics::strwidth("m", cex = cex) / 2
  radius <- c(graphics::strwidth("o"), graphics::strheight("o")) / 2
  region <- graphics::par("usr")
  overlaps <- function(boxes, box) {
    boxes[, 1] < box[2] & box[1] < boxes[, 2] & boxes[, 3] < box[4] & box[3] < boxes[, 4]
  }
  points <- cbind(x - radius[1], x + radius[1], y - radius[2], y + radius[2])
  kept <- data.frame(point = integer(), pos = numeric())
  boxes <- matrix(numeric(), 0, 4)
  for (i in as.integer(candidates)) {
    if (nrow(kept) >= most) break
    width <- graphics::strwidth(text[i], cex = cex)
    height <- graphics::strheight(text[i], cex = cex) * 1.3
    sides <- list(c(x[i] - gap - width, x[i] - gap), c(x[i] + gap, x[i] + gap + width))
    for (side in 1:2) {
      box <- c(sides[[side]], y[i] - height / 2, y[i] + height / 2)
      inside <- box[1] >= region[1] && box[2] <= region[2] && box[3] >= region[3] &&
        box[4] <= region[4]
      if (inside && !any(overlaps(boxes, box)) &&
          !any(overlaps(points[-i, , drop = FALSE], box))) {
        kept[nrow(kept) + 1, ] <- list(i, c(2, 4)[side])
        boxes <- rbind(boxes, box)
        break
      }
    }
  }
  kept
}

# The first of `corners` where the legend `key` (arguments of legend())
# covers no point, or the first of them when it covers one everywhere.
free_corner <- function(x, y, key, corners) {
  for (corner in corners) {
    box <- do.call(graphics::legend, c(list(corner, plot = FALSE), key))$rect
    covered <- x >= box$left & x <= box$left + box$w & y <= box$top & y >= box$top - box$h
    if (!any(covered)) {
      return(corner)
    }
  }
  corners[[1]]
}
