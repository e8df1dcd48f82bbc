#!/usr/bin/env bash
# Installs what building and testing dyadscope needs on a Debian machine:
# R packages (from Debian's r-cran-* packages, else from the repositories R
# is configured with, getOption("repos")) and, with
# --full, the C++ test tools (CMake, GoogleTest, valgrind, clang with its
# sanitizer and libFuzzer runtimes) and, with --site, the browser that
# checks the website (Debian's chromium). Installs only what is missing.
# Usage: scripts/setup.sh [--full] [--site]
set -euo pipefail

full=false
site=false
for arg in "$@"; do
  case "$arg" in
    --full) full=true ;;
    --site) site=true ;;
    *) echo "setup: unknown option $arg" >&2; exit 2 ;;
  esac
done

# The package's Imports and Suggests (R CMD check needs every one of them),
# and what builds the vignette. cssTools, from CRAN, needs sna and network.
r_packages=(Rcpp cli testthat withr knitr igraph network sna cssTools tibble
            future future.apply parallelly progressr generics rmarkdown utf8)
$site && r_packages+=(pkgdown)

# Debian packages for what is missing: command -> package. qpdf is what
# R CMD check --as-cran checks the size of PDF files with.
declare -A tools=([make]=make [g++]=g++ [qpdf]=qpdf [pandoc]=pandoc)
$full && tools+=([cmake]=cmake [valgrind]=valgrind [clang++]=clang)
$site && tools+=([chromium]=chromium)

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
apt_update() {
  command -v apt-get >/dev/null 2>&1 || return 1
  if ! $apt_updated; then
    as_root apt-get update -qq || return 1
    apt_updated=true
  fi
}
apt_has() {
  apt_update && apt-cache show "$1" >/dev/null 2>&1
}
apt_install() {
  apt_update || return 1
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
  # Debian's r-cran-* package where there is one, CRAN for the others.
  debs=()
  cran=()
  for pkg in "${missing_r[@]}"; do
    if apt_has "r-cran-${pkg,,}"; then
      debs+=("r-cran-${pkg,,}")
    else
      cran+=("$pkg")
    fi
  done
  if [ ${#debs[@]} -gt 0 ] && ! apt_install "${debs[@]}"; then
    for deb in "${debs[@]}"; do
      for pkg in "${missing_r[@]}"; do
        [ "r-cran-${pkg,,}" = "$deb" ] && cran=("$pkg" "${cran[@]}")
      done
    done
  fi
  if [ ${#cran[@]} -gt 0 ]; then
    list=$(printf "'%s'," "${cran[@]}")
    # The repositories R is configured with; none is named here.
    Rscript -e "repos <- getOption('repos')
      if (length(repos) == 0 || any(repos == '@CRAN@')) {
        message('setup: R has no package repository configured, so ',
                '${cran[*]} cannot be installed. Set one, for instance in ',
                '~/.Rprofile: options(repos = c(CRAN = \"<address of a CRAN mirror>\")), ',
                'or install them yourself, and retry.')
        quit(status = 1)
      }
      lib <- Sys.getenv('R_LIBS_USER')
      if (file.access(.libPaths()[1], 2) != 0) {
        dir.create(lib, recursive = TRUE, showWarnings = FALSE)
        .libPaths(lib)
      }
      install.packages(c(${list%,}))" || exit 1
  fi
  for pkg in "${missing_r[@]}"; do
    Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" || {
      echo "setup: could not install the R package $pkg" >&2
      exit 1
    }
  done
fi
