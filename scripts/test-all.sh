#!/usr/bin/env bash
# Every test of the project, from a fresh machine: `make test`, that is
# set-up, R CMD check of the package tarball (testthat tests included), the
# C++ tests of tessel under AddressSanitizer and UndefinedBehaviorSanitizer,
# the census fuzzer for a minute, the R tests against a build under
# UndefinedBehaviorSanitizer, the handle lifetime and hostile-input checks
# under valgrind, and the memory and gctorture checks of handle lifetime.
# The Makefile lists the steps; its targets run them one by one.
# Usage: scripts/test-all.sh [WORK=dir] [FUZZ_SECONDS=n]
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exec make -C "$repo_root" test "$@"
