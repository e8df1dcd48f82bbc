# The census on the package's example study: twelve team members, each of
# whom reports the whole advice network as they see it.
# Usage: Rscript scripts/demo.R [plot.png]
library(dyadscope)
options(width = 120)

args <- commandArgs(trailingOnly = TRUE)
png_path <- if (length(args) > 0) args[1] else "census.png"

x <- css_network(team_css$truth, team_css$perceptions)
cat("The study:\n")
print(summary(x))

# Categories down, perceivers across: each column adds up to the 66 dyads.
census <- css_census(x)
cat("\nPerception census (dyads per category and perceiver):\n")
print(xtabs(count ~ category + name, census)[, unique(census$name)])

errors <- css_reciprocity_errors(x)
cat("\nReciprocity errors:\n")
print(xtabs(count ~ category + name, errors)[, unique(errors$name)])

cat("\nTie-level accuracy:\n")
accuracy <- css_accuracy(x)
measures <- c("sensitivity", "false_positive_rate", "jaccard", "s14")
accuracy[measures] <- round(accuracy[measures], 3)
shown <- c("name", "true_ties", "hits", "omissions", "commissions", "correct_absences", measures)
print(accuracy[shown], row.names = FALSE)

grDevices::png(png_path, width = 1000, height = 560, res = 100)
plot(census, proportion = TRUE, order = "accuracy")
invisible(grDevices::dev.off())
cat("\nWrote the census plot to", normalizePath(png_path), "\n")
