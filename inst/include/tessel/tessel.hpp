#pragma once

// Umbrella header of the tessel library.
#include "printer.hpp"
#include "array/cell.hpp"
#include "array/entries.hpp"
#include "array/sparse_entry.hpp"
#include "array/sparse_row.hpp"
#include "array/sparse_column.hpp"
#include "array/barray.hpp"
#include "counting/counter.hpp"
#include "counting/counters.hpp"
#include "counting/dispatch.hpp"
#include "counting/stats_counter.hpp"
#include "counters/network/network_data.hpp"
#include "counters/network/net_counter_data.hpp"
#include "counters/network/css_frame.hpp"
#include "counters/network/css_categories.hpp"
#include "counters/network/css_counters.hpp"
