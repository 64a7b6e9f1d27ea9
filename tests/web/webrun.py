"""A recorder on the virtual bath serving its page, for the browser test and
the screenshots: a record of the day before it, the recorder started on it
with --http, and waiting until it answers."""

import datetime
import math
import os
import socket
import subprocess
import time
import urllib.request


def write_day_record(path, hours=23.0, step_seconds=60, end=None):
    """A record of the last hours as the recorder writes one: a start marker,
    then a row every step_seconds, on the record clock that counts from it."""
    end = end or datetime.datetime.now().replace(microsecond=0) - datetime.timedelta(minutes=2)
    start = end - datetime.timedelta(hours=hours)
    lines = [start.strftime(">%d/%m/%Y %H:%M:%S")]
    count = int(hours * 3600 // step_seconds)
    for i in range(count + 1):
        elapsed = datetime.timedelta(seconds=i * step_seconds)
        seconds = int(elapsed.total_seconds())
        day, rest = divmod(seconds, 86400)
        phase = i / max(count, 1)
        internal = 25.0 + 1.5 * math.sin(phase * 6.0) + (8.0 if 0.55 < phase < 0.7 else 0.0)
        external = 20.5 + 0.5 * math.sin(phase * 3.0)
        power = 40.0 + 20.0 * math.cos(phase * 6.0)
        lines.append("%d;%02d:%02d:%02d; %.2f; %.2f; %.2f" % (
            day + 1, rest // 3600, rest // 60 % 60, rest % 60, internal, external, power))
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write("\r\n".join(lines) + "\r\n")
    stamp = end.timestamp()
    os.utime(path, (stamp, stamp))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Recorder:
    """quintara-record --virtual on a record, serving on 127.0.0.1:port."""

    def __init__(self, program, folder, english=True, faults="", bath="VB-WEB"):
        self.port = free_port()
        self.record = os.path.join(folder, "record.csv")
        self.log = os.path.join(folder, "recorder.log")
        settings = os.path.join(folder, "Quintara.ini")
        with open(settings, "w", encoding="utf-8") as ini:
            ini.write("[App]\r\nEn=%d\r\n" % (1 if english else 0))
        write_day_record(self.record)
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8")
        if faults:
            environment["QUINTARA_VIRTUAL_FAULTS"] = faults
        with open(self.log, "w", encoding="utf-8") as log:
            self.process = subprocess.Popen(
                [program, "--virtual=" + bath, "--out", self.record, "--period", "2",
                 "--settings", settings, "--http", "127.0.0.1:%d" % self.port],
                stdout=log, stderr=subprocess.STDOUT, env=environment)
        self.url = "http://127.0.0.1:%d/" % self.port

    def wait_until_serving(self, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("the recorder ended: " + self.output())
            try:
                with urllib.request.urlopen(self.url + "api/now", timeout=2) as answer:
                    if answer.status == 200:
                        return
            except OSError:
                time.sleep(0.2)
        raise RuntimeError("the recorder does not serve: " + self.output())

    def output(self):
        with open(self.log, encoding="utf-8", errors="replace") as log:
            return log.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def supports_http(program):
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True,
                               env=dict(os.environ, LC_ALL="C.UTF-8")).stdout
    return "--http" in help_text
