# Study sets for the tests: groups of different sizes, as long data frames
# with a group column and as a list of studies.

study_groups <- function() {
  list(
    small = named_css(4, seed = 3),
    large = named_css(8, k = 6, seed = 5),
    mid = named_css(6, seed = 7)
  )
}

# The groups as long frames: one truth and one perception frame, each with
# the column `team`.
grouped_frames <- function(groups = study_groups()) {
  with_team <- function(frame, team) cbind(team = rep(team, nrow(frame)), frame)
  list(
    truth = do.call(rbind, Map(function(g, team) with_team(tie_frame(g$truth), team),
                               groups, names(groups))),
    perceptions = do.call(rbind, Map(function(g, team) {
      with_team(perceived_frame(g$perceptions), team)
    }, groups, names(groups)))
  )
}

# The same rows as a result by group, without what marks it as one.
plain_rows <- function(result) {
  attributes(result) <- attributes(result)[c("names", "row.names")]
  class(result) <- "data.frame"
  result
}
