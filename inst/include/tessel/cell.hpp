#pragma once

namespace tessel {

// One stored cell of a BArray. `mark` and `enabled` travel with the cell
// wherever it is copied; the array never changes them after creation.
template <typename Cell_Type = double>
struct Cell {
  Cell_Type value = 1;
  bool mark = false;
  bool enabled = true;
};

}  // namespace tessel
