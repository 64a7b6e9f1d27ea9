#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz/ and runs each for a bounded time on a
# copy of its seed corpus (fuzz/corpus/<name>/ stays as it is). Any crash, hang,
# leak or sanitizer report fails the run; the input that caused it is kept in
# <build folder>/findings/<name>/ and the command that replays it is printed.
#
# Usage: fuzz/run.sh [--build FOLDER] [seconds per target] [name...]
#   --build: the targets of a build folder (a path from the checkout's top) configured with
#          -DQUINTARA_FUZZ=ON and the tests, as scripts/test.sh --full makes build-asan/, in
#          place of build-fuzz/ without them
#   names: input_reports record_file settings_file report_descriptor bath_commands
#          program_file recorder_arguments settings_sections journal_replay
#   Without seconds, each target runs for its own time: 30 s for the first five,
#   20 s for the others (what CI runs). As many targets run at once as there are cores.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A default_seconds=(
  [input_reports]=30 [record_file]=30 [settings_file]=30 [report_descriptor]=30 [bath_commands]=30
  [program_file]=20 [recorder_arguments]=20 [settings_sections]=20 [journal_replay]=20)
all=(input_reports record_file settings_file report_descriptor bath_commands
     program_file recorder_arguments settings_sections journal_replay)

build=
if [ "${1:-}" = --build ]; then
  [ -n "${2:-}" ] || { echo "fuzz/run.sh: --build needs a build folder" >&2; exit 2; }
  build=$2
  shift 2
  grep -qx 'QUINTARA_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null \
    || { echo "fuzz/run.sh: $build is not a build folder configured with -DQUINTARA_FUZZ=ON" >&2; exit 2; }
fi
seconds=
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
names=("$@")
[ ${#names[@]} -eq 0 ] && names=("${all[@]}")
for name in "${names[@]}"; do
  [ -n "${default_seconds[$name]:-}" ] || { echo "fuzz/run.sh: no target $name (${all[*]})" >&2; exit 2; }
done

scripts/deps.sh full
if [ -z "$build" ]; then
  build=build-fuzz
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 -DQUINTARA_FUZZ=ON \
    -DQUINTARA_BUILD_TESTS=OFF -DQUINTARA_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target fuzz

export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One target, its verdict in $work/<name>.verdict; the log is kept for the report.
fuzz_one() {
  local name=$1 time_limit=$2
  local target=$build/fuzz/fuzz_$name findings=$build/findings/$name
  rm -rf "$findings"
  mkdir -p "$findings"
  cp -r "fuzz/corpus/$name" "$work/$name"
  # -timeout: one input running longer is a hang; -rss_limit_mb also bounds
  # any single allocation (malloc_limit_mb follows it).
  if "$target" -max_total_time="$time_limit" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work/$name" >"$work/$name.log" 2>&1; then
    echo passed >"$work/$name.verdict"
  else
    echo failed >"$work/$name.verdict"
  fi
}

# As many targets at once as there are cores: each is one process on one core.
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$name" "${seconds:-${default_seconds[$name]}}" &
  running=$((running + 1))
done
wait

failed=()
for name in "${names[@]}"; do
  time_limit=${seconds:-${default_seconds[$name]}}
  target=$build/fuzz/fuzz_$name
  findings=$build/findings/$name
  if [ "$(cat "$work/$name.verdict" 2>/dev/null)" = passed ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$name.log")
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$work/$name.log")
    corpus=$(find "$work/$name" -type f | wc -l)
    echo "fuzz $name: ${runs:-?} inputs in ${time_limit} s (${speed:-?}/s), corpus $corpus, peak RSS ${rss:-?} MB: no finding"
  else
    failed+=("$name")
    echo "fuzz $name: FINDING"
    grep -v -E '^(#[0-9]+|INFO:|\s*NEW_FUNC)' "$work/$name.log" | tail -60
    for input in "$findings"/*; do
      [ -e "$input" ] && echo "replay: QT_QPA_PLATFORM=offscreen $target $input"
    done
  fi
done

echo "fuzz: $((${#names[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
