#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace tessel {
namespace counters {
namespace network {

// The parameters of one network counter, read by position.
struct NetCounterData {
  std::vector<std::size_t> index_params;
  std::vector<double> real_params;

  NetCounterData() = default;
  NetCounterData(std::vector<std::size_t> index_params_, std::vector<double> real_params_)
      : index_params(std::move(index_params_)), real_params(std::move(real_params_)) {}

  bool operator==(const NetCounterData& o) const {
    return index_params == o.index_params && real_params == o.real_params;
  }
};

// For grouping records by their data (see Families).
inline std::size_t hash_value(const NetCounterData& d) {
  std::size_t h = d.index_params.size();
  for (std::size_t v : d.index_params) {
    h = h * 1000003u ^ v;
  }
  return h;
}

}  // namespace network
}  // namespace counters
}  // namespace tessel
