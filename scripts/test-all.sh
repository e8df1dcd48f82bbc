#!/usr/bin/env bash
# Every test of the project, from a fresh machine: set-up, R CMD check of the
# package tarball (testthat tests included), the C++ tests of tessel under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the handle lifetime
# check under valgrind.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work_dir="$(mktemp -d)"
trap 'rm -rf "$work_dir"' EXIT

bash "$repo_root/scripts/setup.sh" --full
bash "$repo_root/scripts/check-r.sh" "$work_dir/r"
bash "$repo_root/scripts/check-cpp.sh" "$work_dir/cpp"
bash "$repo_root/scripts/check-valgrind.sh" "$(ls "$work_dir"/r/dyadscope_*.tar.gz)"
echo "All checks passed."
