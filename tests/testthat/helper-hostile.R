# Hostile input: every exported routine is called with every value of the
# table below in every argument position, the other arguments being those of
# a call that succeeds. Each call must end in an R error with one of the
# package's messages, or in a valid result. To cover a new routine, add an
# entry to `hostile_routines`; to try a new kind of value, add one to
# `hostile_values`. scripts/valgrind-handles.R runs the same table.

# A handle that stays in place while the others are taken apart: bad
# arguments next to it must leave it unchanged.
hostile_shared_handle <- small_graph()

census_result <- function(kinds) {
  function(result) {
    is.data.frame(result) && identical(names(result), c("id", "name", "value")) &&
      nrow(result) == kinds * 2L && is.integer(result$id) && is.double(result$value)
  }
}

# For each routine: the function, a call's valid arguments (made afresh for
# every call) and what a valid result looks like.
hostile_routines <- list(
  new_tessel_graph = list(
    fun = new_tessel_graph,
    args = function() {
      list(n = 9L, source = c(0L, 3L, 7L), target = c(1L, 5L, 6L), netsize = 3L,
           endpoints = c(6L, 9L))
    },
    valid = function(result) {
      typeof(result) == "externalptr" && inherits(result, "tessel_graph") &&
        typeof(attr(result, "netsize")) == "integer" &&
        typeof(attr(result, "endpoints")) == "integer"
    }
  ),
  print_tessel_graph = list(
    fun = print_tessel_graph,
    args = function() list(x = hostile_shared_handle, n = 3L),
    valid = function(result) identical(result, 0L)
  ),
  count_recip_errors = list(
    fun = count_recip_errors,
    args = function() list(x = hostile_shared_handle, counter_type = 0L),
    valid = census_result(15L)
  ),
  count_imaginary_census_cpp = list(
    fun = count_imaginary_census_cpp,
    args = function() list(x = hostile_shared_handle, counter_type = 0L),
    valid = census_result(10L)
  ),
  barray_to_edgelist = list(
    fun = barray_to_edgelist,
    args = function() list(x = hostile_shared_handle),
    valid = function(result) {
      is.integer(result) && is.matrix(result) && ncol(result) == 2L &&
        identical(colnames(result), c("source", "target"))
    }
  ),
  dyad_state_histogram_cpp = list(
    fun = dyad_state_histogram_cpp,
    args = function() list(x = hostile_shared_handle, scope = 0L),
    valid = function(result) is.double(result) && identical(dim(result), c(2L, 16L))
  ),
  dyad_listing_cpp = list(
    fun = dyad_listing_cpp,
    args = function() list(x = hostile_shared_handle, scope = 0L, all_dyads = TRUE),
    valid = function(result) {
      is.list(result) && length(unique(lengths(result))) == 1L &&
        all(vapply(result, is.integer, TRUE))
    }
  )
)

# The R interface. A study of three actors, two of them perceivers, as
# matrices and as edge lists.
hostile_study <- function() {
  actors <- c("a", "b", "c")
  truth <- matrix(c(0, 1, 0, 1, 0, 1, 0, 0, 0), 3, byrow = TRUE,
                  dimnames = list(actors, actors))
  seen <- truth
  seen["c", "b"] <- 1
  list(truth = truth, perceptions = list(a = seen, b = truth))
}

hostile_shared_study <- css_network(hostile_study()$truth, hostile_study()$perceptions)
hostile_shared_set <- css_studies(list(a = hostile_study(), b = hostile_study()))

is_census <- function(result) {
  inherits(result, "css_counts") && is.data.frame(result) &&
    attr(result, "scope") %in% c("all", "perceiver", "alters") &&
    all(c("perceiver", "name") %in% names(result))
}

is_study_set <- function(result) {
  inherits(result, "css_study_set") && length(result) >= 1 &&
    all(vapply(summary(result)$actors, function(n) n >= 1, logical(1)))
}

is_handle <- function(result) {
  typeof(result) == "externalptr" && inherits(result, "tessel_graph") &&
    is.character(attr(result, "actors")) &&
    length(attr(result, "actors")) == attr(result, "netsize")
}

# A consensus matrix: square, integer 0, 1 or NA, named, empty diagonal.
is_consensus <- function(result) {
  is.matrix(result) && is.integer(result) && nrow(result) == ncol(result) &&
    identical(rownames(result), colnames(result)) && !is.null(rownames(result)) &&
    all(result %in% c(0L, 1L, NA)) && all(diag(result) == 0L)
}

# plot() on a device that draws nowhere.
plot_off_screen <- function(x, ...) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  plot(x, ...)
}

# `columns` names the columns of data-frame arguments that get each value
# too, as `argument$column`. `skip` names, per argument, values that are
# valid but too costly to try. `dispatch` names the argument an S3 method is found by and the class it
# is found for: values without that class go to other methods, so only
# those with it are tried there.
hostile_routines <- c(hostile_routines, list(
  css_network = list(
    fun = css_network,
    args = function() {
      study <- hostile_study()
      list(truth = study$truth, perceptions = study$perceptions, actors = NULL,
           perceivers = NULL, value = NULL, threshold = NULL, missing = "error",
           layout = "slices")
    },
    valid = is_handle
  ),
  `css_network (edge lists)` = list(
    fun = css_network,
    args = function() {
      list(truth = data.frame(from = c("a", "b"), to = c("b", "a")),
           perceptions = data.frame(perceiver = c("a", "a", "b"),
                                    from = c("a", "b", "c"), to = c("b", "c", "a"),
                                    tie = c(1, 0, 1)),
           actors = c("a", "b", "c"), perceivers = c("a", "b"), value = "tie",
           threshold = 1, missing = "exclude", from = "from")
    },
    columns = list(truth = c("from", "to"),
                   perceptions = c("perceiver", "from", "to", "tie")),
    valid = is_handle
  ),
  css_consensus = list(
    fun = css_consensus,
    args = function() {
      list(perceptions = hostile_study()$perceptions, method = "share",
           share = 0.5, actors = NULL, perceivers = NULL, value = NULL,
           threshold = NULL, missing = "error", layout = "slices")
    },
    valid = is_consensus
  ),
  `css_consensus (edge lists)` = list(
    fun = css_consensus,
    args = function() {
      list(perceptions = data.frame(perceiver = c("a", "a", "b", "c"),
                                    from = c("a", "b", "c", "c"), to = c("b", "c", "a", "b")),
           method = "intersection", share = 0.5, actors = c("a", "b", "c"),
           perceivers = c("a", "b", "c"), value = NULL, missing = "exclude",
           perceiver = "perceiver")
    },
    columns = list(perceptions = c("perceiver", "from", "to")),
    valid = is_consensus
  ),
  css_census = list(
    fun = css_census,
    args = function() {
      list(x = hostile_shared_study, scope = "all", wide = FALSE, names = "labels")
    },
    valid = is_census
  ),
  css_recip_errors = list(
    fun = css_recip_errors,
    args = function() {
      list(x = hostile_shared_study, scope = "alters", wide = TRUE, names = "codes")
    },
    valid = is_census
  ),
  css_accuracy = list(
    fun = css_accuracy,
    args = function() list(x = hostile_shared_study, scope = "perceiver"),
    valid = function(result) {
      is.data.frame(result) && all(c("perceiver", "hits", "s14") %in% names(result)) &&
        is.numeric(result$hits)
    }
  ),
  `css_accuracy (census)` = list(
    fun = css_accuracy,
    args = function() list(x = css_census(hostile_shared_study, "alters")),
    valid = function(result) is.data.frame(result) && is.numeric(result$s14)
  ),
  as_css_census = list(
    fun = as_css_census,
    args = function() list(x = as.data.frame(css_census(hostile_shared_study)), scope = "all"),
    valid = function(result) inherits(result, "css_census")
  ),
  as_css_recip_errors = list(
    fun = as_css_recip_errors,
    args = function() {
      list(x = as.data.frame(css_recip_errors(hostile_shared_study, wide = TRUE)),
           scope = NULL)
    },
    valid = function(result) inherits(result, "css_recip_errors")
  ),
  as_css_accuracy = list(
    fun = as_css_accuracy,
    args = function() list(x = as.data.frame(css_accuracy(hostile_shared_study)), scope = NULL),
    valid = function(result) inherits(result, "css_accuracy")
  ),
  census_colours = list(
    fun = census_colours,
    args = function() list(kinds = c("(01) Accurate null", "Mixed reciprocity errors")),
    valid = function(result) is.character(result) && !is.null(names(result))
  ),
  plot = list(
    fun = plot_off_screen,
    args = function() {
      list(x = css_census(hostile_shared_study), proportion = FALSE, errors = FALSE,
           order = "accuracy", col = NULL, categories = NULL, legend = TRUE, main = NULL)
    },
    dispatch = c(x = "css_census"),
    valid = function(result) inherits(result, "css_census")
  ),
  `plot (reciprocity errors)` = list(
    fun = plot_off_screen,
    args = function() {
      list(x = css_recip_errors(hostile_shared_study), proportion = TRUE, order = "errors",
           col = NULL, categories = NULL, legend = TRUE, main = NULL)
    },
    dispatch = c(x = "css_recip_errors"),
    valid = function(result) inherits(result, "css_recip_errors")
  ),
  `plot (accuracy)` = list(
    fun = plot_off_screen,
    args = function() {
      list(x = css_accuracy(hostile_shared_study), measure = c("s14", "jaccard"),
           order = "s14", col = NULL, legend = TRUE, main = NULL)
    },
    dispatch = c(x = "css_accuracy"),
    valid = function(result) inherits(result, "css_accuracy")
  ),
  `print (census)` = list(
    fun = print,
    args = function() list(x = css_census(hostile_shared_study), n = 20),
    dispatch = c(x = "css_counts"),
    valid = function(result) inherits(result, "css_counts")
  ),
  `print (accuracy)` = list(
    fun = print,
    args = function() list(x = css_accuracy(hostile_shared_study), n = 1),
    dispatch = c(x = "css_accuracy"),
    valid = function(result) inherits(result, "css_accuracy")
  ),
  format = list(
    fun = format,
    args = function() list(x = hostile_shared_study),
    dispatch = c(x = "tessel_graph"),
    valid = function(result) is.character(result) && length(result) >= 1
  ),
  print = list(
    fun = print,
    args = function() list(x = hostile_shared_study),
    dispatch = c(x = "tessel_graph"),
    valid = function(result) inherits(result, "tessel_graph")
  ),
  summary = list(
    fun = summary,
    args = function() list(object = hostile_shared_study),
    dispatch = c(object = "tessel_graph"),
    valid = function(result) inherits(result, "summary.tessel_graph")
  ),
  `print (summary)` = list(
    fun = print,
    args = function() list(x = summary(hostile_shared_study)),
    dispatch = c(x = "summary.tessel_graph"),
    valid = function(result) inherits(result, "summary.tessel_graph")
  ),
  css_expected = list(
    fun = css_expected,
    args = function() list(x = hostile_shared_study, scope = "alters", null = "dyads"),
    valid = function(result) {
      inherits(result, "css_expected") && is.double(result$expected) &&
        identical(names(result), c("perceiver", "category", "observed", "expected"))
    }
  ),
  css_reciprocity_test = list(
    fun = css_reciprocity_test,
    args = function() {
      list(x = hostile_shared_study, scope = "all", nsim = 19, null = "dyads",
           alternative = "two.sided", mid_p = TRUE, p_adjust = "BH")
    },
    # A valid number, but 2^31 - 1 simulations take hours.
    skip = list(nsim = "largest integer"),
    valid = function(result) {
      is_reciprocity_test(result)
    }
  ),
  css_dyads = list(
    fun = css_dyads,
    args = function() list(x = hostile_shared_study, scope = "perceiver", accurate_null = TRUE),
    valid = function(result) {
      is.data.frame(result) && is.integer(result$true_12) && is.factor(result$category)
    }
  ),
  `plot (reciprocity test)` = list(
    fun = plot_off_screen,
    args = function() {
      list(x = css_reciprocity_test(hostile_shared_study, nsim = 9), statistic = "mutual",
           alpha = 0.05, labels = TRUE, main = "Mutual dyads")
    },
    dispatch = c(x = "css_reciprocity_test"),
    valid = function(result) inherits(result, "css_reciprocity_test")
  ),
  `print (reciprocity test)` = list(
    fun = print,
    args = function() list(x = css_reciprocity_test(hostile_shared_study, nsim = 9)),
    dispatch = c(x = "css_reciprocity_test"),
    valid = function(result) inherits(result, "css_reciprocity_test")
  ),
  `tidy (reciprocity test)` = list(
    fun = tidy,
    args = function() list(x = css_reciprocity_test(hostile_shared_study, nsim = 9)),
    dispatch = c(x = "css_reciprocity_test"),
    valid = function(result) is.data.frame(result) && is.numeric(result$estimate)
  ),
  `glance (reciprocity test)` = list(
    fun = glance,
    args = function() list(x = css_reciprocity_test(hostile_shared_study, nsim = 9)),
    dispatch = c(x = "css_reciprocity_test"),
    valid = function(result) is.data.frame(result) && nrow(result) >= 1
  ),
  `tidy (accuracy)` = list(
    fun = tidy,
    args = function() list(x = css_accuracy(hostile_shared_study)),
    dispatch = c(x = "css_accuracy"),
    valid = function(result) is.data.frame(result) && is.numeric(result$estimate)
  ),
  `glance (accuracy)` = list(
    fun = glance,
    args = function() list(x = css_accuracy(hostile_shared_study)),
    dispatch = c(x = "css_accuracy"),
    valid = function(result) is.data.frame(result) && nrow(result) == 1
  ),
  `summary (reciprocity test)` = list(
    fun = summary,
    args = function() list(object = css_reciprocity_test(hostile_shared_study, nsim = 9)),
    dispatch = c(object = "css_reciprocity_test"),
    valid = function(result) inherits(result, "summary.css_reciprocity_test")
  ),
  `print (reciprocity test summary)` = list(
    fun = print,
    args = function() list(x = summary(css_reciprocity_test(hostile_shared_study, nsim = 9))),
    dispatch = c(x = "summary.css_reciprocity_test"),
    valid = function(result) inherits(result, "summary.css_reciprocity_test")
  )
))

# The accuracy model on the small study, with a short chain.
hostile_model <- function() {
  suppressWarnings(css_accuracy_model(hostile_study()$perceptions, draws = 10, burnin = 0,
                                      chains = 1, progress = FALSE, actors = c("a", "b", "c")))
}
is_model <- function(result) {
  inherits(result, "css_accuracy_model") && is.matrix(result$tie_probability) &&
    is.data.frame(result$rates)
}
# A handle whose truth is that model, and a test result on any handle.
hostile_model_handle <- css_network(hostile_model(), hostile_study()$perceptions)
is_reciprocity_test <- function(result) {
  inherits(result, "css_reciprocity_test") && is.double(result$p_mutual) &&
    all(is.na(result$p_mutual) | (result$p_mutual > 0 & result$p_mutual <= 1))
}

hostile_routines <- c(hostile_routines, list(
  `css_reciprocity_test (accuracy model)` = list(
    fun = css_reciprocity_test,
    args = function() {
      list(x = hostile_model_handle, scope = "perceiver", nsim = 19,
           null = c("ties", "dyads"), alternative = "less", mid_p = TRUE, p_adjust = "BH")
    },
    skip = list(nsim = "largest integer"),
    valid = is_reciprocity_test
  ),
  css_accuracy_model = list(
    fun = css_accuracy_model,
    args = function() {
      list(perceptions = hostile_study()$perceptions, model = "actor", prior = 0.5,
           omission_prior = c(1, 11), commission_prior = c(1, 11),
           rates = c(omission = 0.25, commission = 0.25), draws = 10, burnin = 0,
           chains = 1, level = 0.95, actors = c("a", "b", "c"), perceivers = NULL,
           value = NULL, threshold = NULL, missing = "exclude", progress = FALSE)
    },
    valid = is_model
  ),
  `plot (accuracy model)` = list(
    fun = plot_off_screen,
    args = function() list(x = hostile_model(), main = "Rates"),
    dispatch = c(x = "css_accuracy_model"),
    valid = is_model
  ),
  `print (accuracy model)` = list(
    fun = print,
    args = function() list(x = hostile_model(), n = 2),
    dispatch = c(x = "css_accuracy_model"),
    valid = is_model
  ),
  css_studies = list(
    fun = css_studies,
    args = function() list(studies = list(a = hostile_study(), b = hostile_study())),
    valid = is_study_set
  ),
  `css_network (groups)` = list(
    fun = css_network,
    args = function() {
      list(truth = data.frame(team = c(1, 1, 2), from = c("a", "b", "a"), to = c("b", "a", "c")),
           perceptions = data.frame(team = c(1, 2, 2), perceiver = c("a", "a", "b"),
                                    from = c("a", "b", "c"), to = c("b", "c", "a")),
           group = "team")
    },
    columns = list(truth = "team", perceptions = "team"),
    # Without a group, the result is one handle.
    valid = function(result) is_study_set(result) || is_handle(result)
  ),
  `plot (study set)` = list(
    fun = plot_off_screen,
    args = function() list(x = css_census(hostile_shared_set), by = "group"),
    dispatch = c(x = "css_study_result"),
    valid = function(result) inherits(result, "css_study_result")
  )
))

# Triads and positions.
hostile_routines <- c(hostile_routines, list(
  css_triads = list(
    fun = css_triads,
    args = function() list(x = hostile_shared_study, scope = "alters", by = "distance"),
    valid = function(result) {
      inherits(result, "css_triads") && is.double(result$count) &&
        nlevels(result$true_type) == 16L
    }
  ),
  `print (triads)` = list(
    fun = print,
    args = function() list(x = css_triads(hostile_shared_study), n = 5),
    dispatch = c(x = "css_triads"),
    valid = function(result) inherits(result, "css_triads")
  ),
  css_positions = list(
    fun = css_positions,
    args = function() list(x = hostile_shared_study, measure = c("indegree", "betweenness")),
    valid = function(result) inherits(result, "css_positions") && is.double(result$perceived)
  ),
  `summary (positions)` = list(
    fun = summary,
    args = function() list(object = css_positions(hostile_shared_study)),
    dispatch = c(object = "css_positions"),
    valid = function(result) inherits(result, "summary.css_positions")
  ),
  `plot (positions)` = list(
    fun = plot_off_screen,
    args = function() {
      list(x = css_positions(hostile_shared_study), measure = "outdegree", labels = TRUE,
           main = "Self-views")
    },
    dispatch = c(x = "css_positions"),
    valid = function(result) inherits(result, "css_positions")
  ),
  css_transitivity_test = list(
    fun = css_transitivity_test,
    args = function() {
      list(x = hostile_shared_study, scope = "all", by = "none", nsim = 9, null = "dyads",
           p_adjust = "holm")
    },
    # A valid number, but 2^31 - 1 simulations take hours.
    skip = list(nsim = "largest integer"),
    valid = function(result) {
      inherits(result, "css_transitivity_test") && is.double(result$p_value) &&
        all(result$p_value > 0 & result$p_value <= 1)
    }
  ),
  `summary (transitivity test)` = list(
    fun = summary,
    args = function() list(object = css_transitivity_test(hostile_shared_study, nsim = 9)),
    dispatch = c(object = "css_transitivity_test"),
    valid = function(result) inherits(result, "summary.css_transitivity_test")
  ),
  `plot (transitivity test)` = list(
    fun = plot_off_screen,
    args = function() {
      list(x = css_transitivity_test(hostile_shared_study, by = "distance", nsim = 9),
           alpha = 0.05, main = "Transitivity")
    },
    dispatch = c(x = "css_transitivity_test"),
    valid = function(result) inherits(result, "css_transitivity_test")
  )
))

# A fixture handle with one attribute replaced (NULL removes it).
handle_with <- function(name, value) {
  handle <- small_graph()
  attr(handle, name) <- value
  handle
}

native_symbol <- function() {
  getNativeSymbolInfo("_dyadscope_barray_to_edgelist", "dyadscope")$address
}

# Each value is made afresh for every call, so that no call sees what an
# earlier one did to it.
hostile_values <- list(
  `NULL` = function() NULL,
  `logical NA` = function() NA,
  `TRUE` = function() TRUE,
  `logical(0)` = function() logical(),
  `two logicals` = function() c(TRUE, FALSE),
  `0L` = function() 0L,
  `-1L` = function() -1L,
  `integer NA` = function() NA_integer_,
  `largest integer` = function() .Machine$integer.max,
  `integer(0)` = function() integer(),
  `integers with NA` = function() c(0L, NA, 2L),
  `negative integers` = function() c(-1L, -5L, -.Machine$integer.max),
  `long integer vector` = function() seq_len(1e5) - 1L,
  `0.5` = function() 0.5,
  `-0.5` = function() -0.5,
  `3.9` = function() 3.9,
  `double NA` = function() NA_real_,
  `NaN` = function() NaN,
  `Inf` = function() Inf,
  `-Inf` = function() -Inf,
  `2^31` = function() 2^31,
  `1e300` = function() 1e300,
  `-1e300` = function() -1e300,
  `double(0)` = function() double(),
  `doubles with NaN and Inf` = function() c(0, NaN, Inf, -Inf, 1e300),
  `complex` = function() 1 + 2i,
  `complex NA` = function() NA_complex_,
  `raw` = function() as.raw(c(0, 255)),
  `string` = function() "1",
  `character NA` = function() NA_character_,
  `character(0)` = function() character(),
  `factor` = function() factor(c("b", "a")),
  `matrix` = function() matrix(0:3, 2),
  `data frame` = function() data.frame(source = 0:1, target = 1:0),
  `empty list` = function() list(),
  `list of numbers` = function() list(1, 2),
  `function` = function() function(x) x,
  `builtin` = function() sum,
  `environment` = function() globalenv(),
  `symbol` = function() quote(x),
  `call` = function() quote(f(x)),
  `formula` = function() y ~ x,
  `S4 object` = function() methods::new("externalptr"),
  `native symbol` = native_symbol,
  `native symbol restored from disk` = function() restored_handle(native_symbol()),
  `list with the handle class` = function() structure(list(), class = "tessel_graph"),
  `handle` = small_graph,
  `handle restored from disk` = function() restored_handle(small_graph()),
  `handle without class` = function() handle_with("class", NULL),
  `handle of another class` = function() handle_with("class", "data.frame"),
  `handle with extra class` = function() handle_with("class", c("other", "tessel_graph")),
  `handle without netsize` = function() handle_with("netsize", NULL),
  `handle with netsize NA` = function() handle_with("netsize", NA_integer_),
  `handle with negative netsize` = function() handle_with("netsize", -3L),
  `handle with huge netsize` = function() handle_with("netsize", 1e300),
  `handle with two netsizes` = function() handle_with("netsize", c(3L, 3L)),
  `handle with character netsize` = function() handle_with("netsize", "3"),
  `handle with list netsize` = function() handle_with("netsize", list(3L)),
  `handle with function netsize` = function() handle_with("netsize", sum),
  `handle without endpoints` = function() handle_with("endpoints", NULL),
  `handle with no endpoints` = function() handle_with("endpoints", integer()),
  `handle with endpoints out of order` = function() handle_with("endpoints", c(9L, 6L)),
  `handle with endpoints beyond it` = function() handle_with("endpoints", c(6L, 99L)),
  `handle with endpoints NA` = function() handle_with("endpoints", c(6L, NA)),
  `handle with huge endpoints` = function() handle_with("endpoints", c(6, 1e300)),
  `handle with narrow blocks` = function() handle_with("endpoints", c(5L, 7L)),
  `handle with character endpoints` = function() handle_with("endpoints", c("6", "9")),
  `handle with list endpoints` = function() handle_with("endpoints", list(6L, 9L)),
  `handle with function endpoints` = function() handle_with("endpoints", sum),
  `handle without attributes` = function() {
    handle <- small_graph()
    attributes(handle) <- NULL
    handle
  },
  `handle with character actors too few` = function() handle_with("actors", "a"),
  `handle with numeric actors` = function() handle_with("actors", 1:3),
  `handle with NA actors` = function() handle_with("actors", c(NA, "b", "c")),
  # Data frames of ties.
  `ties without a to column` = function() data.frame(perceiver = "a", from = "a"),
  `ties with NA ids` = function() {
    data.frame(perceiver = c("a", NA), from = c("a", "b"), to = c(NA, "c"))
  },
  `ties with factor ids` = function() {
    data.frame(perceiver = factor(c("a", "b")), from = factor(c("a", "b")),
               to = factor(c("b", "c")))
  },
  `ties with fractional ids` = function() data.frame(perceiver = 1, from = 1.5, to = 2),
  `ties with infinite ids` = function() data.frame(perceiver = 1, from = Inf, to = 2),
  `ties with complex ids` = function() data.frame(perceiver = 1i, from = 1i, to = 2i),
  `ties with logical ids` = function() data.frame(perceiver = TRUE, from = TRUE, to = FALSE),
  `ties with list ids` = function() {
    data.frame(perceiver = I(list("a")), from = I(list("a")), to = I(list("b")))
  },
  `ties with unknown actors` = function() data.frame(perceiver = "z", from = "y", to = "x"),
  `no ties` = function() {
    data.frame(perceiver = character(), from = character(), to = character())
  },
  # Matrices and arrays.
  `character matrix` = function() matrix(c("0", "1", "1", "0"), 2),
  `complex matrix` = function() matrix(0i, 3, 3),
  `logical matrix` = function() matrix(c(FALSE, TRUE, TRUE, FALSE, FALSE, TRUE, TRUE, FALSE, FALSE), 3),
  `NA matrix` = function() matrix(NA, 3, 3),
  `matrix with NaN` = function() matrix(c(0, NaN, 1, 0), 2),
  `matrix with Inf` = function() matrix(c(0, Inf, 1, 0), 2),
  `negative matrix` = function() matrix(-1, 3, 3),
  `list matrix` = function() matrix(list(0, 1, 1, 0), 2),
  `non-square matrix` = function() matrix(0, 3, 2),
  `empty matrix` = function() matrix(0, 0, 0),
  `matrix with duplicated names` = function() matrix(0, 2, 2, dimnames = list(c("a", "a"), NULL)),
  `matrix with different row and column names` = function() {
    matrix(0, 2, 2, dimnames = list(c("a", "b"), c("b", "c")))
  },
  `matrix with empty names` = function() matrix(0, 2, 2, dimnames = list(c("", "b"), NULL)),
  `matrix with other actors` = function() {
    matrix(1, 3, 3, dimnames = list(c("x", "y", "z"), c("x", "y", "z")))
  },
  `array of four dimensions` = function() array(0, c(3, 3, 2, 1)),
  `non-square array` = function() array(0, c(3, 2, 2)),
  `array without slices` = function() array(0, c(3, 3, 0)),
  `empty array` = function() array(0, c(0, 0, 1)),
  `array of NA` = function() array(NA_real_, c(3, 3, 2)),
  `character array` = function() array("1", c(3, 3, 2)),
  `array with empty slice names` = function() {
    array(0, c(3, 3, 2), dimnames = list(NULL, NULL, c("a", "")))
  },
  `array of more slices than actors` = function() array(0, c(3, 3, 4)),
  # Lists of networks.
  `list with a non-matrix` = function() list(matrix(0, 3, 3), "a"),
  `list with NULL` = function() list(NULL, matrix(0, 3, 3)),
  `list of lists` = function() list(list(), list(1)),
  `list with a data frame` = function() list(data.frame(from = "a", to = "b")),
  `list with a character matrix` = function() list(matrix("1", 3, 3)),
  `list with half its names` = function() list(a = matrix(0, 3, 3), matrix(0, 3, 3)),
  `list with NA names` = function() stats::setNames(list(matrix(0, 3, 3)), NA),
  `list with unknown names` = function() list(z = matrix(0, 3, 3)),
  `list with duplicated names` = function() list(a = matrix(0, 3, 3), a = matrix(0, 3, 3)),
  `list of matrices of other sizes` = function() list(matrix(0, 2, 2), matrix(0, 4, 4)),
  # Results of the wrong shape.
  `census without a category` = function() {
    css_census(hostile_shared_study, wide = TRUE)[-3]
  },
  `census with character counts` = function() {
    census <- css_census(hostile_shared_study)
    census$count <- as.character(census$count)
    census
  },
  `census with NA counts` = function() {
    census <- css_census(hostile_shared_study)
    census$count[1] <- NA
    census
  },
  `census with negative counts` = function() {
    census <- css_census(hostile_shared_study, wide = TRUE)
    census[[3]] <- -census[[3]] - 1
    census
  },
  `census with a row twice` = function() {
    census <- css_census(hostile_shared_study)
    census[c(1, seq_len(nrow(census))), ]
  },
  `census without rows` = function() css_census(hostile_shared_study)[0, ],
  `census without perceiver column` = function() css_census(hostile_shared_study)[-1],
  `census with unknown scope` = function() {
    structure(css_census(hostile_shared_study), scope = "everyone")
  },
  `census without scope` = function() structure(css_census(hostile_shared_study), scope = NULL),
  `census with unknown category` = function() {
    census <- css_census(hostile_shared_study)
    levels(census$category)[1] <- "(00) Nothing"
    census
  },
  `reciprocity errors` = function() css_recip_errors(hostile_shared_study),
  `census of no class` = function() as.data.frame(unclass(css_census(hostile_shared_study))),
  `census long and wide at once` = function() {
    census <- css_census(hostile_shared_study, wide = TRUE)
    cbind(census, category = census_levels[1], count = 1)
  },
  `accuracy without S14` = function() css_accuracy(hostile_shared_study)[-13],
  `accuracy with text measures` = function() {
    accuracy <- css_accuracy(hostile_shared_study)
    accuracy$s14 <- format(accuracy$s14)
    accuracy
  },
  `list with the census class` = function() structure(list(), class = "css_census"),
  `reciprocity test without p_invented` = function() {
    test <- css_reciprocity_test(hostile_shared_study, nsim = 9)
    test[setdiff(names(test), c("p_invented", "p_invented_adjusted"))]
  },
  `list with the reciprocity test class` = function() {
    structure(list(), class = "css_reciprocity_test")
  },
  `string with the census class` = function() structure("census", class = "css_census"),
  # Summaries that were not made by summary().
  `list with the summary class` = function() structure(list(), class = "summary.tessel_graph"),
  `summary with text counts` = function() {
    structure(list(networks = "3", perceivers = "x", actors = NULL, valid = NA),
              class = "summary.tessel_graph")
  },
  `summary without ties` = function() {
    facts <- unclass(summary(hostile_shared_study))
    facts$ties <- NULL
    structure(facts, class = "summary.tessel_graph")
  }
)

# Graphs of the igraph and network packages, where they are installed.
if (requireNamespace("igraph", quietly = TRUE)) {
  hostile_values <- c(hostile_values, list(
    `empty igraph` = function() igraph::make_empty_graph(0),
    `igraph with loops and multiple edges` = function() {
      igraph::make_graph(c(1, 1, 1, 2, 1, 2, 2, 3), directed = TRUE)
    },
    `undirected igraph` = function() igraph::make_graph(c(1, 2, 2, 3), directed = FALSE),
    `igraph with duplicated names` = function() {
      igraph::set_vertex_attr(igraph::make_ring(3), "name", value = c("a", "a", "b"))
    },
    `igraph with NA names` = function() {
      igraph::set_vertex_attr(igraph::make_ring(3), "name", value = c("a", NA, "b"))
    },
    `igraph with numeric names` = function() {
      igraph::set_vertex_attr(igraph::make_ring(3), "name", value = c(3, 1, 2))
    },
    `list of igraphs` = function() list(igraph::make_ring(3), igraph::make_ring(3)),
    `list with the igraph class` = function() structure(list(), class = "igraph")
  ))
}
if (requireNamespace("network", quietly = TRUE)) {
  hostile_values <- c(hostile_values, list(
    `empty network` = function() network::network.initialize(0),
    `bipartite network` = function() network::network(matrix(1, 2, 3), bipartite = 2),
    `network with loops` = function() network::network(diag(3), loops = TRUE),
    `undirected network` = function() network::network(matrix(1, 3, 3) - diag(3), directed = FALSE),
    `list with the network class` = function() structure(list(), class = "network")
  ))
}

# The messages the package raises, each as a whole-message pattern.
hostile_messages <- c(
  "Expecting a single value: \\[extent=[0-9]+\\]\\.",
  "Not compatible with requested type: \\[type=[a-zA-Z]+; target=[a-z]+\\]\\.",
  "Expecting an external pointer: \\[type=[a-zA-Z]+\\]\\.",
  "external pointer is not valid",
  "x must be of class tessel_graph",
  "-source- and -target- don't match on length\\.",
  "Either source or target point to an element outside of the range by \\(N,M\\)\\.",
  "Endpoints should be specified in order\\.",
  "No counters added: Cannot count without knowning what to count!",
  "The network does not match the prescribed size\\.",
  "Counter type should be 0, 1, or 2\\.",
  # a negative or missing size, from sizing the array's row maps
  "cannot create std::vector larger than max_size\\(\\)",
  # a size too large for the memory there is
  "The study is too large for memory: it asks for about [0-9.]+ [a-zA-Z]+(; [^;]+ [0-9.]+ [a-zA-Z]+)?\\."
)

# Whether an error is one the R interface raises itself: one of the
# package's condition classes, with a message that names an argument.
own_error <- function(e) {
  inherits(e, "dyadscope_error") && grepl("`[a-z_]+", conditionMessage(e))
}

# Calls `routine` with the value `maker` makes as argument `arg`; returns
# NULL when the call ends well, else a description of what went wrong.
hostile_call <- function(routine, arg, maker) {
  args <- with_argument(routine$args(), arg, maker())
  tryCatch(
    {
      utils::capture.output(result <- suppressWarnings(do.call(routine$fun, args, quote = TRUE)))
      if (routine$valid(result)) NULL else "an invalid result"
    },
    error = function(e) {
      message <- conditionMessage(e)
      pattern <- paste0("^(", paste(hostile_messages, collapse = "|"), ")$")
      if (grepl(pattern, message) || own_error(e)) NULL
      else paste("the error", encodeString(message, quote = "\""))
    }
  )
}

# `args` with `value` as argument `arg`, or as the column of a data frame
# for an `arg` of the form `argument$column`. A value of another length
# than the column leaves a data frame whose columns differ in length, as a
# careless caller could build one.
with_argument <- function(args, arg, value) {
  path <- strsplit(arg, "$", fixed = TRUE)[[1]]
  if (length(path) == 1) {
    args[arg] <- list(value)
    return(args)
  }
  columns <- unclass(args[[path[1]]])
  columns[path[2]] <- list(value)
  args[[path[1]]] <- structure(columns, class = "data.frame")
  args
}

# The calls to try: every routine, argument and value, except values that
# an S3 generic would not send to the method under test.
hostile_cases <- function(routines = hostile_routines, values = names(hostile_values)) {
  cases <- list()
  for (name in names(routines)) {
    routine <- routines[[name]]
    columns <- unlist(Map(paste, names(routine$columns), routine$columns, sep = "$"))
    for (arg in c(names(routine$args()), columns)) {
      tried <- values
      tried <- setdiff(tried, routine$skip[[arg]])
      if (arg %in% names(routine$dispatch)) {
        class <- routine$dispatch[[arg]]
        tried <- Filter(function(v) inherits(hostile_values[[v]](), class), values)
      }
      cases <- c(cases, lapply(tried, function(v) list(routine = name, arg = arg, value = v)))
    }
  }
  cases
}

# A character vector describing each call that went wrong. `values` picks
# a subset by name.
hostile_run <- function(routines = hostile_routines, values = names(hostile_values)) {
  problems <- character()
  for (case in hostile_cases(routines, values)) {
    outcome <- hostile_call(routines[[case$routine]], case$arg, hostile_values[[case$value]])
    if (!is.null(outcome)) {
      problems <- c(problems, sprintf("%s(%s = <%s>): %s", case$routine, case$arg,
                                      case$value, outcome))
    }
  }
  problems
}

hostile_combinations <- function(routines = hostile_routines, values = names(hostile_values)) {
  length(hostile_cases(routines, values))
}
