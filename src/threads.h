#pragma once

#include <cstddef>

// The threads the package's work may run on: the option dyadscope.threads
// where set (a whole number of at least 1, else an error), otherwise the
// cores the process may use, capped (see graph_handle.cpp). A routine that
// runs on one thread reads it too, so that a bad value is refused alike
// everywhere.
std::size_t build_threads();
