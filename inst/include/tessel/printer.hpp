#pragma once

#include <cstdarg>
#ifndef TESSEL_NO_STDIO
#include <cstdio>
#endif

namespace tessel {

// Everything tessel writes to a console goes through one printf-style sink:
// standard output, until a host installs a printer of its own (an R package
// points it at Rvprintf; a test can point it at a buffer). A host that may
// not write to standard output builds with TESSEL_NO_STDIO, and tessel then
// prints nothing until it installs its printer.
using printer_fn = void (*)(const char* fmt, std::va_list args);

inline void discard_printer(const char*, std::va_list) {}

#ifndef TESSEL_NO_STDIO
inline void stdout_printer(const char* fmt, std::va_list args) { std::vprintf(fmt, args); }
inline constexpr printer_fn default_printer = stdout_printer;
#else
inline constexpr printer_fn default_printer = discard_printer;
#endif

inline printer_fn current_printer = default_printer;

// Installs `fn`, or the default printer for null.
inline void set_printer(printer_fn fn) {
  current_printer = fn != nullptr ? fn : default_printer;
}

inline void vprint(const char* fmt, std::va_list args) {
  current_printer(fmt, args);
}

inline void print(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  current_printer(fmt, args);
  va_end(args);
}

}  // namespace tessel
