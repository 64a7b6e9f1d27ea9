#!/usr/bin/env bash
# Builds Quintara and runs its tests.
# Usage: scripts/test.sh          the everyday command: one build, then every Qt Test program (ctest)
#        scripts/test.sh --full   the same, then the install checks, fuzzing, the sanitizer build and
#                                 the real-kernel test (tests/kernel/run.sh); CI runs this
set -euo pipefail
cd "$(dirname "$0")/.."
full=false
case "${1:-}" in
  "") ;;
  --full) full=true ;;
  *) echo "usage: scripts/test.sh [--full]" >&2; exit 2 ;;
esac
jobs=$(nproc)
# Each step says when it starts, counted from the command's start, so a slow step shows in CI's log.
step() { echo "== $* (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }

step packages
if $full; then
  scripts/deps.sh full
  scripts/deps.sh kernel
else
  scripts/deps.sh test
fi

step build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build -j "$jobs"
step tests
ctest --test-dir build --output-on-failure -j "$jobs"
$full || exit 0

step install checks
scripts/check-install.sh build

step X11 checks
# What needs an X server: window titles as the X server holds them (Xvfb, started by the script).
scripts/check-x11.sh build

step sanitizer build
# One clang build serves the fuzz targets and the tests: everything with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage (-DQUINTARA_FUZZ=ON), so the program is
# compiled once for both.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 -DQUINTARA_FUZZ=ON \
  -DQUINTARA_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"

step fuzzing
# Every place where bytes from outside enter, fuzzed for 30 s each, 20 s for the newer targets (fuzz/run.sh).
fuzz/run.sh --build build-asan

step sanitizer tests
# The tests once more, under the sanitizers; those that start outside programs (a broker, a
# browser, ...: label "outside") ran above and are not run again.
ctest --test-dir build-asan --output-on-failure -j "$jobs" --label-exclude outside

step real-kernel test
# A stock kernel in a virtual machine, USB HID gadgets as baths, the Linux backend against them.
tests/kernel/run.sh build
step done
