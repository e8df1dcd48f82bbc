#!/usr/bin/env bash
# Runs an R script that creates, uses and drops graph handles and calls every
# routine with hostile input under valgrind, and fails on any invalid read,
# write or free and on any lost block.
# Usage: scripts/check-valgrind.sh TARBALL
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tarball="$1"
lib_dir="$(mktemp -d)"
trap 'rm -rf "$lib_dir"' EXIT

R CMD INSTALL --no-test-load -l "$lib_dir" "$tarball" >/dev/null
R_LIBS="$lib_dir" R --vanilla -q \
  -d "valgrind --error-exitcode=1 --leak-check=full \
      --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect" \
  -f "$repo_root/scripts/valgrind-handles.R" --args "$repo_root"
echo "valgrind: no memory errors, no leaks"
