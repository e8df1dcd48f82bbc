#include <Rcpp.h>

#include <R_ext/Print.h>

#include <cstdarg>

#include <tessel/printer.hpp>

// tessel writes to the R console. The printer is installed when the shared
// library is loaded, before R can call any routine. Should writing to the
// console end in an R error or interrupt (a sink into a connection, a time
// limit), it arrives as a C++ exception, so that the frames of the printing
// routine are left the C++ way; R's own unwinding resumes at the routine's
// boundary.
namespace {

void console_printer(const char* fmt, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  struct End {
    std::va_list& list;
    ~End() { va_end(list); }
  } end{copy};
  Rcpp::unwindProtect([&]() -> SEXP {
    Rvprintf(fmt, copy);
    return R_NilValue;
  });
}

const bool console_printer_installed = (tessel::set_printer(&console_printer), true);

}  // namespace
