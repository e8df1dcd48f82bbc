# The scatter that the test and position plots draw: values `y` against
# `x` over the diagonal, the points that `marked` singles out filled in
# orange and the others open in grey, up to `labels` of the points
# `candidates` (in order of preference) labelled where their labels fit,
# and the legend `legend` (the marked points', then the others') in a
# corner free of points.
plot_scatter <- function(x, y, marked, text, candidates, labels, legend, xlim, ylim, xlab,
                         ylab, main, label_col = "#D55E00", ...) {
  graphics::plot(x, y, xlim = xlim, ylim = ylim, type = "n", xlab = xlab, ylab = ylab,
                 main = main, ...)
  graphics::abline(0, 1, col = "grey60", lty = 2)
  graphics::points(x[!marked], y[!marked], pch = 1, col = "grey35")
  graphics::points(x[marked], y[marked], pch = 19, col = "#D55E00")
  labelled <- apart_labels(x, y, text, candidates, labels, cex = 0.7)
  if (nrow(labelled) > 0) {
    graphics::text(x[labelled$point], y[labelled$point], text[labelled$point],
                   pos = labelled$pos, cex = 0.7, col = label_col)
  }
  key <- list(pch = c(19, 1), col = c("#D55E00", "grey35"), cex = 0.8, inset = 0.02,
              legend = legend)
  corner <- free_corner(x, y, key, c("bottomright", "topleft"))
  do.call(graphics::legend, c(list(corner, bty = "n"), key))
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
