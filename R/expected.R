#' The census a perceiver would have by chance
#'
#' Compares every perceiver's census (see [css_census()]) with the census
#' the same perceiver would have if their errors were only tie-level errors:
#' as many ties seen correctly and as many ties made up, but placed at
#' random.
#'
#' @section The fixed-count null:
#' For perceiver k, let T be the true ties and U the true absences among the
#' ordered pairs of the dyads in scope, h the hits (true ties k sees) and c
#' the commissions (absent ties k sees). Under the null, k sees h ties
#' chosen uniformly from the T and c chosen uniformly from the U,
#' independently: k's tie-level accuracy is exactly k's own and nothing
#' else is structured. Each dyad keeps its true state; with
#' p = h / T and q = c / U, the probability of each category is
#'
#' | true | category | probability |
#' |---|---|---|
#' | null | (01) Accurate null | (U − c)(U − c − 1) / (U(U − 1)) |
#' | null | (02) Partial false positive (null) | 2c(U − c) / (U(U − 1)) |
#' | null | (03) Complete false positive (null) | c(c − 1) / (U(U − 1)) |
#' | asymmetric | (04) Partial false negative (assym) | (1 − p)(1 − q) |
#' | asymmetric | (05) Accurate assym | p(1 − q) |
#' | asymmetric | (06) Mixed assym | (1 − p) q |
#' | asymmetric | (07) Partial false positive (assym) | p q |
#' | mutual | (08) Complete false negative (full) | (T − h)(T − h − 1) / (T(T − 1)) |
#' | mutual | (09) Partial false negative (full) | 2h(T − h) / (T(T − 1)) |
#' | mutual | (10) Accurate full | h(h − 1) / (T(T − 1)) |
#'
#' and the expected count of a category is the number of dyads of its true
#' state times its probability; a probability whose denominator is 0 is 0
#' (there are then no dyads of that true state). The expected counts add up
#' to the observed ones within each true state, and they give the observed
#' hits and commissions on average.
#'
#' Dyads whose cells are missing and excluded (see [css_network()]) are in
#' no count: not in the census, nor in T, U, h or c.
#'
#' @inheritParams css_census
#' @return A data frame of class `"css_expected"` with one row per perceiver
#'   and category, category by category and within a category perceiver by
#'   perceiver (the rows of [css_census()]), and the columns `perceiver` (as
#'   in [css_census()]), `category` (the factor of census categories),
#'   `observed` (the census count) and `expected` (its expectation under the
#'   null). The attribute `"scope"` holds `scope`.
#' @seealso [css_reciprocity_test()] to test the difference,
#'   [css_dyads()] for the dyads behind the counts.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' expected <- css_expected(x)
#' # Complete false positives, seen and by chance:
#' expected[expected$category == "(03) Complete false positive (null)", ]
#' @export
css_expected <- function(x, scope = c("all", "perceiver", "alters")) {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  call <- sys.call()
  study <- dyad_study(x, scope, call)
  census <- dyad_census(study)
  expected <- expected_census(census)
  k <- nrow(census$counts)
  out <- data.frame(
    perceiver = rep(result_perceivers(x), length(census_levels)),
    category = factor(rep(census_levels, each = k), levels = census_levels),
    observed = as.vector(census$counts),
    expected = as.vector(expected)
  )
  structure(out, class = c("css_expected", "data.frame"), scope = study$scope)
}

# The expected census under the fixed-count null, a perceiver by category
# matrix, from what dyad_census() gives.
expected_census <- function(census) {
  states <- census$states
  null <- states[, "null"]
  asym <- states[, "asym"]
  mutual <- states[, "mutual"]
  ties <- asym + 2 * mutual
  absences <- asym + 2 * null
  h <- census$hits
  c <- census$commissions

  share <- function(part, whole) ifelse(whole > 0, part / whole, 0)
  pairs <- function(a, b, total) share(a * b, total * (total - 1))
  p <- share(h, ties)
  q <- share(c, absences)

  expected <- cbind(
    null * pairs(absences - c, absences - c - 1, absences),
    null * pairs(2 * c, absences - c, absences),
    null * pairs(c, c - 1, absences),
    asym * (1 - p) * (1 - q),
    asym * p * (1 - q),
    asym * (1 - p) * q,
    asym * p * q,
    mutual * pairs(ties - h, ties - h - 1, ties),
    mutual * pairs(2 * h, ties - h, ties),
    mutual * pairs(h, h - 1, ties)
  )
  dimnames(expected) <- list(NULL, census_levels)
  expected
}
