# Sourced by the checks that run against the built package: installs the
# tarball given as the first argument into a temporary library, which is
# removed on exit, and points R_LIBS at it.
# Usage: source scripts/install-tarball.sh TARBALL
lib_dir="$(mktemp -d)"
trap 'rm -rf "$lib_dir"' EXIT
R CMD INSTALL --no-test-load -l "$lib_dir" "$1" >/dev/null
export R_LIBS="$lib_dir"
