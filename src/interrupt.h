#pragma once

#include <Rcpp.h>

// The package's one interrupt and time-limit check, for every long loop on
// R's thread: R's check, with an interrupt or a time limit (an R error)
// turned into a C++ exception that frees what the C++ frames hold on its
// way out; R's own unwinding, an interrupt or a catchable error, resumes at
// the routine's boundary. A check costs an allocation: a loop checks every
// few milliseconds of work, not every step.
inline void check_interrupt() {
  Rcpp::unwindProtect([]() -> SEXP {
    R_CheckUserInterrupt();
    return R_NilValue;
  });
}

// The check, once every 65 536 steps of a loop over `step`.
inline void check_interrupt_every(std::size_t step) {
  if ((step & 0xFFFF) == 0xFFFF) check_interrupt();
}
