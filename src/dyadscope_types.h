#pragma once

// Rcpp aborts the whole R process on a failed argument conversion unless
// NDEBUG is defined; debug builds (devtools::load_all() and friends) undefine
// it. A wrong argument must stay an R error in every build.
#ifndef NDEBUG
#define NDEBUG
#endif
