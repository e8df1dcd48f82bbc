#pragma once

#include <tessel/engine/pool.hpp>

// Points where the package's tests make the code fail as it could fail in
// use (see arm_fault_cpp()); tessel::detail::thread_start_fault() is another.

// Passed as each chain of the accuracy model starts.
tessel::detail::FaultPoint& chain_fault();
