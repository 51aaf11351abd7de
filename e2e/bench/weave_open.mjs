// How quickly the story weave page opens a weave of 2,000 events on 6 story
// lines, each with a note and three beats, with 6,000 tellings in 50 parts
// (a document of 2.7 MB), and how it scrolls: the time from
// the init message to the first drawn view (a bar and the reading zone
// shown, then the next frame), against parsing the weave's document once
// in the same frame (the floor); the longest main-thread task of the frame
// while it opens and while it scrolls its deck from top to bottom; then the
// same with the events doubled. A weave of 200 events opens first, so that
// compiling the page's code counts against neither. Run as `node e2e/bench/weave_open.mjs`.
import { figure, isMain, runBench } from "./bench.mjs";
import { bigWeave, harness } from "./weave_drag.mjs";

/** In every frame: the longest task since the last reset. */
function watchTasks() {
  window.__longest = 0;
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries())
        window.__longest = Math.max(window.__longest, entry.duration);
    }).observe({ type: "longtask", buffered: true });
  } catch {
    // No long task timing here: the figure stays 0.
  }
}

/** In the harness: resolves with the ms from the init message to the first frame drawn with bars shown. */
function timeOpen() {
  return new Promise((resolve) => {
    const f = document.getElementById("f");
    const seen = () => {
      const doc = f.contentDocument;
      return (
        doc?.querySelector(".sw-bar[data-fact]") &&
        doc.querySelector("#weave-reading .rd-part")
      );
    };
    const tick = () => {
      if (window.__initAt === undefined || !seen())
        return void setTimeout(tick, 5);
      f.contentWindow.requestAnimationFrame(() => {
        const after = new MessageChannel();
        after.port1.onmessage = () =>
          resolve(performance.now() - window.__initAt);
        after.port2.postMessage(null);
      });
    };
    tick();
  });
}

/** In the frame: the least ms of parsing the document's text, of 5. */
function timeParse(text) {
  let least = Infinity;
  for (let i = 0; i < 5; i += 1) {
    const t0 = performance.now();
    JSON.parse(text);
    least = Math.min(least, performance.now() - t0);
  }
  return least;
}

/** In the frame: scrolls the deck, the reading rows and the time axis's lanes from top to bottom by 300 px a frame; the longest task meanwhile. */
async function scrollDown() {
  window.__longest = 0;
  let frames = 0;
  const scrollers = [document.scrollingElement, document.querySelector("[data-rd-scroller]"), document.querySelector('[data-world="scroller"]')];
  for (const box of scrollers) {
    if (!box) continue;
    while (box.scrollTop + box.clientHeight < box.scrollHeight - 1) {
      const before = box.scrollTop;
      box.scrollTop += 300;
      frames += 1;
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      if (box.scrollTop === before) break;
    }
  }
  await new Promise((r) => setTimeout(r, 200));
  return { longest: window.__longest, frames };
}

async function measure(app, events) {
  const page = await app.browser.newPage({
    viewport: { width: 1400, height: 900 },
  });
  await page.addInitScript(watchTasks);
  const url = new URL("/bench-weave-open", app.host.url).href;
  const { state } = bigWeave(events);
  const text = JSON.stringify(state);
  // The harness notes when it posts the init message.
  const body = harness(state).replace(
    "f.contentWindow.postMessage(",
    "window.__initAt = performance.now(); f.contentWindow.postMessage(",
  );
  await page.route(url, (route) =>
    route.fulfill({
      status: 200,
      contentType: "text/html; charset=utf-8",
      body,
    }),
  );
  await page.goto(url);
  const open = await page.evaluate(timeOpen);
  const frame = page.frame({ url: /story-weave/ });
  await page.waitForTimeout(500);
  const openLongest = await frame.evaluate(() => window.__longest);
  const parse = await frame.evaluate(timeParse, text);
  const scroll = await frame.evaluate(scrollDown);
  await page.close();
  return { open, openLongest, parse, scroll, bytes: Buffer.byteLength(text) };
}

export async function weaveOpenFigures(app) {
  // The first page of the browser compiles the weave's code: a small weave first, not counted against the big ones.
  const tiny = await measure(app, 200);
  const small = await measure(app, 2000);
  const large = await measure(app, 4000);
  const under = (limit) => ({
    text: `under ${limit} ms`,
    met: (ms) => ms < limit,
  });
  return [
    `document of 2,000 events ${(small.bytes / 1e6).toFixed(1)} MB, of 4,000 ${(large.bytes / 1e6).toFixed(1)} MB; scrolled ${small.scroll.frames} and ${large.scroll.frames} frames`,
    figure(
      "first view, 2,000 events, against parsing its document",
      small.open,
      small.parse,
      { text: "at most 3×", met: (ms, floor) => ms <= 3 * floor },
    ),
    figure(
      "first view, 4,000 events, against parsing its document",
      large.open,
      large.parse,
      { text: "at most 3×", met: (ms, floor) => ms <= 3 * floor },
    ),
    figure(
      "first view, 200 events (opened first, with the code compiling)",
      tiny.open,
      tiny.parse,
    ),
    figure("first view, 4,000 events against 2,000", large.open, small.open, {
      text: "at most 1.3×",
      met: (ms, floor) => ms <= 1.3 * floor,
    }),
    figure(
      "longest task while opening, 2,000 events (floor: 100 ms)",
      small.openLongest,
      100,
      under(100),
    ),
    figure(
      "longest task while opening, 4,000 events (floor: 100 ms)",
      large.openLongest,
      100,
      under(100),
    ),
    figure(
      "longest task while scrolling, 2,000 events (floor: 100 ms)",
      small.scroll.longest,
      100,
      under(100),
    ),
    figure(
      "longest task while scrolling, 4,000 events (floor: 100 ms)",
      large.scroll.longest,
      100,
      under(100),
    ),
  ];
}

if (isMain(import.meta)) await runBench("weave_open", weaveOpenFigures);
