# The scopes a count can take, in the order of the C++ table of scopes
# (`css_scope.hpp`), the first the default; a test holds the two equal.
scope_choices <- c("all", "perceiver", "alters")

# Every function of the package written with `scope = scope_choices` gets
# the choices themselves as its default, so that its usage (`?css_census`,
# `print(css_census)`) shows them: `scope = c("all", "perceiver", "alters")`.
# This file is sourced after the analyses' files (the R files are sourced
# in alphabetical order), when the package is installed or loaded by
# pkgload; a function defined after it keeps the name, which a test flags.
literal_scope_choices <- function(env) {
  choices <- as.call(c(as.name("c"), as.list(scope_choices)))
  for (name in ls(env, all.names = TRUE)) {
    f <- get(name, envir = env)
    if (is.function(f) && !is.primitive(f) &&
        identical(formals(f)$scope, as.name("scope_choices"))) {
      formals(f)$scope <- choices
      assign(name, f, envir = env)
    }
  }
}
literal_scope_choices(environment())
