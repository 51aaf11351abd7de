// Closing the main window through the real page: the frame's close request
// reaches the page, which saves, closes the book and the window; without the
// orb the program then ends with code 0.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { commandOk, createBook, eventually, startApp } from "./app.mjs";

describe("closing the main window", { timeout: 60_000 }, () => {
  let app;
  let host;

  before(async () => {
    app = await startApp();
    ({ host } = app);
  });

  after(() => app?.stop());

  it("runs the page's close routine and ends the program cleanly", async () => {
    const book = await createBook(host, path.join(host.dirs.HOME, "夜航.dirad"), "夜航");
    // The orb would keep the program running after its main window.
    await commandOk(host, "update_prefs", { patch: { inspiration: { showOrb: false } } });
    await eventually(() => commandOk(host, "orb_status"), (status) => Object.keys(status.bindings).length === 0, "the orb switched off");

    const calls = [];
    await app.openPage({
      beforeLoad: (page) =>
        page.on("request", (request) => {
          if (request.url().endsWith("/ipc/invoke")) calls.push(JSON.parse(request.postData() ?? "{}").cmd);
        }),
      ready: "书籍工作区",
    });

    const response = await host.post("/ipc/test/close", { window: "main" });
    assert.equal(response.status, 200);
    await response.body?.cancel();
    // The program ends by itself once the page has closed its window.
    const until = Date.now() + 15_000;
    let running = true;
    while (running && Date.now() < until) {
      try {
        await (await fetch(host.origin + "/")).body?.cancel();
        await new Promise((resolve) => setTimeout(resolve, 100));
      } catch {
        running = false;
      }
    }
    assert.equal(running, false, "the program did not end after the window closed");
    const { code } = await host.stop();
    assert.equal(code, 0);
    assert.ok(calls.includes("close_main_window"), `the page did not close its window: ${calls.join(", ")}`);
  });
});
