#include <R_ext/Print.h>

#include <tessel/printer.hpp>

// tessel writes to the R console. The printer is installed when the shared
// library is loaded, before R can call any routine.
namespace {
const bool console_printer_installed = (tessel::set_printer(&Rvprintf), true);
}  // namespace
