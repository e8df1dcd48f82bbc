#pragma once

// Umbrella header of the tessel library.
#include "printer.hpp"
#include "array/cell.hpp"
#include "array/entries.hpp"
#include "array/barray.hpp"
#include "counters/network/network_data.hpp"
