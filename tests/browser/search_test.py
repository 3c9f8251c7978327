#!/usr/bin/env python3
"""A reader searches an archive in headless Chromium from file://: queries find
the messages they should (all words, a prefix, letters folded, attachment
names, HTML text, fields, dates, OR and NOT), newest first or oldest first, a
hundred at a time to the last, a malformed query with a word on what is
wrong, with no error in the console and no request outside the archive; the
thread index nests replies.

    search_test.py MAILFOLIO_CONVERT
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from browser import chromium, outside, requests

CONVERT = sys.argv.pop(1) if len(sys.argv) > 1 else "build/mailfolio-convert"
END = "@\x04\x19\x00\x00\x01\r\n"


def message(headers, day, body, minute=0):
    return (
        headers + f"Date: {day} Mar 2003 10:{minute:02d}:00 +0000\r\nMIME-Version: 1.0\r\n"
        + body + END
    )


PLAIN = "Content-Type: text/plain; charset=utf-8\r\n\r\n"


def message_base():
    messages = [
        # 1
        message(
            "From: Anna <anna@example.org>\r\nMessage-ID: <cv@example.org>\r\n"
            "Subject: R\u00e9sum\u00e9 for the job\r\n", 1,
            "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n" + PLAIN
            + "Please find my CV attached.\r\n--b\r\n"
            "Content-Type: application/pdf; name=lebenslauf.pdf\r\n\r\n%PDF\r\n--b--\r\n"),
        # 2
        message(
            "From: Bob <bob@example.org>\r\nTo: anna@example.org\r\nSubject: Quarterly numbers\r\n"
            "X-Gmail-Labels: Inbox,\"Work, Projects\"\r\n",
            5, "Content-Type: text/html\r\n\r\n<p>The <b>reconciliation</b> is done.</p>\r\n"),
        # 3
        message(
            "From: Carla <carla@example.org>\r\nReferences: <cv@example.org>\r\n"
            "Subject: Re: R\u00e9sum\u00e9 for the job\r\nX-Gmail-Labels: Inbox,Important\r\n", 2,
            PLAIN + "Thanks, received.\r\n"),
        # 4
        message(
            "From: \u0421\u0435\u0440\u0433\u0435\u0439 <s@example.ru>\r\n"
            "Subject: \u041e\u0442\u0447\u0451\u0442\r\n", 3,
            PLAIN + "\u041a\u0432\u0430\u0440\u0442\u0430\u043b\u044c\u043d\u044b\u0439 "
            "\u043e\u0442\u0447\u0435\u0442 \u0433\u043e\u0442\u043e\u0432.\r\n"),
        # 5: words that fold in special ways, a long compound, a long
        # Cyrillic word, and Chinese, written without blanks.
        message(
            "From: Deniz <d@example.org>\r\nSubject: k\u0131l\u0131\u00e7\r\n", 4,
            PLAIN + "Die Stra\u00dfe der Donaudampfschifffahrtsgesellschaftskapit\u00e4nsm\u00fctze, "
            "\u0434\u0435\u0441\u044f\u0442\u0438\u043a\u0438\u043b\u043e\u043c\u0435\u0442\u0440\u043e\u0432\u044b\u0439\u0441\u0447\u0451\u0442\u0447\u0438\u043a, "
            "\u6211\u4eec\u5728\u5317\u4eac\u89c1\u9762\u3002\r\n"),
    ]
    # 6 to 255: many messages with one word in common.
    for i in range(250):
        messages.append(message(f"From: list@example.org\r\nSubject: Note {i}\r\n",
                                10 + i // 60, PLAIN + "A common word.\r\n", i % 60))
    return "".join(messages).encode("utf-8")


class ArchiveInBrowser(unittest.TestCase):
    """An archive of files that write(folder) makes, and gives, in a folder of
    its own, with Chromium showing its index.htm."""

    @classmethod
    def open_archive(cls, write):
        cls.folder = tempfile.mkdtemp(prefix="mailfolio-search-")
        cls.archive = os.path.join(cls.folder, "archive")
        subprocess.run([CONVERT, "--archive", "-q", "--output-dir", cls.archive,
                        write(cls.folder)], check=True, env=dict(os.environ, TZ="UTC"))
        cls.driver = chromium(cls.folder)
        cls.driver.get("file://" + os.path.join(cls.archive, "index.htm"))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.folder, ignore_errors=True)


class ArchiveSearch(ArchiveInBrowser):
    @classmethod
    def setUpClass(cls):
        def write(folder):
            source = os.path.join(folder, "mail.msb")
            with open(source, "wb") as out:
                out.write(message_base())
            return source
        cls.open_archive(write)

    def search(self, query):
        """The count line and the numbers of the messages listed."""
        box = self.driver.find_element(By.ID, "search")
        box.clear()
        box.send_keys(query + Keys.ENTER)
        results = self.driver.find_element(By.ID, "results")
        # The answer to this query, not to one typed before it.
        WebDriverWait(self.driver, 120).until(
            lambda d: d.execute_script(
                "return document.getElementById('search').dataset.shown === arguments[0]", query))
        links = [a.get_attribute("href") for a in results.find_elements(By.TAG_NAME, "a")]
        numbers = [int(link.rsplit("File", 1)[1].split(".")[0]) for link in links]
        return results.find_element(By.TAG_NAME, "p").text, numbers

    def test_queries_find_their_messages(self):
        cases = [
            ("resume", [3, 1]),                   # folded, newest first
            ("R\u00c9SUM\u00c9 job", [3, 1]),     # every word must be there
            ("resume thanks", [3]),
            ("reconcil*", [2]),                    # a prefix, in an HTML body
            ("lebenslauf", [1]),                   # an attachment's name
            ("anna@example.org", [2, 1]),          # sender and recipient
            ("\u041e\u0422\u0427\u0415\u0422", [4]),
            ("zzzz", []),
            ("re*", [2, 3, 1]),  # of two letters or more: received, reconciliation, resume
            # Folded alike on both sides.
            ("k\u0131l\u0131\u00e7", [5]), ("KILI\u00c7", [5]),
            ("STRA\u1e9eE", [5]), ("strasse", [5]),
            # Long words, by their first 40 bytes.
            ("Donaudampfschifffahrtsgesellschaftskapit\u00e4nsm\u00fctze", [5]),
            ("\u0414\u0415\u0421\u042f\u0422\u0418\u041a\u0418\u041b\u041e\u041c\u0415\u0422\u0420\u041e\u0412\u042b\u0419\u0421\u0427\u0401\u0422\u0427\u0418\u041a", [5]),
            # A word inside a Chinese sentence.
            ("\u5317\u4eac", [5]), ("\u5728\u5317\u4eac", [5]), ("\u4eac\u5317", []),
        ]
        for query, expected in cases:
            count, numbers = self.search(query)
            self.assertEqual(numbers, expected, query)
            self.assertEqual(count, "No message matches." if not expected else
                             ("1 message matches." if len(expected) == 1 else
                              f"{len(expected)} messages match."), query)

    def test_every_match_a_hundred_at_a_time(self):
        count, numbers = self.search("common")
        self.assertEqual(count, "250 messages match; 1 to 100 are shown.")
        self.assertEqual(numbers, list(range(255, 155, -1)))
        shown = []
        for first, last in ((101, 200), (201, 250)):
            self.driver.find_element(By.ID, "next-results").click()
            WebDriverWait(self.driver, 120).until(
                lambda d: f"{first} to {last}" in d.find_element(By.ID, "results").text)
            shown += self.numbers()
        self.assertEqual(shown, list(range(155, 5, -1)))
        self.assertEqual(self.driver.find_elements(By.ID, "next-results"), [])
        self.driver.find_element(By.ID, "previous-results").click()
        WebDriverWait(self.driver, 120).until(
            lambda d: "101 to 200" in d.find_element(By.ID, "results").text)
        self.assertEqual(self.numbers(), list(range(155, 55, -1)))
        # The other way round.
        count, numbers = self.search("common sort:oldest")
        self.assertEqual(numbers, list(range(6, 106)))

    def numbers(self):
        results = self.driver.find_element(By.ID, "results")
        return [int(a.get_attribute("href").rsplit("File", 1)[1].split(".")[0])
                for a in results.find_elements(By.TAG_NAME, "a")]

    def test_the_query_language(self):
        # The fixture: 1 Anna (Mar 1, a PDF attached), 2 Bob to anna (Mar 5),
        # 3 Carla (Mar 2), 4 Sergei (Mar 3), 5 Deniz (Mar 4), 6 to 255 the
        # list, from Mar 10 on.
        cases = [
            ("from:anna", [1]),
            ("from:anna@example.org", [1]),
            ("to:anna", [2]),
            ("subject:resume", [3, 1]),
            ("subject:\"for the job\"", [3, 1]),
            ("subject:\"job for\"", []),
            # A phrase: its words next to each other, in its order, in one field.
            ("\"find my cv\"", [1]),
            ("\"my find\"", []),
            ("\"reconciliation is done\"", [2]),
            ("\"the done\"", []),
            ("\"numbers the\"", []),
            ("\"r\u00e9sum\u00e9 for\" -\"re resume\"", [1]),
            ("attachment:lebenslauf", [1]),
            ("filename:lebens*", [1]),
            ("has:attachment", [1]),
            # An attachment's kind: its declared type, subtype, extension;
            # its words stand for nothing but type:.
            ("type:pdf", [1]),
            ("type:application -type:image", [1]),
            ("type:image", []),
            ("application", []),
            # By the size of a message's largest attachment (its PDF: 4 bytes).
            ("larger:3", [1]),
            ("larger:4", []),
            ("smaller:1K", [1]),
            ("smaller:4", []),
            ("resume -smaller:1k", [3]),
            ("resume -thanks", [1]),
            ("-common", [2, 5, 4, 3, 1]),
            ("thanks OR reconciliation", [2, 3]),
            ("resume thanks OR reconciliation", [3]),
            ("after:2003-03-03 -common", [2, 5, 4]),
            ("before:2003-03-03", [3, 1]),
            ("date:2003-03 from:carla", [3]),
            ("date:2002", []),
            ("from:car*", [3]),
            # A Takeout's labels.
            ("label:inbox", [2, 3]),
            ("label:\"work, projects\"", [2]),
            ("label:important", [3]),
            ("label:projects -label:important", [2]),
        ]
        for query, expected in cases:
            count, numbers = self.search(query)
            self.assertEqual(numbers, expected, query)

    def test_every_page_is_walked_by_its_keys(self):
        # Each message page: previous and next by date with rel and an access
        # key, the index above it; the first has no previous, the last no next.
        pages = sorted((f for f in os.listdir(self.archive)
                        if f.startswith("File") and f.endswith(".htm")),
                       key=lambda f: int(f[4:-4]))
        self.assertEqual(len(pages), 255)
        firsts = lasts = 0
        for page in pages:
            self.driver.get("file://" + os.path.join(self.archive, page))
            links = {a.get_attribute("rel"): a
                     for a in self.driver.find_elements(By.CSS_SELECTOR, "nav a[rel]")}
            self.assertIn("up", links, page)
            self.assertEqual(links["up"].get_attribute("accesskey"), "i", page)
            for rel, key in (("prev", "p"), ("next", "n")):
                if rel in links:
                    self.assertEqual(links[rel].get_attribute("accesskey"), key, page)
            firsts += "prev" not in links
            lasts += "next" not in links
        self.assertEqual((firsts, lasts), (1, 1))
        # The first Tab reaches the skip link, shown once it has the focus;
        # Enter goes to the message past the navigation.
        self.driver.get("file://" + os.path.join(self.archive, "File3.htm"))
        self.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.TAB)
        active = self.driver.switch_to.active_element
        self.assertEqual(active.text, "Skip to the message")
        self.assertGreaterEqual(active.rect["x"], 0)
        active.send_keys(Keys.ENTER)
        self.assertTrue(self.driver.current_url.endswith("File3.htm#message"))

    def test_a_query_lives_in_the_address(self):
        index = "file://" + os.path.join(self.archive, "index.htm")
        self.driver.get(index)
        self.search("resume")
        self.assertTrue(self.driver.current_url.endswith("#q=resume"), self.driver.current_url)
        # A result opened, then Back: the results are there again.
        self.driver.find_element(By.CSS_SELECTOR, "#results li a").click()
        WebDriverWait(self.driver, 120).until(lambda d: "/File" in d.current_url)
        self.driver.back()
        WebDriverWait(self.driver, 120).until(lambda d: d.execute_script(
            "var s = document.getElementById('search'); return s && s.dataset.shown") == "resume")
        self.assertEqual(self.numbers(), [3, 1])
        # The address, opened anew, runs its query.
        self.driver.get(index + "#q=from%3Acarla")
        WebDriverWait(self.driver, 120).until(lambda d: d.execute_script(
            "return document.getElementById('search').dataset.shown") == "from:carla")
        self.assertEqual(self.numbers(), [3])
        # So does its query, as a form would send it.
        self.driver.get(index + "?q=from%3Aanna+OR+from%3Acarla")
        WebDriverWait(self.driver, 120).until(lambda d: d.execute_script(
            "return document.getElementById('search').dataset.shown") == "from:anna OR from:carla")
        self.assertEqual(self.numbers(), [3, 1])
        # Next 100 brings the new count into sight.
        self.search("common")
        self.driver.find_element(By.ID, "next-results").click()
        WebDriverWait(self.driver, 120).until(
            lambda d: "101 to 200" in d.find_element(By.ID, "results").text)
        WebDriverWait(self.driver, 120).until(lambda d: abs(d.execute_script(
            "return document.getElementById('results').getBoundingClientRect().top")) < 2)
        # A result far down opened, then Back: the same hundred, scrolled to
        # where they were.
        far = self.driver.find_elements(By.CSS_SELECTOR, "#results li a")[80]
        self.driver.execute_script("arguments[0].scrollIntoView()", far)
        y = self.driver.execute_script("return window.scrollY")
        self.assertGreater(y, 500)
        far.click()
        WebDriverWait(self.driver, 120).until(lambda d: "/File" in d.current_url)
        self.driver.back()
        WebDriverWait(self.driver, 120).until(
            lambda d: "101 to 200" in d.find_element(By.ID, "results").text)
        WebDriverWait(self.driver, 120).until(
            lambda d: abs(d.execute_script("return window.scrollY") - y) < 2)

    def test_labels_are_listed_with_their_counts(self):
        self.driver.get("file://" + os.path.join(self.archive, "index.htm"))
        labels = self.driver.find_element(By.CLASS_NAME, "labels")
        self.assertEqual(labels.text, "Labels: Inbox (2) Important (1) Work, Projects (1)")
        labels.find_element(By.LINK_TEXT, "Work, Projects").click()
        WebDriverWait(self.driver, 120).until(
            lambda d: "1 message matches" in d.find_element(By.ID, "results").text)
        self.assertEqual(self.numbers(), [2])

    def test_a_query_is_read_as_written(self):
        def read(query):
            """The parse in short: clauses joined by &, a clause's atoms by |,
            an atom's words by +; a prefix ends in *, days are [from,to)."""
            parsed = self.driver.execute_script("return mailfolioParse(arguments[0])", query)
            if "error" in parsed:
                return "error: " + parsed["error"]

            def atom(a):
                text = ("+".join(t["word"] + ("*" if t["prefix"] else "") for t in a["terms"])
                        if "terms" in a else f"[{a['from']},{a['to']})")
                return ("-" if a["not"] else "") + text

            clauses = [" | ".join(map(atom, c)) if len(c) == 1 else
                       "(" + " | ".join(map(atom, c)) + ")" for c in parsed["clauses"]]
            return " & ".join(clauses) + ("" if parsed["sort"] == "newest" else " sort:oldest")

        for query, expected in [
            ("Lunch  FRIDAY", "lunch & friday"),
            ("R\u00c9SUM\u00c9", "resume"),
            ("x a OR b", "x & (a | b)"),
            ("a OR b OR c d", "(a | b | c) & d"),
            ("-from:Anna cc:bob", "-f:anna & c:bob"),
            ("from:anna@example.org", "f:anna+f:example+f:org"),
            ("subject:\"Friday lunch\"", "s:friday lunch"),
            ("\"one two three\"", "one two+two three"),
            ("-\"a b\" c", "-a b & c"),
            ("att* \"re*\"", "att* & re"),
            ("attachment:cv has:attachment", "a:cv & h:attachment"),
            ("after:2019-03-01 before:2020-01-01", "[20190301,99991232) & [1,20200101)"),
            ("date:2019 OR date:2019-03", "([20190000,20200000) | [20190300,20190400))"),
            ("sort:oldest report", "report sort:oldest"),
            ("date:2019-13", "error: date: takes a year"),
            ("x OR", "error: OR needs something on each side."),
            ("from: x", "error: Nothing to search for after \u201cfrom:\u201d."),
            ("folder:inbox", "error: folder: searches the index of a profile's folders."),
        ]:
            got = read(query)
            if expected.startswith("error: "):  # the start of what the page says
                got = got[:len(expected)]
            self.assertEqual(got, expected, query)

    def test_results_quote_the_text_around_the_match(self):
        self.search("reconcil*")
        snip = self.driver.find_element(By.CSS_SELECTOR, "#results li .snip")
        self.assertEqual(snip.text, "The reconciliation is done.")
        self.assertEqual([m.text for m in snip.find_elements(By.TAG_NAME, "mark")],
                         ["reconciliation"])
        # Folded as the search folds, and the start of the text when the match
        # is elsewhere.
        self.search("strasse")
        marks = self.driver.find_elements(By.CSS_SELECTOR, "#results li .snip mark")
        self.assertEqual([m.text for m in marks], ["Stra\u00dfe"])
        self.search("from:anna")
        snips = self.driver.find_elements(By.CSS_SELECTOR, "#results li .snip")
        self.assertEqual([s.text for s in snips], ["Please find my CV attached."])
        # An attachment's name when the query matched it, by its name or not.
        for query in ["filename:lebens*", "lebenslauf"]:
            self.search(query)
            snips = self.driver.find_elements(By.CSS_SELECTOR, "#results li .snip")
            self.assertEqual([s.text for s in snips],
                             ["Please find my CV attached.", "Attachment: lebenslauf.pdf"], query)
            self.assertEqual([m.text for m in snips[1].find_elements(By.TAG_NAME, "mark")],
                             ["lebenslauf"], query)

    def test_the_senders_lead_to_their_messages(self):
        self.driver.get("file://" + os.path.join(self.archive, "senders.htm"))
        rows = self.driver.find_elements(By.CSS_SELECTOR, "table.i tr")
        # list@example.org sent the most, first after the heading row.
        self.assertEqual(rows[1].find_element(By.TAG_NAME, "a").text, "list@example.org")
        self.driver.find_element(By.LINK_TEXT, "carla@example.org").click()
        WebDriverWait(self.driver, 120).until(
            lambda d: d.find_element(By.ID, "search").get_attribute("value")
            == "from:carla@example.org" and "match" in d.find_element(By.ID, "results").text)
        self.assertEqual(self.numbers(), [3])
        self.driver.get("file://" + os.path.join(self.archive, "index.htm"))

    def test_a_malformed_query_says_what_is_wrong(self):
        for query, said in [
            ("\"friday lunch", "An unclosed quote"),
            ("after:", "after: takes a day"),
            ("after:yesterday", "after: takes a day"),
            ("lunch -", "A lone"),
            ("OR lunch", "OR needs something on each side"),
            ("l*", "two letters or more"),
            ("has:picture", "has: takes attachment"),
            ("larger:big", "larger: takes a size, as in larger:1M."),
            # Too long to be answered at once: words, parts of one, word*s,
            # ORs and characters.
            (" ".join("w%d" % n for n in range(300)), "This search is too long"),
            ("-".join("p%d" % n for n in range(300)), "This search is too long"),
            (" ".join(a + b + "*" for a in "ab" for b in "abcdefghij"), "This search is too long"),
            (" OR ".join("date:2003" for _ in range(250)), "This search is too long"),
            ("x" * 5000, "This search is too long"),
        ]:
            count, numbers = self.search(query)
            self.assertIn(said, count, query)
            self.assertEqual(numbers, [], query)

    def test_nothing_fails_or_leaves_the_folder(self):
        self.search("resume")
        self.search("common")
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        self.assertEqual(outside(requests(self.driver), self.archive), [])

    def test_threads_nest_replies(self):
        self.driver.get("file://" + os.path.join(self.archive, "threads-2003-03.htm"))
        reply = self.driver.find_element(By.CSS_SELECTOR, "li > a[href='File1.htm'] ~ ul > li > a")
        self.assertEqual(reply.get_attribute("href").rsplit("/", 1)[1], "File3.htm")
        self.driver.get("file://" + os.path.join(self.archive, "index.htm"))


class ManyWordFiles(ArchiveInBrowser):
    """The page looks a word up in the file the archive filed it in, words and
    pairs of words, tagged or not, in any script, with many files."""

    @classmethod
    def setUpClass(cls):
        vocabulary = ["lunch", "friday", "budget", "r\u00e9sum\u00e9", "stra\u00dfe",
                      "\u043e\u0442\u0447\u0451\u0442", "\u5317\u4eac\u89c1\u9762",
                      "k\u0131l\u0131\u00e7"] + [f"w{n}" for n in range(400)]
        chooser = random.Random(7)

        def write(folder):
            source = os.path.join(folder, "many.msb")
            with open(source, "wb") as out:
                out.write("".join(
                    message(f"From: Sender {n % 37} <s{n % 37}@example.org>\r\n"
                            f"Subject: {' '.join(chooser.choices(vocabulary, k=3))}\r\n",
                            1 + n % 28, PLAIN + " ".join(chooser.choices(vocabulary, k=60)) + "\r\n")
                    for n in range(1500)).encode("utf-8"))
            return source
        cls.open_archive(write)

    def test_every_word_is_looked_up_where_it_is_filed(self):
        search = os.path.join(self.archive, "search")
        shards = len([name for name in os.listdir(search) if name.startswith("words-")])
        self.assertGreater(shards, 3)
        filed = {}
        for k in range(shards):
            with open(os.path.join(search, f"words-{k}.js"), encoding="utf-8") as words:
                text = words.read()
            body = text[text.index('"') + 1:text.rindex('"')]
            for line in body.split("\\n"):
                if line:
                    filed[line.split("\\t")[0]] = k
        self.assertTrue(any(" " in word for word in filed))
        words = sorted(filed)
        looked = self.driver.execute_script(
            "return arguments[0].map(w => mailfolioShardOf(w, arguments[1]))", words, shards)
        self.assertEqual({w: s for w, s in zip(words, looked) if filed[w] != s}, {})
        # And so a phrase finds its messages.
        pair = next(w for w in words if " " in w and ":" not in w and w.isascii())
        box = self.driver.find_element(By.ID, "search")
        box.send_keys(f'"{pair}"' + Keys.ENTER)
        WebDriverWait(self.driver, 120).until(
            lambda d: "match" in d.find_element(By.ID, "results").text)
        self.assertNotIn("No message", self.driver.find_element(By.ID, "results").text)


def word_cases():
    """The rows of the table of word folding that the archive's own tests read
    too, as (name, text, words), those whose text is valid UTF-8: what a
    reader can type."""
    table = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures",
                         "word_folding.tsv")
    unescape = lambda field: bytes(field, "latin-1").decode("unicode_escape").encode("latin-1")
    rows = []
    with open(table, encoding="ascii") as lines:
        for line in lines:
            if line.startswith("#") or not line.strip():
                continue
            name, text, words = line.rstrip("\n").split("\t")
            try:
                rows.append((name, unescape(text).decode("utf-8"),
                             [unescape(w).decode("utf-8") for w in words.split(" ")]))
            except UnicodeDecodeError:
                continue
    return rows


class WordFolding(ArchiveInBrowser):
    """The script folds what a reader types as the archive folded the text it
    indexed: each row's text, typed as a query, and each of its words, find
    the message that holds the text."""

    @classmethod
    def setUpClass(cls):
        cls.rows = word_cases()

        def write(folder):
            source = os.path.join(folder, "words.msb")
            with open(source, "wb") as out:
                out.write("".join(
                    message(f"From: w@example.org\r\nSubject: row {n}\r\n", 1 + n, PLAIN + text
                            + "\r\n") for n, (_, text, _) in enumerate(cls.rows)).encode("utf-8"))
            return source
        cls.open_archive(write)

    search = ArchiveSearch.search

    def test_the_script_folds_as_the_archive_does(self):
        self.assertGreater(len(self.rows), 5)
        for n, (name, text, words) in enumerate(self.rows):
            for query in [text] + words:
                with self.subTest(row=name, query=query):
                    self.assertIn(n + 1, self.search(query)[1])


class SnippetMarks(ArchiveInBrowser):
    """A result's snippet marks the words the search matched: a short word
    whole, not inside longer ones; a long word by what the archive indexed of
    it; a word within a Chinese sentence; a word that stands only deep in a
    long body, in every result, among words enough that those of its
    message's file stand for them by characters of two and three bytes."""

    @classmethod
    def setUpClass(cls):
        def write(folder):
            source = os.path.join(folder, "marks.msb")
            texts = ["See you on Monday, by e-mail or in person.",
                     "The Donaudampfschifffahrtsgesellschaftskapit\u00e4nsm\u00fctze was lost.",
                     "\u6211\u4eec\u5728\u5317\u4eac\u89c1\u9762\u3002",
                     "plain words " * 500 + "\r\nThe zeppelin landed.",
                     "other words\r\n" * 900 + "A zeppelin at last.",
                     " ".join(f"w{k}" for k in range(2500)) + " The airship landed."]
            with open(source, "wb") as out:
                out.write("".join(message(f"From: m@example.org\r\nSubject: row {n}\r\n", 1 + n,
                                          PLAIN + text + "\r\n")
                                  for n, text in enumerate(texts)).encode("utf-8"))
            return source
        cls.open_archive(write)

    search = ArchiveSearch.search

    def test_the_matched_words_are_marked(self):
        for query, marks in [
                ("on", ["on"]),
                ("e-mail", ["e", "mail"]),
                ("Donaudampfschifffahrtsgesellschaftskapit\u00e4nsm\u00fctze",
                 ["Donaudampfschifffahrtsgesellschaftskapit\u00e4nsm\u00fctze"]),
                ("\u5317\u4eac", ["\u6211\u4eec\u5728\u5317\u4eac\u89c1\u9762"]),
                ("zeppelin", ["zeppelin", "zeppelin"]),
                ("airship", ["airship"])]:
            self.search(query)
            found = self.driver.find_elements(By.CSS_SELECTOR, "#results li .snip mark")
            self.assertEqual([m.text for m in found], marks, query)


class MaildirFlags(ArchiveInBrowser):
    """A Maildir's flags, as its file names end in them, found by is:."""

    @classmethod
    def setUpClass(cls):
        def write(folder):
            maildir = os.path.join(folder, "Mail")
            for sub in ("cur", "new", "tmp"):
                os.makedirs(os.path.join(maildir, sub))
            # 1 unread in new/, 2 seen and replied, 3 seen and flagged, 4
            # unread and flagged, 5 seen alone.
            for n, name in enumerate(["new/1100000001.M1.h", "cur/1100000002.M2.h:2,RS",
                                      "cur/1100000003.M3.h:2,FS", "cur/1100000004.M4.h:2,F",
                                      "cur/1100000005.M5.h:2,S"], 1):
                with open(os.path.join(maildir, name), "wb") as out:
                    out.write(f"From: a@example.org\r\nSubject: note {n}\r\n"
                              f"Date: {n} Mar 2003 10:00:00 +0000\r\n\r\nA note.\r\n".encode())
            return maildir
        cls.open_archive(write)

    search = ArchiveSearch.search

    def test_flags_are_searched(self):
        for query, expected in [("is:unread", [4, 1]), ("is:flagged", [4, 3]),
                                ("is:replied", [2]), ("note -is:unread", [5, 3, 2]),
                                ("is:flagged -is:unread", [3])]:
            count, numbers = self.search(query)
            self.assertEqual(numbers, expected, query)


class ConversationPages(ArchiveInBrowser):
    """A thread's messages one after another on a page of their own, long
    quotes of an earlier one folded."""

    @classmethod
    def setUpClass(cls):
        def write(folder):
            messages = [  # in input order: the thread's last reply first
                ("Message-ID: <c@x>\r\nReferences: <a@x> <b@x>\r\nSubject: Re: Trip\r\n", 3,
                 "Third words.\r\n> Second words.\r\n"),
                ("Message-ID: <a@x>\r\nSubject: Trip\r\n", 1,
                 "First words.\r\n" + "".join(f"> from outside {k}\r\n" for k in range(7))),
                ("Message-ID: <d@x>\r\nSubject: Other\r\n", 2, "Not in it.\r\n"),
                ("Message-ID: <b@x>\r\nIn-Reply-To: <a@x>\r\nSubject: Re: Trip\r\n", 2,
                 "Second words.\r\n\r\n" + "".join(f"> first {k}\r\n" for k in range(7))
                 + "\r\nMore words.\r\n"),
            ]
            path = os.path.join(folder, "trip.msb")
            with open(path, "wb") as out:
                out.write("".join(message("From: a@example.org\r\n" + headers, day, PLAIN + body)
                                  for headers, day, body in messages).encode("utf-8"))
            return path
        cls.open_archive(write)

    def test_a_thread_reads_on_one_page_oldest_first(self):
        # From a message of the thread, its conversation: every message of
        # the thread with its own words, oldest first, each headed by its
        # subject; none of another thread.
        self.driver.get("file://" + os.path.join(self.archive, "File4.htm"))
        self.driver.find_element(By.LINK_TEXT, "conversation").click()
        WebDriverWait(self.driver, 120).until(lambda d: "conversation-" in d.current_url)
        self.assertTrue(self.driver.current_url.endswith("#m4"), self.driver.current_url)
        blocks = self.driver.find_elements(By.CSS_SELECTOR, "div.c")
        self.assertEqual([b.get_attribute("id") for b in blocks], ["m2", "m4", "m1"])
        self.assertEqual([b.find_element(By.TAG_NAME, "pre").text.split("\n")[0] for b in blocks],
                         ["First words.", "Second words.", "Third words."])
        self.assertEqual(len(self.driver.find_elements(By.TAG_NAME, "h1")), 1)
        self.assertEqual(len(self.driver.find_elements(By.TAG_NAME, "h2")), 3)
        self.assertNotIn("Not in it", self.driver.find_element(By.TAG_NAME, "body").text)
        # The thread page leads to it too; a message alone has none.
        self.driver.find_element(By.LINK_TEXT, "thread").click()
        WebDriverWait(self.driver, 120).until(lambda d: "threads-" in d.current_url)
        self.assertEqual(len(self.driver.find_elements(By.LINK_TEXT, "the whole conversation")), 1)
        self.driver.get("file://" + os.path.join(self.archive, "File3.htm"))
        self.assertEqual(self.driver.find_elements(By.LINK_TEXT, "conversation"), [])

    def test_long_quotes_of_an_earlier_message_fold(self):
        # Only the reply's seven quoted lines fold: not the first message's
        # (of mail outside the conversation), not a quote of one line. One
        # click opens them; a print shows them whole.
        page = "file://" + os.path.join(self.archive, "conversation-1.htm")
        self.driver.get(page)
        folds = {b.get_attribute("id"): b.find_elements(By.CSS_SELECTOR, "details.quoted")
                 for b in self.driver.find_elements(By.CSS_SELECTOR, "div.c")}
        self.assertEqual({k: len(v) for k, v in folds.items()}, {"m2": 0, "m4": 1, "m1": 0})
        fold = folds["m4"][0]
        summary = fold.find_element(By.TAG_NAME, "summary")
        self.assertEqual(summary.text, "Quoted text, 7 lines")
        quoted = fold.find_element(By.TAG_NAME, "pre")
        # As the page renders it (Selenium counts all of a closed <details> unseen).
        def seen(element):
            return self.driver.execute_script("return arguments[0].checkVisibility();", element)
        self.assertFalse(seen(quoted))
        self.assertIn("More words.", self.driver.find_element(By.ID, "m4").text)
        self.assertIn("from outside 6", self.driver.find_element(By.ID, "m2").text)
        summary.click()
        self.assertTrue(seen(quoted))
        self.assertEqual(quoted.text.split("\n"), [f"> first {k}" for k in range(7)])
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
        try:
            self.driver.get(page)
            fold = self.driver.find_element(By.CSS_SELECTOR, "details.quoted")
            self.assertTrue(seen(fold.find_element(By.TAG_NAME, "pre")))
            self.assertFalse(seen(fold.find_element(By.TAG_NAME, "summary")))
        finally:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})


class TreeSearch(ArchiveInBrowser):
    """The index of a profile's tree searches every folder at once."""

    @classmethod
    def setUpClass(cls):
        def write(folder):
            profile = os.path.join(folder, "profile")
            os.makedirs(os.path.join(profile, "Work"))
            # The last message of each is the same, byte for byte; the
            # second of Work/Projects is that one but for its text. Bea
            # writes once to each folder, under a longer name the second time.
            a, bea, bea_later = "a@example.org", "Bea <b@example.org>", "Bea Example <b@example.org>"
            bases = {
                "Inbox.msb": [("Lunch plans", 3, "A shared word.\r\n", a),
                              ("Old news", 1, "Nothing.\r\n", bea),
                              ("Copied", 5, "Filed twice.\r\n", a)],
                "Work/Projects.msb": [("Budget", 2, "A shared word.\r\n", a),
                                      ("Budget again", 4, "Only here.\r\n", bea_later),
                                      ("Copied", 5, "Filed twice, then changed.\r\n", a),
                                      ("Copied", 5, "Filed twice.\r\n", a)],
            }
            for name, messages in bases.items():
                with open(os.path.join(profile, name), "wb") as out:
                    out.write("".join(
                        message(f"From: {sender}\r\nSubject: {subject}\r\n", day,
                                PLAIN + body)
                        for subject, day, body, sender in messages).encode("utf-8"))
            return profile
        cls.open_archive(write)

    def search(self, query):
        """The count line and, for each message listed, its folder and page."""
        box = self.driver.find_element(By.ID, "search")
        box.clear()
        box.send_keys(query + Keys.ENTER)
        WebDriverWait(self.driver, 120).until(
            lambda d: d.execute_script(
                "return document.getElementById('search').dataset.shown === arguments[0]", query))
        results = self.driver.find_element(By.ID, "results")
        items = [(item.find_element(By.CLASS_NAME, "f").text,
                  item.find_element(By.TAG_NAME, "a").get_attribute("href"))
                 for item in results.find_elements(By.TAG_NAME, "li")]
        return results.find_element(By.TAG_NAME, "p").text, items

    def test_the_newest_of_every_folder_open_the_index(self):
        self.driver.get("file://" + os.path.join(self.archive, "index.htm"))
        table = self.driver.find_element(By.CSS_SELECTOR, "table.i")
        rows = [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
                for row in table.find_elements(By.TAG_NAME, "tr")[1:]]
        self.assertEqual([(row[0], row[3]) for row in rows], [
            ("Inbox", "Copied"), ("Work/Projects", "Copied"), ("Work/Projects", "Copied"),
            ("Work/Projects", "Budget again"), ("Inbox", "Lunch plans"),
            ("Work/Projects", "Budget"), ("Inbox", "Old news")])
        table.find_elements(By.TAG_NAME, "a")[3].click()
        WebDriverWait(self.driver, 120).until(lambda d: "/File" in d.current_url)
        self.assertTrue(self.driver.current_url.endswith("/Work/Projects/File2.htm"))
        self.assertIn("Budget again", self.driver.find_element(By.TAG_NAME, "h1").text)
        self.driver.get("file://" + os.path.join(self.archive, "index.htm"))

    def test_every_folder_at_once_newest_first(self):
        base = "file://" + self.archive + "/"
        count, items = self.search("shared")
        self.assertEqual(count, "2 messages match.")
        # The results say their zone.
        self.assertEqual(self.driver.find_element(By.CLASS_NAME, "z").text, "Times in UTC.")
        self.assertEqual(items, [("Inbox", base + "Inbox/File1.htm"),
                                 ("Work/Projects", base + "Work/Projects/File1.htm")])
        count, items = self.search("budget")
        self.assertEqual(items, [("Work/Projects", base + "Work/Projects/File2.htm"),
                                 ("Work/Projects", base + "Work/Projects/File1.htm")])
        self.assertEqual(self.search("nowhere")[0], "No message matches.")
        # In the folders whose path holds a word.
        self.assertEqual(self.search("shared folder:projects")[1],
                         [("Work/Projects", base + "Work/Projects/File1.htm")])
        self.assertEqual(self.search("shared -folder:projects")[1],
                         [("Inbox", base + "Inbox/File1.htm")])
        # Each link opens its message.
        self.driver.get(items[0][1])
        self.assertEqual(self.driver.title, "Budget again")
        self.driver.back()
        # A message in two folders is one result that names both.
        count, items = self.search("filed twice")
        self.assertEqual(count, "2 messages match.")
        self.assertEqual(sorted(items), [("Inbox, Work/Projects", base + "Inbox/File3.htm"),
                                         ("Work/Projects", base + "Work/Projects/File3.htm")])
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        self.assertEqual(outside(requests(self.driver), self.archive), [])

    def test_the_senders_of_every_folder(self):
        base = "file://" + self.archive + "/"
        self.driver.find_element(By.LINK_TEXT, "Senders").click()
        rows = [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
                for row in self.driver.find_elements(By.CSS_SELECTOR, "table.i tr")[1:]]
        # Counted in every folder, named as on the newest message.
        self.assertEqual(rows, [["a@example.org", "", "5"], ["b@example.org", "Bea Example", "2"]])
        self.driver.find_element(By.LINK_TEXT, "b@example.org").click()
        WebDriverWait(self.driver, 120).until(
            lambda d: d.find_element(By.ID, "search").get_attribute("value")
            == "from:b@example.org" and "match" in d.find_element(By.ID, "results").text)
        items = [a.get_attribute("href") for a in
                 self.driver.find_elements(By.CSS_SELECTOR, "#results li a")]
        self.assertEqual(items, [base + "Work/Projects/File2.htm", base + "Inbox/File2.htm"])
        self.driver.get(base + "index.htm")

    def test_each_folder_leads_back_up(self):
        base = "file://" + self.archive + "/"
        self.driver.get(base + "Work/Projects/index.htm")
        self.driver.find_element(By.LINK_TEXT, "all folders").click()
        self.assertEqual(self.driver.current_url, base + "index.htm")
        self.driver.find_element(By.ID, "search")


if __name__ == "__main__":
    unittest.main(verbosity=2)
