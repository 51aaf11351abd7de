import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp } from "./app.mjs";

const openBook = {
  options: { multiple: false, directory: false, filters: [{ name: "小说", extensions: ["dirad"] }] },
};

describe("scripted dialogs in the test host", { timeout: 60_000 }, () => {
  let app;
  let host;

  before(async () => {
    app = await startApp({ browser: false });
    ({ host } = app);
  });

  after(() => app?.stop());

  it("answers queued choices in order, then null once the queue is empty", async () => {
    const queued = await host.post("/ipc/test/dialogs", ["/tmp/x.dirad", null]);
    assert.ok(queued.ok, `queueing answered HTTP ${queued.status}`);
    await queued.body?.cancel();

    const answers = [];
    for (let i = 0; i < 3; i++) answers.push(await host.invoke("main", "plugin:dialog|open", openBook));
    assert.deepEqual(answers, [
      { ok: true, value: "/tmp/x.dirad" },
      { ok: true, value: null },
      { ok: true, value: null },
    ]);
  });
});
