#include "faults.h"

#include <Rcpp.h>

#include <string>

#include "errors.h"

tessel::detail::FaultPoint& chain_fault() {
  static tessel::detail::FaultPoint point;
  return point;
}

// For tests: the `after`-th passage from now through fault point `site`
// ("thread start" or "chain") fails; 0 disarms it.
// [[Rcpp::export(rng = false)]]
void arm_fault_cpp(std::string site, int after) {
  guarded([&] {
    if (site == "thread start") {
      tessel::detail::thread_start_fault().arm(after);
    } else if (site == "chain") {
      chain_fault().arm(after);
    } else {
      throw std::invalid_argument("No such fault point.");
    }
  });
}
