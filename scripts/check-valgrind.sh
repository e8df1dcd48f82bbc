#!/usr/bin/env bash
# Runs an R script that creates, uses and drops graph handles and calls every
# routine with hostile input under valgrind, and fails on any invalid read,
# write or free and on any lost block.
# Usage: scripts/check-valgrind.sh TARBALL
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$repo_root/scripts/install-tarball.sh" "$1"
R --vanilla -q \
  -d "valgrind --error-exitcode=1 --leak-check=full \
      --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect" \
  -f "$repo_root/scripts/valgrind-handles.R" --args "$repo_root"
echo "valgrind: no memory errors, no leaks"
