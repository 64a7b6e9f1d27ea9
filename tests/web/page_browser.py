#!/usr/bin/python3
"""The page of a recorder on the virtual bath in a real headless browser
(chromium through chromedriver): the temperature follows the bath within two
poll periods, an alarm the fault script raises appears, the 24-hour plot
draws. Exit code 77 (skipped) without the browser, its driver or selenium."""

import argparse
import os
import sys
import tempfile
import time

import webrun

SKIP = 77
POLL_SECONDS = 2.0


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


def browser(width):
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        skip("python3-selenium is not installed")
    for path in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.path.exists(path):
            skip(path + " is not installed (packages chromium, chromium-driver)")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    options.add_argument("--headless=new")
    options.add_argument("--window-size=%d,1000" % width)
    options.add_argument("--disable-gpu")
    options.add_argument("--disable-dev-shm-usage")
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium refuses to run as root with it
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait_for(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("not within %.1f s: %s" % (seconds, what))
        time.sleep(0.05)


def blue_pixels(driver):
    # The T(int) line is drawn in pure blue; the background and the grid are not.
    return driver.execute_script("""
        const canvas = document.getElementById('plot');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let count = 0;
        for (let i = 0; i < data.length; i += 4)
            if (data[i] < 60 && data[i + 1] < 60 && data[i + 2] > 200)
                ++count;
        return count;""")


def check(driver, recorder):
    driver.get(recorder.url)
    text = lambda element_id: driver.find_element("id", element_id).text
    wait_for("a first reading on the page", lambda: "°C" in text("t_int"), 10)

    # The bath heats towards its setpoint: every poll cycle reads another
    # temperature, and the page shows it within two poll periods.
    for _ in range(3):
        before = text("t_int")
        start = time.monotonic()
        wait_for("the temperature after " + before, lambda: text("t_int") != before, 2 * POLL_SECONDS)
        print("temperature %s -> %s after %.2f s" % (before, text("t_int"), time.monotonic() - start))
    assert "stale" not in driver.find_element("tag name", "body").get_attribute("class")

    # The fault script sets alarm cause 3 (the pump) at 8 s.
    alarm = wait_for("the bath's alarm in the list",
                     lambda: driver.find_elements("css selector", "#alarms li[data-kind='bath-alarm']"), 20)
    print("alarm shown: " + alarm[0].text.replace("\n", " | "))
    assert "pump" in alarm[0].text, alarm[0].text
    assert not driver.find_element("id", "no-alarms").is_displayed()

    # The day before the recorder started, from its record.
    driver.find_element("css selector", "button[data-minutes='1440']").click()
    wait_for("the 24-hour plot's points",
             lambda: int(driver.find_element("id", "plot").get_attribute("data-points") or 0) > 1000, 10)
    pixels = blue_pixels(driver)
    print("24-hour plot: %s points, %d pixels of T(int)" % (
        driver.find_element("id", "plot").get_attribute("data-points"), pixels))
    assert pixels > 200, pixels
    summary = driver.find_element("id", "plot-summary").get_attribute("textContent")
    assert summary.startswith("T(int) from"), summary


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("recorder", help="the quintara-record program")
    arguments = parser.parse_args()
    if not webrun.supports_http(arguments.recorder):
        skip("quintara-record has no --http")
    with tempfile.TemporaryDirectory() as folder:
        recorder = webrun.Recorder(arguments.recorder, folder, faults="alarm=3@8s")
        driver = None
        try:
            recorder.wait_until_serving()
            driver = browser(1280)
            check(driver, recorder)
        except Exception:
            print(recorder.output())
            raise
        finally:
            if driver:
                driver.quit()
            recorder.stop()
    print("PASS")


if __name__ == "__main__":
    main()
