// The welcome page is drawn after navigation, with no page error, and not
// many times later than an empty page the same host serves. The figures and
// where the time goes are e2e/bench/start.mjs's.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp } from "./app.mjs";
import { measureStart } from "./bench/start.mjs";

describe("the start of the main window", { timeout: 300_000 }, () => {
  let app;

  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  it("draws the welcome page within a few blank pages' time", async (t) => {
    const { blank, welcome, lines } = await measureStart(app, 3);
    for (const line of lines) t.diagnostic(line);
    // Only a gross regression fails: the figure itself is the benchmark's answer.
    assert.ok(welcome < Math.max(3_000, blank * 40), `welcome page at ${welcome} ms against ${blank} ms`);
  });
});
