#!/usr/bin/env bash
# Handle lifetime: 10 000 handles created and dropped must leave memory flat
# (scripts/lifetime.R prints the figures), and every routine must give the
# same results under gctorture() (scripts/gctorture.R, bounded in time).
# Usage: scripts/check-lifetime.sh TARBALL
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tarball="$1"
lib_dir="$(mktemp -d)"
trap 'rm -rf "$lib_dir"' EXIT

R CMD INSTALL --no-test-load -l "$lib_dir" "$tarball" >/dev/null
R_LIBS="$lib_dir" Rscript --vanilla "$repo_root/scripts/lifetime.R"
R_LIBS="$lib_dir" timeout 300 Rscript --vanilla "$repo_root/scripts/gctorture.R"
