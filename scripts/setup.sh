#!/usr/bin/env bash
# Installs what building and testing dyadscope needs on a Debian machine:
# R packages (from Debian's r-cran-* packages, else from CRAN) and, with
# --full, the C++ test tools (CMake, GoogleTest, valgrind, clang with its
# sanitizer and libFuzzer runtimes). Installs only what is missing.
# Usage: scripts/setup.sh [--full]
set -euo pipefail

full=false
[ "${1:-}" = "--full" ] && full=true

r_packages=(Rcpp testthat withr)

# Debian packages for what is missing: command -> package.
declare -A tools=([make]=make [g++]=g++)
$full && tools+=([cmake]=cmake [valgrind]=valgrind [clang++]=clang)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    return 1
  fi
}

apt_updated=false
apt_install() {
  command -v apt-get >/dev/null 2>&1 || return 1
  if ! $apt_updated; then
    as_root apt-get update -qq || return 1
    apt_updated=true
  fi
  as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "$@"
}

missing_debs=()
for command in "${!tools[@]}"; do
  command -v "$command" >/dev/null 2>&1 || missing_debs+=("${tools[$command]}")
done
Rscript -e 'quit(status = !file.exists(file.path(R.home("include"), "R.h")))' ||
  missing_debs+=(r-base-dev)
if $full && [ ! -d /usr/src/googletest ] &&
  ! dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "ok installed"; then
  missing_debs+=(libgtest-dev)
fi
if [ ${#missing_debs[@]} -gt 0 ]; then
  echo "setup: installing ${missing_debs[*]}"
  apt_install "${missing_debs[@]}" || {
    echo "setup: could not install ${missing_debs[*]}; install them and retry" >&2
    exit 1
  }
fi

# libFuzzer and the sanitizer runtimes for clang come in a package of their
# own, named after clang's major version.
if $full && ! ls "$(clang++ --print-runtime-dir)"/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
  runtime="libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
  echo "setup: installing $runtime"
  apt_install "$runtime" || {
    echo "setup: could not install $runtime; install it and retry" >&2
    exit 1
  }
fi

missing_r=()
for pkg in "${r_packages[@]}"; do
  Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" ||
    missing_r+=("$pkg")
done
if [ ${#missing_r[@]} -gt 0 ]; then
  echo "setup: installing R packages ${missing_r[*]}"
  debs=()
  for pkg in "${missing_r[@]}"; do debs+=("r-cran-${pkg,,}"); done
  if ! apt_install "${debs[@]}"; then
    list=$(printf "'%s'," "${missing_r[@]}")
    Rscript -e "lib <- Sys.getenv('R_LIBS_USER')
      if (file.access(.libPaths()[1], 2) != 0) {
        dir.create(lib, recursive = TRUE, showWarnings = FALSE)
        .libPaths(lib)
      }
      install.packages(c(${list%,}))"
  fi
fi
