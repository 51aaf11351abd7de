// What the page's benchmarks share: each runs on its own host and browser,
// measures, and prints each time beside its floor (the same step with the
// size taken away, measured in the same run) and the ratio of the two, with
// the target the ratio is held to. A benchmark never fails on a figure; it
// fails only when it cannot measure. scripts/bench-page runs them one at a time.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startApp } from "../app.mjs";

/** True when the module of `meta` is the script node was started with. */
export const isMain = (meta) => !!process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(meta.url);

/**
 * One figure's line: `what` took `ms` against `floor` ms. `target` (optional)
 * is { text, met } where `met(ms, floor)` says whether the figure meets it.
 */
export function figure(what, ms, floor, target) {
  const ratio = floor > 0 ? `${(ms / floor).toFixed(2)}×` : "n/a";
  const goal = target ? `; target ${target.text}: ${target.met(ms, floor) ? "met" : "MISSED"}` : "";
  return `${what}: time ${ms.toFixed(1)} ms, floor ${floor.toFixed(1)} ms, ratio ${ratio}${goal}`;
}

/** The least time of `rounds` runs of `fn`, with the last run's answer: { ms, out }. */
export function best(fn, rounds = 15) {
  let least = Infinity;
  let out;
  for (let i = 0; i < rounds; i += 1) {
    const t0 = performance.now();
    out = fn();
    least = Math.min(least, performance.now() - t0);
  }
  return { ms: least, out };
}

/**
 * Runs the benchmark `name`: starts the app, answers `body(app)`'s lines on
 * the console, and stops the app. Exits non-zero only when something failed
 * to run.
 */
export async function runBench(name, body, { deadlineMs = 30 * 60_000 } = {}) {
  const started = Date.now();
  let app;
  let timer;
  // A step that never ends (a browser that stopped answering) ends the run with an error.
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`did not end within ${deadlineMs / 60_000} min`)), deadlineMs);
  });
  try {
    app = await Promise.race([startApp(), deadline]);
    const lines = await Promise.race([body(app), deadline]);
    for (const line of lines) console.log(`${name}: ${line}`);
    console.log(`${name}: ran in ${((Date.now() - started) / 1000).toFixed(0)} s`);
  } catch (error) {
    console.error(`${name}: could not measure: ${error?.stack ?? error}`);
    process.exitCode = 1;
  } finally {
    clearTimeout(timer);
    await app?.stop();
  }
}

/**
 * Arms the page to time the next click: once `shown(arg)` holds and the next
 * frame is drawn, the promise `window[slot]` gives `{ ms, at, ...detail(arg) }`
 * (ms from the click, `at` the click's wall-clock time). Both functions run in
 * the page, so they may use only their argument and the DOM.
 */
export function armClickToFrame(page, slot, shown, detail = () => ({}), arg = null) {
  return page.evaluate(
    ([slot, shownSource, detailSource, arg]) => {
      const shown = new Function("arg", `return (${shownSource})(arg);`);
      const detail = new Function("arg", `return (${detailSource})(arg);`);
      window[slot] = new Promise((resolve) => {
        let clickedAt = null;
        document.addEventListener("click", (e) => (clickedAt = e.timeStamp), { capture: true, once: true });
        const seen = new MutationObserver(() => {
          if (clickedAt === null || !shown(arg)) return;
          seen.disconnect();
          // A task queued from the next frame runs once that frame is drawn: style and layout included.
          requestAnimationFrame(() => {
            const after = new MessageChannel();
            after.port1.onmessage = () =>
              resolve({ ms: performance.now() - clickedAt, at: performance.timeOrigin + clickedAt, ...detail(arg) });
            after.port2.postMessage(null);
          });
        });
        seen.observe(document.body, { childList: true, subtree: true, characterData: true });
      });
    },
    [slot, shown.toString(), detail.toString(), arg],
  );
}
