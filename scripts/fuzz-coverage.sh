#!/usr/bin/env bash
# Source coverage of the tessel headers reached by fuzzer inputs: builds the
# harness with clang's coverage instrumentation, replays the inputs once and
# prints llvm-cov's report per header. Not part of make test.
# Usage: scripts/fuzz-coverage.sh [corpus-dir ...]   (default: fuzz/corpus)
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work_dir="$(mktemp -d)"
trap 'rm -rf "$work_dir"' EXIT
[ $# -gt 0 ] || set -- "$repo_root/fuzz/corpus"

llvm_bin="$(dirname "$(readlink -f "$(command -v clang++)")")"
clang++ -std=c++17 -O0 -g -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping \
  -I "$repo_root/inst/include" "$repo_root/fuzz/census_fuzzer.cpp" -o "$work_dir/census_fuzzer"
LLVM_PROFILE_FILE="$work_dir/inputs.profraw" "$work_dir/census_fuzzer" -runs=0 "$@" 2>/dev/null
"$llvm_bin/llvm-profdata" merge -o "$work_dir/inputs.profdata" "$work_dir/inputs.profraw"
"$llvm_bin/llvm-cov" report "$work_dir/census_fuzzer" -instr-profile="$work_dir/inputs.profdata" \
  "$repo_root/inst/include/tessel"
