# tidy(), glance() and augment() give the numbers of the results they
# summarise, under broom's column names.

test_that("tidy() and glance() of a reciprocity test give its rows and its summary", {
  x <- css_network(team_css$truth, team_css$perceptions)
  set.seed(1)
  test <- css_reciprocity_test(x, nsim = 99)
  tidied <- tidy(test)
  expect_identical(nrow(tidied), 3L * nrow(test))
  expect_identical(unique(tidied$term), c("invented", "retained", "mutual"))
  for (s in c("invented", "retained", "mutual")) {
    rows <- tidied[tidied$term == s, ]
    expect_identical(rows$perceiver, test$perceiver)
    expect_identical(rows$observed, test[[paste0(s, "_observed")]])
    expect_identical(rows$estimate, test[[paste0(s, "_ratio")]])
    expect_identical(rows$null.low, test[[paste0(s, "_low")]])
    expect_identical(rows$p.value, test[[paste0("p_", s)]])
    expect_identical(rows$p.adjusted, test[[paste0("p_", s, "_adjusted")]])
  }
  whole <- summary(test)
  glanced <- glance(test)
  expect_identical(nrow(glanced), 1L)
  expect_identical(glanced$statistic, whole$departure)
  expect_identical(glanced$p.value, whole$p_value)
  expect_identical(glanced$mutual.estimate, whole$mutual_ratio)
  expect_identical(glanced$perceivers, 12L)
  expect_identical(glanced[c("scope", "null", "nsim", "alternative", "p_adjust")],
                   data.frame(scope = "all", null = "ties", nsim = 99L,
                              alternative = "greater", p_adjust = "holm"))
})

test_that("tidy() and glance() of a study set's test keep the groups", {
  set <- css_studies(list(a = team_css, b = team_css))
  set.seed(1)
  test <- css_reciprocity_test(set, nsim = 19)
  tidied <- tidy(test)
  expect_identical(names(tidied)[1:3], c("group", "perceiver", "term"))
  expect_identical(tidied$estimate[tidied$term == "retained"], test$retained_ratio)
  expect_identical(glance(test)$group, summary(test)$group)
  expect_identical(glance(test)$invented.p.value, summary(test)$p_invented)
})

test_that("tidy() and glance() of a transitivity test give its rows and its summary", {
  x <- css_network(team_css$truth, team_css$perceptions)
  set.seed(1)
  for (by in c("none", "distance")) {
    test <- css_transitivity_test(x, nsim = 19, by = by, p_adjust = "holm")
    tidied <- tidy(test)
    expect_identical(tidied$perceiver, test$perceiver)
    expect_identical(tidied$estimate, test$ratio)
    expect_identical(tidied$null.high, test$high)
    expect_identical(tidied$p.adjusted, test$p_value_adjusted)
    expect_identical(tidied$distance, test$distance)
    glanced <- glance(test)
    expect_identical(glanced$estimate, summary(test)$ratio)
    expect_identical(glanced$p.value, summary(test)$p_value)
    expect_identical(glanced$by, rep(by, nrow(glanced)))
  }
})

test_that("tidy(), glance() and augment() of the accuracy model give its rates and truth", {
  set.seed(1)
  fit <- css_accuracy_model(team_css$perceptions, draws = 100, burnin = 50, chains = 2)
  rates <- fit$rates
  tidied <- tidy(fit)
  expect_identical(nrow(tidied), 2L * nrow(rates))
  omission <- tidied[tidied$term == "omission", ]
  expect_identical(omission$perceiver, rates$perceiver)
  expect_identical(omission$estimate, rates$omission)
  expect_identical(omission$conf.low, rates$omission_lower)
  expect_identical(tidied$conf.high[tidied$term == "commission"], rates$commission_upper)
  glanced <- glance(fit)
  expect_identical(glanced$informants, nrow(rates))
  expect_identical(glanced$max_rhat, max(rates$rhat))
  expect_identical(glanced$commission, mean(rates$commission))
  augmented <- augment(fit)
  n <- length(fit$actors)
  expect_identical(nrow(augmented), as.integer(n * (n - 1)))
  expect_false(any(augmented$from == augmented$to))
  cells <- cbind(match(augmented$from, fit$actors), match(augmented$to, fit$actors))
  expect_identical(augmented$.fitted, fit$tie_probability[cells])
  expect_error(tidy(structure(list(), class = "css_accuracy_model")),
               class = "dyadscope_error_argument")
})

test_that("tidy() and glance() of accuracy give its measures, pooled by group", {
  x <- css_network(team_css$truth, team_css$perceptions)
  accuracy <- css_accuracy(x, scope = "alters")
  tidied <- tidy(accuracy)
  expect_identical(tidied$estimate[tidied$term == "s14"], accuracy$s14)
  expect_identical(tidied$perceiver[tidied$term == "jaccard"], accuracy$perceiver)
  glanced <- glance(accuracy)
  expect_identical(glanced$hits, sum(accuracy$hits))
  expect_identical(glanced$sensitivity, mean(accuracy$sensitivity))
  expect_identical(glanced$scope, "alters")
  by_group <- glance(css_accuracy(css_studies(list(a = team_css, b = team_css))))
  expect_identical(by_group$group, c("a", "b"))
  expect_identical(by_group$hits, rep(sum(css_accuracy(x)$hits), 2))
})
