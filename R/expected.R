#' The census a perceiver would have by chance
#'
#' Compares every perceiver's census (see [css_census()]) with the census
#' the same perceiver would have if their errors were only tie-level errors:
#' as many ties seen correctly and as many ties made up, but placed at
#' random.
#'
#' @section The two nulls:
#' For perceiver k, the ordered pairs of the dyads in scope are true ties
#' (T of them) or true absences (U). A hit is a true tie that k sees, a
#' commission an absence that k sees as a tie. Each dyad keeps its true
#' state: null (no tie), one-way (one tie) or mutual.
#'
#' * `null = "ties"`: k sees h ties chosen uniformly from all T true ties
#'   and c chosen uniformly from all U absences, independently, where h and
#'   c are k's own hits and commissions. k's tie-level accuracy is exactly
#'   k's own and nothing else is structured.
#' * `null = "dyads"`: the same within four strata. k's hits on the ties of
#'   mutual dyads and those on the ties of one-way dyads are fixed
#'   separately, and so are the commissions on the absences of null dyads
#'   and those on the reverse absences of one-way dyads; each is placed
#'   uniformly at random within its stratum. A perceiver who simply
#'   remembers mutual ties better than one-way ties (mutual ties being more
#'   salient) or invents ties where one already runs the other way departs
#'   from the `"ties"` null but not from this one.
#'
#' A category's probability follows from how many of a dyad's two ordered
#' pairs fall in each pool and how many of them are seen. With p and q the
#' shares of a pool drawn (hits over true ties, commissions over absences,
#' of all of them under `"ties"`, of the stratum under `"dyads"`) and, for
#' a mutual dyad, S the pool of its two ties and d its draws:
#'
#' | true | category | probability |
#' |---|---|---|
#' | null | (01) Accurate null | (S − d)(S − d − 1) / (S(S − 1)) |
#' | null | (02) Partial false positive (null) | 2d(S − d) / (S(S − 1)) |
#' | null | (03) Complete false positive (null) | d(d − 1) / (S(S − 1)) |
#' | one-way | (04) Partial false negative (assym) | (1 − p)(1 − q) |
#' | one-way | (05) Accurate assym | p(1 − q) |
#' | one-way | (06) Mixed assym | (1 − p) q |
#' | one-way | (07) Partial false positive (assym) | p q |
#' | mutual | (08) Complete false negative (full) | (S − d)(S − d − 1) / (S(S − 1)) |
#' | mutual | (09) Partial false negative (full) | 2d(S − d) / (S(S − 1)) |
#' | mutual | (10) Accurate full | d(d − 1) / (S(S − 1)) |
#'
#' where, for the null dyads, S and d are the absences and commissions of
#' their pool. The expected count of a category is the number of dyads of
#' its true state times its probability; a probability whose denominator
#' is 0 is 0 (there are then no dyads of that true state). The expected
#' counts add up to the observed ones within each true state, and they give
#' the observed hits and commissions on average (under `"dyads"`, those of
#' each stratum).
#'
#' Each scope is its own study: the pools are those of the dyads in scope,
#' so the expectation for `"all"` is not the sum of those for `"perceiver"`
#' and `"alters"` (a perceiver's error rates on their own dyads and on the
#' others' are pooled into one rate under `"all"`).
#'
#' Against a truth made by a locally aggregated rule of [css_consensus()]
#' (`"intersection"`, `"union"`, `"row"` or `"column"`), the expected census
#' describes the consensus rather than the network, and `css_expected()`
#' warns: the intersection, say, drops one direction of many mutual ties,
#' so that accurate perceivers see more mutual dyads than it expects (see
#' the figures in [css_reciprocity_test()]).
#'
#' Dyads whose cells are missing and excluded (see [css_network()]) are in
#' no count: not in the census, nor in the pools. The null is computed
#' from the census counts alone, so `css_expected()` costs little more than
#' [css_census()].
#'
#' @inheritParams css_census
#' @param null `"ties"` (the default) to place the hits among all true ties
#'   and the commissions among all absences; `"dyads"` to keep them within
#'   strata of dyads (see the section on the two nulls of [css_expected()]).
#'   A unique start is enough, as in [match.arg()].
#' @return A data frame of class `"css_expected"` with one row per perceiver
#'   and category, category by category and within a category perceiver by
#'   perceiver (the rows of [css_census()]), and the columns `perceiver` (as
#'   in [css_census()]), `category` (the factor of census categories),
#'   `observed` (the census count) and `expected` (its expectation under the
#'   null). The attributes `"scope"` and `"null"` hold the arguments.
#' @seealso [css_reciprocity_test()] to test the difference,
#'   [css_dyads()] for the dyads behind the counts.
#' @examples
#' x <- css_network(team_css$truth, team_css$perceptions)
#' expected <- css_expected(x)
#' # Complete false positives, seen and by chance:
#' expected[expected$category == "(03) Complete false positive (null)", ]
#' # The same when mutual and one-way ties keep their own hit rates:
#' within <- css_expected(x, null = "dyads")
#' within[within$category == "(03) Complete false positive (null)", ]
#' @export
css_expected <- function(x, scope = scope_choices,
                         null = c("ties", "dyads")) {
  if (in_groups(x)) return(each_group(sys.function(), environment()))
  call <- sys.call()
  refuse_undirected(x, "the expected census of the reciprocity null", call)
  study <- inference_study(x, scope, null, call)
  warn_fixed_truth(x, call, "expected")
  k <- nrow(study$counts)
  out <- plain_frame(list(
    perceiver = rep(study$perceivers, length(census_levels)),
    category = kind_factor(rep(seq_along(census_levels), each = k), census_levels),
    observed = as.vector(study$counts),
    expected = as.vector(study$expected)
  ), k * length(census_levels))
  structure(out, class = c("css_expected", "data.frame"), scope = study$scope,
            null = study$null)
}

# What the inference knows of the census categories, from the table of
# dyad states loaded with the package: per category, the true ties of its
# dyads (0 null, 1 one-way, 2 mutual), how many of its seen ties are hits
# and how many commissions, and whether its dyads are seen mutual.
inference_kinds <- function() state_kinds$categories

# The reciprocity statistics as a category by statistic matrix of 0/1
# weights: dyads seen mutual that are not (invented), true mutual dyads
# seen mutual (retained), and all dyads seen mutual.
reciprocity_weights <- function(kinds) {
  weights <- cbind(
    invented = kinds$seen_mutual & kinds$true_ties < 2,
    retained = kinds$seen_mutual & kinds$true_ties == 2,
    mutual = kinds$seen_mutual
  )
  weights[] <- as.numeric(weights)
  rownames(weights) <- kinds$category
  weights
}

# Everything the inference reads of a handle: the census under `scope` (a
# perceiver by category matrix), the strata the nulls keep (see
# null_strata()) and, with `expected`, the expected census under `null`
# (the test has its simulation work it out). A handle without perceivers
# gives a study without perceivers.
inference_study <- function(x, scope, null, call, expected = TRUE) {
  null <- match_choice(null, c("ties", "dyads"), "null", call = call)
  kinds <- inference_kinds()
  endpoints <- attr(x, "endpoints", exact = TRUE)
  if (inherits(x, "tessel_graph") && is.numeric(endpoints) && length(endpoints) == 0 &&
      is.numeric(attr(x, "netsize", exact = TRUE))) {
    scope <- match_scope(scope, call = call)
    counts <- matrix(numeric(), 0, length(census_levels), dimnames = list(NULL, census_levels))
  } else {
    check_handle(x, call = call)
    scope <- match_scope(scope, call = call)
    counts <- state_counts(dyad_state_histogram(x, scope, call = call))
  }
  strata <- null_strata(counts, kinds)
  list(perceivers = result_perceivers(x), counts = counts, strata = strata,
       expected = if (expected) expected_census(strata, null, kinds), kinds = kinds,
       scope = scope, null = null)
}

# Per perceiver, the dyads of each true state and the ties seen in each
# stratum, from the census: a matrix with the columns of the strata that
# simulate_null_census_cpp() reads, in its order.
null_strata <- function(counts, kinds) {
  truth <- kinds$true_ties
  by <- function(weights) as.vector(counts %*% weights)
  cbind(
    null = by(truth == 0), oneway = by(truth == 1), mutual = by(truth == 2),
    hits_mutual = by(kinds$hits * (truth == 2)), hits_oneway = by(kinds$hits * (truth == 1)),
    commissions_null = by(kinds$commissions * (truth == 0)),
    commissions_oneway = by(kinds$commissions * (truth == 1))
  )
}

# The expected census, a perceiver by category matrix: a category's dyads
# have `true_ties` ties and 2 - `true_ties` absences, of which `hits` and
# `commissions` are seen; each side is a draw without replacement from its
# pool (pooled over the strata under "ties", each stratum's own under
# "dyads"), and the two sides are independent.
expected_census <- function(strata, null, kinds) {
  expected <- expected_census_cpp(strata, null == "ties")
  dimnames(expected) <- list(NULL, kinds$category)
  expected
}
