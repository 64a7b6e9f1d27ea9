#!/usr/bin/env bash
# Builds a benchmark in Release and runs it; prints one table of figures.
# Usage: scripts/bench.sh [--soak] [record file]   (--soak: a month of recording in one go)
#        scripts/bench.sh --days N[,N...]   records of N days (default 30), each side by side
#                                  with the 30-day one: --days 90 prints 30 and 90 days
#        scripts/bench.sh --mqtt   the poll cycle with publishing on MQTT off, on a mosquitto
#                                  broker of its own, and on brokers that cannot be reached
#        scripts/bench.sh --recorder [--cycles N] [--runs N]   quintara-record going on with a
#                                  365-day record beside one starting a new record
#        scripts/bench.sh --web [--cycles N] [--requests N]   quintara-record serving --http:
#                                  poll cycle to /api/now and /metrics, one answer of each path
#                                  with a day in the page's ring, memory with the server on and off
set -euo pipefail
cd "$(dirname "$0")/.."
# Installs a package set, builds the targets in Release and leaves the build to the caller.
build_release() {
  scripts/deps.sh "$1"
  shift
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-release --target "$@"
}
case "${1:-}" in
  --mqtt)
    shift
    # The MQTT benchmark starts the mosquitto broker, one of the test packages.
    build_release test bench_mqtt
    exec build-release/bench/bench_mqtt "$@" ;;
  --recorder)
    shift
    build_release build bench_recorder
    exec build-release/bench/bench_recorder "$@" ;;
  --web)
    shift
    build_release build bench_web
    exec build-release/bench/bench_web "$@" ;;
esac
build_release build bench_quintara bench_journal
exec build-release/bench/bench_quintara "$@"
