# What keeps a call from killing, hanging or flooding R: memory asked for
# before it is taken, chains that fail without a hang, time limits that are
# errors, one reading of the thread option, handles R collects.

test_that("calls that ask for more memory than allowed are refused before they allocate", {
  withr::local_options(dyadscope.memory_limit = 1e8)
  x <- css_network(team_css$truth, team_css$perceptions)
  # A sparse study of 2000 actors, each a perceiver: a handle of a few
  # megabytes, with positions of every actor in every picture.
  wide <- css_network(data.frame(from = 1:1999, to = 2:2000),
                      data.frame(perceiver = 1:2000, from = 1:2000, to = c(2:2000, 1)),
                      actors = 1:2000)
  cases <- list(
    `positions of 2000 actors in 2000 pictures` = quote(css_positions(wide)),
    `the truth of 2000 actors with their 2000 pictures` = quote(css_truth(wide)),
    `a graph of one of 2000 pictures` = quote(as.matrix(wide, which = 1)),
    `2^31 - 1 actors` = quote(new_tessel_graph(.Machine$integer.max, c(0L, 3L, 7L),
                                               c(1L, 5L, 6L), 3L, c(6L, 9L))),
    `1e8 draws` = quote(css_accuracy_model(team_css$perceptions, draws = 1e8, burnin = 1,
                                           chains = 2)),
    `1e8 chains` = quote(css_accuracy_model(team_css$perceptions, draws = 10, chains = 1e8)),
    `1e9 simulations` = quote(css_transitivity_test(x, nsim = 1e9, sequential = FALSE)),
    # The routines take the cells R gives them: none here, in large studies.
    `agreement of 23000 actors` = quote(dyadscope:::agreement_cpp(
      23000L, 1L, integer(), integer(), integer(), integer(), integer(), integer(),
      integer(), integer(), integer(), integer(), 0L, 0L
    )),
    `weighted consensus of 3000 informants` = quote(dyadscope:::informant_model_cpp(
      3000L, 3000L, integer(), integer(), integer(), integer(), integer(), integer(),
      0L, 1e-6, 10L
    )),
    `correlations of 3000 pictures` = quote(dyadscope:::picture_gcor_cpp(
      3000L, 3000L, integer(), integer(), integer(), integer(), integer(), integer()
    ))
  )
  for (name in names(cases)) {
    before <- gc(reset = TRUE)
    e <- expect_error(eval(cases[[name]]), class = "dyadscope_error_data", label = name)
    expect_match(conditionMessage(e), paste0(
      "^The study is too large for memory: it asks for about [0-9.]+ [kMGTP]B; ",
      "options\\(dyadscope.memory_limit\\) allows 100.0 MB\\.$"
    ), label = name)
    # Nothing near what was asked for was taken on the way (in R's heap).
    expect_lt(sum(gc()[, 6]) - sum(before[, 2]), 100, label = name)
  }
  for (bad in list("a", 0, -1, NA, c(1e9, 2e9))) {
    withr::local_options(dyadscope.memory_limit = bad)
    expect_error(css_network(team_css$truth, team_css$perceptions),
                 "dyadscope.memory_limit must be a positive number",
                 class = "dyadscope_error_argument")
  }
})

test_that("sequential simulations ask for the counts they hold at once", {
  withr::local_options(dyadscope.memory_limit = 1e8)
  x <- css_network(team_css$truth, team_css$perceptions)
  # Every row stops long before nsim, as with nsim = 999, and holds the
  # counts of one batch at a time, not of 1e9 simulations.
  for (by in c("none", "distance")) {
    huge <- withr::with_seed(3, css_transitivity_test(x, by = by, nsim = 1e9))
    small <- withr::with_seed(3, css_transitivity_test(x, by = by, nsim = 999))
    expect_lt(max(attr(huge, "simulations")), 999, label = by)
    expect_identical(huge$p_value, small$p_value, label = by)
    expect_identical(attr(huge, "simulated"), attr(small, "simulated"), label = by)
  }
  # Without the rule all simulations are held: 2e6 of 12 rows do not fit.
  expect_error(css_transitivity_test(x, nsim = 2e6, sequential = FALSE),
               "too large for memory", class = "dyadscope_error_data")
})

test_that("the memory option holds small calls too", {
  x <- css_network(team_css$truth, team_css$perceptions)
  withr::local_options(dyadscope.memory_limit = 100)
  calls <- list(quote(css_census(x)), quote(css_network(team_css$truth, team_css$perceptions)))
  for (call in calls) {
    expect_error(eval(call), "options\\(dyadscope.memory_limit\\) allows 100 bytes\\.$",
                 class = "dyadscope_error_data", label = deparse(call))
  }
})

test_that("a study larger than the machine's memory is refused without a limit set", {
  withr::local_options(dyadscope.memory_limit = NULL)
  skip_if(memory_limit_cpp() > 3e10, "the machine has more than 30 GB")
  e <- expect_error(new_tessel_graph(.Machine$integer.max, 0L, 1L, 3L, 6L),
                    class = "dyadscope_error_data")
  expect_match(conditionMessage(e),
               "asks for about 34.4 GB; (this machine has|this process may use) [0-9.]+ [kMGT]B")
})

test_that("a failing chain ends the fit with its error on any numbers of threads and chains", {
  skip_on_cran()
  skip_if_not(installed_package())
  out <- child_output(c(
    "for (case in list(c(1, 2), c(2, 4), c(7, 8), c(4, 2))) {",
    "  options(dyadscope.threads = case[1])",
    "  dyadscope:::arm_fault_cpp('chain', 1L)",
    "  e <- tryCatch(css_accuracy_model(team_css$perceptions, draws = 200, burnin = 10,",
    "                                   chains = case[2], progress = FALSE), error = identity)",
    "  cat(case, conditionMessage(e), '\\n')",
    "}"
  ), timeout = 60)
  expect_null(attr(out, "status"))
  expect_identical(out, paste(c("1 2", "2 4", "7 8", "4 2"), "A chain failed.", ""))
})

test_that("a time limit is an error that tryCatch() catches, in every long routine", {
  skip_on_cran()
  css <- random_css(300, 300, seed = 1, density = 0.15, flip = 0.1)
  x <- css_network(css$truth, css$perceptions)
  n <- 1e6
  set.seed(1)
  truth <- data.frame(from = sample.int(n, 1e6, TRUE), to = sample.int(n, 1e6, TRUE))
  seen <- data.frame(perceiver = rep(1:5, each = 1e6), from = sample.int(n, 5e6, TRUE),
                     to = sample.int(n, 5e6, TRUE))
  cases <- list(
    triads = quote(css_triads(x, by = "distance")),
    positions = quote(css_positions(x, "betweenness")),
    transitivity = quote(css_transitivity_test(x, nsim = 9999)),
    model = quote(css_accuracy_model(team_css$perceptions, draws = 1e6, progress = FALSE)),
    build = quote(css_network(truth, seen, actors = seq_len(n)))
  )
  census <- css_census(x)
  for (name in names(cases)) {
    setTimeLimit(elapsed = 0.2, transient = TRUE)
    outcome <- tryCatch({
      eval(cases[[name]])
      "finished"
    }, error = conditionMessage)
    setTimeLimit()
    expect_identical(outcome, "reached elapsed time limit", label = name)
  }
  # The handle counts as before after the calls on it were stopped.
  expect_identical(css_census(x), census)
})

test_that("the thread option is checked alike by every routine", {
  x <- css_network(team_css$truth, team_css$perceptions)
  calls <- list(
    build = quote(css_network(team_css$truth, team_css$perceptions)),
    dyads = quote(css_dyads(x)),
    census = quote(css_census(x)),
    transitivity = quote(css_transitivity_test(x, nsim = 9)),
    model = quote(css_accuracy_model(team_css$perceptions, draws = 10, burnin = 1, chains = 1,
                                     progress = FALSE))
  )
  for (bad in list(0, -1, NA, Inf, "a", 1.5, c(2, 2))) {
    withr::local_options(dyadscope.threads = bad)
    for (name in names(calls)) {
      expect_error(eval(calls[[name]]), "dyadscope.threads must be a whole number",
                   class = "dyadscope_error_argument", label = paste(name, format(bad)))
    }
  }
})

test_that("the default threads fit the cores the process may use", {
  skip_on_cran()
  skip_on_os(c("windows", "mac"))
  skip_if(Sys.which("taskset") == "")
  skip_if_not(installed_package())
  out <- child_output("cat(dyadscope:::package_threads(), '\\n')", prefix = "taskset -c 0",
                      env = c(SLURM_CPUS_PER_TASK = "1"))
  expect_identical(out, "1 ")
  withr::local_options(dyadscope.threads = NULL)
  expect_lte(package_threads(), parallelly::availableCores())
  # The default follows a change of the settings the cores are read from.
  before <- package_threads()
  withr::with_options(list(mc.cores = 1), expect_identical(package_threads(), 1L))
  expect_identical(package_threads(), before)
})

test_that("the transitivity test gives the same simulations and p-values on any number of threads", {
  css <- random_css(60, 60, seed = 5, density = 0.15, flip = 0.1)
  x <- css_network(css$truth, css$perceptions)
  run <- function(threads, ...) {
    withr::local_options(dyadscope.threads = threads)
    test <- withr::with_seed(3, css_transitivity_test(x, nsim = 400, ...))
    list(attributes(test)[c("simulated", "simulations")], test$p_value)
  }
  for (args in list(list(), list(scope = "alters", by = "distance", null = "dyads"))) {
    one <- do.call(run, c(list(1), args))
    expect_identical(do.call(run, c(list(3), args)), one)
    expect_identical(do.call(run, c(list(8), args)), one)
  }
})

test_that("the transitivity test of a sparse study costs its ties, not the actors squared", {
  skip_on_cran()
  skip_if_not(installed_package())
  # 40 000 actors, 2 ties each: rows of all cells would take gigabytes.
  out <- child_output(c(
    "n <- 40000L; set.seed(1)",
    "truth <- data.frame(from = sample.int(n, 2 * n, TRUE), to = sample.int(n, 2 * n, TRUE))",
    "truth <- truth[truth$from != truth$to, ]",
    "seen <- cbind(perceiver = 1L, truth[-(1:100), ])",
    "x <- css_network(truth, seen, actors = seq_len(n), perceivers = 1L)",
    "test <- css_transitivity_test(x, nsim = 5)",
    "cat(nrow(test), ncol(attr(test, 'simulated')), '\\n')"
  ), limit_kb = 2e6)
  expect_identical(out, "1 1 ")
})

test_that("a loop of builds without gc() stays within a few handles' memory", {
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"))
  skip_if_not(installed_package())
  out <- child_output(c(
    "rss <- function() as.numeric(gsub('[^0-9]', '',",
    "  grep('^VmRSS', readLines('/proc/self/status'), value = TRUE)))",
    "source <- sample.int(4e6, 1e6, TRUE) - 1L; target <- sample.int(4e6, 1e6, TRUE) - 1L",
    "g <- new_tessel_graph(4e6, source, target, 4e6, integer()); rm(g); invisible(gc())",
    "base <- rss()",
    "g <- new_tessel_graph(4e6, source, target, 4e6, integer()); one <- rss() - base",
    "for (i in 1:30) g <- new_tessel_graph(4e6, source, target, 4e6, integer())",
    "cat(round((rss() - base) / one, 1), '\\n')"
  ))
  # Without collections the 31 handles would take some 15 times one.
  expect_lt(as.numeric(out), 4)
})
