#pragma once

#include <vector>

#include "../../array/barray.hpp"

namespace tessel {
namespace counters {
namespace network {

// The record attached to an array that holds networks.
struct NetworkData {
  bool flag = true;
  std::vector<std::vector<double>> value_lists;
};

// The composite graph: the true network and every perceived network along
// the diagonal of one sparse array.
using NetworkArray = BArray<double, NetworkData>;

}  // namespace network
}  // namespace counters
}  // namespace tessel
