"""Headless Chromium for the browser tests, through Debian's chromedriver, and
what it asked for."""

import json
import os
from urllib.parse import unquote, urlparse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def chromium(scratch):
    """A headless Chromium with its profile and downloads in scratch, logging
    its requests and its console."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in (
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        f"--user-data-dir={os.path.join(scratch, 'profile')}",
    ):
        options.add_argument(flag)
    options.add_experimental_option(
        "prefs", {"download.default_directory": os.path.join(scratch, "downloads")}
    )
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def requests(driver):
    """The URLs the browser asked for since the last call."""
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") == "Network.requestWillBeSent":
            urls.append(message["params"]["request"]["url"])
    return urls


def outside(urls, folder):
    """The URLs that reach beyond folder (the browser's own pages aside)."""
    found = []
    for url in urls:
        if url.startswith(("about:", "data:", "chrome:", "chrome-untrusted:")):
            continue
        parsed = urlparse(url)
        path = os.path.realpath(unquote(parsed.path))
        if parsed.scheme != "file" or not path.startswith(os.path.realpath(folder)):
            found.append(url)
    return found
