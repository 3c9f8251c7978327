#!/usr/bin/env python3
"""Opens an archive's index.htm in headless Chromium from file:// and times,
in the page's own clock, how long it takes to load and how long each query
takes from its Enter key to its answer: the first time, with no search file
loaded yet (the median over fresh loads of the page), then again.

    search_query.py INDEX QUERY...
"""

import os
import statistics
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
FRESH = 5  # loads of the page for each query: its first answer on each
with tempfile.TemporaryDirectory() as scratch:
    driver = chromium(scratch)
    driver.set_script_timeout(60)
    loads = []
    for query in sys.argv[2:]:
        firsts = []
        for _ in range(FRESH):
            driver.get("file://" + os.path.abspath(index))
            loads.append(driver.execute_script(
                "return performance.getEntriesByType('navigation')[0].loadEventEnd;"))
            elapsed, answer = driver.execute_async_script(ANSWER, query)
            firsts.append(elapsed)
        driver.execute_script("document.getElementById('search').dataset.shown = ''")
        again, _ = driver.execute_async_script(ANSWER, query)
        print(f"  query {query!r}: first {statistics.median(firsts):.0f} ms "
              f"(median of {FRESH} fresh loads), again {again:.0f} ms; {answer}")
    print(f"  index.htm loaded in {statistics.median(loads):.0f} ms (median of {len(loads)})")
    driver.quit()
