#include "memory.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "errors.h"

#if defined(_WIN32)
#define NOMINMAX
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

double physical_memory() {
#if defined(_WIN32)
  MEMORYSTATUSEX status;
  status.dwLength = sizeof(status);
  if (GlobalMemoryStatusEx(&status)) return static_cast<double>(status.ullTotalPhys);
  return INFINITY;
#else
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? double(pages) * double(page) : INFINITY;
#endif
}

// The address space the process may take (ulimit -v), infinite where unset.
double address_space() {
#if defined(_WIN32)
  return INFINITY;
#else
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INFINITY;
  return static_cast<double>(limit.rlim_cur);
#endif
}

// The memory the process's control group may take (cgroup v2, then v1),
// infinite where none is set.
double group_memory() {
  for (const char* path :
       {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
    std::ifstream file(path);
    double value;
    if (file >> value && value > 0) return value;  // "max" reads as no number
  }
  return INFINITY;
}

// The option dyadscope.memory_limit: a number of bytes, infinite where unset.
double option_limit() {
  SEXP option = Rf_GetOption1(Rf_install("dyadscope.memory_limit"));
  if (option == R_NilValue) return INFINITY;
  const bool number = (TYPEOF(option) == INTSXP || TYPEOF(option) == REALSXP) &&
                      Rf_xlength(option) == 1;
  const double value = number ? Rf_asReal(option) : NA_REAL;
  if (!(value > 0)) {
    fail(Failure::option,
         Rcpp::exception("The option dyadscope.memory_limit must be a positive number of bytes."));
  }
  return value;
}

}  // namespace

MemoryLimit memory_limit() {
  MemoryLimit limit{physical_memory(), "this machine has"};
  const double process = std::min(address_space(), group_memory());
  if (process < limit.bytes) limit = {process, "this process may use"};
  const double option = option_limit();
  if (option < limit.bytes) limit = {option, "options(dyadscope.memory_limit) allows"};
  return limit;
}

std::string memory_size(double bytes) {
  const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  int unit = 0;
  while (bytes >= 1000 && unit < 6) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

namespace {

[[noreturn]] void refuse(double bytes, const MemoryLimit& limit) {
  std::string message = "The study is too large for memory: it asks for about " +
                        memory_size(bytes);
  if (std::isfinite(limit.bytes)) message += "; " + limit.holder + " " + memory_size(limit.bytes);
  fail(Failure::data, Rcpp::exception((message + ".").c_str()));
}

}  // namespace

// Any process that runs R holds more memory than this already, so a request
// this small fits the machine's, the address space's and the control
// group's limits: only the option can refuse it, and the control group's
// files (read in some microseconds, longer than a small group's count) are
// left unread.
constexpr double fits_any_r_process = 16e6;

void check_memory(double bytes) {
  if (bytes <= fits_any_r_process && bytes <= option_limit()) return;
  const MemoryLimit limit = memory_limit();
  if (!(bytes <= limit.bytes)) refuse(bytes, limit);
}

void too_large_for_memory(double bytes) { refuse(bytes, memory_limit()); }

// For the R layer: refuses a call that asks for about `bytes`, before it
// allocates them.
// [[Rcpp::export(rng = false)]]
void check_memory_cpp(double bytes) {
  guarded([&] { check_memory(bytes); });
}

// The bytes a routine may take (see memory_limit()).
// [[Rcpp::export(rng = false)]]
double memory_limit_cpp() {
  return guarded([] { return memory_limit().bytes; });
}
