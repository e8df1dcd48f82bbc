#pragma once

#include <cstdarg>

namespace tessel {

// Everything tessel writes to a console goes through one printf-style sink.
// The library itself prints nothing until a host installs a printer (an R
// package points it at Rvprintf; a test can point it at a buffer).
using printer_fn = void (*)(const char* fmt, std::va_list args);

inline void discard_printer(const char*, std::va_list) {}

inline printer_fn current_printer = discard_printer;

inline void set_printer(printer_fn fn) {
  current_printer = fn != nullptr ? fn : discard_printer;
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
