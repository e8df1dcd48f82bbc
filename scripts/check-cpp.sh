#!/usr/bin/env bash
# Builds and runs the C++ tests of tessel under ASan and UBSan, then the
# tests of what runs on threads under ThreadSanitizer.
# Usage: scripts/check-cpp.sh [build-dir]
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-${TMPDIR:-/tmp}/dyadscope-cpp-build}"

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

cmake -S "${repo_root}/tests-cpp" -B "${build_dir}" -DCMAKE_BUILD_TYPE=Debug
cmake --build "${build_dir}" --parallel "$(nproc)"
ctest --test-dir "${build_dir}" --output-on-failure --parallel "$(nproc)"

export TSAN_OPTIONS="halt_on_error=1"
cmake -S "${repo_root}/tests-cpp" -B "${build_dir}-thread" -DCMAKE_BUILD_TYPE=Debug \
  -DTESSEL_SANITIZE=thread
cmake --build "${build_dir}-thread" --parallel "$(nproc)" --target tessel_tests
"${build_dir}-thread/tessel_tests" --gtest_filter='Workers.*:*OnThreads*'
