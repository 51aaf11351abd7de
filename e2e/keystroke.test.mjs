// What one keystroke costs in the chapter editor, measured against a plain
// contenteditable holding the same text in the same browser: in a chapter of
// 20,000 characters, and in the same chapter inside a book of 10,000
// chapters. The figures are printed; the assertions only catch a keystroke
// that costs several times its floor, so a busy machine cannot fail them.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp, WAIT } from "./app.mjs";
import { importBigBook, prose } from "./bigbook.mjs";

const CHARS = 20_000;
const KEYS = 30;
const ROUNDS = 3;

/**
 * Installs the probe: for each key, the time from keydown to the first
 * animation frame after its input event (key to frame), from that input event
 * to the frame, and to the end of that frame's work (a message posted from the
 * frame's callback runs after its style, layout and paint). Runs in the page.
 */
function installProbe(selector) {
  const target = document.querySelector(selector);
  const probe = { samples: [], current: null };
  window.__keystrokeProbe = probe;
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const c = probe.current;
    if (!c) return;
    c.settled = performance.now();
    probe.samples.push({
      keyToFrame: c.frame - c.key,
      inputToFrame: c.frame - c.input,
      keyToSettled: c.settled - c.key,
    });
    probe.current = null;
    probe.onSample?.();
    probe.onSample = null;
  };
  target.addEventListener("keydown", (e) => (probe.current = { key: e.timeStamp }), true);
  target.addEventListener(
    "input",
    () => {
      const c = probe.current;
      if (!c || c.input !== undefined) return;
      c.input = performance.now();
      requestAnimationFrame(() => {
        c.frame = performance.now();
        channel.port2.postMessage(0);
      });
    },
    true,
  );
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

/** A place to type in: the page, what to type into, and its CDP session for the main thread's figures. */
async function typingTarget(page, selector) {
  await page.evaluate(installProbe, selector);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  return { page, selector, cdp, samples: [], cpu: [] };
}

/** Types KEYS letters at the end of the text; adds the per-key samples and the main thread's busy time per key. */
async function typeRound(target) {
  const { page, selector, cdp } = target;
  await page.bringToFront();
  await page.locator(selector).click();
  await page.keyboard.press("Control+End");
  const busy = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
  const start = await busy();
  for (let i = 0; i < KEYS; i++) {
    const count = await page.evaluate(() => window.__keystrokeProbe.samples.length);
    await page.keyboard.press("a");
    // Waits in the page for the key's sample, which may already be there.
    await page.evaluate(
      (n) =>
        new Promise((resolve) => {
          const probe = window.__keystrokeProbe;
          const check = () => (probe.samples.length > n ? resolve() : (probe.onSample = check));
          check();
        }),
      count,
    );
    await page.waitForTimeout(10);
  }
  target.cpu.push((((await busy()) - start) * 1000) / KEYS);
  target.samples = await page.evaluate(() => window.__keystrokeProbe.samples);
}

function figures(target) {
  assert.equal(target.samples.length, KEYS * ROUNDS, "every key gave one sample");
  const of = (name) => median(target.samples.map((s) => s[name]));
  return {
    keyToFrame: of("keyToFrame"),
    inputToFrame: of("inputToFrame"),
    keyToSettled: of("keyToSettled"),
    cpu: median(target.cpu),
  };
}

const show = (label, f) =>
  `${label}: key→frame ${f.keyToFrame.toFixed(1)} ms, input→frame ${f.inputToFrame.toFixed(1)} ms, key→frame done ${f.keyToSettled.toFixed(1)} ms, main thread ${f.cpu.toFixed(1)} ms a key`;

describe("the cost of one keystroke", { timeout: 300_000 }, () => {
  let app;
  let host;
  const errors = [];
  const text = prose(CHARS, 1);

  before(async () => {
    app = await startApp();
    ({ host } = app);
  });

  after(() => app?.stop());

  /** A plain contenteditable with the same paragraphs, width and font as the editor shows. */
  async function plainPage(looks) {
    const page = await app.browser.newPage();
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.setContent("<!doctype html><meta charset=utf-8><div id=plain contenteditable></div>");
    await page.evaluate(
      ([t, style]) => {
        const plain = document.getElementById("plain");
        Object.assign(plain.style, {
          width: style.width,
          fontFamily: style.fontFamily,
          fontSize: style.fontSize,
          lineHeight: style.lineHeight,
          height: "800px",
          overflow: "auto",
        });
        for (const line of t.split("\n")) {
          const p = document.createElement("p");
          p.textContent = line;
          plain.append(p);
        }
      },
      [text, looks],
    );
    return page;
  }

  /**
   * The editor on the book's long first chapter and its floor, measured in
   * turns (a round of one, then of the other), so a change in the machine's
   * load meets both alike.
   */
  async function measureBook(bookPath) {
    const opened = await host.invoke("main", "open_book", { path: bookPath });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    const page = await app.openPage({
      errors,
      ready: "书籍工作区",
      section: "写作",
    });
    await page.setViewportSize({ width: 1400, height: 900 });
    const editor = page.getByRole("textbox", { name: "章节正文" });
    await editor.waitFor(WAIT);
    await page.waitForFunction((n) => (document.querySelector('[aria-label="章节正文"]')?.textContent.length ?? 0) >= n, CHARS * 0.9, WAIT);
    const looks = await editor.evaluate((e) => {
      const s = getComputedStyle(e);
      return {
        width: `${e.clientWidth}px`,
        fontFamily: s.fontFamily,
        fontSize: s.fontSize,
        lineHeight: s.lineHeight,
      };
    });
    const plain = await plainPage(looks);
    const ours = await typingTarget(page, '[aria-label="章节正文"]');
    const floor = await typingTarget(plain, "#plain");
    for (let round = 0; round < ROUNDS; round++) {
      await typeRound(floor);
      await typeRound(ours);
    }
    // What was typed reaches the count and the book, so the measured path is the real one.
    await page.getByText("已保存", { exact: true }).waitFor(WAIT);
    const words = await page.locator(".write-words").textContent();
    await plain.close();
    await page.close();
    return { ours: figures(ours), floor: figures(floor), words };
  }

  it("stays near a plain contenteditable and does not grow with the book", async (t) => {
    const small = await importBigBook(host, {
      file: "单章.dirad",
      title: "单章",
      chapters: 3,
      long: { 0: CHARS },
    });
    const one = await measureBook(small);
    const big = await importBigBook(host, {
      file: "万章.dirad",
      title: "万章",
      chapters: 10_000,
      long: { 0: CHARS },
    });
    const many = await measureBook(big);

    const ratio = (a, b) => `${(a / b).toFixed(2)}×`;
    const lines = [
      show("plain contenteditable (beside the 3-chapter book)", one.floor),
      show("editor, 3 chapters", one.ours),
      show("plain contenteditable (beside the 10,000-chapter book)", many.floor),
      show("editor, 10,000 chapters", many.ours),
      `editor to floor: key→frame done ${ratio(one.ours.keyToSettled, one.floor.keyToSettled)} and ${ratio(many.ours.keyToSettled, many.floor.keyToSettled)}, ` +
        `main thread ${ratio(one.ours.cpu, one.floor.cpu)} and ${ratio(many.ours.cpu, many.floor.cpu)} (3 and 10,000 chapters)`,
    ];
    for (const line of lines) {
      t.diagnostic(line);
      console.log(line);
    }
    assert.deepEqual(errors, []);
    assert.match(one.words, /^本章 \d/);

    // Generous margins: re-rendering the page or the catalogue, or recounting
    // the chapter, on every key costs far more than these on any machine.
    assert.ok(one.ours.keyToSettled < one.floor.keyToSettled * 3 + 8, show("too slow", one.ours));
    assert.ok(one.ours.cpu < one.floor.cpu * 3 + 8, show("too slow", one.ours));
    assert.ok(many.ours.keyToSettled < one.ours.keyToSettled * 2 + 8, show("grows with the book", many.ours));
    assert.ok(many.ours.cpu < one.ours.cpu * 2 + 8, show("grows with the book", many.ours));
  });
});
