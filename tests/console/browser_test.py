"""The console in a real browser: headless Chromium (Debian's, found on PATH) driven through
chromedriver, on orvi-gateway with 100 machines on a private mosquitto and orvi-sim's upstream
half. Screenshots go to the output folder.

Usage: browser_test.py BIN_DIR OUTPUT_DIR [unittest arguments]
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

BIN_DIR = None
OUTPUT_DIR = None
STATIONS = 100
LONGEST_WAIT = 30


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}", "--window-size=1400,1000"]:
        options.add_argument(flag)
    if os.getuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(executable_path=shutil.which("chromedriver")),
                            options=options)


class ConsoleInABrowser(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.broker = peers.Broker(self.folder.name)
        self.addCleanup(self.broker.stop)
        self.plant = peers.Plant(self.folder.name, BIN_DIR, STATIONS, broker=self.broker)
        self.sim = self.plant.start_sim()
        self.addCleanup(peers.stop, self.sim)
        self.gateway = self.plant.start_gateway()
        self.addCleanup(peers.stop, self.gateway)
        self.plant.await_console()
        self.driver = browser(os.path.join(self.folder.name, "profile"))
        self.addCleanup(self.driver.quit)

    def sim_command(self, line):
        self.sim.stdin.write(line + "\n")
        self.sim.stdin.flush()

    def until(self, condition, bound=LONGEST_WAIT, message=""):
        return WebDriverWait(self.driver, bound, poll_frequency=0.05).until(
            lambda driver: condition(), message)

    def lamp_of(self, station):
        return self.driver.execute_script(
            "const row = document.querySelector(`tr[data-station='${arguments[0]}'] .lamp`);"
            "return row ? row.className : null;", station)

    def visible_rows(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#stations tbody tr')]"
            ".filter((row) => !row.hidden).map((row) => row.dataset.station);")

    def screenshot(self, name):
        os.makedirs(OUTPUT_DIR, exist_ok=True)
        self.driver.save_screenshot(os.path.join(OUTPUT_DIR, name))

    def test_overview_and_station_page(self):
        driver = self.driver
        driver.get(self.plant.url + "/")
        self.until(lambda: len(self.visible_rows()) == STATIONS, message="not every station")
        self.until(lambda: all(self.lamp_of(peers.station(n)) == "lamp green"
                               for n in range(1, STATIONS + 1)), message="not every lamp green")
        self.screenshot("overview.png")

        # A station's Status error turns its lamp red within 2 s, and green again after.
        seventh = peers.station(7)
        sent = time.monotonic()
        self.sim_command(f"status {seventh} 2")
        self.until(lambda: self.lamp_of(seventh) == "lamp red", 5, "the lamp did not turn red")
        self.assertLess(time.monotonic() - sent, 2.0)

        # The filters: by lamp while it is red, and by text.
        Select(driver.find_element(By.ID, "lamp-filter")).select_by_value("red")
        self.until(lambda: self.visible_rows() == [seventh], 5, "lamp filter")
        self.screenshot("overview-red-filter.png")
        Select(driver.find_element(By.ID, "lamp-filter")).select_by_value("")
        text = driver.find_element(By.ID, "filter")
        text.send_keys("Machine 42")
        self.until(lambda: self.visible_rows() == [peers.station(42)], 5, "text filter")
        text.clear()
        text.send_keys(" ")
        self.until(lambda: len(self.visible_rows()) == STATIONS, 5, "filter cleared")

        self.sim_command(f"status {seventh} 1")
        self.until(lambda: self.lamp_of(seventh) == "lamp green", LONGEST_WAIT,
                   "the lamp did not turn green again")

        # The station page: Reset resets the station, and its log follows within 2 s.
        third = peers.station(3)
        driver.get(f"{self.plant.url}/station/{third}")
        reset = driver.find_element(By.ID, "reset")
        self.until(lambda: reset.is_enabled(), message="Reset never enabled")
        self.until(lambda: "lamp green" in driver.find_element(By.ID, "lamp").get_attribute(
            "class"), message="the station page's lamp")
        self.until(lambda: len(driver.find_elements(By.CSS_SELECTOR, "#log div")) > 0,
                   message="no log lines")
        resets_before = self.log_resets()
        reset.click()
        self.until(lambda: driver.find_element(By.ID, "token-dialog").is_displayed(), 5,
                   "no token dialog")
        driver.find_element(By.ID, "token").send_keys(peers.TOKEN)
        driver.find_element(By.ID, "token-use").click()
        self.until(lambda: driver.find_element(By.ID, "result").text == "reset: done", 10,
                   "no result")
        clicked = time.monotonic()
        self.until(lambda: self.log_resets() > resets_before, 5, "the log did not follow")
        self.assertLess(time.monotonic() - clicked, 2.0)
        self.until(lambda: driver.find_element(By.ID, "state").text == "0", 5,
                   "the station was not reset")
        self.assertFalse(reset.is_enabled())
        self.screenshot("station.png")

    def log_resets(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#log div.kind-S')]"
            ".filter((line) => line.textContent.endsWith('; Reset')).length;")


if __name__ == "__main__":
    BIN_DIR = sys.argv.pop(1)
    OUTPUT_DIR = sys.argv.pop(1)
    unittest.main()
