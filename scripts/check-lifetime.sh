#!/usr/bin/env bash
# Handle lifetime: 10 000 handles created and dropped must leave memory flat
# (scripts/lifetime.R prints the figures), and every routine must give the
# same results under gctorture() (scripts/gctorture.R, bounded in time).
# Usage: scripts/check-lifetime.sh TARBALL
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$repo_root/scripts/install-tarball.sh" "$1"
Rscript --vanilla "$repo_root/scripts/lifetime.R"
timeout 300 Rscript --vanilla "$repo_root/scripts/gctorture.R"
