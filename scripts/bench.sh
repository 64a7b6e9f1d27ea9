#!/usr/bin/env bash
# Builds a benchmark in Release and runs it; prints one table of figures.
# Usage: scripts/bench.sh [--soak] [record file]   (--soak: a month of recording in one go)
#        scripts/bench.sh --days N[,N...]   records of N days (default 30), each side by side
#                                  with the 30-day one: --days 90 prints 30 and 90 days
#        scripts/bench.sh --mqtt   the poll cycle with publishing on MQTT off, on a mosquitto
#                                  broker of its own, and on brokers that cannot be reached
#        scripts/bench.sh --recorder [--cycles N] [--runs N]   quintara-record going on with a
#                                  365-day record beside one starting a new record
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--mqtt" ]; then
  shift
  # The MQTT benchmark starts the mosquitto broker, one of the test packages.
  scripts/deps.sh test
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-release --target bench_mqtt
  exec build-release/bench/bench_mqtt "$@"
fi
if [ "${1:-}" = "--recorder" ]; then
  shift
  scripts/deps.sh build
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-release --target bench_recorder
  exec build-release/bench/bench_recorder "$@"
fi
scripts/deps.sh build
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release --target bench_quintara bench_journal
exec build-release/bench/bench_quintara "$@"
