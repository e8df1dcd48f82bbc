#!/usr/bin/env bash
# Builds the package tarball and runs R CMD check on it, tests included.
# Fails on any ERROR or WARNING. Leaves the tarball and the check directory
# in the work directory (default: a new temporary one, or the first argument).
# Usage: scripts/check-r.sh [work-dir]
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work_dir="${1:-$(mktemp -d)}"
mkdir -p "$work_dir"
cd "$work_dir"

R CMD build --no-manual "$repo_root"
tarball=$(ls -t dyadscope_*.tar.gz | head -n 1)

# Snapshot tests run only where NOT_CRAN is set.
NOT_CRAN=true _R_CHECK_FORCE_SUGGESTS_=true R CMD check --no-manual "$tarball"

status=$(grep '^Status:' dyadscope.Rcheck/00check.log)
echo "R CMD check: $status"
case "$status" in
  *ERROR*|*WARNING*) exit 1 ;;
esac
