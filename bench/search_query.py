#!/usr/bin/env python3
"""Opens an archive's index.htm in headless Chromium from file:// and times,
in the page's own clock, how long it takes to load and how long each query
takes from its Enter key to its answer (the first time, with no search file
loaded yet, then again).

    search_query.py INDEX QUERY...
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "browser"))
from browser import chromium  # noqa: E402

ANSWER = """
const query = arguments[0], done = arguments[arguments.length - 1];
const box = document.getElementById('search');
box.value = query;
const start = performance.now();
const watch = setInterval(() => {
  if (box.dataset.shown === query) {
    clearInterval(watch);
    done([performance.now() - start, document.getElementById('results').firstChild.textContent]);
  }
}, 1);
box.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'}));
"""

index = sys.argv[1]
with tempfile.TemporaryDirectory() as scratch:
    driver = chromium(scratch)
    driver.set_script_timeout(60)
    driver.get("file://" + os.path.abspath(index))
    load = driver.execute_script(
        "const t = performance.getEntriesByType('navigation')[0]; return t.loadEventEnd;")
    print(f"  index.htm loaded in {load:.0f} ms")
    for query in sys.argv[2:]:
        for attempt in ("first", "again"):
            driver.execute_script("document.getElementById('search').dataset.shown = ''")
            elapsed, answer = driver.execute_async_script(ANSWER, query)
            print(f"  query {query!r} ({attempt}): {elapsed:.0f} ms, {answer}")
    driver.quit()
