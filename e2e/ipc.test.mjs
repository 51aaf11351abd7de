import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp } from "./app.mjs";

const ORB_REFUSED = "灵感球不能调用此命令。";

describe("command refusals through the HTTP API", { timeout: 60_000 }, () => {
  let app;
  let host;

  before(async () => {
    app = await startApp({ browser: false });
    ({ host } = app);
  });

  after(() => app?.stop());

  it("keeps the orb and unknown windows to their own commands", async () => {
    const cases = [
      ["orb", "orb_pending_close", {}],
      ["orb", "close_main_window", { quit: false }],
      ["other", "orb_pending_close", {}],
      ["other", "orb_finish_quit", { saved: false }],
      ["other", "no_such_command", {}],
    ];
    for (const [window, cmd, args] of cases) {
      assert.deepEqual(await host.invoke(window, cmd, args), { ok: false, error: ORB_REFUSED }, `${window} → ${cmd}`);
    }
    // The shell's own commands are refused by the shell, before the system's guard.
    const builtin = await host.invoke("other", "plugin:event|listen", { event: "demo" });
    assert.equal(builtin.ok, false);
    assert.match(builtin.error, /not allowed/);
  });

  it("names commands it does not know", async () => {
    const names = ["no_such_command", "orb_pen", "orb_pending_close_or_something_x", "Orb_pending_close", "ORB_PENDING_CLOSE"];
    // Lengths at the edges of what the name lookup may special-case.
    assert.deepEqual([names[1].length, names[2].length], [7, 32]);
    for (const name of names) {
      assert.deepEqual(await host.invoke("main", name, {}), { ok: false, error: `Command ${name} not found` });
    }
  });

  it("requires declared arguments", async () => {
    assert.deepEqual(await host.invoke("orb", "orb_finish_quit", {}), {
      ok: false,
      error: "command orb_finish_quit missing required key saved",
    });
  });

  it("lets the orb finish a quit", async () => {
    assert.deepEqual(await host.invoke("orb", "orb_finish_quit", { saved: false }), { ok: true, value: null });
  });

  it("turns away requests without the right token", async () => {
    const body = { window: "main", cmd: "orb_pending_close", args: {} };
    const noToken = await host.post("/ipc/invoke", body, { auth: null });
    const wrongToken = await host.post("/ipc/invoke", body, { auth: `Bearer ${host.token}x` });
    const dialogsNoToken = await host.post("/ipc/test/dialogs", ["/tmp/x.dirad"], { auth: null });
    const eventsNoToken = await fetch(`${host.origin}/ipc/events?window=main`);
    const eventsWrongToken = await fetch(`${host.origin}/ipc/events?window=main&token=${host.token}x`);
    assert.deepEqual(
      [noToken, wrongToken, dialogsNoToken, eventsNoToken, eventsWrongToken].map((r) => r.status),
      [401, 401, 401, 401, 401],
    );
    await Promise.all([noToken, wrongToken, dialogsNoToken, eventsNoToken, eventsWrongToken].map((r) => r.body?.cancel()));
  });
});
