#!/usr/bin/env bash
# What needs an X server, checked under Xvfb (it starts its own): every window
# title reads exactly as the program sets it, in _NET_WM_NAME as the X server
# holds it. First tst_windowtitles on X11 (the main window, the settings
# dialog and every kind of box), then the real program: quintara-demo with a
# settings file of its own, its main window and its settings dialog, opened
# with a click on "Settings".
# Usage: scripts/check-x11.sh [build folder]   (default: build, built already)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--inside" ]; then
  # Runs inside the X server: the real program.
  demo=$2
  work=$(mktemp -d)
  trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
  cp "$demo" "$work/"
  mkdir "$work/home"
  HOME="$work/home" QT_QPA_PLATFORM=xcb "$work/$(basename "$demo")" >/dev/null 2>&1 &
  pid=$!
  name() { xprop -id "$1" _NET_WM_NAME; }
  expect() { # window id, title
    local got
    got=$(name "$1")
    echo "$got"
    [ "$got" = "_NET_WM_NAME(UTF8_STRING) = \"$2\"" ] || { echo "expected \"$2\"" >&2; exit 1; }
  }
  main=$(timeout 20 xdotool search --sync --name '^Quintara v7\.3' | head -n 1)
  expect "$main" "Quintara v7.3 - Orvelle"
  # "Settings" is the fifth button of the tool bar.
  sleep 1
  xdotool mousemove --window "$main" 231 27 click 1
  settings=$(timeout 20 xdotool search --sync --name '^Application settings' | head -n 1)
  expect "$settings" "Application settings"
  exit 0
fi

build=${1:-build}
export LC_ALL=C.UTF-8
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/tst_windowtitles"
xvfb-run -a -s "-screen 0 1280x800x24" "$0" --inside "$build/quintara-demo"
echo "check-x11: window titles as set"
