#!/usr/bin/env bash
# Builds the package with UndefinedBehaviorSanitizer and runs the testthat
# suite against it: every conversion and array operation the tests reach
# must be free of undefined behaviour.
# Usage: scripts/check-ubsan.sh TARBALL
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tarball="$1"
work_dir="$(mktemp -d)"
trap 'rm -rf "$work_dir"' EXIT

sanitize="-fsanitize=undefined,float-cast-overflow -fno-sanitize-recover=all"
cat > "$work_dir/Makevars" <<MAKEVARS
CXX17FLAGS=-g -O1 -fno-omit-frame-pointer $sanitize
LDFLAGS=$sanitize
MAKEVARS
mkdir "$work_dir/lib"
R_MAKEVARS_USER="$work_dir/Makevars" \
  R CMD INSTALL --no-test-load -l "$work_dir/lib" "$tarball" >/dev/null

cd "$repo_root/tests"
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" R_LIBS="$work_dir/lib" NOT_CRAN=true \
  Rscript -e 'testthat::test_dir("testthat", package = "dyadscope",
                                 load_package = "installed", stop_on_failure = TRUE)'
echo "UBSan: the R test suite ran clean"
