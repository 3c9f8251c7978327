#!/usr/bin/env python3
"""Writes a message base of mail that exercises what may differ between
systems: text in many charsets (with bytes that a charset leaves undefined),
encoded words, HTML, attachments with awkward names, threads, zones and
mail that declares no charset.
    mixed_mail.py OUTPUT.msb"""

import base64
import random
import sys

END = b"@\x04\x19\x00\x00\x01\r\n"

# Charsets and a text that each can write.
TEXTS = {
    "windows-1250": "Příliš žluťoučký kůň úpěl ďábelské ódy",
    "windows-1251": "Съешь же ещё этих мягких французских булок",
    "windows-1252": "Voilà l'été, déjà fini — «ça» coûte 5 €",
    "windows-1253": "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία",
    "windows-1254": "Pijamalı hasta yağız şoföre çabucak güvendi",
    "windows-1255": "דג סקרן שט בים מאוכזב ולפתע מצא חברה",
    "windows-1256": "نص حكيم له سر قاطع وذو شأن عظيم",
    "windows-1257": "Įlinkdama fechtuotojo špaga sublykčiojusi",
    # Its tones are marks of their own after the letter.
    "windows-1258": "Ti\u00ea\u0301ng Vi\u00ea\u0323t c\u00f3 d\u00e2\u0301u",
    "iso-8859-1": "Größe, Übermaß und Ärger",
    "iso-8859-2": "Zażółć gęślą jaźń",
    "iso-8859-5": "Широкая электрификация южных губерний",
    "iso-8859-7": "Γαζίες και μυρτιές δεν θα βρω",
    "iso-8859-9": "Şişli'de çay içtik",
    "iso-8859-13": "Ąžuolas ir šilas",
    "iso-8859-15": "Le cœur déçu mais l'âme plutôt naïve: 10 €",
    "iso-8859-16": "Înțelegerea șansei în țară",
    "koi8-r": "В чащах юга жил бы цитрус",
    "koi8-u": "Чуєш їх, доцю, га? Кумедна ж ти, прощайся без ґольфів",
    "cp866": "Эх, чужак, общий съём цен шляп",
    "mac-cyrillic": "Любя, съешь щипцы",
    "mac-roman": "Crème brûlée à la française",
    "tis-620": "เป็นมนุษย์สุดประเสริฐเลิศคุณค่า",
    "utf-7": "Hi Mom -☺- and €uro",
    "gb18030": "我能吞下玻璃而不伤身体 𠀀",
    "gbk": "我能吞下玻璃而不伤身体",
    "big5": "我能吞下玻璃而不傷身體",
    "shift_jis": "私はガラスを食べられます",
    "euc-jp": "いろはにほへと ちりぬるを",
    "iso-2022-jp": "色は匂へど散りぬるを",
    "euc-kr": "나는 유리를 먹을 수 있어요",
    "utf-8": "Ünïcödé ✓ 日本語 🙂",
    "cp949": "똠방각하 펲시콜라",
}

PYTHON_CODEC = {"mac-cyrillic": "mac_cyrillic", "mac-roman": "mac_roman", "tis-620": "tis_620"}


def encode(text, charset):
    return text.encode(PYTHON_CODEC.get(charset, charset))


def q_word(raw, charset):
    return "=?%s?B?%s?=" % (charset, base64.b64encode(raw).decode())


def message(n, headers, body):
    lines = ["Message-Id: <m%d@example.org>" % n]
    lines += headers
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + body + b"\r\n" + END


def main():
    rng = random.Random(7)
    out = []
    n = 0
    zones = ["+0300", "-0500", "+0530", "+0000", "+1245", "-0930"]
    for charset, text in TEXTS.items():
        raw = encode(text, charset)
        n += 1
        # Text in the charset, its subject an encoded word in it, 8bit.
        out.append(message(n, [
            "From: %s <a%d@example.org>" % (q_word(encode(text.split()[0], charset), charset), n),
            "To: reader@example.org",
            "Subject: %s" % q_word(raw, charset),
            "Date: Mon, %d Mar 2003 10:%02d:00 %s" % (1 + n % 28, n % 60, zones[n % len(zones)]),
            "Content-Type: text/plain; charset=%s" % charset,
            "Content-Transfer-Encoding: 8bit"], raw + b"\r\n" + raw))
        # Every high byte, defined in the charset or not, in a reply to it.
        n += 1
        every = bytes(range(0x80, 0x100))
        out.append(message(n, [
            "From: Tester <t@example.org>",
            "Subject: Re: every byte in %s" % charset,
            "In-Reply-To: <m%d@example.org>" % (n - 1),
            "References: <m%d@example.org>" % (n - 1),
            "Date: Tue, %d Apr 2003 11:00:00 +0100" % (1 + n % 28),
            "Content-Type: text/plain; charset=%s" % charset,
            "Content-Transfer-Encoding: quoted-printable"],
            "".join("=%02X" % b + ("=\r\n" if i % 20 == 19 else "")
                    for i, b in enumerate(every)).encode()))
        # HTML in the charset with an attachment named in it.
        n += 1
        name = q_word(encode(text.split()[-1], charset) + b".txt", charset)
        html = b"<html><body><p style='color:red'>" + raw + b"</p><script>alert(1)</script>" \
               b"<a href='javascript:x()'>x</a><img src='http://example.org/t.png'></body></html>"
        attachment = base64.b64encode(bytes(rng.randrange(256) for _ in range(300))).decode()
        body = ("--b\r\nContent-Type: text/html; charset=%s\r\nContent-Transfer-Encoding: 8bit"
                "\r\n\r\n" % charset).encode() + html + (
            "\r\n--b\r\nContent-Type: application/octet-stream; name=\"%s\"\r\n"
            "Content-Disposition: attachment; filename=\"%s\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n%s\r\n--b--" % (name, name, attachment)).encode()
        out.append(message(n, [
            "From: html@example.org",
            "Subject: HTML in %s" % charset,
            "Date: Wed, 7 May 2003 12:00:00 +0200",
            "MIME-Version: 1.0",
            "Content-Type: multipart/mixed; boundary=b"], body))
        # The same text with no charset declared: it is detected.
        n += 1
        out.append(message(n, [
            "From: undeclared@example.org",
            "Subject: undeclared " + charset,
            "Date: 8 Jun 2003 13:00 GMT"], (raw + b" ") * 8))
    # Names that Windows refuses or takes for devices, and raw 8-bit headers.
    n += 1
    parts = []
    for i, name in enumerate(["CON", "nul.txt", "a:b?.pdf", "report. ", "Case.txt", "case.TXT",
                              "..", "x\u202etxt.exe", "Файл.doc"]):
        parts.append("--b\r\nContent-Type: application/pdf; name=\"%s\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n" % name)
    out.append(message(n, [
        "From: names@example.org",
        "Subject: attachment names",
        "Date: Thu, 9 Oct 2003 14:00:00 +0000",
        "MIME-Version: 1.0",
        "Content-Type: multipart/mixed; boundary=b"], ("".join(parts) + "--b--").encode("utf-8")))
    n += 1
    out.append(b"Message-Id: <m%d@example.org>\r\nFrom: \xcf\xe5\xf2\xf0 <p@example.org>\r\n"
               b"Subject: \xcf\xf0\xe8\xe2\xe5\xf2\r\nDate: Fri, 10 Oct 2003 15:00:00 +0300\r\n"
               b"Content-Type: text/plain; charset=windows-1251\r\n\r\n\xcf\xf0\xe8\xe2\xe5\xf2\r\n"
               % n + END)
    with open(sys.argv[1], "wb") as f:
        f.write(b"".join(out))


if __name__ == "__main__":
    main()
