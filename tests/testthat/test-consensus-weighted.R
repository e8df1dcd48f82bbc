weighted_cases <- c(single_reweight = "single.reweight", pca_reweight = "PCA.reweight",
                    iterative_reweight = "iterative.reweight",
                    romney_batchelder = "romney.batchelder")

# A matrix without its names and attributes.
bare <- function(m) {
  attributes(m) <- list(dim = dim(m))
  m
}

weighted_studies <- function() {
  studies <- list(random = reports_array(12, seed = 2, density = 0.2),
                  dense = reports_array(9, k = 6, seed = 3, density = 0.6))
  dimnames(studies$dense) <- list(1:9, 1:9, 1:6)
  if (requireNamespace("cssTools", quietly = TRUE)) {
    data("highTechManagers", package = "cssTools", envir = environment())
    studies <- c(list(krackhardt = highTechManagers), studies)
  }
  studies
}

test_that("the reweighting rules give sna's scores, and its network cut at a half", {
  skip_if_not_installed("sna")
  for (study in names(weighted_studies())) {
    d <- weighted_studies()[[study]]
    for (method in c("single_reweight", "pca_reweight")) {
      label <- paste(study, method)
      theirs <- sna::consensus(unname(aperm(d, c(3, 1, 2))), method = weighted_cases[[method]])
      ours <- css_consensus(d, method)
      expect_equal(unname(attr(ours, "scores")), theirs, tolerance = 1e-12, label = label)
      cut <- theirs / (if (method == "pca_reweight") sum(attr(ours, "competence")) else 1)
      expect_identical(bare(ours), `diag<-`(matrix(as.integer(cut >= 0.5), nrow(d)), 0L),
                       label = label)
      expect_identical(css_consensus(d, weighted_cases[[method]]), ours, label = label)
    }
  }
})

test_that("the fitted rules are sna's algorithms with their corrections", {
  # The R version with fix = FALSE is sna's code (checked against sna here);
  # the package's results are those of the corrected algorithm.
  skip_if_not_installed("sna")
  for (study in names(weighted_studies())) {
    d <- weighted_studies()[[study]]
    s <- unname(aperm(d, c(3, 1, 2)))
    for (method in c("iterative_reweight", "romney_batchelder")) {
      label <- paste(study, method)
      theirs <- suppressWarnings(
        sna::consensus(s, method = weighted_cases[[method]], verbose = FALSE)
      )
      expect_identical(fitted_consensus(s, method, fix = FALSE)$truth,
                       matrix(as.integer(theirs), nrow(theirs)), label = paste(label, "(sna)"))
      expected <- fitted_consensus(s, method)
      ours <- css_consensus(d, method)
      expect_identical(bare(ours), expected$truth, label = label)
      expect_equal(unname(attr(ours, "competence")), unname(expected$competence), tolerance = 1e-10,
                   label = label)
      expect_equal(unname(attr(ours, "bias")), unname(expected$bias), tolerance = 1e-10, label = label)
      expect_identical(attr(ours, "iterations"), as.integer(expected$iterations), label = label)
    }
  }
})

test_that("open cells are read over the perceivers who answered them", {
  skip_if_not_installed("sna")
  d <- reports_array(10, seed = 4, density = 0.25, holes = 0.15)
  d[, , 3] <- NA
  s <- aperm(d, c(3, 1, 2))
  for (method in c("single_reweight", "pca_reweight")) {
    expected <- reweighted_consensus(s[-3, , ], method)
    ours <- css_consensus(d, method, missing = "exclude")
    expect_identical(bare(ours), expected$truth, label = method)
    expect_equal(unname(attr(ours, "scores"))[row(d[, , 1]) != col(d[, , 1])],
                 expected$scores[row(d[, , 1]) != col(d[, , 1])], tolerance = 1e-12,
                 label = method)
    expect_equal(unname(attr(ours, "competence")), unname(expected$competence), tolerance = 1e-12)
  }
  for (method in c("iterative_reweight", "romney_batchelder")) {
    expected <- fitted_consensus(s, method)
    ours <- css_consensus(d, method, missing = "exclude")
    expect_identical(bare(ours), expected$truth, label = method)
    expect_equal(unname(attr(ours, "competence")), unname(expected$competence), tolerance = 1e-10)
  }
  # missing = "absent" is the study with its open cells as no tie.
  kept <- c(1:2, 4:10)
  zeroed <- d[, , -3]
  zeroed[is.na(zeroed)] <- 0
  for (method in names(weighted_cases)) {
    dimnames(zeroed) <- NULL
    expect_identical(
      bare(css_consensus(d[, , -3], method, missing = "absent", perceivers = kept)),
      bare(css_consensus(zeroed, method, perceivers = kept)), label = method
    )
  }
})

test_that("the rules name the competences and build handles on their truth", {
  d <- team_css$perceptions
  for (method in names(weighted_cases)) {
    truth <- css_consensus(d, method)
    expect_named(attr(truth, "competence"), dimnames(d)[[3]])
    x <- css_network(perceptions = d, consensus = method)
    expect_identical(css_truth(x), `attributes<-`(truth, attributes(truth)[c("dim", "dimnames")]),
                     label = method)
    expect_match(format(x), method, fixed = TRUE, all = FALSE)
  }
  expect_identical(attr(css_network(perceptions = d, consensus = "PCA.reweight"), "consensus"),
                   "pca_reweight")
  # An informant who is not an actor is weighed like everyone.
  seen <- c(lapply(seq_len(12), function(k) d[, , k]), list(Teacher = team_css$truth))
  names(seen)[1:12] <- dimnames(d)[[3]]
  truth <- css_consensus(seen, "single_reweight", actors = rownames(team_css$truth))
  expect_named(attr(truth, "competence"), c(dimnames(d)[[3]], "Teacher"))
})

test_that("the rules refuse a lone perceiver", {
  d <- team_css$perceptions[, , 1, drop = FALSE]
  expect_error(css_consensus(d, "romney_batchelder", perceivers = "Ada"),
               "at least two", class = "dyadscope_error_argument")
})
