#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessel {

// What a tally may keep between its calls within one count, such as a
// bitmap of a block that every call reads; `key` says what it holds (0:
// nothing yet). A count starts with it empty.
struct TallyScratch {
  std::size_t key = 0;
  std::vector<std::uint64_t> words;
};

}  // namespace tessel
