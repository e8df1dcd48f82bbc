#pragma once

namespace tessel {

// A key and what it maps to: an entry of a row or of a column of a BArray.
// The member names follow std::pair, so entries read like those of a map.
template <typename Key, typename Value>
struct SparseEntry {
  Key first;
  Value second;
};

}  // namespace tessel
