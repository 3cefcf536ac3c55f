#!/usr/bin/python3
"""Time from the start of loading the page to its first frame on the canvas,
and the site's weight, gzipped: the browser build's figures.

    bench/web_first_frame.py [SITE_DIR] [LOADS]"""

import gzip
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import page_test  # noqa: E402


def main():
    site = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/web/site")
    loads = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    weight = sum(len(gzip.compress(open(os.path.join(site, f), "rb").read(), 9)) for f in os.listdir(site))
    print("site: %d files, %.1f kB gzipped" % (len(os.listdir(site)), weight / 1000))
    server = page_test.serve(site)
    driver = page_test.browser("/tmp")
    page = page_test.Page(driver, "http://127.0.0.1:%d" % server.server_address[1])
    times = []
    try:
        for _ in range(loads):
            page.open()
            times.append(page.js("return window.kuvero.firstFrameMs"))
    finally:
        driver.quit()
        server.shutdown()
    print("first frame after %.0f ms (median of %d loads; fastest %.0f, slowest %.0f)"
          % (statistics.median(times), loads, min(times), max(times)))


if __name__ == "__main__":
    main()
