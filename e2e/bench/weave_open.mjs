// How quickly the story weave page opens a weave of 2,000 events on 6 story
// lines, each with a note and three beats, with 6,000 tellings in 50 parts
// (a document of 2.7 MB), and how it scrolls. The first view is timed from
// the click that opens the page (the frame is made then, loads its code and,
// once ready, gets the init message) to the first frame drawn with bars and
// the reading rows in view; its floor is parsing the weave's document once in
// the same page. Beside it: the longest main-thread task while it opens and
// while it scrolls its deck from top to bottom; then the same with the events
// doubled. A weave of 200 events opens first, so that the browser's first
// load of the page's code counts against neither. Run as `node e2e/bench/weave_open.mjs`.
import { importSmallBook, invokeOk } from "../app.mjs";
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

/**
 * In the main page, before the click: resolves, once the weave's frame shows
 * the reading rows and bars in every lane that crosses its view, and its next
 * frame is drawn, with the ms from the click (and, in the harness, from the
 * init message and from the click to it).
 */
function timeView() {
  return new Promise((resolve) => {
    let clickedAt = null;
    document.addEventListener("click", (e) => (clickedAt = e.timeStamp), { capture: true, once: true });
    const frame = () => document.querySelector("#f, iframe[title='故事脉络']");
    const rows = () => frame()?.contentDocument?.querySelector("#weave-root:not([hidden]) #weave-reading .rd-part");
    // Every lane crossing the view has bars: read in the frame's animation frames, whose layout the frame's drawing reuses.
    const lanesFilled = (doc) => {
      const view = doc.querySelector('[data-world="scroller"]')?.getBoundingClientRect();
      const top = Math.max(0, view?.top ?? 0);
      const bottom = Math.min(doc.defaultView.innerHeight, view?.bottom ?? Infinity);
      const inView = [...doc.querySelectorAll(".sw-lane:not(.hidden-lane)")].filter((lane) => {
        const box = lane.getBoundingClientRect();
        return box.bottom > top && box.top < bottom;
      });
      return inView.length > 0 && inView.every((lane) => lane.querySelector(".sw-bar[data-fact]"));
    };
    const done = () => {
      // A task queued from the animation frame runs once that frame is drawn.
      const after = new MessageChannel();
      after.port1.onmessage = () => {
        const now = performance.now();
        resolve({ click: now - clickedAt, init: now - window.__initAt, ready: window.__initAt - clickedAt });
      };
      after.port2.postMessage(null);
    };
    const inFrame = () => {
      const win = frame().contentWindow;
      win.requestAnimationFrame(() => (lanesFilled(win.document) ? done() : inFrame()));
    };
    const tick = () => (clickedAt !== null && rows() ? inFrame() : setTimeout(tick, 2));
    tick();
  });
}

/** In the page: the least ms of parsing the document's text, of 5. */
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
  const body = harness(state, { onClick: true }).replace(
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
  await page.evaluate(() => (window.__longest = 0));
  const opened = page.evaluate(timeView);
  await page.click("#open");
  const open = await opened;
  const frame = page.frame({ url: /story-weave/ });
  await page.waitForTimeout(500);
  const longest = () => window.__longest;
  const openLongest = Math.max(await frame.evaluate(longest), await page.evaluate(longest));
  const parse = await page.evaluate(timeParse, text);
  const scroll = await frame.evaluate(scrollDown);
  await page.close();
  return { open, openLongest, parse, scroll, bytes: Buffer.byteLength(text) };
}

/** The weave page opened in the main window from its rail, on a book that holds the weave of `events`: the ms from the click to the first view. */
async function measureInApp(app, events) {
  const { host } = app;
  const bookPath = await importSmallBook(host, { file: `脉络${events}.dirad`, title: `脉络${events}` });
  const saved = await invokeOk(host, bookPath, "story_weave_save", { expectedRevision: 0, document: bigWeave(events).state });
  if (saved.status !== "saved") throw new Error(`the weave of ${events} events was not saved: ${saved.status}`);
  const page = await app.openPage({ ready: "书籍工作区" });
  await page.setViewportSize({ width: 1400, height: 900 });
  const shown = page.evaluate(timeView);
  await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "故事脉络", exact: true }).click();
  const { click } = await shown;
  await page.close();
  return click;
}

export async function weaveOpenFigures(app) {
  // The first page of the browser compiles the weave's code: a small weave first, not counted against the big ones.
  const tiny = await measure(app, 200);
  const small = await measure(app, 2000);
  const large = await measure(app, 4000);
  await measureInApp(app, 200);
  const inApp = { small: await measureInApp(app, 2000), large: await measureInApp(app, 4000) };
  const under = (limit) => ({
    text: `under ${limit} ms`,
    met: (ms) => ms < limit,
  });
  return [
    `document of 2,000 events ${(small.bytes / 1e6).toFixed(1)} MB, of 4,000 ${(large.bytes / 1e6).toFixed(1)} MB; scrolled ${small.scroll.frames} and ${large.scroll.frames} frames`,
    figure("first view (the click to the bars drawn), 2,000 events, against parsing its document", small.open.click, small.parse, {
      text: "at most 3×",
      met: (ms, floor) => ms <= 3 * floor,
    }),
    figure("first view (the click to the bars drawn), 4,000 events, against parsing its document", large.open.click, large.parse, {
      text: "at most 3×",
      met: (ms, floor) => ms <= 3 * floor,
    }),
    figure("in the app (the rail's click, the book's read, the frame), 2,000 events, against parsing its document", inApp.small, small.parse, {
      text: "at most 3×",
      met: (ms, floor) => ms <= 3 * floor,
    }),
    figure("in the app, 4,000 events against 2,000", inApp.large, inApp.small, { text: "at most 1.3×", met: (ms, floor) => ms <= 1.3 * floor }),
    figure("of it, the init message to the bars drawn, 2,000 events, against parsing", small.open.init, small.parse),
    figure("of it, the init message to the bars drawn, 4,000 events, against parsing", large.open.init, large.parse),
    figure("of it, the click to the frame ready for its init, 2,000 events, against parsing", small.open.ready, small.parse),
    figure("first view, 200 events (opened first, the browser's first load of the code)", tiny.open.click, tiny.parse),
    figure("first view, 4,000 events against 2,000", large.open.click, small.open.click, {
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
