# Progress of the long calls (the accuracy model, the predictive reciprocity
# test, study sets, the triad census, the transitivity test, large builds) is
# signalled through progressr, whose handlers the user
# sets (progressr::handlers(), progressr::with_progress()): cli among them
# formats it. The option dyadscope.progress turns it off with FALSE.

# Whether progress is reported: the option, checked.
progress_on <- function(call = sys.call(-1)) {
  on <- getOption("dyadscope.progress", TRUE)
  if (!is.logical(on) || length(on) != 1 || is.na(on)) {
    abort_arg("The option dyadscope.progress must be TRUE or FALSE. Set it with ",
              "options() or leave it unset.", call = call)
  }
  on
}

# A progressor of `steps` steps that finishes when the calling function
# returns, or a function that does nothing when progress is off. Called
# as progressr's are: `step()` for one step, `step(amount = k)` for k.
progress_steps <- function(steps, message, on = progress_on(call), call = sys.call(-1),
                           envir = parent.frame()) {
  if (!on || steps < 1) {
    return(no_progress)
  }
  progressr::progressor(steps = steps, message = message, envir = envir)
}

# Defined here, so that a worker it is sent to receives no frame with it.
no_progress <- function(...) invisible(NULL)

# What a routine is given to tell its progress on R's thread: the
# progressor's steps, `amount` at a time, or NULL when progress is off.
progress_report <- function(step) {
  if (identical(step, no_progress)) NULL else function(amount) step(amount = amount)
}
