# Every choice argument of the exported functions takes a unique start of a
# choice, as match.arg() does, and means the same as the whole choice; an
# ambiguous or unknown value is an argument error that names the argument.
test_that("every choice argument takes a unique start of a choice", {
  x <- css_network(team_css$truth, team_css$perceptions)
  seeded <- function(f) function(v) {
    set.seed(1)
    f(v)
  }
  drawn <- function(f) function(v) {
    grDevices::pdf(NULL)
    on.exit(grDevices::dev.off())
    f(v)
    invisible(NULL)
  }
  # A handle is a pointer of its own: compare what it holds.
  held <- function(handle) list(css_census(handle), attributes(handle))
  with_na <- team_css$perceptions
  with_na[1, 2, 3] <- NA
  test <- suppressWarnings(css_reciprocity_test(x, nsim = 19))
  positions <- css_positions(x)
  set <- css_studies(list(a = team_css, b = team_css))
  by_group <- css_accuracy(set)
  # function of the value, argument, a unique start, the whole choice, a
  # value that matches no choice or more than one.
  cases <- list(
    list(function(v) css_census(x, scope = v), "scope", "alt", "alters", "al"),
    list(function(v) css_recip_errors(x, scope = v), "scope", "p", "perceiver", "a"),
    list(function(v) css_accuracy(x, scope = v), "scope", "perc", "perceiver", "every"),
    list(function(v) css_dyads(x, scope = v), "scope", "alte", "alters", "ALL"),
    list(function(v) css_expected(x, null = v), "null", "d", "dyads", "dyad "),
    list(function(v) css_triads(x, by = v), "by", "dist", "distance", ""),
    list(function(v) css_positions(x, measure = v), "measure", c("out", "b"),
         c("outdegree", "betweenness"), c("in", "indeg")),
    list(function(v) css_consensus(team_css$perceptions, method = v), "method", "uni",
         "union", "intersect "),
    list(function(v) css_consensus(team_css$perceptions, "union", layout = v), "layout",
         "sl", "slices", "s"),
    list(function(v) held(css_network(team_css$truth, with_na, missing = v)),
         "missing", "ex", "exclude", "e"),
    list(function(v) held(css_network(perceptions = team_css$perceptions, consensus = v)),
         "consensus", "inter", "intersection", "i n"),
    list(seeded(function(v) css_reciprocity_test(x, nsim = 19, alternative = v)),
         "alternative", "two", "two.sided", "both"),
    list(seeded(function(v) css_reciprocity_test(x, nsim = 19, p_adjust = v)),
         "p_adjust", "bonf", "bonferroni", "ho"),
    list(seeded(function(v) css_transitivity_test(x, nsim = 19, null = v, p_adjust = "BH")),
         "null", "t", "ties", "tie s"),
    list(seeded(function(v) css_transitivity_test(x, nsim = 19, p_adjust = v)),
         "p_adjust", "hom", "hommel", "h"),
    list(drawn(function(v) plot(css_census(x), order = v)), "order", "acc", "accuracy", "x"),
    list(drawn(function(v) plot(css_recip_errors(x), order = v)), "order", "err", "errors",
         "accuracy"),
    list(drawn(function(v) plot(css_accuracy(x), measure = v)), "measure",
         c("sens", "j"), c("sensitivity", "jaccard"), "s"),
    list(drawn(function(v) plot(test, statistic = v)), "statistic", "ret", "retained", "m "),
    list(drawn(function(v) plot(positions, measure = v)), "measure", "outd", "outdegree",
         "deg"),
    list(drawn(function(v) plot(by_group, by = v)), "by", "perc", "perceiver", "people")
  )
  for (case in cases) {
    f <- case[[1]]
    arg <- case[[2]]
    label <- paste(arg, "=", paste(case[[3]], collapse = ", "))
    expect_identical(suppressWarnings(f(case[[3]])), suppressWarnings(f(case[[4]])),
                     label = label)
    expect_error(suppressWarnings(f(case[[5]])), paste0("`", arg, "`"),
                 class = "dyadscope_error_argument", label = label)
  }
})

# The scopes are the rows of the C++ table: what a function shows as its
# `scope` choices, and what its printed results call them, is that table.
test_that("every function's scope choices and the scopes' phrases are the C++ table's", {
  ns <- asNamespace("dyadscope")
  taking <- Filter(function(f) {
    is.function(ns[[f]]) && "scope" %in% names(formals(ns[[f]])) &&
      is.call(formals(ns[[f]])$scope)
  }, getNamespaceExports("dyadscope"))
  expect_gte(length(taking), 8)
  expect_identical(dyadscope:::scope_choices, names(dyadscope:::scope_types))
  literal <- as.call(c(as.name("c"), as.list(names(dyadscope:::scope_types))))
  for (f in taking) {
    expect_identical(formals(ns[[f]])$scope, literal, label = f)
  }
  # A function whose default still names the vector was defined after the
  # choices were written into the defaults: its usage would not show them.
  unwritten <- Filter(function(f) {
    is.function(ns[[f]]) && identical(formals(ns[[f]])$scope, as.name("scope_choices"))
  }, ls(ns, all.names = TRUE))
  expect_identical(unwritten, character())
  x <- css_network(team_css$truth, team_css$perceptions)
  rules <- dyadscope:::scope_rules
  for (scope in rules$name) {
    expect_output(print(css_census(x, scope = scope)), rules[scope, "phrase"], fixed = TRUE)
    expect_output(print(css_triads(x, scope = scope)),
                  sub("dyads", "triads", rules[scope, "phrase"]), fixed = TRUE)
  }
})
