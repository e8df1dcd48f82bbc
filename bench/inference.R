# Benchmark of the reciprocity test's simulation against the census.
#
# Usage, from the package root:  Rscript bench/inference.R
#
# Installs this checkout into a temporary library (or uses the one named by
# the environment variable DYADSCOPE_LIB), builds a seeded study of 30
# actors who all perceive (true ties with probability 0.2, each perceiver
# flipping each cell with probability 0.1) and prints, in seconds:
#   census     one css_census() call on the handle
#   test       css_reciprocity_test(x, nsim = 999): 999 simulated censuses
#              of every perceiver, with reading the handle and the closed form
#   per sim    test / 999, one simulated census of all perceivers
#   R loop     one simulated study drawn in R (the same null), turned into a
#              handle and counted with css_census(): what the test would cost
#              per simulation without its own simulation
# and the target: one simulation of all perceivers costs at most a fifth of
# one census (the test within the time of 200 census calls), met or NOT met.
# Times are the fastest of several batches; they vary with the machine's load.

source(file.path("bench", "setup.R"))

n <- 30
nsim <- 999
set.seed(13)
truth <- matrix(rbinom(n * n, 1, 0.2), n)
diag(truth) <- 0
perceptions <- array(0, c(n, n, n))
for (k in seq_len(n)) {
  seen <- abs(truth - matrix(rbinom(n * n, 1, 0.1), n))
  diag(seen) <- 0
  perceptions[, , k] <- seen
}
x <- css_network(truth, perceptions)

# One study drawn under the null in R: perceiver k keeps k's number of hits
# and commissions, placed at random among the true ties and absences.
off_diagonal <- which(row(truth) != col(truth))
ties <- off_diagonal[truth[off_diagonal] == 1]
absences <- off_diagonal[truth[off_diagonal] == 0]
hits <- apply(perceptions, 3, function(p) sum(p[ties]))
commissions <- apply(perceptions, 3, function(p) sum(p[absences]))
r_simulation <- function() {
  cells <- lapply(seq_len(n), function(k) {
    seen <- c(ties[sample.int(length(ties), hits[k])],
              absences[sample.int(length(absences), commissions[k])]) - 1
    cbind(seen %% n, seen %/% n) + n * k
  })
  true_cells <- cbind((ties - 1) %% n, (ties - 1) %/% n)
  cells <- do.call(rbind, c(list(true_cells), cells))
  g <- new_tessel_graph(n * (n + 1), cells[, 1], cells[, 2], n, n * (seq_len(n) + 1))
  css_census(g)
}

census <- time_per_call(function() css_census(x))
test <- time_per_call(function() css_reciprocity_test(x, nsim = nsim), batches = 3)
loop <- time_per_call(r_simulation)
per_sim <- test / nsim

cat(sprintf("Study: %d actors, %d perceivers, %d stored cells\n\n", n, n,
            nrow(barray_to_edgelist(x))))
fmt <- function(s) formatC(s, format = "g", digits = 3)
cat(sprintf("%-10s %s\n", c("census", "test", "per sim", "R loop"),
            fmt(c(census, test, per_sim, loop))), sep = "")
ratio <- per_sim / census
cat(sprintf("\none simulation / one census:        %.3f\n", ratio))
cat(sprintf("test / 200 census calls:            %.3f\n", test / (200 * census)))
cat(sprintf("R loop per simulation / test's:     %.0f x\n", loop / per_sim))
cat(sprintf("\n%-62s %s\n",
            "one simulation of all perceivers <= 1/5 of one census",
            if (ratio <= 0.2) "met" else "NOT met"))
