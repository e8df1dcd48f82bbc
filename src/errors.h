#pragma once

#include <Rcpp.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

// The package's error boundary for its .Call routines. A failure leaves a
// routine as the condition Rcpp makes of it (message, call and the C++
// class), with the classes "dyadscope_error_<class>" and "dyadscope_error"
// in front, so that R code catches the routines' errors as it catches the
// R layer's, and with its kind in the attribute "dyadscope_kind", which
// with_handle() reads. An R error or interrupt that passes through (a time
// limit, say) goes on unchanged.

// The kinds of failure. A failure gets its kind where it is raised (fail())
// or where the work that raises it is called (failing_as()), never from its
// message; one that has none is an argument's.
enum class Failure { argument, option, handle, stale_handle, forged_handle, data };

// The one table from a failure's kind to its R class and to the name R
// reads in "dyadscope_kind".
struct FailureClass {
  Failure kind;
  const char* r_class;  // after "dyadscope_error_"
  const char* name;
};

inline constexpr FailureClass failure_classes[] = {
    // an argument of the routine it cannot take
    {Failure::argument, "argument", "argument"},
    // a package option out of range
    {Failure::option, "argument", "option"},
    // a handle whose layout or NA cells cannot be counted
    {Failure::handle, "handle", "handle"},
    // a handle restored from a saved session, whose address is gone
    {Failure::stale_handle, "handle", "stale_handle"},
    // an object that carries the handle's class but is no handle
    {Failure::forged_handle, "argument", "forged_handle"},
    // a study too large for memory
    {Failure::data, "data", "data"},
};

inline const FailureClass& failure_class(Failure kind) {
  for (const FailureClass& entry : failure_classes) {
    if (entry.kind == kind) return entry;
  }
  return failure_classes[0];
}

// A failure of a known kind: the exception as it was raised, which keeps
// its type and message, and the kind.
struct KindedFailure {
  Failure kind;
  std::exception_ptr error;
};

template <typename Exception>
[[noreturn]] void fail(Failure kind, Exception error) {
  throw KindedFailure{kind, std::make_exception_ptr(std::move(error))};
}

// Runs f(), and gives a standard exception it raises the kind `kind`. A
// failure that has a kind keeps it; R's unwinding and interrupts pass.
template <typename F>
auto failing_as(Failure kind, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const KindedFailure&) {
    throw;
  } catch (const std::exception&) {
    throw KindedFailure{kind, std::current_exception()};
  }
}

// Raises `condition` with the classes and the kind of `kind` in front. Runs
// under unwind protection: the R error becomes a C++ exception that Rcpp's
// boundary turns back into the R error once the C++ frames are gone.
[[noreturn]] inline void raise_classed(SEXP condition, Failure kind) {
  const FailureClass& entry = failure_class(kind);
  // Protected before unwindProtect() allocates its continuation: a
  // collection there would free the condition, which nothing else holds.
  Rcpp::Shield<SEXP> cond(condition);
  Rcpp::unwindProtect([&]() -> SEXP {
    SEXP old = Rf_getAttrib(cond, R_ClassSymbol);
    const R_xlen_t n = Rf_xlength(old);
    SEXP classes = PROTECT(Rf_allocVector(STRSXP, n + 2));
    SET_STRING_ELT(classes, 0,
                   Rf_mkChar((std::string("dyadscope_error_") + entry.r_class).c_str()));
    SET_STRING_ELT(classes, 1, Rf_mkChar("dyadscope_error"));
    for (R_xlen_t i = 0; i < n; ++i) {
      SET_STRING_ELT(classes, i + 2, STRING_ELT(old, i));
    }
    Rf_setAttrib(cond, R_ClassSymbol, classes);
    Rf_setAttrib(cond, Rf_install("dyadscope_kind"), Rf_mkString(entry.name));
    SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), cond));
    Rf_eval(call, R_BaseEnv);
    UNPROTECT(2);
    return R_NilValue;
  });
  throw std::logic_error("unreachable");  // stop() does not return
}

// Raises the exception in `error` as an R condition of kind `kind`.
[[noreturn]] inline void raise_failure(const std::exception_ptr& error, Failure kind) {
  try {
    std::rethrow_exception(error);
  } catch (const Rcpp::exception& e) {
    raise_classed(::rcpp_exception_to_r_condition(e), kind);
  } catch (const std::exception& e) {
    raise_classed(::exception_to_r_condition(e), kind);
  }
  throw std::logic_error("unreachable");  // only exceptions are given kinds
}

// Runs f() inside the boundary.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const KindedFailure& failure) {
    raise_failure(failure.error, failure.kind);
  } catch (const std::bad_alloc&) {
    // An allocation that no check foresaw: the study, not an argument.
    raise_classed(::exception_to_r_condition(std::runtime_error(
                      "The study is too large for memory: an allocation failed.")),
                  Failure::data);
  } catch (const Rcpp::exception& e) {
    raise_classed(::rcpp_exception_to_r_condition(e), Failure::argument);
  } catch (const std::exception& e) {
    raise_classed(::exception_to_r_condition(e), Failure::argument);
  }
}
