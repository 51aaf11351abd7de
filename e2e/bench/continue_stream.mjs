// How soon a streamed continuation piece reaches the page: from the fake
// model server's write of the piece's chunk (its CLOCK_MONOTONIC reading) to
// the piece's "ai-continue://delta" event on the main window's event stream
// (process.hrtime.bigint, the same clock), at the 20th and the 2,000th piece
// of one run, against a bare command's round trip in the same run. Median of
// several runs; the target is at most 3× the round trip at both pieces.
// Run as `node e2e/bench/continue_stream.mjs`.
import assert from "node:assert/strict";
import { setTimeout as delay } from "node:timers/promises";
import { bookChapters, importSmallBook, readEvents, startApp } from "../app.mjs";
import { figure, isMain } from "./bench.mjs";

const RUNS = 5;
const PIECES = 2000;
const ROUND_TRIPS = 60;
const TEXT = "夜深了，林照还没有睡。";
const GAP_MS = 2; // between two chunks, so each piece goes out on its own

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (ns) => Number(ns) / 1e6;

/**
 * The streamed answer: one chunk per piece, in order, then the end. Its usage
 * stays within what the request could cost, or the client refuses the reply.
 */
const reply = () => ({
  route: "chat",
  stream: { pieces: Array.from({ length: PIECES }, () => "字"), delayMs: GAP_MS, usage: { hit: 0, miss: 90, output: PIECES } },
});

async function measure(app) {
  const { host, server } = app;
  const bookPath = await importSmallBook(host, { content: TEXT });
  const [chapter] = await bookChapters(host, bookPath);
  const args = { bookPath, activeDraftId: 1 };
  const listened = await host.invoke("main", "plugin:event|listen", { event: "ai-continue://delta" });
  assert.equal(listened.ok, true, JSON.stringify(listened));

  // The page's event stream, every delta timed as it is read.
  const seen = new Map();
  const controller = new AbortController();
  const response = await fetch(`${host.origin}/ipc/events?window=main&token=${host.token}`, { signal: controller.signal });
  assert.equal(response.status, 200);
  const reading = (async () => {
    for await (const message of readEvents(response)) {
      if (message.event !== "ai-continue://delta") continue;
      const at = process.hrtime.bigint();
      const { requestId } = JSON.parse(message.data);
      if (!seen.has(requestId)) seen.set(requestId, []);
      seen.get(requestId).push(at);
    }
  })().catch(() => {});

  const trips = [];
  for (let i = 0; i < ROUND_TRIPS; i++) {
    const started = process.hrtime.bigint();
    const stopped = await host.invoke("main", "ai_continue_stop", { ...args, session: "none", requestId: "none" });
    trips.push(ms(process.hrtime.bigint() - started));
    assert.equal(stopped.ok, true, JSON.stringify(stopped));
  }

  const at20 = [];
  const at2000 = [];
  for (let run = 0; run < RUNS; run++) {
    await server.reset();
    await server.script(reply());
    const key = await host.invoke("main", "ai_save_key", { provider: "deepseek", key: "sk-bench-1", issuePermit: true });
    assert.equal(key.ok, true, JSON.stringify(key));
    const opened = await host.invoke("main", "ai_continue_open", { ...args, permit: key.value.permit, provider: "deepseek" });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    const requestId = `bench-${run}`;
    const request = { chapterId: chapter.id, insertOffset: TEXT.length, baseText: TEXT, frameId: "f-bench", title: "夜", note: "", scope: "full", targetChars: 2000 };
    const answer = await host.invoke("main", "ai_continue_start", { ...args, session: opened.value, requestId, request, acceptedFen: 1000 });
    assert.equal(answer.ok, true, JSON.stringify(answer).slice(0, 400));
    assert.equal(answer.value.status, "done", `${answer.value.status} ${answer.value.reason} after ${answer.value.text?.length} characters`);
    for (let i = 0; i < 100 && (seen.get(requestId)?.length ?? 0) < PIECES; i++) await delay(20);
    const arrived = seen.get(requestId) ?? [];
    assert.equal(arrived.length, PIECES, `pieces seen on the page: ${arrived.length}`);
    const writes = (await server.writes()).map(BigInt);
    assert.ok(writes.length >= PIECES, `chunks written: ${writes.length}`);
    at20.push(ms(arrived[19] - writes[19]));
    at2000.push(ms(arrived[PIECES - 1] - writes[PIECES - 1]));
  }
  controller.abort();
  await reading;

  const floor = median(trips);
  const target = { text: "≤ 3× a command's round trip", met: (t, f) => t <= 3 * f };
  return [
    figure("20th piece, server write to page event (median)", median(at20), floor, target),
    figure("2,000th piece, server write to page event (median)", median(at2000), floor, target),
  ];
}

if (isMain(import.meta)) {
  const started = Date.now();
  let app;
  try {
    app = await startApp({ browser: false, server: { model: true } });
    for (const line of await measure(app)) console.log(`continue_stream: ${line}`);
    console.log(`continue_stream: ran in ${((Date.now() - started) / 1000).toFixed(0)} s`);
  } catch (error) {
    console.error(`continue_stream: could not measure: ${error?.stack ?? error}`);
    process.exitCode = 1;
  } finally {
    await app?.stop();
  }
}
