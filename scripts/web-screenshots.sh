#!/usr/bin/env bash
# Pictures of the web page for docs/: a recorder on the virtual bath (with a
# day of record before it and a bath alarm) served to headless chromium at
# 1280 and at 360 px wide, in English and in Russian. Not part of the tests.
# Usage: scripts/web-screenshots.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target quintara-record
recorder="$(pwd)/$build/quintara-record"
/usr/bin/python3 - "$recorder" <<'PY'
import os, subprocess, sys, tempfile, time
sys.path.insert(0, "tests/web")
import webrun

recorder_program = sys.argv[1]
pictures = [  # (file, language is English, width, height)
    ("docs/web-page.png", True, 1280, 1000),
    ("docs/web-page-phone.png", True, 360, 1100),
    ("docs/web-page-ru.png", False, 1280, 1000),
    ("docs/web-page-ru-phone.png", False, 360, 1100),
]
for picture, english, width, height in pictures:
    with tempfile.TemporaryDirectory() as folder:
        recorder = webrun.Recorder(recorder_program, folder, english=english, faults="alarm=3@4s")
        try:
            recorder.wait_until_serving()
            time.sleep(8)  # a few poll cycles and the alarm
            command = ["chromium", "--headless=new", "--disable-gpu", "--hide-scrollbars",
                       "--window-size=%d,%d" % (width, height), "--virtual-time-budget=5000",
                       "--screenshot=" + os.path.abspath(picture), recorder.url]
            if os.geteuid() == 0:
                command.insert(1, "--no-sandbox")
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            print("made " + picture)
        finally:
            recorder.stop()
PY
