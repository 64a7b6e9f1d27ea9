#!/usr/bin/python3
"""A real Prometheus scrapes the metrics of quintara-record on the virtual bath.

Starts the recorder with --http on a free port of 127.0.0.1, checks its
/metrics with promtool, starts Prometheus (Debian's package) scraping it every
second on another free port of 127.0.0.1, and asks Prometheus' query API for
quintara_temperature_celsius until it holds the bath's internal temperature.
Exits 77 (skipped) when Prometheus is not installed.

Usage: prometheus_scrape.py <quintara-record>
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

BATH = "VB-PROM"
SKIPPED = 77


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def fetch(url, timeout=3):
    with urllib.request.urlopen(url, timeout=timeout) as answer:
        return answer.status, answer.read().decode("utf-8")


def stop(process):
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_for(what, seconds, probe):
    """probe() until it gives something; fails the test with what otherwise."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.5)
    raise AssertionError("no %s within %d s" % (what, seconds))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    recorder_program = sys.argv[1]
    prometheus = shutil.which("prometheus")
    promtool = shutil.which("promtool")
    if not prometheus or not promtool:
        print("SKIP: prometheus and promtool are not installed (scripts/deps.sh test installs them)")
        return SKIPPED

    folder = tempfile.mkdtemp(prefix="quintara-prometheus-")
    recorder = scraper = None
    recorder_log = os.path.join(folder, "recorder.log")
    scraper_log = os.path.join(folder, "prometheus.log")
    try:
        settings = os.path.join(folder, "Quintara.ini")
        with open(settings, "w", encoding="utf-8") as ini:
            ini.write("[App]\r\nEn=1\r\n")
        port = free_port()
        environment = dict(os.environ, LC_ALL="C.UTF-8")
        environment.pop("QUINTARA_VIRTUAL_FAULTS", None)
        with open(recorder_log, "w", encoding="utf-8") as log:
            recorder = subprocess.Popen(
                [recorder_program, "--virtual=" + BATH, "--out", os.path.join(folder, "run.csv"),
                 "--period", "2", "--settings", settings, "--http", "127.0.0.1:%d" % port],
                stdout=log, stderr=subprocess.STDOUT, env=environment)
        metrics_url = "http://127.0.0.1:%d/metrics" % port

        def metrics_with_temperature():
            if recorder.poll() is not None:
                raise AssertionError("the recorder ended with %d" % recorder.returncode)
            try:
                status, text = fetch(metrics_url)
            except OSError:
                return None
            return text if status == 200 and "quintara_temperature_celsius{" in text else None

        metrics = wait_for("temperature in the recorder's /metrics", 30, metrics_with_temperature)
        check = subprocess.run([promtool, "check", "metrics"], input=metrics, capture_output=True, text=True)
        if check.returncode != 0 or check.stdout.strip() or check.stderr.strip():
            raise AssertionError("promtool check metrics finds fault:\n%s%s\nin:\n%s"
                                 % (check.stdout, check.stderr, metrics))
        print("promtool check metrics accepts the recorder's /metrics (%d lines)" % len(metrics.splitlines()))

        query_port = free_port()
        config = os.path.join(folder, "prometheus.yml")
        with open(config, "w", encoding="utf-8") as out:
            out.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                      "scrape_configs:\n  - job_name: quintara\n"
                      "    static_configs:\n      - targets: ['127.0.0.1:%d']\n" % port)
        started = time.monotonic()
        with open(scraper_log, "w", encoding="utf-8") as log:
            scraper = subprocess.Popen(
                [prometheus, "--config.file=" + config, "--storage.tsdb.path=" + os.path.join(folder, "data"),
                 "--web.listen-address=127.0.0.1:%d" % query_port],
                stdout=log, stderr=subprocess.STDOUT, cwd=folder)
        query_url = "http://127.0.0.1:%d/api/v1/query?%s" % (
            query_port, urllib.parse.urlencode({"query": "quintara_temperature_celsius"}))

        def internal_temperature():
            if scraper.poll() is not None:
                raise AssertionError("prometheus ended with %d" % scraper.returncode)
            try:
                status, text = fetch(query_url)
            except OSError:
                return None
            if status != 200:
                return None
            for sample in json.loads(text).get("data", {}).get("result", []):
                labels = sample.get("metric", {})
                if labels.get("bath") == BATH and labels.get("sensor") == "internal":
                    return float(sample["value"][1])
            return None

        value = wait_for("quintara_temperature_celsius{bath=%r} from Prometheus" % BATH, 45, internal_temperature)
        if not -50.0 < value < 300.0:
            raise AssertionError("Prometheus holds %r as the bath's temperature" % value)
        print("Prometheus holds the internal temperature of %s, %.2f °C, %.1f s after its start"
              % (BATH, value, time.monotonic() - started))
        return 0
    except AssertionError as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        for name, path in (("recorder", recorder_log), ("prometheus", scraper_log)):
            if os.path.exists(path):
                with open(path, encoding="utf-8", errors="replace") as log:
                    print("---- %s's output ----\n%s" % (name, log.read()[-4000:]), file=sys.stderr)
        return 1
    finally:
        stop(scraper)
        stop(recorder)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
