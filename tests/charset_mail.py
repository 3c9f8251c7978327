#!/usr/bin/env python3
"""Writes an mbox of one message for each charset name that either system's
converter knows or that mail may name: the C library's names (from
`iconv -l`), the names of the archive's own tables, and Windows' code pages
by number. Each message holds every byte and a random soup in its charset,
in its body and in an encoded word of its subject, so that an archive of it
shows how each name is read.
    charset_mail.py OUTPUT.mbox"""

import base64
import random
import re
import subprocess
import sys

# Windows' code pages, which its converter takes as "CPnnnn".
WINDOWS_PAGES = [
    37, 437, 500, 708, 720, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 864, 865,
    866, 869, 870, 874, 875, 932, 936, 949, 950, 1026, 1047, 1140, 1141, 1142, 1143, 1144,
    1145, 1146, 1147, 1148, 1149, 1200, 1201, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257,
    1258, 1361, 10000, 10001, 10002, 10003, 10004, 10005, 10006, 10007, 10008, 10010, 10017,
    10021, 10029, 10079, 10081, 10082, 12000, 12001, 20000, 20001, 20002, 20003, 20004, 20005,
    20105, 20106, 20107, 20108, 20127, 20261, 20269, 20273, 20277, 20278, 20280, 20284, 20285,
    20290, 20297, 20420, 20423, 20424, 20833, 20838, 20866, 20871, 20880, 20905, 20924, 20932,
    20936, 20949, 21025, 21866, 28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599,
    28603, 28605, 29001, 38598, 50220, 50221, 50222, 50225, 50227, 51932, 51936, 51949, 52936,
    54936, 57002, 57003, 57004, 57005, 57006, 57007, 57008, 57009, 57010, 57011, 65000, 65001,
]
# Names mail uses that neither list has as written.
MAIL_NAMES = [
    "x-mac-cyrillic", "x-mac-ce", "x-mac-greek", "x-mac-turkish", "x-mac-icelandic",
    "ks_c_5601-1987", "iso-8859-8-i", "windows-874", "x-gbk", "x-sjis", "x-user-defined",
    "unicode-1-1-utf-7", "utf-16", "utf-32", "ucs-2", "unicodefffe", "hz-gb-2312",
    "iso-2022-jp-1", "iso-2022-jp-2", "iso-2022-kr", "iso-2022-cn", "big5-hkscs", "ansi_x3.110-1983",
    "x-unknown", "unknown-8bit", "default", "",
]


def names():
    listed = subprocess.run(["iconv", "-l"], capture_output=True, text=True).stdout
    found = {n.strip().rstrip("/") for n in re.split(r"[,\s]+", listed) if n.strip()}
    tables = open("archive/read/charset_tables.inc", encoding="ascii").read()
    for group in re.findall(r'^\{"[^"]*", "([^"]*)"', tables, re.M):
        found.update(group.split("|"))
    found.update("CP%d" % page for page in WINDOWS_PAGES)
    found.update(MAIL_NAMES)
    return sorted(n for n in found if re.fullmatch(r"[A-Za-z0-9._:+()-]*", n))


def main():
    rng = random.Random(1251)
    every = bytes(b for b in range(1, 256) if b not in (10, 13))
    out = open(sys.argv[1], "wb")
    for number, name in enumerate(names()):
        soup = bytes(rng.randrange(0x21, 0x100) for _ in range(300))
        shifts = b"\x1b$B$3$s\x1b(B ~{R;~} \x0e!!\x0f +AOk- \xff\xfe"
        body = every + b"\r\n" + soup + b"\r\n" + shifts + b"\r\n"
        subject = "=?%s?B?%s?=" % (name or "x", base64.b64encode(soup[:40]).decode())
        declared = '; charset="%s"' % name if name else ""
        out.write(b"From charsets@example.org Mon Jan  4 10:00:00 2027\n")
        head = ("From: Charsets <charsets@example.org>\n"
                "Subject: %s %s\n"
                "Date: Mon, 4 Jan 2027 10:%02d:%02d +0000\n"
                "Message-ID: <charset-%d@example.org>\n"
                "MIME-Version: 1.0\n"
                "Content-Type: text/plain%s\n"
                "Content-Transfer-Encoding: base64\n\n"
                % (name, subject, number // 60 % 60, number % 60, number, declared))
        out.write(head.encode("ascii"))
        out.write(base64.encodebytes(body) + b"\n")


main()
