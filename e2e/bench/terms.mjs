// What offering card names costs a keystroke in the chapter editor: a chapter
// of 20,000 characters in a book of 500 cards, each key a character chosen
// through the input method that starts card names, so the list is worked out
// and drawn on every key. The floor is the same keys in the same chapter with
// term completion switched off. Run as `node e2e/bench/terms.mjs`.
import assert from "node:assert/strict";
import { inputMethod, invokeOk, WAIT } from "../app.mjs";
import { importBigBook } from "../bigbook.mjs";
import { figure, isMain, runBench } from "./bench.mjs";
import { CHARS, median } from "./keystroke.mjs";

const CARDS = 500;
const KEYS = 40;
const ROUNDS = 3;
const FIRSTS = "林苏沈陈周江";
const SECONDS = "远晚砚照云山河海风雨雪月星辰光影";

/** Distinct names of two or three characters, all starting with one of FIRSTS. */
function cardNames() {
  const names = [];
  for (let i = 0; names.length < CARDS; i++) {
    const a = FIRSTS[i % FIRSTS.length];
    const b = SECONDS[Math.floor(i / FIRSTS.length) % SECONDS.length];
    const c = SECONDS[Math.floor(i / (FIRSTS.length * SECONDS.length)) % SECONDS.length];
    names.push(i < FIRSTS.length * SECONDS.length ? a + b : a + b + c);
  }
  return names;
}

/** For each input event, the time to the end of the frame that shows it; runs in the page. */
function installProbe() {
  const target = document.querySelector('[aria-label="章节正文"]');
  const probe = { samples: [], onSample: null };
  window.__termProbe = probe;
  const channel = new MessageChannel();
  let started = 0;
  channel.port1.onmessage = () => {
    probe.samples.push(performance.now() - started);
    probe.onSample?.();
    probe.onSample = null;
  };
  target.addEventListener(
    "beforeinput",
    () => {
      started = performance.now();
      requestAnimationFrame(() => channel.port2.postMessage(0));
    },
    true,
  );
}

async function typeRound(page, ime) {
  await page.getByRole("textbox", { name: "章节正文" }).click();
  await page.keyboard.press("Control+End");
  await page.keyboard.press("Enter");
  const samples = [];
  for (let i = 0; i < KEYS; i++) {
    const before = await page.evaluate(() => window.__termProbe.samples.length);
    await ime.choose(FIRSTS[i % FIRSTS.length]);
    await page.evaluate(
      (n) =>
        new Promise((resolve) => {
          const probe = window.__termProbe;
          const check = () => (probe.samples.length > n ? resolve() : (probe.onSample = check));
          check();
        }),
      before,
    );
    samples.push(await page.evaluate(() => window.__termProbe.samples.at(-1)));
    await page.waitForTimeout(10);
  }
  return samples;
}

async function bench(app) {
  const { host } = app;
  const errors = [];
  const bookPath = await importBigBook(host, {
    file: "五百卡.dirad",
    title: "五百卡",
    chapters: 1,
    long: { 0: CHARS },
  });
  for (const name of cardNames()) await invokeOk(host, bookPath, "create_entity", { kind: "person", name });
  const page = await app.openPage({
    errors,
    ready: "书籍工作区",
    section: "写作",
  });
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.waitForFunction((n) => (document.querySelector('[aria-label="章节正文"]')?.textContent.length ?? 0) >= n, CHARS * 0.9, WAIT);
  await page.evaluate(installProbe);
  const ime = await inputMethod(page);
  const list = page.getByRole("listbox", { name: "设定词提示" });
  const setOn = async (on) => {
    await host.invoke("main", "update_prefs", {
      patch: { termCompletion: on },
    });
    await page.reload();
    await page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
    await page.waitForFunction((n) => (document.querySelector('[aria-label="章节正文"]')?.textContent.length ?? 0) >= n, CHARS * 0.9, WAIT);
    await page.evaluate(installProbe);
  };
  const on = [];
  const off = [];
  for (let round = 0; round < ROUNDS; round++) {
    await setOn(false);
    off.push(...(await typeRound(page, ime)));
    assert.equal(await list.isVisible(), false, "no list while switched off");
    await setOn(true);
    // Wait until the cards are loaded: a key then shows the list.
    await page.getByRole("textbox", { name: "章节正文" }).click();
    await page.keyboard.press("Control+End");
    await page.waitForTimeout(500);
    on.push(...(await typeRound(page, ime)));
    assert.equal(await list.isVisible(), true, "the list shows after a key that starts names");
  }
  await ime.detach();
  assert.deepEqual(errors, []);
  const time = median(on);
  const floor = median(off);
  return [
    `${CARDS} cards, a chapter of ${CHARS.toLocaleString("en")} characters, ${KEYS * ROUNDS} keys each way`,
    figure("input to frame done, term completion on against off", time, floor, {
      text: "completion's own cost under 5 ms",
      met: (ms, fl) => ms - fl < 5,
    }),
  ];
}

if (isMain(import.meta)) await runBench("term completion", bench);
