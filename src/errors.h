#pragma once

#include <Rcpp.h>

#include <cstring>
#include <exception>
#include <string>

// The package's error boundary for its .Call routines. A failure leaves a
// routine as the condition Rcpp makes of it (message, call and the C++
// class), with the classes "dyadscope_error_<kind>" and "dyadscope_error"
// in front, so that R code catches the routines' errors as it catches the
// R layer's. An R error or interrupt that passes through (a time limit,
// say) goes on unchanged.

// The kind of a failure: "data" for a study too large for memory, "handle"
// for a handle whose layout or NA cells cannot be counted or that is not
// valid any more, "argument" for anything else.
inline const char* error_kind(const std::exception& e) {
  static const char* const data[] = {"The study is too large for memory"};
  static const char* const handle[] = {
      "external pointer is not valid",
      "The network does not match the prescribed size.",
      "Endpoints should be specified in order.",
      "No counters added: Cannot count without knowning what to count!",
      "The attribute missing must be",
      "NA cells must lie in the blocks of the array."};
  const auto starts = [&](const char* prefix) {
    return std::strncmp(e.what(), prefix, std::strlen(prefix)) == 0;
  };
  for (const char* prefix : data) {
    if (starts(prefix)) return "data";
  }
  for (const char* prefix : handle) {
    if (starts(prefix)) return "handle";
  }
  return "argument";
}

// Raises `condition` with the package's classes in front. Runs under unwind
// protection: the R error becomes a C++ exception that Rcpp's boundary
// turns back into the R error once the C++ frames are gone.
[[noreturn]] inline void raise_classed(SEXP condition, const char* kind) {
  // Protected before unwindProtect() allocates its continuation: a
  // collection there would free the condition, which nothing else holds.
  Rcpp::Shield<SEXP> cond(condition);
  Rcpp::unwindProtect([&]() -> SEXP {
    SEXP old = Rf_getAttrib(cond, R_ClassSymbol);
    const R_xlen_t n = Rf_xlength(old);
    SEXP classes = PROTECT(Rf_allocVector(STRSXP, n + 2));
    SET_STRING_ELT(classes, 0, Rf_mkChar((std::string("dyadscope_error_") + kind).c_str()));
    SET_STRING_ELT(classes, 1, Rf_mkChar("dyadscope_error"));
    for (R_xlen_t i = 0; i < n; ++i) {
      SET_STRING_ELT(classes, i + 2, STRING_ELT(old, i));
    }
    Rf_setAttrib(cond, R_ClassSymbol, classes);
    SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), cond));
    Rf_eval(call, R_BaseEnv);
    UNPROTECT(2);
    return R_NilValue;
  });
  throw std::logic_error("unreachable");  // stop() does not return
}

// Runs f() inside the boundary.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const Rcpp::exception& e) {
    raise_classed(::rcpp_exception_to_r_condition(e), error_kind(e));
  } catch (const std::exception& e) {
    raise_classed(::exception_to_r_condition(e), error_kind(e));
  }
}
