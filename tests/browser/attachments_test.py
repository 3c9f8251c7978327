#!/usr/bin/env python3
"""A reader clicks every link of an archive made from hostile mail, in headless
Chromium from file://: no script runs and nothing is fetched from outside the
archive's folder, whatever the attachment's name and declared type.

    attachments_test.py MAILFOLIO_CONVERT
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from urllib.parse import unquote, urlparse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

CONVERT = sys.argv.pop(1) if len(sys.argv) > 1 else "build/mailfolio-convert"

# Each script, if it ever runs, leaves its mark on the window and in the title
# (made at run time, so the text itself never holds it); each remote reference,
# if it is ever fetched, shows in the browser's network log.
RUN = "window.mailfolioRan=1;document.title='SCRIPT-'+'RAN'"
ACTIVE = (
    f"<html><head><title>quiet</title><script>{RUN}</script></head>"
    f'<body onload="{RUN}"><img src="http://tracker.example/p.png">'
    "<p>hello</p></body></html>"
)
SVG = (
    f'<svg xmlns="http://www.w3.org/2000/svg"><script>{RUN}</script>'
    '<image href="http://tracker.example/s.png"/></svg>'
)
MHT = (
    "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=m\r\n\r\n--m\r\n"
    "Content-Type: text/html\r\nContent-Location: http://example.org/\r\n\r\n"
    + ACTIVE
    + "\r\n--m--\r\n"
)

# (file name as the mail gives it, declared type, content)
ATTACHMENTS = [
    ("evil.html", "text/html", ACTIVE),
    ("EVIL.HTM", "application/octet-stream", ACTIVE),
    ("page.shtml", "text/html", ACTIVE),
    ("page.xhtml", "application/xhtml+xml", ACTIVE),
    ("page.xht", "application/octet-stream", ACTIVE),
    ("logo.svg", "image/svg+xml", SVG),
    ("data.xml", "text/xml", SVG),
    ("saved.mht", "application/octet-stream", MHT),
    ("noextension", "text/html", ACTIVE),
    ("sniffed", "application/octet-stream", ACTIVE),
    ("report.pdf", "text/html", ACTIVE),
    ("trailing.html.", "application/octet-stream", ACTIVE),
    ("", "text/html", ACTIVE),
    ("notes.txt", "text/plain", ACTIVE),
]


def message_base():
    """One message base record holding every attachment, and one more message."""
    parts = [
        "--b\r\nContent-Type: text/plain\r\n\r\nSee the attachments, and https://example.org/x.\r\n"
    ]
    for name, kind, content in ATTACHMENTS:
        disposition = "attachment" + (f'; filename="{name}"' if name else "")
        parts.append(
            f"--b\r\nContent-Type: {kind}\r\nContent-Disposition: {disposition}\r\n\r\n"
            f"{content}\r\n"
        )
    end = "@\x04\x19\x00\x00\x01\r\n"
    first = (
        f"From: Mallory <m@example.org>\r\nSubject: <script>{RUN}</script>\r\n"
        "Date: Mon, 3 Mar 2003 10:15:00 +0300\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n" + "".join(parts) + "--b--\r\n"
    )
    second = (
        "From: b@example.org\r\nSubject: html only\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/html\r\n\r\n" + ACTIVE + "\r\n"
    )
    return (first + end + second + end).encode("latin-1")


class ArchiveLinksOpenInert(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="mailfolio-browser-")
        cls.archive = os.path.join(cls.folder, "archive")
        os.mkdir(cls.archive)
        source = os.path.join(cls.folder, "hostile.msb")
        with open(source, "wb") as out:
            out.write(message_base())
        subprocess.run(
            [CONVERT, "--archive", "-q", "--output-dir", cls.archive, source], check=True
        )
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
            f"--user-data-dir={os.path.join(cls.folder, 'profile')}",
        ):
            options.add_argument(flag)
        # Downloads stay in the scratch folder.
        options.add_experimental_option(
            "prefs", {"download.default_directory": os.path.join(cls.folder, "downloads")}
        )
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        cls.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def requests(self):
        """The URLs the browser asked for since the last call."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message.get("method") == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls

    def open(self, url):
        self.driver.get("about:blank")
        self.driver.get(url)
        self.assertNotIn("SCRIPT-RAN", self.driver.title, url)
        self.assertIsNone(self.driver.execute_script("return window.mailfolioRan"), url)
        # A download leaves the blank page in place: nothing was shown at all.
        if self.driver.current_url != url:
            return "download"
        return self.driver.execute_script("return document.contentType")

    def assert_stayed_inside(self):
        for url in self.requests():
            # The browser's own pages, not the archive's.
            if url.startswith(("about:", "data:", "chrome:", "chrome-untrusted:")):
                continue
            parsed = urlparse(url)
            self.assertEqual(parsed.scheme, "file", url)
            self.assertTrue(
                os.path.realpath(unquote(parsed.path)).startswith(self.archive), url
            )

    def test_every_link_opens_inert(self):
        pages = [f for f in sorted(os.listdir(self.archive)) if f.endswith(".htm")]
        self.assertIn("File1.htm", pages)
        seen = set()
        attachments = 0
        kinds = {}
        for page in pages:
            page_url = "file://" + os.path.join(self.archive, page)
            self.open(page_url)
            anchors = self.driver.find_elements(By.TAG_NAME, "a")
            links = []
            for anchor in anchors:
                href = anchor.get_attribute("href")
                # A link out of the archive is the reader's own step, taken
                # without telling the page it came from.
                if not href.startswith("file://"):
                    self.assertEqual(anchor.get_attribute("rel"), "noopener noreferrer", href)
                    continue
                links.append(href)
            for link in links:
                if link in seen:
                    continue
                seen.add(link)
                kind = self.open(link)
                if "/File1/" in link:
                    attachments += 1
                    kinds[os.path.basename(unquote(urlparse(link).path))] = kind
                    # A document of its own, shown as text, or handed over as a download.
                    self.assertNotIn(kind, ("text/html", "application/xhtml+xml",
                                            "image/svg+xml", "text/xml", "application/xml",
                                            "multipart/related"), link)
                self.assert_stayed_inside()
        print("\n  " + ", ".join(f"{name}: {kind}" for name, kind in sorted(kinds.items())))
        self.assertEqual(attachments, len(ATTACHMENTS))

    def test_active_content_is_shown_as_its_source(self):
        self.open("file://" + os.path.join(self.archive, "File1", "evil.html.txt"))
        self.assertIn(f"<script>{RUN}</script>", self.driver.find_element(By.TAG_NAME, "body").text)
        self.assert_stayed_inside()


if __name__ == "__main__":
    unittest.main(verbosity=2)
