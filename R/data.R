#' A synthetic CSS study of a team of twelve
#'
#' Invented cognitive social structure data: twelve team members (Ada, Bo,
#' Cleo, Dev, Eli, Fay, Gus, Hana, Ivo, Jun, Kai and Lena), a true advice
#' network among them, and every member's report of the whole network. Each
#' perceiver misses true ties and invents others at rates of their own, sees
#' ties that involve themselves more accurately, and tends to see one-sided
#' ties as returned. The data are random draws with a fixed seed, made by
#' `data-raw/team_css.R` in the package sources; they describe no real
#' people.
#'
#' @format A list of two elements:
#' \describe{
#'   \item{`truth`}{A 12 by 12 integer matrix of 0 and 1: `truth[i, j]` is 1
#'     when `i` goes to `j` for advice. Row and column names are the
#'     members' names.}
#'   \item{`perceptions`}{A 12 by 12 by 12 integer array of 0 and 1:
#'     `perceptions[, , k]` is member `k`'s picture of the network. All
#'     three dimensions are named by the members.}
#' }
#' @examples
#' str(team_css)
#' x <- css_network(team_css$truth, team_css$perceptions)
#' css_census(x, wide = TRUE)
"team_css"
