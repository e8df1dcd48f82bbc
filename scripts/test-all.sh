#!/usr/bin/env bash
# Every test of the project, from a fresh machine: set-up, R CMD check of the
# package tarball (testthat tests included), the C++ tests of tessel under
# AddressSanitizer and UndefinedBehaviorSanitizer, the census fuzzer for a
# minute, the R tests against a build under UndefinedBehaviorSanitizer, the
# handle lifetime and hostile-input checks under valgrind, and the memory
# and gctorture checks of handle lifetime.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work_dir="$(mktemp -d)"
trap 'rm -rf "$work_dir"' EXIT

bash "$repo_root/scripts/setup.sh" --full
bash "$repo_root/scripts/check-r.sh" "$work_dir/r"
bash "$repo_root/scripts/check-cpp.sh" "$work_dir/cpp"
bash "$repo_root/scripts/check-fuzz.sh" 60 "$work_dir/fuzz"
tarball="$(ls "$work_dir"/r/dyadscope_*.tar.gz)"
bash "$repo_root/scripts/check-ubsan.sh" "$tarball"
bash "$repo_root/scripts/check-valgrind.sh" "$tarball"
bash "$repo_root/scripts/check-lifetime.sh" "$tarball"
echo "All checks passed."
