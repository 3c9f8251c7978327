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
    b"Received: from b.example by c.example; Wed, 5 Mar 2003 12:00:00 +0100\r\n"
    b"Received: from a.example by b.example; Wed, 5 Mar 2003 11:00:00 +0100\r\n"
    b"Subject: Dated by its servers\r\n\r\nText.\r\n",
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
        # The date of the message in UTC, else its newest server's, else a
        # fixed one: never the day of the run, which would list it as the newest.
        froms = [box.get_message(key).get_from() for key in keys]
        self.assertEqual(froms[0], "MAILER-DAEMON Mon Mar  3 07:15:00 2003")
        self.assertEqual(froms[1], "MAILER-DAEMON Thu Jan  1 00:00:00 1970")
        self.assertEqual(froms[2], "MAILER-DAEMON Wed Mar  5 11:00:00 2003")

    def test_records_leave_as_they_were_framed(self):
        # A line before the first field, a lone CR in binary text, a lone LF.
        records = [
            b"// Not an RFC-822 Document\r\nFrom: anna@example.org\r\nSubject: odd\r\n\r\n"
            b"bin\rary\x00 and a\nlone LF\r\n",
            b" From: boris@example.org\r\nSubject: leading blank\r\n\r\nText.\r\n",
        ]
        base = os.path.join(self.work, "odd.msb")
        with open(base, "wb") as out:
            out.write(b"".join(r + END for r in records))
        run("--export", "mbox", "--output-dir", self.work, base)
        run("--export", "eml", "--output-dir", self.work, base)
        box = mailbox.mbox(os.path.join(self.work, "odd.mbox"), create=False)
        self.addCleanup(box.close)
        files = sorted(os.listdir(os.path.join(self.work, "odd")))
        self.assertEqual(len(box), len(records))
        for key, file, record in zip(box.keys(), files, records):
            self.assertEqual(read(os.path.join(self.work, "odd", file)), record)
            self.assertEqual(box.get_bytes(key), record.replace(b"\r\n", b"\n"))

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

    def test_text_export_values_cannot_make_fields(self):
        # A lone LF belongs to the export's line: it must not end the field.
        dashes = b"-" * 80
        source = os.path.join(self.work, "hostile.txt")
        with open(source, "wb") as out:
            out.write(b" Subject: hello\nBcc: victim@evil.example\nContent-Type: text/html\n\n"
                      b"<script>alert(1)</script>\r"
                      b"    From: Aur\xe9lien Garrigues <garet@free.fr>\r"
                      b"      To: \"M\xfcller, Anna\" <anna@example.org>, bob@example.org\r"
                      b"    Date: Mon, 3 Mar 2003 10:15:00 +0200\r"
                      b"    Long: " + b"word " * 2000 + b"\r" + dashes + b"\rBody.\r"
                      b"=-=-=-=-=-=-=-=-=-=-=-=\r")
        run("--export", "mbox", "--charset", "windows-1252", "--output-dir", self.work, source)
        run("--export", "eml", "--charset", "windows-1252", "--output-dir", self.work, source)
        box = mailbox.mbox(os.path.join(self.work, "hostile.mbox"), create=False)
        self.addCleanup(box.close)
        [eml] = os.listdir(os.path.join(self.work, "hostile"))
        for data in (box.get_bytes(box.keys()[0]), read(os.path.join(self.work, "hostile", eml))):
            message = email.message_from_bytes(data, policy=email.policy.default)
            self.assertIsNone(message["Bcc"])
            self.assertEqual(message.get_content_type(), "text/plain")
            self.assertEqual(message["Subject"], "hello\nBcc: victim@evil.example\n"
                             "Content-Type: text/html\n\n<script>alert(1)</script>")
            self.assertEqual(message["Date"], "Mon, 03 Mar 2003 10:15:00 +0200")
            self.assertRegex(message["Message-ID"], r"^<[0-9a-f]{16}@mailfolio\.invalid>$")
            self.assertEqual(message.get_content().strip(), "Body.")
            # A client can reply: the addresses stand, only the names are encoded.
            self.assertEqual([(a.display_name, a.addr_spec) for a in message["From"].addresses],
                             [("Aur\u00e9lien Garrigues", "garet@free.fr")])
            self.assertEqual([(a.display_name, a.addr_spec) for a in message["To"].addresses],
                             [("M\u00fcller, Anna", "anna@example.org"), ("", "bob@example.org")])
            self.assertEqual(message["X-Long"].split(), ["word"] * 2000)
            header = data.split(b"\n\n" if b"\r" not in data else b"\r\n\r\n")[0]
            self.assertLessEqual(max(len(line) for line in header.splitlines()), 998)

    def assertSame(self, message, archive, n):
        title, sender, text = page_of(archive, n)
        self.assertEqual(str(message["Subject"]), title)
        self.assertIn(sender.split("<")[0].strip(), str(message["From"]))
        part = message.get_body(("plain",))
        words = lambda s: " ".join(s.split())
        self.assertIn(words(part.get_content()), words(text) + " " + words(text))


if __name__ == "__main__":
    unittest.main(verbosity=2)
