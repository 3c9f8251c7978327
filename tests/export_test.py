#!/usr/bin/env python3
"""Another mail client reads the exports: Python's mailbox reads the mbox of
a message base with "From " lines in its bodies and of the samples, with the
same count and each message's bytes; email reads each .eml with the subject,
the sender and the text that the archive's page of the message shows.

    export_test.py MAILFOLIO_CONVERT EXAMPLES_FOLDER FIXTURES_FOLDER
"""

import email
import email.policy
import html
import mailbox
import os
import re
import subprocess
import sys
import tempfile
import unittest

CONVERT, EXAMPLES, FIXTURES = (sys.argv.pop(1) for _ in range(3))
END = b"@\x04\x19\x00\x00\x01\r\n"

# Messages of a message base, each as the base holds it.
MESSAGES = [
    b"From: Anna <anna@example.org>\r\nSubject: Lines that look like separators\r\n"
    b"Date: Mon, 3 Mar 2003 10:15:00 +0300\r\n\r\n"
    b"From here on:\r\nFrom the start\r\n>From quoted once\r\n>>From twice\r\n Fromage\r\n",
    b"From: Boris <boris@example.org>\r\nSubject: No date\r\n\r\nJust text.\r\n",
    b"From: Carla <carla@example.org>\r\nSubject: =?utf-8?q?R=C3=A9sum=C3=A9?=\r\n"
    b"Date: Tue, 4 Mar 2003 09:00:00 +0000\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
    b"Caf\xc3\xa9 at noon.\r\n",
]


def read(path, mode="rb"):
    with open(path, mode, **({} if "b" in mode else {"encoding": "utf-8"})) as file:
        return file.read()


def run(*args):
    subprocess.run([CONVERT, "-q", *args], check=True)


def unquoted(data):
    """An mboxrd message's bytes as they were before the export quoted them."""
    return re.sub(rb"(?m)^>(>*From )", rb"\1", data)


def lf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\r", b"\n")


def page_of(folder, n):
    """The subject, the sender and the text of the archive's n-th page."""
    text = read(os.path.join(folder, f"File{n}.htm"), "r")
    title = html.unescape(re.search(r"<title>(.*?)</title>", text).group(1))
    sender = re.search(r"<th>From:</th><td[^>]*>(.*?)</td>", text)
    body = re.search(r"<pre[^>]*>(.*?)</pre>", text, re.S)
    strip = lambda s: html.unescape(re.sub(r"<[^>]+>", "", s)) if s else ""
    return title, strip(sender.group(1)) if sender else "", strip(body.group(1) if body else "")


class Export(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="mailfolio-export-")
        self.work = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def test_mbox_of_a_message_base_holds_each_message(self):
        base = os.path.join(self.work, "mail.msb")
        with open(base, "wb") as out:
            out.write(b"".join(m + END for m in MESSAGES))
        run("--export", "mbox", "--output-dir", self.work, base)
        box = mailbox.mbox(os.path.join(self.work, "mail.mbox"), create=False)
        self.addCleanup(box.close)
        keys = box.keys()
        self.assertEqual(len(keys), len(MESSAGES))
        for key, message in zip(keys, MESSAGES):
            self.assertEqual(lf(unquoted(box.get_bytes(key))).rstrip(b"\n"),
                             lf(message).rstrip(b"\n"))
        with open(os.path.join(self.work, "mail.mbox"), "rb") as file:
            self.assertIn(b"\n>From the start\n>>From quoted once\n>>>From twice\n Fromage\n",
                          file.read())
        # The date of the message, in UTC, else the time of the run.
        self.assertEqual(box.get_message(keys[0]).get_from(), "MAILER-DAEMON Mon Mar  3 07:15:00 2003")
        self.assertRegex(box.get_message(keys[1]).get_from(), r"^MAILER-DAEMON \w{3} \w{3} [ \d]\d ")

    def test_samples_read_back_as_the_archive_shows_them(self):
        for name in ("messages.msb", "messages.txt"):
            with self.subTest(name):
                source = os.path.join(EXAMPLES, name)
                out = os.path.join(self.work, name)
                run("--export", "mbox", "--output-dir", out, source)
                run("--export", "eml", "--output-dir", out, source)
                run("--archive", "--output-dir", os.path.join(out, "archive"), source)
                stem = name.split(".")[0]
                box = mailbox.mbox(os.path.join(out, stem + ".mbox"), create=False)
                self.addCleanup(box.close)
                files = sorted(os.listdir(os.path.join(out, stem)))
                self.assertEqual(len(box), len(files))
                self.assertGreater(len(files), 1)
                for n, (key, file) in enumerate(zip(box.keys(), files), start=1):
                    self.assertTrue(file.startswith(f"{n} "), file)
                    data = read(os.path.join(out, stem, file))
                    self.assertNotIn(b"\n", data.replace(b"\r\n", b""))  # CR LF only
                    self.assertEqual(lf(unquoted(box.get_bytes(key))).rstrip(b"\n"),
                                     lf(data).rstrip(b"\n"))
                    self.assertSame(email.message_from_bytes(data, policy=email.policy.default),
                                    os.path.join(out, "archive"), n)

    def test_text_export_in_cp1251_keeps_its_letters(self):
        source = os.path.join(FIXTURES, "export-cp1251.txt")
        run("--export", "eml", "--charset", "windows-1251", "--output-dir", self.work, source)
        run("--archive", "--charset", "windows-1251", "--output-dir",
            os.path.join(self.work, "archive"), source)
        folder = os.path.join(self.work, "export-cp1251")
        files = sorted(os.listdir(folder))
        self.assertEqual(len(files), 2)
        for n, file in enumerate(files, start=1):
            data = read(os.path.join(folder, file))
            message = email.message_from_bytes(data, policy=email.policy.default)
            self.assertEqual(message.get_content_charset(), "windows-1251")
            self.assertSame(message, os.path.join(self.work, "archive"), n)
            self.assertIn(message["Subject"], file)
        # The same bytes give the same ids.
        run("--export", "eml", "--charset", "windows-1251", "--output-dir",
            os.path.join(self.work, "again"), source)
        again = sorted(os.listdir(os.path.join(self.work, "again", "export-cp1251")))
        for a, b in zip(files, again):
            self.assertEqual(read(os.path.join(folder, a)),
                             read(os.path.join(self.work, "again", "export-cp1251", b)))

    def assertSame(self, message, archive, n):
        title, sender, text = page_of(archive, n)
        self.assertEqual(str(message["Subject"]), title)
        self.assertIn(sender.split("<")[0].strip(), str(message["From"]))
        part = message.get_body(("plain",))
        words = lambda s: " ".join(s.split())
        self.assertIn(words(part.get_content()), words(text) + " " + words(text))


if __name__ == "__main__":
    unittest.main(verbosity=2)
