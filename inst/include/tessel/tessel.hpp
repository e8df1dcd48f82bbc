#pragma once

// Umbrella header of the tessel library (see README.md): the vocabulary
// both rooms share, the census engine, and the general counting framework.
#include "cell.hpp"
#include "css_categories.hpp"
#include "css_layout.hpp"
#include "css_scope.hpp"
#include "printer.hpp"
#include "shape_tags.hpp"
#include "tie.hpp"

#include "engine/compact_rows.hpp"
#include "engine/css_states.hpp"
#include "engine/dyad_states.hpp"
#include "engine/span_bits.hpp"
#include "engine/tally_scratch.hpp"
#include "engine/workers.hpp"

#include "framework/array/barray.hpp"
#include "framework/array/entries.hpp"
#include "framework/counting/counter.hpp"
#include "framework/counting/counters.hpp"
#include "framework/counting/families.hpp"
#include "framework/counting/stats_counter.hpp"
#include "framework/counters/network/css_counters.hpp"
#include "framework/counters/network/css_frame.hpp"
#include "framework/counters/network/css_tally.hpp"
#include "framework/counters/network/net_counter_data.hpp"
#include "framework/counters/network/network_data.hpp"
