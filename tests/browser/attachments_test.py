#!/usr/bin/env python3
"""A reader clicks every link of an archive made from hostile mail, in headless
Chromium from file://: no script runs and nothing is fetched from outside the
archive's folder, whatever the attachment's name and declared type and
whatever an HTML mail holds; the HTML mail's own picture shows; on a phone's
width the index breaks no word.

    attachments_test.py MAILFOLIO_CONVERT
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from urllib.parse import unquote, urlparse

from selenium.webdriver.common.by import By

from browser import chromium, outside, requests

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

# An HTML mail that tries every way to run, load or send something, with a
# picture of its own.
HOSTILE_HTML = (
    '<html><head><base href="http://tracker.example/">'
    '<meta http-equiv="refresh" content="0;url=http://tracker.example/r">'
    '<link rel="stylesheet" href="http://tracker.example/s.css">'
    "<style>body{background:url(http://tracker.example/bg.png)}</style>"
    f"<script>{RUN}</script></head>"
    f'<body onload="{RUN}">'
    '<p style="background:url(http://tracker.example/p.png)">styled</p>'
    f'<a href="javascript:{RUN}">js</a> <a href=" java&#x09;script:{RUN}">js2</a> '
    f'<a href="data:text/html,&lt;script&gt;{RUN}&lt;/script&gt;">data</a> '
    f'<img src="x" onerror="{RUN}"><img src="http://tracker.example/i.png" alt="remote">'
    '<img src="cid:pic@example.org" alt="pic">'
    f'<svg onload="{RUN}"><script>{RUN}</script></svg>'
    '<iframe src="http://tracker.example/f"></iframe>'
    f'<iframe srcdoc="&lt;script&gt;{RUN}&lt;/script&gt;"></iframe>'
    '<object data="http://tracker.example/o"></object><embed src="http://tracker.example/e">'
    '<form action="http://tracker.example/f"><input type="image" src="http://tracker.example/in.png">'
    f'<button formaction="javascript:{RUN}">b</button></form>'
    '<video poster="http://tracker.example/v.png"></video>'
    '<audio src="http://tracker.example/a.mp3" autoplay></audio>'
    '<table background="http://tracker.example/t.png"><tr>'
    '<td background="http://tracker.example/td.png">cell</td></tr></table>'
    f'<math><maction actiontype="statusline" href="javascript:{RUN}">m</maction></math>'
    '<noscript><img src="http://tracker.example/n.png"></noscript>'
    '<p><a href="https://example.org/ok">ok</a></p></body></html>'
)
PICTURE = (
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="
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
    third = (
        "From: c@example.org\r\nSubject: html with a picture\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/related; boundary=r\r\n\r\n"
        "--r\r\nContent-Type: text/html\r\n\r\n" + HOSTILE_HTML + "\r\n"
        "--r\r\nContent-Type: image/png\r\nContent-ID: <pic@example.org>\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" + PICTURE + "\r\n--r--\r\n"
    )
    # Names and a subject that a narrow column would break in the middle.
    fourth = (
        "From: Guenter Deuschle-Obermaier <guenter.deuschle@example.org>\r\n"
        "Subject: Re: Quarterly accounting reconciliation of the Northern subsidiaries\r\n"
        "Date: Tue, 4 Mar 2003 10:15:00 +0300\r\n\r\nbody\r\n"
    )
    return (first + end + second + end + third + end + fourth + end).encode("latin-1")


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
        cls.driver = chromium(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def open(self, url):
        self.driver.get("about:blank")
        self.driver.get(url)
        self.assertNotIn("SCRIPT-RAN", self.driver.title, url)
        self.assertIsNone(self.driver.execute_script("return window.mailfolioRan"), url)
        # A download leaves the blank page in place: nothing was shown at all.
        if self.driver.current_url != url:
            return "download"
        return self.driver.execute_script("return document.contentType")

    def assert_stayed_inside(self, parts=False):
        # parts: what a message's original names by cid: is a part of it.
        found = outside(requests(self.driver), self.archive)
        self.assertEqual([url for url in found if not (parts and url.startswith("cid:"))], [])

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
                if "/File1/" in link and not link.endswith("/original.eml"):
                    attachments += 1
                    kinds[os.path.basename(unquote(urlparse(link).path))] = kind
                    # A document of its own, shown as text, or handed over as a download.
                    self.assertNotIn(kind, ("text/html", "application/xhtml+xml",
                                            "image/svg+xml", "text/xml", "application/xml",
                                            "multipart/related"), link)
                # A message's original, which a browser shows as a saved page
                # of its own: no script runs in it (open checks) and it loads
                # nothing but its own parts.
                self.assert_stayed_inside(parts=link.endswith("/original.eml"))
        print("\n  " + ", ".join(f"{name}: {kind}" for name, kind in sorted(kinds.items())))
        self.assertEqual(attachments, len(ATTACHMENTS))

    def test_each_page_links_its_messages_original(self):
        source = os.path.join(self.folder, "hostile.msb")
        emls = os.path.join(self.folder, "emls")
        subprocess.run([CONVERT, "--export", "eml", "-q", "--output-dir", emls, source],
                       check=True)
        exported = sorted(os.listdir(os.path.join(emls, "hostile")))
        for n, name in enumerate(exported, 1):
            self.open("file://" + os.path.join(self.archive, f"File{n}.htm"))
            link = self.driver.find_element(By.CSS_SELECTOR, "p.original a")
            self.assertEqual(link.text, "Original message (.eml)")
            href = link.get_attribute("href")
            self.assertTrue(href.endswith(f"/File{n}/original.eml"), href)
            with open(unquote(urlparse(href).path), "rb") as original, \
                    open(os.path.join(emls, "hostile", name), "rb") as eml:
                self.assertEqual(original.read(), eml.read(), name)
        self.assertEqual(len(exported), 4)

    def test_html_mail_runs_and_loads_nothing_but_its_picture(self):
        url = "file://" + os.path.join(self.archive, "File3.htm")
        self.open(url)
        self.assert_stayed_inside()
        body = self.driver.find_element(By.TAG_NAME, "body")
        self.assertIn("styled", body.text)
        self.assertIn("cell", body.text)
        # The one remote image (the others are no images, or dropped whole).
        self.assertIn("1 remote image not loaded", body.text)
        # Nothing that could run, load or send is left in the page.
        for tag in ("script", "iframe", "object", "embed", "form", "input", "button", "base",
                    "link", "svg", "math", "video", "audio", "noscript"):
            self.assertEqual(self.driver.find_elements(By.TAG_NAME, tag), [], tag)
        handlers = self.driver.execute_script(
            "return [...document.querySelectorAll('*')].flatMap(e => [...e.attributes]"
            ".filter(a => a.name.startsWith('on') || a.name === 'style' ||"
            " a.name === 'background' || a.name === 'srcdoc').map(a => a.name))"
        )
        self.assertEqual(handlers, [])
        for anchor in self.driver.find_elements(By.TAG_NAME, "a"):
            self.assertRegex(anchor.get_attribute("href"), r"^(https?:|mailto:|file:)")
        # The message's own picture, and nothing else, is shown.
        images = self.driver.execute_script(
            "return [...document.images].map(i => [i.src, i.complete && i.naturalWidth > 0])"
        )
        self.assertEqual(len(images), 1, images)
        self.assertTrue(images[0][0].startswith("file://" + self.archive + "/File3/"), images)
        self.assertTrue(images[0][1], images)

    def test_the_header_block_folds_on_a_phone(self):
        def shown():
            # The rows a reader sees: those with text on the screen.
            return [row.text.split(":")[0]
                    for row in self.driver.find_elements(By.CSS_SELECTOR, "table.h tr")
                    if row.is_displayed() and row.text]
        page = "file://" + os.path.join(self.archive, "File4.htm")
        self.open(page)
        self.assertEqual(shown(), ["From", "Date", "Subject"])
        self.assertFalse(self.driver.find_element(By.CSS_SELECTOR, "details.more").is_displayed())
        self.driver.set_window_size(390, 800)
        try:
            self.open(page)
            self.assertEqual(shown(), ["From", "Date"])
            self.driver.find_element(By.CSS_SELECTOR, "details.more summary").click()
            self.assertEqual(shown(), ["From", "Date", "Subject"])
        finally:
            self.driver.set_window_size(1024, 768)

    def test_index_breaks_no_word_on_a_phone(self):
        self.driver.set_window_size(390, 800)
        try:
            self.open("file://" + os.path.join(self.archive, "index.htm"))
            broken = self.driver.execute_script(
                """
                const broken = [];
                for (const cell of document.querySelectorAll('td')) {
                  const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
                  for (let node; (node = walker.nextNode());) {
                    for (const m of node.data.matchAll(/\\S+/g)) {
                      const range = document.createRange();
                      range.setStart(node, m.index);
                      range.setEnd(node, m.index + m[0].length);
                      const lines = new Set([...range.getClientRects()].map(r => Math.round(r.top)));
                      // A long token may wrap; a word may not break.
                      if (lines.size > 1 && m[0].length <= 24) broken.push(m[0]);
                    }
                  }
                }
                return broken;
                """
            )
            self.assertEqual(broken, [])
            width = self.driver.execute_script("return document.documentElement.scrollWidth")
            self.assertLessEqual(width, 390)
        finally:
            self.driver.set_window_size(1024, 768)

    def test_active_content_is_shown_as_its_source(self):
        self.open("file://" + os.path.join(self.archive, "File1", "evil.html.txt"))
        self.assertIn(f"<script>{RUN}</script>", self.driver.find_element(By.TAG_NAME, "body").text)
        self.assert_stayed_inside()


if __name__ == "__main__":
    unittest.main(verbosity=2)
