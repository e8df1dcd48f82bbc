# The README's figure: the census plot of its example, written to
# man/figures/README-census.png. Usage: Rscript scripts/readme-figure.R
library(dyadscope)

x <- css_network(team_css$truth, team_css$perceptions)
grDevices::png("man/figures/README-census.png", width = 7, height = 5,
               units = "in", res = 96)
plot(css_census(x), proportion = TRUE, order = "accuracy")
invisible(grDevices::dev.off())
