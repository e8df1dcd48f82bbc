#pragma once

#include <string>

// What a routine may allocate: the machine's physical memory, or less where
// the process's address space or its control group is limited, or where
// options(dyadscope.memory_limit) sets a lower limit (in bytes).
struct MemoryLimit {
  double bytes;
  std::string holder;  // "this machine has", "this process may use", ...
};
MemoryLimit memory_limit();

// "2.5 GB" and the like.
std::string memory_size(double bytes);

// Refuses, before anything is allocated, a routine that asks for about
// `bytes`: the study-too-large error names the bytes and the limit.
void check_memory(double bytes);

// The error for a study whose objects do not fit in memory; `bytes` is
// what it asks for, roughly.
[[noreturn]] void too_large_for_memory(double bytes);
