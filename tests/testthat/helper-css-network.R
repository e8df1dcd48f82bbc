# CSS data with actor names, as the forms that css_network() takes.

named_css <- function(n = 6, k = n, seed = 1, density = 0.35) {
  css <- random_css(n, k, seed = seed, density = density)
  actors <- c("Ann", "Bo", "Cy", "Di", "Ed", "Flo", "Gil", "Hal")[seq_len(n)]
  dimnames(css$truth) <- list(actors, actors)
  css$perceptions <- lapply(css$perceptions, `dimnames<-`, list(actors, actors))
  names(css$perceptions) <- actors[seq_len(k)]
  css
}

as_css_array <- function(perceptions) {
  array(unlist(perceptions), c(dim(perceptions[[1]]), length(perceptions)),
        dimnames = c(dimnames(perceptions[[1]]), list(names(perceptions))))
}

# Ties of a matrix as a data frame of names.
tie_frame <- function(m) {
  ties <- which(m != 0, arr.ind = TRUE)
  data.frame(from = rownames(m)[ties[, 1]], to = colnames(m)[ties[, 2]])
}

perceived_frame <- function(perceptions) {
  do.call(rbind, Map(function(m, perceiver) {
    cbind(perceiver = rep(perceiver, sum(m != 0)), tie_frame(m))
  }, perceptions, names(perceptions)))
}

# Census values of a handle as a perceiver by category matrix.
census_values <- function(census) {
  m <- as.matrix(census[-(1:2)])
  dimnames(m) <- list(NULL, colnames(m))
  m
}
