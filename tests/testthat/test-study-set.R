test_that("every analysis of a study set equals its calls group by group", {
  groups <- study_groups()
  set <- css_studies(lapply(groups, function(g) g[c("truth", "perceptions")]))
  handles <- lapply(groups, function(g) css_network(g$truth, g$perceptions))
  calls <- list(
    census = function(x) css_census(x, "alters", wide = TRUE),
    errors = function(x) css_recip_errors(x, "perceiver"),
    accuracy = function(x) css_accuracy(x),
    expected = function(x) css_expected(x, "alters"),
    dyads = function(x) css_dyads(x, accurate_null = TRUE)
  )
  for (name in names(calls)) {
    by_set <- calls[[name]](set)
    one <- calls[[name]](handles[[1]])
    expect_s3_class(by_set, c("css_study_result", class(one)), exact = TRUE)
    expect_identical(attr(by_set, "scope"), attr(one, "scope"), label = name)
    expect_identical(attr(by_set, "groups"), names(groups))
    expected <- do.call(rbind, Map(function(h, team) {
      cbind(group = team, plain_rows(calls[[name]](h)))
    }, handles, names(groups)))
    row.names(expected) <- NULL
    expect_identical(plain_rows(by_set), expected, label = name)
  }
  # A result by group goes on group by group.
  census <- css_census(set, "perceiver")
  expect_identical(css_accuracy(census), css_accuracy(set, "perceiver"))
})

test_that("css_network(group = ) reads long frames as css_studies() reads the groups", {
  groups <- study_groups()
  frames <- grouped_frames(groups)
  by_column <- css_network(frames$truth, frames$perceptions, group = "team",
                           actors = lapply(groups, function(g) rownames(g$truth)))
  by_list <- css_studies(lapply(groups, function(g) g[c("truth", "perceptions")]))
  expect_s3_class(by_column, "css_study_set")
  expect_identical(css_census(by_column), css_census(by_list))

  # Group ids keep their type, and groups keep the order they come in.
  frames$truth$team <- match(frames$truth$team, names(groups)) * 10L
  frames$perceptions$team <- match(frames$perceptions$team, names(groups)) * 10L
  numbered <- css_network(frames$truth, frames$perceptions, group = "team",
                          actors = stats::setNames(lapply(groups, function(g) rownames(g$truth)),
                                                   c(10, 20, 30)))
  expect_identical(unique(css_accuracy(numbered)$group), c(10L, 20L, 30L))

  # Without actors, each group's actors are the names that occur in it.
  expect_identical(summary(css_network(frames$truth, frames$perceptions,
                                       group = "team"))$actors, c(4L, 8L, 6L))
})

test_that("a study set holds nothing tied to its process", {
  groups <- study_groups()
  set <- css_studies(lapply(groups, function(g) g[c("truth", "perceptions")]),
                     missing = "exclude")
  path <- withr::local_tempfile(fileext = ".rds")
  saveRDS(set, path)
  gc()
  expect_identical(css_recip_errors(readRDS(path)), css_recip_errors(set))
  expect_false(any(rapply(unclass(set), typeof, how = "unlist") == "externalptr"))
})

test_that("a study set lists groups, sizes, non-respondents and the truth", {
  groups <- study_groups()
  studies <- lapply(groups, function(g) g[c("truth", "perceptions")])
  studies$mid$perceptions["Cy"] <- list(NULL)
  studies$small <- list(perceptions = groups$small$perceptions, consensus = "union")
  set <- css_studies(studies)
  facts <- summary(set)
  expect_identical(facts$group, names(groups))
  expect_identical(facts$actors, c(4L, 8L, 6L))
  expect_identical(facts$perceivers, c(4L, 6L, 5L))
  expect_identical(facts$true_ties, vapply(list(NULL, groups$large$truth, groups$mid$truth),
                                           function(m) if (is.null(m)) facts$true_ties[1]
                                                       else as.integer(sum(m)), integer(1)))
  expect_match(facts$truth[1], "union")
  expect_identical(facts$truth[2:3], c("measured", "measured"))
  expect_output(print(set), "3 groups: 18 actors, 15 perceivers")
  expect_output(print(set), "Did not answer: 1 perceiver in 1 group")
  expect_length(set[c("mid", "small")], 2)
  expect_identical(summary(set[c("mid", "small")])$group, c("mid", "small"))
})

test_that("bad groups are refused, every group's problem in one message", {
  groups <- study_groups()
  frames <- grouped_frames(groups)
  no_column <- frames
  no_column$perceptions$team <- NULL
  lone <- frames
  lone$truth$team[lone$truth$team == "mid"] <- "extra"
  broken <- lapply(groups, function(g) g[c("truth", "perceptions")])
  broken$small$perceptions[[1]] <- broken$small$perceptions[[1]][-1, ]
  broken$mid$truth[1, 2] <- NA
  cases <- list(
    list(quote(css_network(frames$truth, no_column$perceptions, group = "team")),
         "argument", "`perceptions` has no column `team`"),
    list(quote(css_network(lone$truth, lone$perceptions, group = "team")),
         "data", "only in `truth`: \"extra\"\n  only in `perceptions`: \"mid\""),
    list(quote(css_network(groups$mid$truth, frames$perceptions, group = "team")),
         "argument", "`group` needs `truth` and `perceptions` as data frames"),
    list(quote(css_network(frames$truth, frames$perceptions, group = 2)),
         "argument", "`group` must be the name of the column"),
    list(quote(css_network(frames$truth, frames$perceptions, group = "team",
                           actors = c("Ann", "Bo"))),
         "argument", "`actors` must be a list named by group"),
    list(quote(css_studies(unname(broken))), "argument", "`studies` must be named"),
    list(quote(css_studies(list(a = groups$small$truth))), "argument",
         "`studies$a` must be a list with `perceptions`"),
    list(quote(css_studies(list(a = groups$small), nsim = 3)), "argument",
         "`...` must be named arguments of css_network()"),
    list(quote(css_studies(broken)), "argument",
         "groups whose data cannot be read \\(2 of 3\\):\n\\* group \"small\": .*\n\\* group \"mid\": ")
  )
  for (case in cases) {
    error <- expect_error(eval(case[[1]]), class = paste0("dyadscope_error_", case[[2]]))
    expect_match(conditionMessage(error), case[[3]], fixed = !grepl("\\", case[[3]], fixed = TRUE))
  }
  # The same problem in every group is that problem, once.
  expect_error(css_studies(broken, threshold = "high"), "^`threshold` must",
               class = "dyadscope_error_argument")
})

test_that("an analysis that fails in some groups names them", {
  set <- css_studies(lapply(study_groups(), function(g) g[c("truth", "perceptions")]))
  damaged <- unclass(set)
  damaged$large$endpoints <- rev(damaged$large$endpoints)
  damaged <- structure(damaged, ids = attr(set, "ids"), class = "css_study_set")
  error <- expect_error(css_census(damaged), class = "dyadscope_error")
  expect_match(conditionMessage(error), "failed in groups (1 of 3):\n* group \"large\"",
               fixed = TRUE)
  expect_error(css_census(set, wide = NA), "^`wide` must be TRUE or FALSE.$",
               class = "dyadscope_error_argument")
  expect_error(css_census(structure(list(), class = "css_study_set")),
               "not a study set", class = "dyadscope_error_argument")
})

test_that("random results follow set.seed() and the progress is one step per group", {
  set <- css_studies(lapply(study_groups(), function(g) g[c("truth", "perceptions")]))
  set.seed(4)
  first <- css_reciprocity_test(set, nsim = 49)
  set.seed(4)
  steps <- 0
  # progressr reports in batch sessions only when asked to.
  withr::local_options(progressr.enable = TRUE)
  again <- progressr::with_progress(
    withCallingHandlers(
      css_reciprocity_test(set, nsim = 49),
      progression = function(p) if (identical(p$type, "update")) steps <<- steps + 1
    ),
    handlers = progressr::handler_void()
  )
  expect_identical(again, first)
  expect_identical(steps, 3)
  # The statistics that draw nothing are those of the groups alone.
  one <- css_reciprocity_test(css_network(study_groups()$mid$truth,
                                          study_groups()$mid$perceptions), nsim = 49)
  mid <- first[first$group == "mid", ]
  expect_identical(mid$mutual_expected, one$mutual_expected)
  expect_identical(mid$statistic, one$statistic)
})

test_that("every plan gives the results of a sequential one", {
  installed <- find.package("dyadscope", lib.loc = .libPaths(), quiet = TRUE)
  skip_if(length(installed) == 0, "the workers need dyadscope installed")
  skip_on_cran()
  set <- css_studies(lapply(study_groups(), function(g) g[c("truth", "perceptions")]))
  # Two tests after one set.seed(): each call moves the session's random
  # numbers on alike on every plan, the first call on a plan too.
  run <- function() {
    set.seed(11)
    list(css_reciprocity_test(set, nsim = 99), css_census(set),
         css_reciprocity_test(set, nsim = 99))
  }
  withr::local_options(future.rng.onMisuse = "error")
  sequential <- run()
  # A small set runs in this session, where the workers cost more than its work.
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(run(), sequential)
  expect_length(run_state$kept, 0)

  withr::local_options(dyadscope.plan_overhead = 0)
  plans <- list(
    multisession = function() future::plan(future::multisession, workers = 2),
    mirai = function() future::plan(future.mirai::mirai_multisession, workers = 2),
    callr = function() future::plan(future.callr::callr, workers = 2)
  )
  for (plan in names(plans)) {
    if (plan != "multisession") skip_if_not_installed(paste0("future.", plan))
    plans[[plan]]()
    expect_identical(run(), sequential, label = plan)
    # Workers that stay keep the groups after the first call, which later
    # calls name by key; a worker that lost them is sent them again.
    kept <- all(vapply(unclass(set)[-2], `[[`, "", "key") %in% run_state$kept)
    expect_identical(kept, plan != "callr", label = plan)
    if (plan != "callr") {
      expect_identical(run(), sequential, label = plan)
      future::value(future::future(rm(list = ls(dyadscope:::worker_store),
                                      envir = dyadscope:::worker_store)))
      expect_identical(run(), sequential, label = plan)
    }
  }

  # A worker that dies is reported with the groups it held (the largest
  # group runs in this session).
  future::plan(future::multisession, workers = 2)
  here <- Sys.getpid()
  dies <- function(x) {
    if (attr(x, "netsize") == 6 && Sys.getpid() != here) tools::pskill(Sys.getpid())
    0
  }
  error <- expect_error(suppressWarnings(each_group(dies, list2env(list(x = set)))),
                        class = "dyadscope_error_data")
  # The plan's workers are shut down, the dead one with a warning.
  suppressWarnings(future::plan(future::sequential))
  expect_match(conditionMessage(error), "while it analysed the groups .*\"mid\"")
})

test_that("a group's data changed by hand goes without its key", {
  set <- css_studies(lapply(study_groups(), function(g) g[c("truth", "perceptions")]))
  keys <- vapply(unclass(set), `[[`, "", "key")
  expect_false(anyDuplicated(keys) > 0)
  expect_identical(vapply(unclass(set[c("mid", "small")]), `[[`, "", "key"),
                   keys[c("mid", "small")])
  changed <- set
  changed$small$source <- changed$small$source
  changed[["mid"]] <- unclass(set)$mid
  changed["large"] <- unclass(set)["large"]
  expect_null(unclass(changed)$small$key)
  expect_null(unclass(changed)$mid$key)
  expect_null(unclass(changed)$large$key)
  expect_identical(attributes(changed)[c("names", "ids", "class")],
                   attributes(set)[c("names", "ids", "class")])
  expect_identical(css_census(changed), css_census(set))
})

test_that("groups are dealt to chunks of about the same work, largest first", {
  sizes <- c(3, 40, 5, 25, 8, 8, 30, 4, 12, 20, 6, 15)
  set <- css_studies(lapply(stats::setNames(seq_along(sizes), letters[seq_along(sizes)]),
                            function(i) {
    css <- random_css(sizes[i], 2, seed = i)
    list(truth = css$truth, perceptions = css$perceptions,
         perceivers = seq_len(2))
  }))
  # One chunk per worker; for as many workers as groups, one per group.
  expect_identical(c(balanced_chunks(set, 12)), Inf)
  expect_identical(c(balanced_chunks(set, 1)), 1)
  chunks <- balanced_chunks(set, 4)
  expect_identical(c(chunks), 1)
  ordering <- attr(chunks, "ordering")
  expect_setequal(ordering, seq_along(sizes))
  cost <- vapply(unclass(set), function(r) length(r$source) + r$netsize * 2, numeric(1))
  runs <- lapply(parallel::splitIndices(12, 4), function(i) ordering[i])
  work <- vapply(runs, function(i) sum(cost[i]), numeric(1))
  # No chunk holds much more than its share, or than the largest group.
  expect_lt(max(work), 1.25 * max(mean(work), max(cost)))
  expect_identical(ordering[1], unname(which.max(cost)))
})

test_that("the pooled reciprocity test sums observed, expected and simulated counts", {
  # Group results as the test gives them, with the sums over perceivers of
  # each simulation kept.
  group_test <- function(observed, expected, sims) {
    structure(
      data.frame(perceiver = seq_along(observed), mutual_observed = observed,
                 mutual_expected = expected, p_mutual = 0.5),
      class = c("css_reciprocity_test", "data.frame"), scope = "all",
      nsim = length(sims), simulated_sums = cbind(mutual = sims)
    )
  }
  tests <- list(a = group_test(c(3, 4), c(2, 2.5), c(4, 5, 9, 2)),
                b = group_test(5, 4, c(3, 6, 1, 1)))
  pooled <- summary(bind_groups(tests, c("a", "b"), NULL))
  expect_identical(pooled$group, c("a", "b", "(all groups)"))
  expect_identical(pooled$perceivers, c(2L, 1L, 3L))
  expect_equal(pooled$mutual_observed, c(7, 5, 12))
  expect_equal(pooled$mutual_ratio, c(7 / 4.5, 5 / 4, 12 / 8.5))
  # Simulated pooled sums 7, 11, 10, 3 against 12: none as large.
  expect_equal(pooled$p_mutual, c(2 / 5, 2 / 5, 1 / 5))
  expect_equal(pooled$mutual_high[3],
               unname(stats::quantile(c(7, 11, 10, 3) / 8.5, 0.975)))

  # Without the simulations kept, the interval and p-value are NA, not guessed.
  attr(tests$b, "simulated_sums") <- NULL
  partial <- summary(bind_groups(tests, c("a", "b"), NULL))
  expect_equal(partial$mutual_observed, c(7, 5, 12))
  expect_true(all(is.na(partial$p_mutual[2:3])))
})

test_that("the pooled p-value holds its level over null studies of many groups", {
  set.seed(7)
  nsim <- 199
  p <- replicate(400, {
    tests <- lapply(1:4, function(g) {
      size <- c(4, 10, 20, 40)[g]
      draw <- function(m) stats::rbinom(m, size, 0.3)
      structure(
        data.frame(perceiver = 1, mutual_observed = draw(1), mutual_expected = size * 0.3),
        class = c("css_reciprocity_test", "data.frame"),
        simulated_sums = cbind(mutual = draw(nsim))
      )
    })
    utils::tail(summary(bind_groups(tests, 1:4, NULL))$p_mutual, 1)
  })
  expect_gt(mean(p <= 0.05), 0.02)
  expect_lt(mean(p <= 0.05), 0.085)
})

test_that("results by group print and plot group by group", {
  set <- css_studies(lapply(study_groups(), function(g) g[c("truth", "perceptions")]))
  census <- css_census(set)
  expect_output(print(census, n = 3), "small +Ann +[0-9]")
  expect_output(print(census, n = 3), "and 13 more perceivers")
  expect_output(print(css_dyads(set)), "Results by group: 3 groups")
  expect_output(print(css_census(set, wide = TRUE)[, 1:4]), "small +Ann +Ann +[0-9]")
  png(withr::local_tempfile(fileext = ".png"))
  on.exit(grDevices::dev.off())
  set.seed(2)
  results <- list(census, css_recip_errors(set), css_accuracy(set),
                  css_reciprocity_test(set, nsim = 19))
  for (result in results[1:3]) {
    for (by in c("group", "perceiver")) {
      expect_identical(plot(result, by = by), result)
    }
  }
  # The test's groups are marked by pooled p-values, which need the
  # simulations kept; without them the default draws every perceiver.
  for (by in c("group", "perceiver")) {
    expect_identical(plot(results[[4]], by = by), results[[4]])
  }
  stripped <- results[[4]]
  attr(stripped, "group_attributes") <- lapply(
    attr(stripped, "group_attributes"),
    function(a) a[!names(a) %in% c("simulated_sums", "study")]
  )
  expect_identical(plot(stripped), stripped)
  expect_error(plot(stripped, by = "group"), "simulated sums",
               class = "dyadscope_error_argument")
  expect_error(plot(census, by = "team"), "`by` must be one of",
               class = "dyadscope_error_argument")
  expect_error(plot(css_expected(set)), "must be a census, reciprocity errors",
               class = "dyadscope_error_argument")
})

test_that("an analysis whose result is not a data frame gives a list by group", {
  set <- css_studies(lapply(study_groups(), function(g) g[c("truth", "perceptions")]))
  fit <- function(x) list(actors = attr(x, "netsize"))
  fits <- each_group(fit, list2env(list(x = set)))
  expect_identical(fits, list(small = list(actors = 4L), large = list(actors = 8L),
                              mid = list(actors = 6L)))
})

test_that("the triad analyses run by group, and the transitivity test pools its groups", {
  set <- css_studies(lapply(study_groups(), function(g) g[c("truth", "perceptions")]))
  by_group <- css_triads(set)
  one <- css_triads(css_network(study_groups()$small$truth, study_groups()$small$perceptions))
  expect_identical(by_group$count[by_group$group == "small"], one$count)
  set.seed(4)
  test <- css_transitivity_test(set, nsim = 19)
  pooled <- summary(test)
  expect_identical(pooled$group, c(names(study_groups()), "(all groups)"))
  expect_equal(pooled$observed[4], sum(test$observed))
  expect_equal(pooled$perceivers[4], nrow(test))
  expect_true(all(pooled$p_value > 0 & pooled$p_value <= 1))
})

test_that("a posterior predictive test by group gives each group its own study-level row", {
  set.seed(5)
  frames <- grouped_frames()
  set <- suppressWarnings(css_network(
    perceptions = frames$perceptions, group = "team", consensus = "model",
    draws = 60, burnin = 20, chains = 1, progress = FALSE
  ))
  test <- suppressWarnings(css_reciprocity_test(set, nsim = 19))
  pooled <- summary(test)
  groups <- unique(as.character(test$group))
  for (id in groups) {
    own <- attr(test, "group_attributes")[[id]]$study
    expect_equal(pooled$p_invented[pooled$group == id], own$p_invented)
  }
  # Draws of different fits cannot be summed: the pooled row has no p-value.
  expect_true(is.na(pooled$p_invented[pooled$group == "(all groups)"]))
})

test_that("the accuracy model of a study set is each group's model of its reports", {
  d <- team_css$perceptions
  d[1, 2, 3] <- NA
  x <- css_network(team_css$truth, d, missing = "exclude")
  reports <- handle_perceptions(x)
  expect_identical(names(reports), dimnames(d)[[3]])
  for (k in names(reports)) {
    m <- reports[[k]]
    expect_equal(unname(m), unname(d[rownames(m), colnames(m), k]) * (row(m) != col(m)))
  }
  set <- css_studies(list(a = team_css, b = list(truth = team_css$truth, perceptions = d,
                                                 missing = "exclude")))
  set.seed(1)
  fits <- suppressWarnings(
    css_accuracy_model(set, draws = 50, burnin = 10, chains = 1, progress = FALSE)
  )
  expect_named(fits, c("a", "b"))
  expect_s3_class(fits$b, "css_accuracy_model")
  expect_identical(fits$b$rates$perceiver, dimnames(d)[[3]])
  expect_error(css_accuracy_model(set, threshold = 1), "cannot be given with a study set",
               class = "dyadscope_error_argument")
})

test_that("an analysis on one of several workers runs on one thread", {
  withr::local_options(dyadscope.threads = NULL)
  threads_seen <- function(x) getOption("dyadscope.threads")
  expect_identical(run_group(NULL, threads_seen, list(), build = FALSE, threads = 1L), 1L)
  expect_null(getOption("dyadscope.threads"))
  expect_null(run_group(NULL, threads_seen, list(), build = FALSE))
})
