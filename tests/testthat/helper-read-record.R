# Krackhardt's managers (cssTools, perceiver i's picture `[, , i]`) named,
# and as a survey: one row per perceiver and ordered pair, its answer in
# `rating`.
named_managers <- function() {
  env <- new.env()
  utils::data("highTechManagers", package = "cssTools", envir = env)
  d <- env$highTechManagers
  ids <- c("Ana", "Ben", "Cai", "Dee", "Eli", "Fay", "Gus", "Hana", "Ivo", "Jon", "Kim",
           "Lea", "Max", "Ned", "Ola", "Pia", "Quin", "Rui", "Sol", "Tea", "Uma")
  dimnames(d) <- list(ids, ids, ids)
  d
}

survey_of <- function(d) {
  ids <- dimnames(d)[[1]]
  rows <- expand.grid(ego = ids, alter = ids, informant = ids, stringsAsFactors = FALSE)
  rows$rating <- as.vector(d)
  rows <- rows[rows$ego != rows$alter, c("informant", "ego", "alter", "rating")]
  rownames(rows) <- NULL
  rows
}

# The ties that at least half of the perceivers report.
share_ties <- function(d) {
  m <- apply(d, 1:2, mean) >= 0.5
  diag(m) <- FALSE
  sum(m)
}

# An input read through every way into a study: the handle of
# css_network() with a consensus truth, css_consensus(), the accuracy
# model and a study set of one group. Each gives its value or error, the
# warnings it raised and the record of the reading.
read_everywhere <- function(x, args = list()) {
  entries <- list(
    network = function() do.call(css_network, c(list(perceptions = x, consensus = "share"),
                                                 args)),
    consensus = function() do.call(css_consensus, c(list(x, "share"), args)),
    model = function() {
      do.call(css_accuracy_model, c(list(x, draws = 10, burnin = 0, chains = 1,
                                         progress = FALSE), args))
    },
    set = function() {
      css_studies(list(g = c(list(perceptions = x, consensus = "share"), args)))
    }
  )
  lapply(entries, function(entry) {
    warnings <- list()
    value <- withCallingHandlers(
      tryCatch(entry(), error = function(e) e),
      warning = function(w) {
        warnings[[length(warnings) + 1]] <<- w
        invokeRestart("muffleWarning")
      }
    )
    record <- if (inherits(value, "tessel_graph")) attr(value, "reading")
              else if (inherits(value, "css_accuracy_model")) value$reading
              else if (inherits(value, "css_study_set")) unclass(value)[[1]]$attributes$reading
    list(value = value, warnings = warnings, record = record)
  })
}
