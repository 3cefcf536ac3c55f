#!/usr/bin/python3
"""Time from the start of loading the page to its first picture on the
canvas, in headless Chromium, and the site's weight, gzipped: the browser
build's figures, for the site built here and for a baseline site beside it.

    bench/web_first_frame.py [SITE] [LOADS] [--baseline SITE] [--rounds N] [--ways cold,network,warm]
                             (default: build/web/site, 10 loads, 1 round, every way)

Three ways of loading, each LOADS times a round, the sites interleaved:
  cold     a fresh browser profile for each load: nothing cached, no service
           worker, the browser's renderer and its fonts started anew
  network  one browser, loaded again and again from the server (which says
           no-store), its service worker bypassed: every file from the network
  warm     one browser, loaded again and again once the service worker has
           kept the site: every file from the service worker's copy

The figure is the median of the loads' first presents (the page's
kuvero.firstFrameMs, performance.now() as the program hands its first
picture to the canvas; 0 is the start of the navigation). Beside it, medians
of where the time went: the page's HTML in, the browser's first paint of the
page, the program's WebAssembly in (fetched) and ready (compiled and
instantiated), and the end of the first frame the browser paints after the
first present (the picture shown). The machine's load average is shown as the run starts and
ends. These are measurements to read, not pass/fail checks."""

import argparse
import gzip
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import page_test  # noqa: E402

# Run in the page before any of its own scripts: when the WebAssembly is
# ready, and when the first frame painted after the first present is done.
MARKS = r"""
(function () {
  const marks = window.__firstFrameMarks = {};
  const W = WebAssembly;
  for (const name of ['instantiate', 'instantiateStreaming']) {
    const f = W[name];
    if (!f) continue;
    W[name] = function () {
      const p = f.apply(W, arguments);
      p.then(() => { if (!('ready' in marks)) marks.ready = performance.now(); }, () => {});
      return p;
    };
  }
  // A message posted from the animation frame's callback is taken after
  // that frame has been painted.
  const painted = new MessageChannel();
  painted.port1.onmessage = () => { marks.shown = performance.now(); };
  const look = () => {
    if (window.kuvero && window.kuvero.frames > 0) painted.port2.postMessage(null);
    else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
})();
"""

STEPS = [("html", "HTML in"), ("paint", "first paint"), ("fetched", "wasm in"), ("ready", "wasm ready"),
         ("first", "first present"), ("shown", "shown")]


def load_once(driver, url):
    driver.get("about:blank")
    driver.get(url)
    end = time.time() + 30
    while not driver.execute_script("return !!(window.kuvero && window.kuvero.frames > 0 && window.__firstFrameMarks"
                                    " && window.__firstFrameMarks.shown)"):
        if time.time() > end:
            raise RuntimeError("no first frame at " + url)
        time.sleep(0.02)
    return driver.execute_script("""
        const nav = performance.getEntriesByType('navigation')[0];
        const wasm = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/kuvero.wasm'));
        const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-paint');
        const m = window.__firstFrameMarks;
        return { html: nav.responseEnd, paint: paint ? paint.startTime : null, fetched: wasm ? wasm.responseEnd : null,
                 ready: m.ready === undefined ? null : m.ready, first: window.kuvero.firstFrameMs, shown: m.shown,
                 fromServiceWorker: !!navigator.serviceWorker && navigator.serviceWorker.controller !== null };""")


def new_browser():
    driver = page_test.browser("/tmp")
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": MARKS})
    return driver


def wait_for_service_worker(driver, url):
    """Loads the page until the service worker has kept the site and serves it."""
    end = time.time() + 60
    while time.time() < end:
        load_once(driver, url)
        if driver.execute_script("return navigator.serviceWorker.controller !== null"):
            return
        driver.execute_async_script("const done = arguments[0]; navigator.serviceWorker.ready.then(() => done());")
    raise RuntimeError("the service worker never took the page over at " + url)


class Site:
    def __init__(self, label, path):
        self.label, self.path = label, path
        self.server = page_test.serve(path)
        self.url = "http://127.0.0.1:%d/index.html" % self.server.server_address[1]
        self.loads = {}
        self.drivers = {}

    def driver_for(self, way):
        if way == "cold":
            return new_browser()
        if way not in self.drivers:
            driver = self.drivers[way] = new_browser()
            if way == "network":
                driver.execute_cdp_cmd("Network.enable", {})
                driver.execute_cdp_cmd("Network.setBypassServiceWorker", {"bypass": True})
            else:
                wait_for_service_worker(driver, self.url)
        return self.drivers[way]

    def load(self, way):
        driver = self.driver_for(way)
        try:
            got = load_once(driver, self.url)
        finally:
            if way == "cold":
                driver.quit()
        if got["fromServiceWorker"] != (way == "warm"):
            raise RuntimeError("a %s load was %s the service worker" % (way, "served by" if got["fromServiceWorker"]
                                                                         else "not served by"))
        self.loads.setdefault(way, []).append(got)

    def close(self):
        for driver in self.drivers.values():
            driver.quit()
        self.drivers = {}
        self.server.shutdown()


def weight(site):
    files = sorted(os.listdir(site))
    return len(files), sum(len(gzip.compress(open(os.path.join(site, f), "rb").read(), 9)) for f in files)


def ms(values):
    values = [v for v in values if v is not None]
    return "%5.0f" % statistics.median(values) if values else "    -"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site", nargs="?", default="build/web/site")
    parser.add_argument("loads", nargs="?", type=int, default=10)
    parser.add_argument("--baseline")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--ways", default="cold,network,warm")
    args = parser.parse_args()
    ways = args.ways.split(",")
    sites = [Site("this build", os.path.abspath(args.site))]
    if args.baseline:
        sites.append(Site("baseline", os.path.abspath(args.baseline)))
    for site in sites:
        count, gzipped = weight(site.path)
        print("%-10s site: %d files, %.1f kB gzipped" % (site.label, count, gzipped / 1000))
    print("load average at the start: %.1f %.1f %.1f" % os.getloadavg())
    rounds = []
    try:
        for r in range(args.rounds):
            for site in sites:
                site.loads = {}
            for way in ways:
                for _ in range(args.loads):
                    for site in sites:
                        site.load(way)
            rounds.append({site.label: site.loads for site in sites})
            for site in sites:
                for driver in site.drivers.values():
                    driver.quit()
                site.drivers = {}
    finally:
        for site in sites:
            site.close()
    print("load average at the end:   %.1f %.1f %.1f" % os.getloadavg())
    print("first present after the start of loading, median of %d loads a round (ms); beside it, medians of %s:"
          % (args.loads, ", ".join(text for _, text in STEPS[:-2]) + " and " + STEPS[-1][1]))
    for way in ways:
        for i, found in enumerate(rounds):
            for site in sites:
                loads = found[site.label][way]
                firsts = [g["first"] for g in loads]
                steps = "  ".join("%s %s" % (text, ms(g[key] for g in loads)) for key, text in STEPS if key != "first")
                print("  %-7s round %d  %-10s %5.0f ms (fastest %4.0f, slowest %4.0f)   %s"
                      % (way, i + 1, site.label, statistics.median(firsts), min(firsts), max(firsts), steps))


if __name__ == "__main__":
    main()
