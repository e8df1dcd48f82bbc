#pragma once

namespace tessel {

// Tag of the array constructors that make an empty array of another one's
// size, which allocates no room for cells until it takes one.
struct empty_shape_t {};
inline constexpr empty_shape_t empty_shape{};

// Tag of the BArray constructor that copies the cells of rows that read as
// a BArray's do, such as those of CompactRows.
struct sorted_rows_t {};
inline constexpr sorted_rows_t sorted_rows{};

}  // namespace tessel
