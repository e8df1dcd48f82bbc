#!/usr/bin/env bash
# Builds the census fuzzer (fuzz/census_fuzzer.cpp) with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs it from the
# committed seed corpus for a bounded time. Any finding (crash, sanitizer
# report, leak, wrong count, unexpected exception) fails the run; the input
# that caused it is kept in the work directory.
# Usage: scripts/check-fuzz.sh [seconds] [work-dir]
#   seconds   how long to fuzz (default 60); 0 only replays the corpus
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
work_dir="${2:-$(mktemp -d)}"
mkdir -p "$work_dir/corpus" "$work_dir/findings"

cxx="$(command -v clang++ || command -v clang++-14 || true)"
if [ -z "$cxx" ]; then
  echo "check-fuzz: clang++ not found; run scripts/setup.sh --full" >&2
  exit 1
fi

"$cxx" -std=c++17 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=all \
  -I "$repo_root/inst/include" \
  "$repo_root/fuzz/census_fuzzer.cpp" -o "$work_dir/census_fuzzer"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# New inputs go to the work corpus; the committed seeds are only read.
"$work_dir/census_fuzzer" -runs=0 "$repo_root/fuzz/corpus"
if [ "$seconds" -gt 0 ]; then
  # libFuzzer logs every new input; the log is shown only when it finds
  # something, else its final figures.
  log="$work_dir/fuzz.log"
  if ! "$work_dir/census_fuzzer" -max_total_time="$seconds" -max_len=600 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work_dir/findings/" \
    "$work_dir/corpus" "$repo_root/fuzz/corpus" 2>"$log"; then
    tail -n 80 "$log" >&2
    echo "fuzz: finding kept in $work_dir/findings" >&2
    exit 1
  fi
  grep -E '(INITED|DONE) |^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log"
fi
echo "fuzz: no findings in ${seconds} s (work directory $work_dir)"
