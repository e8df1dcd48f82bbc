# Hostile input: every exported routine is called with every value of the
# table below in every argument position, the other arguments being those of
# a call that succeeds. Each call must end in an R error with one of the
# package's messages, or in a valid result. To cover a new routine, add an
# entry to `hostile_routines`; to try a new kind of value, add one to
# `hostile_values`. scripts/valgrind-handles.R runs the same table.

# Three actors, two perceivers, a tie in every block.
hostile_fixture <- function() {
  new_tessel_graph(9L, c(0L, 3L, 7L), c(1L, 5L, 6L), 3L, c(6L, 9L))
}

# A handle that stays in place while the others are taken apart: bad
# arguments next to it must leave it unchanged.
hostile_shared_handle <- hostile_fixture()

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
  )
)

# A fixture handle with one attribute replaced (NULL removes it).
handle_with <- function(name, value) {
  handle <- hostile_fixture()
  attr(handle, name) <- value
  handle
}

restored_from_disk <- function(object) {
  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  saveRDS(object, path)
  readRDS(path)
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
  `native symbol restored from disk` = function() restored_from_disk(native_symbol()),
  `list with the handle class` = function() structure(list(), class = "tessel_graph"),
  `handle` = hostile_fixture,
  `handle restored from disk` = function() restored_from_disk(hostile_fixture()),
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
    handle <- hostile_fixture()
    attributes(handle) <- NULL
    handle
  }
)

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
  "std::bad_alloc"
)

# Calls `routine` with the value `maker` makes as argument `arg`; returns
# NULL when the call ends well, else a description of what went wrong.
hostile_call <- function(routine, arg, maker) {
  args <- routine$args()
  args[arg] <- list(maker())
  tryCatch(
    {
      utils::capture.output(result <- suppressWarnings(do.call(routine$fun, args, quote = TRUE)))
      if (routine$valid(result)) NULL else "an invalid result"
    },
    error = function(e) {
      message <- conditionMessage(e)
      pattern <- paste0("^(", paste(hostile_messages, collapse = "|"), ")$")
      if (grepl(pattern, message)) NULL else paste("the error", encodeString(message, quote = "\""))
    }
  )
}

# Every combination of routine, argument and value; a character vector
# describing each call that went wrong. `values` picks a subset by name.
hostile_run <- function(routines = hostile_routines, values = names(hostile_values)) {
  problems <- character()
  for (name in names(routines)) {
    routine <- routines[[name]]
    for (arg in names(routine$args())) {
      for (value in values) {
        outcome <- hostile_call(routine, arg, hostile_values[[value]])
        if (!is.null(outcome)) {
          problems <- c(problems, sprintf("%s(%s = <%s>): %s", name, arg, value, outcome))
        }
      }
    }
  }
  problems
}

hostile_combinations <- function(routines = hostile_routines, values = hostile_values) {
  sum(vapply(routines, function(r) length(r$args()), integer(1))) * length(values)
}
