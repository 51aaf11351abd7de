// The tray and the global shortcuts through the host's fakes: the menu the
// settings ask for, a combination another program holds, and presses.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { commandOk, eventually, startApp } from "./app.mjs";

describe("tray and global shortcuts", { timeout: 60_000 }, () => {
  let app;
  let host;

  before(async () => {
    app = await startApp({ browser: false });
    ({ host } = app);
  });

  after(() => app?.stop());

  const route = async (name, body) => {
    const response = await fetch(host.origin + "/ipc/test/" + name, {
      method: body === undefined ? "GET" : "POST",
      headers: { Authorization: `Bearer ${host.token}`, "Content-Type": "application/json", Connection: "close" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: response.status, body: await response.json() };
  };

  it("shows the full menu and follows the module switch", async () => {
    const shown = await eventually(() => route("tray"), (r) => r.body.visible, "the tray icon");
    assert.deepEqual(shown.body.menu, ["显示灵感球", "打开砚川", "打开灵感库", "-", "收录剪贴板", "区域截图收录", "随手记", "灵感设置", "-", "退出砚川"]);
    await commandOk(host, "update_prefs", { patch: { modules: { inspiration: false } } });
    const hidden = await eventually(() => route("tray"), (r) => !r.body.visible, "the hidden tray icon");
    assert.deepEqual(hidden.body.menu, ["打开砚川", "-", "退出砚川"]);
    assert.deepEqual((await commandOk(host, "orb_status")).bindings, {});
    await commandOk(host, "update_prefs", { patch: { modules: { inspiration: true } } });
    await eventually(() => route("tray"), (r) => r.body.visible, "the tray icon again");
  });

  it("reports a taken combination and keeps the others", async () => {
    assert.equal((await route("hotkeys", { taken: ["Ctrl+Alt+X"] })).status, 200);
    await commandOk(host, "orb_record_shortcut", { recording: true });
    assert.deepEqual((await route("hotkeys", { press: "Ctrl+Alt+C" })).body, { ok: false });
    await commandOk(host, "orb_record_shortcut", { recording: false });
    const status = await commandOk(host, "orb_status");
    assert.deepEqual(status.conflicts, { inspirationScreen: "这个组合被其他软件占用了，换一个吧。" });
    assert.equal(status.bindings.inspirationScreen, "Ctrl+Alt+X");
    assert.deepEqual((await route("hotkeys", { press: "Ctrl+Alt+X" })).body, { ok: false });
    assert.deepEqual((await route("hotkeys", { press: "Ctrl+Alt+C" })).body, { ok: true });
    assert.equal((await route("hotkeys", { press: "Ctrl+Alt+Nope" })).status, 400);
  });

  it("clicks a menu item by its text", async () => {
    assert.equal((await route("tray", { click: "没有这一项" })).status, 404);
    assert.deepEqual((await route("tray", { click: "打开砚川" })).body, { ok: true });
    assert.equal((await route("tray", { nothing: true })).status, 400);
  });
});
