# Runs every routine under gctorture(), which collects garbage at every
# allocation: an R object the binding forgot to protect is then collected
# while still in use, and the results differ or R crashes. Small inputs, as
# gctorture is slow. Run by scripts/check-lifetime.sh.
library(dyadscope)

# The byte-code compiler would compile these functions under gctorture, ten
# times slower than the calls themselves.
invisible(compiler::enableJIT(0))

make <- function() new_tessel_graph(6L, c(0L, 1L, 3L, 4L, 5L), c(1L, 0L, 2L, 5L, 4L), 2L, c(4L, 6L))
three <- function() {
  new_tessel_graph(9L, c(0L, 1L, 3L, 4L, 7L), c(1L, 2L, 4L, 5L, 6L), 3L, c(6L, 9L))
}
calls <- function(handle) {
  list(
    print = utils::capture.output(print_tessel_graph(handle, 4L)),
    edges = barray_to_edgelist(handle),
    census = count_imaginary_census_cpp(handle, 0L),
    recip = count_recip_errors(handle, 2L),
    consensus = lapply(0:4, function(rule) {
      dyadscope:::consensus_cpp(3L, c(1L, 2L, 3L), c(1L, 1L, 3L), c(2L, 2L, 2L),
                                1L, 3L, 1L, c(FALSE, FALSE, TRUE), rule, 0.5, 2L)
    }),
    dyads = css_dyads(handle, accurate_null = TRUE),
    states = dyadscope:::dyad_state_table_cpp(),
    histogram = dyadscope:::dyad_state_histogram_cpp(handle, 1L),
    census_frame = css_census(handle, "alters", wide = TRUE),
    accuracy = css_accuracy(handle),
    excluded = css_census(structure(make(), missing = cbind(source = c(0L, 2L),
                                                             target = c(1L, 3L)))),
    expected = css_expected(handle, "perceiver"),
    test = { set.seed(1); css_reciprocity_test(handle, nsim = 20) },
    # Settings: the Beta priors and fixed rates, then the "dyads" truth
    # model (on, then its Dirichlet prior), reciprocation (on, then its
    # Beta prior), visibility (on, then its Beta prior) and the "actors"
    # truth model (on, then its prior's standard deviation).
    model = dyadscope:::fit_accuracy_model_cpp(3L, 2L, 0:1, c(1L, 3L), 1L, 5L, 0, 0L,
                                               c(1, 11, 1, 11, 0.25, 0.25, 1, 1, 1, 1,
                                                 1, 1, 3, 1, 1, 19, 1, 1), 5L, 2L,
                                               c(1, 2, 3, 4), NULL),
    predictive = {
      set.seed(1)
      dyadscope:::predictive_reciprocity_cpp(3L, 2L, 0:1, c(1L, 3L), 1L, 5L, 0,
                                             matrix(0.2, 3, 2), matrix(0.1, 3, 2),
                                             matrix(0, 3, 0), matrix(0, 3, 0),
                                             matrix(0, 3, 0), matrix(0, 3, 0),
                                             matrix(0, 3, 0), matrix(0, 3, 0), 0:1,
                                             0:1, 0L, diag(10)[, 1:3])
    },
    # The one-pass reader of an array and the record of a long frame.
    array = attributes(css_network(matrix(c(0L, 1L, 0L, 0L), 2),
                                   array(c(0L, 1L, 0L, 0L, 0L, 0L, 1L, 0L), c(2, 2, 2)))),
    frame = attr(css_network(perceptions = data.frame(perceiver = c(1L, 2L, 2L),
                                                      from = c(1L, 2L, 2L), to = c(2L, 2L, 1L)),
                             consensus = "union"), "reading"),
    triads = css_triads(three(), by = "distance"),
    positions = css_positions(three()),
    transitivity = { set.seed(1); css_transitivity_test(three(), nsim = 20, null = "dyads") },
    errors = c(
      error_of(count_imaginary_census_cpp(handle, 5L)),
      error_of(new_tessel_graph(3L, c(0L, 5L), c(1L, 0L), 3L, integer())),
      error_of(barray_to_edgelist(unclass(handle))),
      error_of(count_recip_errors(handle, "0")),
      error_of(dyadscope:::consensus_cpp(2L, 3L, 1L, 2L, integer(), integer(), integer(),
                                         logical(2), 0L, 0.5, 2L))
    )
  )
}
error_of <- function(expr) tryCatch({ expr; "" }, error = conditionMessage)

# Untortured first: the results to compare with, and every routine's
# first-call look-ups done, which would otherwise take most of the time.
expected <- calls(make())
restored <- unserialize(serialize(make(), NULL))

gctorture(TRUE)
handle <- make()
tortured <- calls(handle)
restored_error <- error_of(utils::capture.output(print_tessel_graph(restored, 2L)))
rm(handle)
gctorture(FALSE)
invisible(gc())

stopifnot(identical(tortured, expected))
stopifnot(identical(restored_error, "external pointer is not valid"))
cat("gctorture: every routine gave the same results\n")
