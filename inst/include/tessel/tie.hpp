#pragma once

#include <cmath>

namespace tessel {

// Whether a stored cell is re-inserted by the counting pass: values strictly
// between -1 and 1 are passed over. Written without a cast to an integer so
// that huge values stay ties and NaN is passed over, rather than undefined.
template <typename Cell_Type>
bool counts_as_tie(const Cell_Type& value) {
  return std::fabs(static_cast<double>(value)) >= 1.0;
}

}  // namespace tessel
