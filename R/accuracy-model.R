#' Estimate the true network and every informant's accuracy together
#'
#' When no true network was measured, the perceivers' reports are the only
#' evidence of it. `css_accuracy_model()` treats every report as a noisy
#' reading of one unknown true network: informant k misses a tie that is
#' there with k's omission rate (P(reports no tie | tie)) and invents one
#' that is not with k's commission rate (P(reports a tie | no tie)). The
#' true network and the rates are estimated together by Gibbs sampling, so
#' the result says how sure the data are of each tie and of each rate.
#'
#' @section The model:
#' The true network A has a prior of its own, the truth model
#' (`truth_model`):
#' * `"dyads"` (the default): every dyad is null, one-way or mutual, with
#'   chances (`null`, `asymmetric`, `mutual`) that are learnt from the data
#'   under a Dirichlet(`dyad_prior`) prior; a one-way dyad runs either way
#'   with the same chance, and the dyads are independent given the chances.
#'   The density and the reciprocity of the truth thus come from the data.
#' * `"actors"`: the `"dyads"` model with a sender and a receiver effect
#'   for every actor, as in Holland and Leinhardt's p1: dyad {i, j} is
#'   null, i -> j only, j -> i only or mutual with chances in proportion to
#'   `null`, `asymmetric` / 2 e^(a_ij), `asymmetric` / 2 e^(a_ji) and
#'   `mutual` e^(a_ij + a_ji), where a_ij = sender_i + receiver_j, each
#'   effect Normal(0, `actor_prior`^2) a priori. Actors who send or receive
#'   many ties are told from a dense truth. The effects are in
#'   `actor_effects`, with intervals, each as the difference from the mean
#'   of the actors' (a shift of them all is traded against the dyad
#'   chances, and is hardly told by the data). On the 30 seeded studies
#'   below, the predictive test under `"actors"` held its level as under
#'   `"dyads"` (at most 2.2 % of the perceivers on each count and 4.3 % on
#'   `departure`, with 3 to 30 informants), so `"dyads"`, the simpler,
#'   stays the default. A draw costs about 1.25 times one under `"ties"`
#'   (n = 100 actors and informants).
#' * `"ties"`: the ties are independent, tie i -> j present with
#'   probability `prior` (one number, or an n by n matrix with one per
#'   cell), which is fixed: the model of `sna::bbnam()`. Giving `prior`
#'   chooses it.
#'
#' With few informants the choice matters. A truth of independent ties at
#' 0.5 cannot explain the true mutual dyads every informant sees: the
#' estimated network is dense, the rates of omission are high, and the
#' truth's own reciprocity is charged to the informants. On 30 seeded
#' studies of 30 actors with a reciprocal truth (about 35 mutual dyads),
#' informants with independent errors and no bias, the posterior
#' predictive test of [css_reciprocity_test()] gave p < 0.05 on `retained`
#' to 97 % of them with 3 informants and 78 % with 5 under `"ties"`, and to
#' none under `"dyads"`; with 10 and 30 informants both models held the
#' level (at most 2.2 % of the informants on each count, 4.7 % on
#' `departure`). See `bench/calibration.R` in the sources for the tables.
#'
#' Given A, every report is independent: informant k reports i -> j with
#' probability 1 - omission_k where A has the tie and commission_k where it
#' has not.
#' * `model = "actor"`: every informant has its own pair of rates, with the
#'   priors Beta(`omission_prior`) and Beta(`commission_prior`). The default
#'   Beta(1, 11) has its mean at 1/12: informants are believed accurate,
#'   but not very firmly.
#' * `model = "pooled"`: one pair of rates for all informants, with the same
#'   priors.
#' * `model = "fixed"`: the rates are `rates`, for every informant, and
#'   only the network is estimated.
#'
#' Ties of an actor to itself are not modelled. With `truth_model =
#' "ties"` this is the model of Butts (2003) that `sna::bbnam()` fits with
#' `diag = FALSE`; the two give the same posterior (for the same priors:
#' `nprior = prior`,
#' `emprior = omission_prior`, `epprior = commission_prior`), and
#' `css_accuracy_model()` gets it much faster on sparse networks: a draw
#' costs in proportion to the reported ties, not to the cells of every
#' picture.
#'
#' @section Reciprocation:
#' With `errors = c("rates", "reciprocation")`, informant k first reports
#' each cell on its own, with its rates, and then returns each tie it
#' reported alone (of a dyad whose other cell it answered about) with the
#' chance reciprocation_k: the chance of also reporting the reverse of a
#' tie one reports, beyond the truth, a model-based measure of a
#' reciprocity bias. `rates` then has the columns `reciprocation`,
#' `reciprocation_lower` and `reciprocation_upper`; under `model =
#' "pooled"` all informants share one. The two reports of a dyad are then
#' not independent given the truth, and the posterior predictive test of
#' [css_reciprocity_test()] simulates each picture with its informant's
#' reciprocation: a perceiver whose returns the model explains is not
#' flagged by it, and is found by its reciprocation instead. On 20 seeded
#' studies of 30 actors (a reciprocal truth, omission 0.25, commission 0.03,
#' every perceiver's reciprocation drawn from Beta(1, 9)), the 90 %
#' intervals covered 0.888 of the reciprocations (`bench/calibration.R`).
#'
#' @section Visibility:
#' Ties of some actors are seen by more informants than others: a leader's,
#' a newcomer's. With `"visibility"` among `errors`, every actor a has two
#' chances, t_a and u_a, of prompting a report of a cell to or from it, on
#' top of the informant's own report: informant k reports i -> j unless its
#' own report and both prompts fail, so that it misses a true tie with the
#' chance omission_k (1 - t_i) (1 - t_j) and reports an absent one with the
#' chance 1 - (1 - commission_k) (1 - u_i) (1 - u_j). Prompts only add
#' reports: an actor whose ties are seen less than the others' shows as
#' the others being visible. `visibility` then has one row per actor, with
#' the posterior means and intervals of `visibility_tie` (t_a) and
#' `visibility_absent` (u_a), and the posterior predictive test of
#' [css_reciprocity_test()] simulates each picture with them.
#'
#' On 20 seeded studies of 30 actors and 30 informants in which the ties to
#' and from 10 actors were missed with the chance 0.05 (else 0.25) and made
#' up with the chance 0.15 (else 0.03), the predictive test rejected 80 %
#' of the studies on `invented` and 70 % on `departure` when the fit had
#' only the rates; with visibility, none and 5 %, with at most 5.8 % of the
#' perceivers flagged on each count (`bench/calibration.R`). The visible
#' actors' `visibility_tie` averaged 0.21 against 0.04 for the others, and
#' their `visibility_absent` 0.11 against 0.01. Under
#' visibility every cell has a weight of its own, and a draw costs about
#' 2.7 times one under `"ties"` without it, 2.9 times under `"actors"` (n = 100
#' actors and informants).
#'
#' @section Informants and missing answers:
#' Every perceiver who answered is an informant, with a row in `rates`.
#' Informants need not be actors: the report of an outside observer (a
#' teacher, a manager) whose name is not among the actors (given by
#' `actors`, or by the names of matrices) gets its own rates and adds to
#' the estimate of every tie as any report does, weighed by how accurate
#' the observer is found to be. Such informants are listed by `print()`
#' and in `outsiders`; they have no census, since no dyad involves them:
#' give the fit as `truth` to [css_network()] with the actors' perceptions
#' only, and the census of the actors is taken against the fit's truth.
#' When every network is a data frame and `actors` is not given, every
#' perceiver is an actor: give `actors` to have outside informants.
#'
#' An `NA` answer adds nothing to the estimate: the model reads what was
#' answered (under `missing = "exclude"`, the default here; `"absent"` reads
#' `NA` as no tie and `"error"` refuses it). A perceiver who answered
#' nothing is a nonrespondent: listed by `print()`, with no rates.
#'
#' @section What the model cannot see:
#' The rates explain a picture by independent errors. A bias that only some
#' informants have, such as seeing ties as mutual, shows up against the
#' others: see [css_reciprocity_test()] on a handle built with
#' `consensus = "model"`. A bias of the same content that every informant
#' shares (all making up the same ties) moves the estimated network with it,
#' and no method without a measured truth can tell it from the truth; a
#' tendency every informant acts on alone (each adding the reverse of ties
#' it sees at random) is found, as the figures of [css_reciprocity_test()]
#' show.
#'
#' @section Sampling:
#' `chains` independent chains of `burnin` + `draws` iterations start from
#' rates drawn from their priors; the first `burnin` iterations of each are
#' dropped. The chains run on as many threads as the option
#' `dyadscope.threads` allows (see [css_network()]), each from its own
#' random number stream seeded from R's generator: after [set.seed()] a fit
#' is the same on any number of threads. The tie probabilities are averaged
#' over the draws of the probability of each tie given the rates, which is
#' more precise than the share of draws with the tie. A fit can be
#' interrupted; `progress` reports its progress through progressr.
#'
#' `rhat` is the split potential scale reduction of each rate over the
#' chains (each chain cut in halves); a value above 1.1 says the chains have
#' not settled on one distribution, and gives a warning naming the
#' informants. Give more `draws` and `burnin` then.
#'
#' @references Holland, P. W., and Leinhardt, S. (1981). An exponential
#'   family of probability distributions for directed graphs. *Journal of
#'   the American Statistical Association*, 76(373), 33-50.
#'
#'   Butts, C. T. (2003). Network inference, error, and informant
#'   (in)accuracy: a Bayesian approach. *Social Networks*, 25(2), 103-140.
#' @inheritParams css_consensus
#' @param model `"actor"` (a pair of rates per informant), `"pooled"` (one
#'   pair for all) or `"fixed"` (the rates given as `rates`).
#' @param truth_model The prior of the true network: `"dyads"` (the
#'   default, chances of null, one-way and mutual dyads learnt from the
#'   data), `"actors"` (the same with every actor's sender and receiver
#'   effects) or `"ties"` (independent ties of probability `prior`); see the
#'   section on the model. Matched exactly. Left out, it is `"ties"` when
#'   `prior` is given.
#' @param prior For `truth_model = "ties"`, the prior probability of each
#'   tie: a number in (0, 1), or an n by n matrix of them in the order of
#'   the actors (its diagonal is not read); 0.5 when left `NULL`.
#' @param dyad_prior For `truth_model = "dyads"`, the three positive
#'   parameters of the Dirichlet prior on the chances of a null, a one-way
#'   and a mutual dyad; `c(1, 1, 1)`, flat, by default.
#' @param errors The reporters' errors to model: `"rates"` (the default:
#'   omission and commission), with `"reciprocation"` to add every
#'   informant's reciprocation (see the section on reciprocation; needs
#'   `truth_model = "dyads"`), and with `"visibility"` every actor's
#'   visibility (see the section on visibility), in any combination.
#' @param reciprocation_prior The two shape parameters of the Beta prior of
#'   the reciprocation, positive numbers; `c(1, 9)`, a mean of 0.1, by
#'   default.
#' @param visibility_prior The two shape parameters of the Beta prior of
#'   each actor's two visibilities, positive numbers; `c(1, 19)` by
#'   default, a mean of 0.05 with most of its weight near 0: an actor is
#'   believed no more visible than the others unless the reports say so.
#' @param actor_prior For `truth_model = "actors"`, the standard deviation
#'   of the Normal prior of every actor's sender and receiver effects, a
#'   positive number; 1 by default.
#' @param omission_prior,commission_prior The two shape parameters of the
#'   Beta prior of the omission and the commission rates, positive numbers.
#' @param rates For `model = "fixed"`, the omission and commission rates,
#'   two numbers in (0, 1) named `omission` and `commission` (or in that
#'   order).
#' @param draws,burnin,chains Draws kept per chain, iterations dropped at
#'   the start of each chain, and the number of chains: positive whole
#'   numbers (`burnin` may be 0).
#' @param level Level of the central intervals of the rates, in (0, 1).
#' @param networks Number of draws of the network to keep, about as many
#'   (every t-th draw of each chain, t chosen for them), from 0 (the
#'   default: none) to `draws` x `chains`. They are stored as the ties of
#'   each, and read by [css_posterior_networks()].
#' @param threshold Optional number: values of at least `threshold` are
#'   ties. Valued reports (other than 0 and 1) need it, and are refused
#'   without it.
#' @param missing What an `NA` answer means: `"exclude"` (the default here)
#'   leaves it out of the likelihood, `"absent"` reads it as no tie,
#'   `"error"` refuses it. A pair without a row in a data frame with values
#'   is unanswered under `"exclude"` (see "Missing data" in [css_network()]).
#' @param progress `TRUE` to report the sampler's progress through the
#'   progressr package, `FALSE` not to; by default the option
#'   `dyadscope.progress` (`TRUE` when unset). The reports show where
#'   progressr's handlers are on (see [progressr::handlers()]).
#' @section Graph handles and study sets:
#' `perceptions` may be a graph handle made by [css_network()]: the model is
#' fitted to the reports it holds, NA answers included. It may be a study
#' set ([css_studies()]): each group's model is
#' then fitted to the reports its set holds, NA answers included, on the
#' workers of the user's [future::plan()], and the result is a list of
#' fits named by group. The arguments that read reports (`actors`,
#' `perceivers`, `value`, `threshold`, `layout`, `from`, `to`,
#' `perceiver`) were applied when the handle or the set was made and cannot
#' be given.
#' @return An object of class `"css_accuracy_model"`, a list with
#'   * `tie_probability`: an n by n matrix, the posterior probability of each
#'     tie, with the actors' names as dimnames and `NA` on the diagonal;
#'   * `rates`: a data frame with one row per informant and the columns
#'     `perceiver`, `omission`, `omission_lower`, `omission_upper`,
#'     `commission`, `commission_lower`, `commission_upper` (posterior means
#'     and the bounds of the central `level` intervals), with
#'     `"reciprocation"` among `errors` `reciprocation`,
#'     `reciprocation_lower` and `reciprocation_upper`, and `rhat`;
#'   * `actor_effects`: under `truth_model = "actors"`, a data frame with
#'     one row per actor and the columns `actor`, `sender`, `sender_lower`,
#'     `sender_upper`, `receiver`, `receiver_lower`, `receiver_upper` and
#'     `rhat`; else `NULL`;
#'   * `visibility`: with `"visibility"` among `errors`, a data frame with
#'     one row per actor and the columns `actor`, `visibility_tie`,
#'     `visibility_tie_lower`, `visibility_tie_upper`, `visibility_absent`,
#'     `visibility_absent_lower`, `visibility_absent_upper` and `rhat`; else
#'     `NULL`;
#'   * `dyads`: under `truth_model = "dyads"`, a data frame of the dyad
#'     chances, `kind` (`"null"`, `"asymmetric"`, `"mutual"`), `chance` (the
#'     posterior mean), `lower`, `upper` and `rhat`; else `NULL`;
#'   * `draws`: a list with `omission` and `commission`, each a list of one
#'     draws by informants matrix per chain, and under `"dyads"` `dyads`,
#'     one draws by three matrix of the dyad chances per chain, and with
#'     reciprocation `reciprocation`, as the rates, and with visibility
#'     `visibility_tie` and `visibility_absent`, and under `"actors"`
#'     `sender` and `receiver`, each a list of one draws by actors matrix
#'     per chain;
#'   * `networks`: with `networks`, the ties of the networks kept, a data
#'     frame with the columns `network`, `chain`, `from` and `to` (the
#'     actors' positions); else `NULL`. [css_posterior_networks()] reads
#'     them, and [coef()], [confint()] and [as.data.frame()] the draws (see
#'     [css_accuracy_model_methods]);
#'   * `settings`: the arguments of the fit;
#'   * `actors`, `nonrespondents`: the actors' names and the identifiers of
#'     the perceivers who did not answer;
#'   * `outsiders`: the names of the informants who are not actors (empty
#'     when there are none);
#'   * `informants`, `reports`: the informants' positions among the actors
#'     (from n + 1 on, among `outsiders`) and their reports as the sampler
#'     reads them, which the reciprocity test on a handle with this truth
#'     draws on.
#'
#'   `summary()` adds the expected number of ties and the informants with
#'   the highest rates; `plot()` draws the rates
#'   ([plot.css_accuracy_model()]). [css_network()] takes the fit as
#'   `truth`.
#' @seealso [css_consensus()] for rules that build a truth without a model;
#'   [css_network()] with `consensus = "model"`.
#' @examples
#' set.seed(1)
#' fit <- css_accuracy_model(team_css$perceptions, draws = 500, burnin = 200,
#'                           chains = 2, progress = FALSE)
#' fit
#' round(fit$tie_probability[1:5, 1:5], 2)
#' plot(fit)
#'
#' # The team's coach reported the network too: an informant who is not a
#' # member, with rates of her own and no census.
#' coach <- team_css$truth
#' seen <- c(asplit(team_css$perceptions, 3), list(Coach = coach))
#' fit <- css_accuracy_model(seen, actors = rownames(team_css$truth),
#'                           draws = 300, burnin = 100, chains = 2, progress = FALSE)
#' fit$rates[fit$rates$perceiver == "Coach", ]
#' x <- css_network(fit, team_css$perceptions)
#' @export
css_accuracy_model <- function(perceptions, model = c("actor", "pooled", "fixed"),
                               truth_model = c("dyads", "actors", "ties"), prior = NULL,
                               dyad_prior = c(null = 1, asymmetric = 1, mutual = 1),
                               errors = "rates", reciprocation_prior = c(1, 9),
                               visibility_prior = c(1, 19), actor_prior = 1,
                               omission_prior = c(1, 11),
                               commission_prior = c(1, 11),
                               rates = c(omission = 0.25, commission = 0.25), draws = 2000,
                               burnin = 500, chains = 4, level = 0.95, networks = 0,
                               actors = NULL,
                               perceivers = NULL, value = NULL, threshold = NULL,
                               missing = c("exclude", "absent", "error"),
                               layout = c("slices", "sna"), from = "from", to = "to",
                               perceiver = "perceiver",
                               progress = getOption("dyadscope.progress", TRUE),
                               mode = c("directed", "undirected")) {
  if (in_groups(perceptions) || inherits(perceptions, "tessel_graph")) {
    return(group_models(environment(), sys.call()))
  }
  call <- sys.call()
  mode <- match_mode(mode, call)
  if (mode == "undirected" && identical(truth_model, truth_models)) truth_model <- "ties"
  settings <- model_settings(model, prior, omission_prior, commission_prior, rates, draws,
                             burnin, chains, level, progress, call,
                             truth_model = truth_model, dyad_prior = dyad_prior,
                             networks = networks, errors = errors,
                             reciprocation_prior = reciprocation_prior,
                             visibility_prior = visibility_prior, actor_prior = actor_prior)
  missing <- match_choice(missing, c("exclude", "absent", "error"), "missing", call)
  layout <- match_choice(layout, c("slices", "sna"), "layout", call)
  study <- read_study(NULL, perceptions, actors = actors, perceivers = perceivers,
                      value = value, threshold = threshold, missing = missing,
                      layout = layout, columns = id_columns(from, to, perceiver, call),
                      informants = TRUE, call = call)
  if (mode == "undirected") study <- undirected_study(study, NULL, perceptions, call)
  fit <- if (mode == "undirected") fit_undirected_model(study, settings, missing, call)
         else fit_model(study, settings, missing, call)
  fit$reading <- study$reading
  fit
}

model_choices <- c("actor", "pooled", "fixed")
truth_models <- c("dyads", "actors", "ties")
error_models <- c("rates", "reciprocation", "visibility")
dyad_kinds <- c("null", "asymmetric", "mutual")

# The log prior odds of a tie as the sampler takes them: the "ties" model's
# prior, 0 for the "dyads" and "actors" models, which have none by cell.
model_prior_logit <- function(settings, actors, call) {
  if (identical(settings$truth, "ties")) {
    return(stats::qlogis(prior_matrix(settings$prior, actors, call)))
  }
  0
}

# The checked settings of a fit.
model_settings <- function(model, prior, omission_prior, commission_prior, rates, draws,
                           burnin, chains, level, progress, call,
                           truth_model = truth_models, dyad_prior = c(1, 1, 1),
                           networks = 0, errors = "rates", reciprocation_prior = c(1, 9),
                           visibility_prior = c(1, 19), actor_prior = 1) {
  model <- match_choice(model, model_choices, "model", call)
  # The truth model left at its default follows `prior`.
  truth_given <- !identical(truth_model, truth_models)
  truth <- match_choice(truth_model, truth_models, "truth_model", call)
  if (!is.null(prior)) {
    if (!truth_given) {
      truth <- "ties"
    } else if (truth != "ties") {
      abort_arg("`prior` is the prior of the \"ties\" truth model: give truth_model = \"ties\" ",
                "with it, or leave out `prior` for the \"", truth, "\" model, whose ",
                "prior is `dyad_prior`.", call = call)
    }
  } else if (truth == "ties") {
    prior <- 0.5
  }
  if (!is.numeric(dyad_prior) || length(dyad_prior) != 3 || anyNA(dyad_prior) ||
      any(dyad_prior <= 0) || any(!is.finite(dyad_prior))) {
    abort_arg("`dyad_prior` must be the three positive parameters of a Dirichlet prior ",
              "on the chances of a null, a one-way and a mutual dyad, such as c(1, 1, 1).",
              call = call)
  }
  if (truth != "ties") prior <- 0.5
  if (!is.character(errors) || length(errors) < 1 || anyNA(errors) ||
      !all(errors %in% error_models)) {
    abort_arg("`errors` must name the reporters' errors to model: \"rates\", with or ",
              "without \"reciprocation\" and \"visibility\".", call = call)
  }
  visibility <- "visibility" %in% errors
  reciprocation <- "reciprocation" %in% errors
  if (reciprocation && truth == "ties") {
    abort_arg("`errors` with \"reciprocation\" needs truth_model = \"dyads\" or ",
              "\"actors\", whose dyads are drawn whole.", call = call)
  }
  if (!is.numeric(actor_prior) || length(actor_prior) != 1 || is.na(actor_prior) ||
      actor_prior <= 0 || !is.finite(actor_prior)) {
    abort_arg("`actor_prior` must be the standard deviation of the Normal prior of the ",
              "actors' sender and receiver effects, a positive number such as 1.", call = call)
  }
  if (!is.numeric(reciprocation_prior) || length(reciprocation_prior) != 2 ||
      anyNA(reciprocation_prior) || any(reciprocation_prior <= 0) ||
      any(!is.finite(reciprocation_prior))) {
    abort_arg("`reciprocation_prior` must be the two positive shape parameters of a Beta ",
              "prior, such as c(1, 9).", call = call)
  }
  if (!is.numeric(visibility_prior) || length(visibility_prior) != 2 ||
      anyNA(visibility_prior) || any(visibility_prior <= 0) ||
      any(!is.finite(visibility_prior))) {
    abort_arg("`visibility_prior` must be the two positive shape parameters of a Beta ",
              "prior, such as c(1, 19).", call = call)
  }
  if (!is.numeric(prior) || length(prior) < 1 || (length(prior) > 1 && !is.matrix(prior))) {
    abort_arg("`prior` must be a probability in (0, 1) or an n x n matrix of them.",
              call = call)
  }
  off <- if (is.matrix(prior)) prior[row(prior) != col(prior)] else prior
  if (anyNA(off) || any(off <= 0 | off >= 1)) {
    abort_arg("`prior` must be a probability in (0, 1)",
              if (is.matrix(prior)) " in every cell off the diagonal", ", such as 0.5.",
              call = call)
  }
  for (arg in c("omission_prior", "commission_prior")) {
    shape <- get(arg)
    if (!is.numeric(shape) || length(shape) != 2 || anyNA(shape) || any(shape <= 0) ||
        any(!is.finite(shape))) {
      abort_arg("`", arg, "` must be the two positive shape parameters of a Beta ",
                "prior, such as c(1, 11).", call = call)
    }
  }
  if (!is.numeric(rates) || length(rates) != 2 || anyNA(rates) || any(rates <= 0) ||
      any(rates >= 1) ||
      (!is.null(names(rates)) && !setequal(names(rates), c("omission", "commission")))) {
    abort_arg("`rates` must be two rates in (0, 1), ",
              "c(omission = 0.25, commission = 0.25) say.", call = call)
  }
  if (!is.null(names(rates))) rates <- rates[c("omission", "commission")]
  for (arg in c("draws", "chains")) {
    n <- get(arg)
    if (!is.numeric(n) || length(n) != 1 || is.na(n) || n < 1 || n != round(n) ||
        n > 1e8) {
      abort_arg("`", arg, "` must be a positive whole number.", call = call)
    }
  }
  if (!is.numeric(burnin) || length(burnin) != 1 || is.na(burnin) || burnin < 0 ||
      burnin != round(burnin) || burnin > 1e8) {
    abort_arg("`burnin` must be a whole number, 0 or more.", call = call)
  }
  if (!is.numeric(level) || length(level) != 1 || is.na(level) || level <= 0 ||
      level >= 1) {
    abort_arg("`level` must be a number in (0, 1), such as 0.95.", call = call)
  }
  check_flag(progress, "progress", call = call)
  if (!is.numeric(networks) || length(networks) != 1 || is.na(networks) || networks < 0 ||
      networks != round(networks) || networks > chains * draws) {
    abort_arg("`networks` must be a whole number from 0 to `draws` x `chains`, the ",
              "networks to keep.", call = call)
  }
  list(model = model, truth = truth, prior = prior,
       errors = c("rates", if (reciprocation) "reciprocation", if (visibility) "visibility"),
       reciprocation_prior = as.numeric(reciprocation_prior),
       visibility_prior = as.numeric(visibility_prior),
       actor_prior = as.numeric(actor_prior),
       dyad_prior = stats::setNames(as.numeric(dyad_prior), dyad_kinds),
       omission_prior = as.numeric(omission_prior),
       commission_prior = as.numeric(commission_prior), rates = unname(as.numeric(rates)),
       draws = as.integer(draws), burnin = as.integer(burnin), chains = as.integer(chains),
       networks = as.integer(networks),
       level = level, progress = progress)
}

# Fits the model to a study read by read_study().
fit_model <- function(study, settings, missing, call) {
  n <- length(study$actors)
  informants <- study$perceivers
  if (length(informants) == 0) {
    abort_arg("`perceptions` holds no report: every perceiver is a nonrespondent.",
              call = call)
  }
  if (n < 2 || n > 46340) {
    abort_arg("The model needs 2 to 46,340 actors, not ", format_count(n), ".", call = call)
  }
  prior_logit <- model_prior_logit(settings, study$actors, call)
  reports <- model_reports_of(study)
  # Each chain's draws of two rates per informant, kept in C++ and copied
  # into R, and its sums over the reported cells.
  visibility <- "visibility" %in% settings$errors
  by_actor <- visibility || identical(settings$truth, "actors")
  # Under visibility and the "actors" truth model every cell is listed, and
  # each draw keeps two numbers per actor for each.
  check_memory(settings$chains * (4 * 8 * as.double(settings$draws) * length(informants) +
                                    16 * length(reports$tie_cell) + 16 +
                                    by_actor * 16 * as.double(n)^2 +
                                    (visibility + identical(settings$truth, "actors")) *
                                      2 * 8 * as.double(settings$draws) * n),
               call = call)
  seeds <- floor(stats::runif(2 * settings$chains) * 2^31)
  tick <- NULL
  if (settings$progress) {
    step <- progress_steps(settings$chains * (settings$draws + settings$burnin),
                           "Sampling the accuracy model", on = TRUE)
    reported <- 0
    tick <- function(done) {
      step(amount = done - reported)
      reported <<- done
    }
  }
  fit <- fit_accuracy_model_cpp(
    n, length(informants), reports$tie_informant, reports$tie_cell, reports$na_informant,
    reports$na_cell, prior_logit, match(settings$model, model_choices) - 1L,
    c(settings$omission_prior, settings$commission_prior, settings$rates,
      settings$truth %in% c("dyads", "actors"), settings$dyad_prior,
      "reciprocation" %in% settings$errors, settings$reciprocation_prior,
      visibility, settings$visibility_prior, identical(settings$truth, "actors"),
      settings$actor_prior),
    settings$draws, settings$burnin, seeds, tick, network_thinning(settings)
  )

  probability <- matrix(fit$plain_probability, n, n,
                        dimnames = list(study$actors, study$actors))
  probability[fit$cells + 1L] <- fit$cell_probability
  diag(probability) <- NA
  everyone <- study_ids(study)
  ids <- everyone[informants]
  draws <- list(omission = fit$omission, commission = fit$commission)
  if (!is.null(fit$dyads)) {
    draws$dyads <- lapply(fit$dyads, function(d) {
      colnames(d) <- dyad_kinds
      d
    })
  }
  if (!is.null(fit$reciprocation)) draws$reciprocation <- fit$reciprocation
  named_actors <- function(d) {
    colnames(d) <- as.character(study$ids)
    d
  }
  if (!is.null(fit$visibility)) {
    draws$visibility_tie <- lapply(fit$visibility$tie, named_actors)
    draws$visibility_absent <- lapply(fit$visibility$absent, named_actors)
  }
  if (!is.null(fit$actors)) {
    # A shift of every actor's effect moves the dyad chances the other way
    # and is hardly told by the data: the effects are given from their mean.
    centred <- function(d) named_actors(d - rowMeans(d))
    draws$sender <- lapply(fit$actors$sender, centred)
    draws$receiver <- lapply(fit$actors$receiver, centred)
  }
  for (rate in intersect(c("omission", "commission", "reciprocation"), names(draws))) {
    draws[[rate]] <- lapply(draws[[rate]], function(d) {
      colnames(d) <- as.character(ids)
      d
    })
  }
  out <- structure(list(
    tie_probability = probability,
    rates = rate_table(ids, draws, settings),
    dyads = if (!is.null(draws$dyads)) dyad_table(draws$dyads, settings),
    visibility = if (!is.null(draws$visibility_tie)) visibility_table(study$ids, draws, settings),
    actor_effects = if (!is.null(draws$sender)) actor_table(study$ids, draws, settings),
    draws = draws,
    networks = if (!is.null(fit$networks)) {
      network_table(fit$networks, n, ceiling(settings$draws / network_thinning(settings)))
    },
    settings = c(settings[setdiff(names(settings), "progress")], list(missing = missing)),
    actors = study$actors,
    informants = informants,
    outsiders = study$informants,
    nonrespondents = everyone[study$nonrespondents],
    reports = reports
  ), class = "css_accuracy_model")
  unsettled <- which(out$rates$rhat > 1.1)
  if (length(unsettled) > 0) {
    warn("The chains have not settled (rhat above 1.1) for ",
         quote_some(as.character(ids[unsettled])),
         ": give more `draws` and `burnin`.", kind = "convergence", call = call)
  }
  unmoved <- which(out$actor_effects$rhat > 1.1)
  if (length(unmoved) > 0) {
    warn("The chains have not settled (rhat above 1.1) for the effects of ",
         quote_some(as.character(out$actor_effects$actor[unmoved])),
         ": give more `draws` and `burnin`.", kind = "convergence", call = call)
  }
  unseen <- which(out$visibility$rhat > 1.1)
  if (length(unseen) > 0) {
    warn("The chains have not settled (rhat above 1.1) for the visibility of ",
         quote_some(as.character(out$visibility$actor[unseen])),
         ": give more `draws` and `burnin`.", kind = "convergence", call = call)
  }
  out
}

# The identifiers of the actors and then of the informants who are not
# actors, as results show them: integers while every one is a number.
study_ids <- function(study) {
  outside <- study$informants
  if (length(outside) == 0) {
    return(study$ids)
  }
  keys <- numeric_keys(outside)
  if (is.integer(study$ids) && !is.null(keys)) c(study$ids, keys)
  else c(as.character(study$ids), outside)
}

# The prior as one number or an n by n matrix in the actors' order.
prior_matrix <- function(prior, actors, call) {
  if (!is.matrix(prior)) {
    return(prior)
  }
  n <- length(actors)
  if (nrow(prior) != n || ncol(prior) != n) {
    abort_arg("`prior` must be a ", n, " x ", n, " matrix, one cell per pair of actors, ",
              "not ", nrow(prior), " x ", ncol(prior), ".", call = call)
  }
  names <- dimnames(prior)
  if (!is.null(names[[1]]) && !is.null(names[[2]])) {
    if (!setequal(names[[1]], actors) || !setequal(names[[2]], actors)) {
      abort_arg("`prior` must have the actors' names as dimnames, or none.", call = call)
    }
    prior <- prior[actors, actors]
  }
  diag(prior) <- 0.5
  unname(prior)
}

# The reports as the sampler takes them: 0-based informants and
# column-major 0-based cells.
model_reports_of <- function(study) {
  n <- length(study$actors)
  informant <- function(p) match(p, study$perceivers) - 1L
  cell <- function(cells) as.integer(cells$from - 1L + (cells$to - 1L) * n)
  list(
    n = n,
    tie_informant = informant(study$ties$perceiver), tie_cell = cell(study$ties),
    na_informant = informant(study$na$perceiver), na_cell = cell(study$na)
  )
}

# Every how many kept draws a chain records its network, for about
# `networks` of them in all; 0 for none.
network_thinning <- function(settings) {
  if (settings$networks == 0) {
    return(0L)
  }
  as.integer(ceiling(settings$chains * settings$draws / settings$networks))
}

# The recorded networks, `per_chain` of each chain, as one data frame of
# their ties: `network` (numbered over the chains in turn), `chain`, `from`
# and `to` (the actors' positions, 1-based); the attribute "count" is the
# number of networks.
network_table <- function(chains, n, per_chain) {
  counts <- rep(as.integer(per_chain), length(chains))
  offset <- c(0L, cumsum(counts))[seq_along(chains)]
  frames <- lapply(seq_along(chains), function(c) {
    cell <- chains[[c]]$cell
    data.frame(network = chains[[c]]$network + offset[c], chain = rep(c, length(cell)),
               from = cell %% n + 1L, to = cell %/% n + 1L)
  })
  out <- do.call(rbind, frames)
  attr(out, "count") <- sum(counts)
  out
}

# Posterior means, central intervals and rhat of the dyad chances of the
# "dyads" truth model.
dyad_table <- function(chains, settings) {
  tail <- (1 - settings$level) / 2
  pooled <- do.call(rbind, chains)
  bounds <- apply(pooled, 2, stats::quantile, probs = c(tail, 1 - tail), names = FALSE)
  data.frame(kind = dyad_kinds, chance = unname(colMeans(pooled)), lower = bounds[1, ],
             upper = bounds[2, ], rhat = unname(split_rhat(chains)), row.names = NULL)
}

# Posterior means, central intervals and rhat of every actor's sender and
# receiver effects under the "actors" truth model.
actor_table <- function(ids, draws, settings) {
  parameter_table(list(actor = ids), draws[c("sender", "receiver")], settings)
}

# Posterior means, central intervals and rhat of every actor's visibility,
# of ties (`tie`) and of absences (`absent`).
visibility_table <- function(ids, draws, settings) {
  parameter_table(list(actor = ids), draws[c("visibility_tie", "visibility_absent")], settings)
}

# Posterior means, central intervals and rhat of every informant's rates.
rate_table <- function(ids, draws, settings) {
  rates <- intersect(c("omission", "commission", "reciprocation"), names(draws))
  parameter_table(list(perceiver = ids), draws[rates], settings,
                  rhat = settings$model != "fixed")
}

# One row per element of the parameters in `chains` (each a list of one
# draws by elements matrix per chain), after the `columns` that name them:
# each parameter's posterior mean, its central interval (`_lower`,
# `_upper`), and the largest rhat of the row (NA without `rhat`).
parameter_table <- function(columns, chains, settings, rhat = TRUE) {
  tail <- (1 - settings$level) / 2
  rhats <- NULL
  for (name in names(chains)) {
    pooled <- do.call(rbind, chains[[name]])
    bounds <- apply(pooled, 2, stats::quantile, probs = c(tail, 1 - tail), names = FALSE)
    columns[[name]] <- unname(colMeans(pooled))
    columns[[paste0(name, "_lower")]] <- bounds[1, ]
    columns[[paste0(name, "_upper")]] <- bounds[2, ]
    rhats <- cbind(rhats, split_rhat(chains[[name]]))
  }
  columns$rhat <- if (rhat) apply(rhats, 1, max) else NA_real_
  data.frame(columns)
}

# The split potential scale reduction of every column of the draws, from a
# list of one draws by parameters matrix per chain: each chain is cut in
# two halves, and the variance between the halves is set against the
# variance within them. 1 for a parameter that never moves.
split_rhat <- function(chains) {
  half <- nrow(chains[[1]]) %/% 2
  if (half < 2) {
    return(rep(NA_real_, ncol(chains[[1]])))
  }
  pieces <- unlist(lapply(chains, function(d) {
    list(d[seq_len(half), , drop = FALSE], d[half + seq_len(half), , drop = FALSE])
  }), recursive = FALSE)
  # Parameters by pieces, also for a single parameter.
  by_piece <- function(f) {
    matrix(vapply(pieces, f, numeric(ncol(chains[[1]]))), ncol = length(pieces))
  }
  within <- rowMeans(by_piece(function(d) apply(d, 2, stats::var)))
  between <- half * apply(by_piece(colMeans), 1, stats::var)
  total <- (half - 1) / half * within + between / half
  ifelse(within > 0, sqrt(total / within), 1)
}

#' @export
print.css_accuracy_model <- function(x, n = 10, ...) {
  check_count(n, "n", call = sys.call())
  cat(format_model(x), sep = "\n")
  rates <- x$rates
  shown <- utils::head(rates[order(-rates$omission - rates$commission), ], n)
  cat("Rates of the least accurate informants (posterior means and ",
      format(100 * x$settings$level), "% intervals):\n", sep = "")
  interval <- function(mean, lower, upper) {
    sprintf("%.3f [%.3f, %.3f]", mean, lower, upper)
  }
  table <- data.frame(
    perceiver = shown$perceiver,
    omission = interval(shown$omission, shown$omission_lower, shown$omission_upper),
    commission = interval(shown$commission, shown$commission_lower,
                          shown$commission_upper),
    rhat = round(shown$rhat, 3)
  )
  if (!is.null(shown$reciprocation)) {
    table$reciprocation <- interval(shown$reciprocation, shown$reciprocation_lower,
                                    shown$reciprocation_upper)
    table <- table[c("perceiver", "omission", "commission", "reciprocation", "rhat")]
  }
  print_table(table, ...)
  if (nrow(rates) > n) {
    cat("... and ", counted(nrow(rates) - n, "more informant"), "\n", sep = "")
  }
  seen <- x$visibility
  if (is.data.frame(seen)) {
    shown <- utils::head(seen[order(-seen$visibility_tie - seen$visibility_absent), ], n)
    cat("Visibility of the most visible actors (the chances that a tie to or from the actor ",
        "is reported on its account where it is, and where it is not):\n", sep = "")
    print_table(data.frame(
      actor = shown$actor,
      visibility_tie = interval(shown$visibility_tie, shown$visibility_tie_lower,
                                shown$visibility_tie_upper),
      visibility_absent = interval(shown$visibility_absent, shown$visibility_absent_lower,
                                   shown$visibility_absent_upper),
      rhat = round(shown$rhat, 3)
    ), ...)
    if (nrow(seen) > n) cat("... and ", counted(nrow(seen) - n, "more actor"), "\n", sep = "")
  }
  invisible(x)
}

# The head lines of print() and summary().
format_model <- function(x) {
  s <- x$settings
  probability <- x$tie_probability
  c(
    sprintf("Network accuracy model (\"%s\") of %s and %s",
            s$model, counted(nrow(probability), "actor"), counted(nrow(x$rates), "informant")),
    sprintf("%s of %s draws after %s, %s",
            counted(s$chains, "chain"), format_count(s$draws), format_count(s$burnin),
            if (s$truth %in% c("dyads", "actors")) {
              sprintf("truth model \"%s\" (Dirichlet(%s) prior on null, one-way, mutual%s)",
                      s$truth, paste(format(s$dyad_prior), collapse = ", "),
                      if (identical(s$truth, "actors")) {
                        sprintf("; actors' effects Normal(0, %s^2)", format(s$actor_prior))
                      } else "")
            } else {
              sprintf("truth model \"ties\", prior tie probability %s",
                      if (is.matrix(s$prior)) "by cell" else format(s$prior))
            }),
    if (length(s$errors) > 1) {
      paste0("Reporters' errors: ", paste(s$errors, collapse = ", "),
             if ("reciprocation" %in% s$errors) {
               sprintf(" (reciprocation prior Beta(%s))",
                       paste(format(s$reciprocation_prior, trim = TRUE), collapse = ", "))
             },
             if ("visibility" %in% s$errors) {
               sprintf(" (visibility prior Beta(%s))",
                       paste(format(s$visibility_prior, trim = TRUE), collapse = ", "))
             })
    },
    if (is.data.frame(x$dyads)) {
      sprintf("Dyads: null %.3f, one-way %.3f, mutual %.3f (posterior means)",
              x$dyads$chance[1], x$dyads$chance[2], x$dyads$chance[3])
    },
    sprintf("Ties with posterior probability above 0.5: %s (expected ties: %s)",
            format_count(sum(probability > 0.5, na.rm = TRUE)),
            format(sum(probability, na.rm = TRUE), digits = 4)),
    if (length(x$outsiders) > 0) {
      paste0("Informants who are not actors: ", shorten(x$outsiders), ".")
    },
    if (length(x$nonrespondents) > 0) {
      paste0("Did not answer: ", shorten(x$nonrespondents), ".")
    }
  )
}

#' @export
summary.css_accuracy_model <- function(object, ...) {
  p <- object$tie_probability
  sure <- p[!is.na(p)]
  structure(list(
    head = format_model(object),
    rates = object$rates,
    certainty = c(
      `below 0.05` = sum(sure < 0.05), `0.05 to 0.95` = sum(sure >= 0.05 & sure <= 0.95),
      `above 0.95` = sum(sure > 0.95)
    ),
    rate_summary = sapply(object$rates[c("omission", "commission")], summary),
    actor_summary = if (is.data.frame(object$actor_effects)) {
      sapply(object$actor_effects[c("sender", "receiver")], summary)
    },
    visibility_summary = if (is.data.frame(object$visibility)) {
      sapply(object$visibility[c("visibility_tie", "visibility_absent")], summary)
    },
    max_rhat = suppressWarnings(max(object$rates$rhat, object$visibility$rhat,
                                    object$actor_effects$rhat, na.rm = TRUE)),
    reading = object$reading
  ), class = "summary.css_accuracy_model")
}

#' @export
print.summary.css_accuracy_model <- function(x, ...) {
  cat(x$head, sep = "\n")
  cat("Cells by posterior tie probability:\n")
  print(x$certainty)
  cat("Posterior mean rates across informants:\n")
  print(round(x$rate_summary, 3))
  if (!is.null(x$actor_summary)) {
    cat("Posterior mean sender and receiver effects across actors:\n")
    print(round(x$actor_summary, 3))
  }
  if (!is.null(x$visibility_summary)) {
    cat("Posterior mean visibility across actors:\n")
    print(round(x$visibility_summary, 3))
  }
  if (is.finite(x$max_rhat)) {
    cat(sprintf("Largest rhat: %.3f%s\n", x$max_rhat,
                if (x$max_rhat > 1.1) " (the chains have not settled)" else ""))
  }
  if (inherits(x$reading, "css_reading")) print(x$reading)
  invisible(x)
}

#' Plot every informant's error rates
#'
#' Draws two panels side by side, the omission rates and the commission
#' rates (and a third, the reciprocation, when the fit models it), with one
#' row per informant: the posterior mean as a dot and the
#' central interval of [css_accuracy_model()]'s `level` as a line. The
#' informants are sorted by their omission rate, the least accurate at the
#' top, in the same order in both panels. With many informants, the names
#' are shrunk to fit or, beyond what fits, left out.
#'
#' @param x A result of [css_accuracy_model()].
#' @param main Title.
#' @param ... Not used.
#' @return `x`, invisibly.
#' @examples
#' set.seed(1)
#' fit <- css_accuracy_model(team_css$perceptions, draws = 300, burnin = 100,
#'                           chains = 2, progress = FALSE)
#' plot(fit)
#' @export
plot.css_accuracy_model <- function(x, main = "Informants' error rates", ...) {
  call <- sys.call()
  rates <- x$rates
  if (!is.data.frame(rates) || !all(c("omission", "commission") %in% names(rates))) {
    abort_arg("`x` must be a result of css_accuracy_model().", call = call)
  }
  if (!(is.character(main) || is.expression(main)) || length(main) != 1 || is.na(main)) {
    abort_arg("`main` must be a title: a string.", call = call)
  }
  rates <- rates[order(rates$omission, rates$commission), ]
  k <- nrow(rates)
  labels <- as.character(rates$perceiver)
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  height <- graphics::par("pin")[2]
  row_inches <- height / k
  cex <- min(0.9, max(0.45, row_inches / graphics::strheight("M", "inches") * 0.8))
  margin <- max(graphics::strwidth(labels, "inches", cex = cex)) + 0.15
  returns <- is.numeric(rates$reciprocation)
  graphics::par(mfrow = c(1, if (returns) 3 else 2), oma = c(0, 0, 2, 0), cex = 1)
  panel <- function(rate, title, left) {
    lower <- rates[[paste0(rate, "_lower")]]
    upper <- rates[[paste0(rate, "_upper")]]
    graphics::par(mai = c(0.7, if (left) margin else 0.1, 0.35, 0.1))
    graphics::plot(range(0, upper, lower, rates[[rate]], finite = TRUE), c(0.5, k + 0.5),
                   type = "n", yaxt = "n", yaxs = "i", xlab = "", ylab = "", main = title,
                   cex.main = 0.95, cex.axis = 0.8)
    graphics::abline(h = seq_len(k), col = "grey92", lwd = 0.8)
    graphics::segments(lower, seq_len(k), upper, seq_len(k), col = "#0072B2", lwd = 1.4)
    graphics::points(rates[[rate]], seq_len(k), pch = 19, cex = min(0.8, cex + 0.1),
                     col = "#0072B2")
    graphics::mtext("Posterior rate", side = 1, line = 2.2, cex = 0.8)
    if (left) {
      graphics::axis(2, at = seq_len(k), labels = labels, las = 1, cex.axis = cex,
                     tick = FALSE, line = -0.6)
    }
  }
  # Three panels leave room for a word each.
  panel("omission", if (returns) "Omission" else "Omission: ties missed", TRUE)
  panel("commission", if (returns) "Commission" else "Commission: ties made up", FALSE)
  if (returns) panel("reciprocation", "Reciprocation", FALSE)
  graphics::mtext(main, outer = TRUE, cex = 1.1, font = 2, line = 0.5)
  invisible(x)
}

#' @name css_network
#' @rdname css_network
#' @section A modelled truth:
#' With `consensus = "model"`, the truth is estimated together with every
#' perceiver's error rates by [css_accuracy_model()], whose arguments
#' (`model`, `prior`, `draws`, ...) are given in `...`; a fit made before
#' can be given as `truth` instead. The true network of the handle is the
#' set of ties whose posterior probability is above 0.5, and the fit is
#' kept as the handle's attribute `"model"`, so that
#' [css_reciprocity_test()] carries the truth's uncertainty into its
#' p-values. A fit given as `truth` must have been fitted to
#' `perceptions` (the same actors and perceivers, and the same reports of
#' each); a fit with informants who are not actors, such as an
#' outside observer, is given with the actors' perceptions alone, which
#' then have a census against the truth that the observer helped to
#' estimate.
#' @param ... For `consensus = "model"`, arguments of [css_accuracy_model()].
NULL

# A handle whose truth is the accuracy model's: fitted here, or given.
model_network <- function(truth, perceptions, actors, perceivers, value, threshold, missing,
                          consensus, options, call, layout = "slices",
                          columns = id_columns(), mode = "directed") {
  if (!is.null(truth) && !is.null(consensus)) {
    abort_arg("Give either `truth` or `consensus`, not both.", call = call)
  }
  if (!is.null(truth) && length(options) > 0) {
    abort_arg("`...` is for consensus = \"model\": a fitted model given as `truth` ",
              "takes no further arguments.", call = call)
  }
  study <- read_study(NULL, perceptions, actors = actors, perceivers = perceivers,
                      value = value, threshold = threshold, missing = missing,
                      layout = layout, columns = columns, call = call)
  if (mode == "undirected") study <- undirected_study(study, NULL, perceptions, call)
  fit <- truth
  if (is.null(fit)) {
    fit <- model_of_options(study, missing, options, call)
  } else {
    check_fit_mode(fit, mode, call)
    check_fit_reports(fit, if (mode == "undirected") lower_study(study, length(study$actors))
                           else study, missing, call)
  }
  ties <- which(!is.na(fit$tie_probability) & fit$tie_probability > 0.5, arr.ind = TRUE)
  study$truth <- list(from = unname(ties[, 1]), to = unname(ties[, 2]))
  handle <- study_handle(study, call)
  attr(handle, "truth") <- sprintf(
    paste("network accuracy model (\"%s\"), the ties of posterior probability",
          "above 0.5 (the fit is attr(x, \"model\"))"),
    fit$settings$model
  )
  attr(handle, "model") <- fit
  handle
}

# Fits the model with the arguments of css_accuracy_model() given in `...`
# of css_network().
model_of_options <- function(study, missing, options, call) {
  known <- setdiff(names(formals(css_accuracy_model)),
                   c("perceptions", "actors", "perceivers", "value", "threshold", "missing",
                     "layout", "from", "to", "perceiver", "mode"))
  unknown <- setdiff(names(options), known)
  if (length(options) > 0 && (is.null(names(options)) || any(names(options) == "") ||
                              length(unknown) > 0)) {
    abort_arg("`...` takes named arguments of css_accuracy_model(): ",
              paste0("`", known, "`", collapse = ", "), ".", call = call)
  }
  defaults <- formals(css_accuracy_model)[known]
  args <- utils::modifyList(lapply(defaults, eval), options)
  undirected <- identical(study$mode, "undirected")
  if (undirected && is.null(options$truth_model)) args$truth_model <- "ties"
  settings <- do.call(model_settings, c(args, list(call = call)), quote = TRUE)
  if (undirected) fit_undirected_model(study, settings, missing, call)
  else fit_model(study, settings, missing, call)
}

# A fit given as the truth of a handle must be a fit to the handle's
# perceptions: the same actors, its informants who are actors as the
# perceivers, and the same reports of each (informants who are not actors,
# such as an outside observer, are in the fit only). The posterior
# predictive test reads the fit's reports, the census the handle's: they
# must agree.
check_fit_reports <- function(fit, study, missing, call) {
  refuse <- function(what) {
    abort_arg("`truth` is a model fitted to ", what, " than those of `perceptions`: ",
              "give the perceptions it was fitted to (without its informants who are ",
              "not actors).", call = call)
  }
  n <- length(study$actors)
  members <- fit$informants[fit$informants <= n]
  if (!identical(fit$actors, study$actors) ||
      !identical(as.integer(members), as.integer(study$perceivers))) {
    refuse("other actors or perceivers")
  }
  tested <- match(study$perceivers, fit$informants)
  keys <- function(informant, cell, keep = informant %in% (tested - 1L)) {
    sort(as.double(informant[keep]) * n * n + cell[keep])
  }
  study_keys <- function(cells) {
    keys(match(cells$perceiver, fit$informants) - 1L,
         cells$from - 1 + (cells$to - 1) * n)
  }
  reports <- fit$reports
  same <- identical(keys(reports$tie_informant, reports$tie_cell), study_keys(study$ties))
  if (same && missing == "exclude" && identical(fit$settings$missing, "exclude")) {
    same <- identical(keys(reports$na_informant, reports$na_cell), study_keys(study$na))
  }
  if (!same) {
    refuse("other reports")
  }
}

check_no_dots <- function(options, call) {
  if (length(options) > 0) {
    abort_arg("`...` is only for consensus = \"model\", the arguments of ",
              "css_accuracy_model().", call = call)
  }
}

# The accuracy model of a handle whose truth it is, else NULL.
handle_model <- function(x) {
  fit <- attr(x, "model", exact = TRUE)
  if (inherits(fit, "css_accuracy_model")) fit
}
