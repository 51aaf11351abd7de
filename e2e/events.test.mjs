import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { setTimeout as delay } from "node:timers/promises";
import { readEvents, startApp } from "./app.mjs";

describe("events through the test host", { timeout: 60_000 }, () => {
  let app;
  let host;

  before(async () => {
    app = await startApp({ browser: false });
    ({ host } = app);
  });

  after(() => app?.stop());

  it("delivers an emitted event to the listening window's stream", async () => {
    const listened = await host.invoke("main", "plugin:event|listen", { event: "demo" });
    assert.equal(listened.ok, true);
    assert.equal(typeof listened.value, "number");

    const controller = new AbortController();
    const stream = fetch(`${host.origin}/ipc/events?window=main&token=${host.token}`, { signal: controller.signal });
    const firstDemo = (async () => {
      const response = await stream;
      assert.equal(response.status, 200);
      assert.match(response.headers.get("content-type") ?? "", /^text\/event-stream/);
      for await (const message of readEvents(response)) {
        if (message.event === "demo") return message;
      }
      return null;
    })();
    firstDemo.catch(() => {});

    // The stream may not be registered the moment it is opened, so emit
    // until the first copy arrives (bounded).
    let received = null;
    for (let attempt = 0; attempt < 40 && !received; attempt++) {
      const emitted = await host.invoke("main", "plugin:event|emit", { event: "demo", payload: { a: 1 } });
      assert.deepEqual(emitted.ok, true, JSON.stringify(emitted));
      received = await Promise.race([firstDemo, delay(250, null)]);
    }
    controller.abort();
    assert.ok(received, "no demo event arrived on the stream");
    assert.deepEqual(JSON.parse(received.data), { a: 1 });
  });

  it("listens to several names in one call, one id each, and refuses a bad list whole", async () => {
    const listened = await host.invoke("main", "plugin:event|listen", { events: ["demo-a", "demo-b", "demo-a"] });
    assert.equal(listened.ok, true, JSON.stringify(listened));
    assert.equal(listened.value.length, 3);
    assert.ok(listened.value.every((id) => typeof id === "number"));
    assert.equal(new Set(listened.value).size, 3);
    for (const events of [[], ["demo", ""], ["demo", 7], "demo", Array(65).fill("demo")]) {
      const refused = await host.invoke("main", "plugin:event|listen", { events });
      assert.equal(refused.ok, false, JSON.stringify(events));
      assert.match(String(refused.error), /events/);
    }
  });

  it("lets the orb listen but not open dialogs", async () => {
    const listened = await host.invoke("orb", "plugin:event|listen", { event: "demo" });
    assert.equal(listened.ok, true, JSON.stringify(listened));
    assert.equal(typeof listened.value, "number");

    const opened = await host.invoke("orb", "plugin:dialog|open", { options: { multiple: false, directory: false } });
    assert.equal(opened.ok, false);
    assert.match(String(opened.error), /not allowed/);
  });
});
