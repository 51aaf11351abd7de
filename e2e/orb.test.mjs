// The orb page in a browser as the window "orb", beside the main page, on the
// headless host's fakes: the note from the ball, a capture's notice, the tray
// menu, closing the main window while the orb stays, quitting with a draft
// saved, and a taken shortcut in the orb's menu; its panels in both themes.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { commandOk, eventually, startApp, WAIT } from "./app.mjs";
import { lowContrastText } from "./contrast.mjs";
import { LOOKS, shoot } from "./looks.mjs";

const NOTE_BOX = "随手记内容";

async function testRoute(host, pathname, body) {
  const response =
    body === undefined
      ? await fetch(host.origin + pathname, {
          headers: { Authorization: `Bearer ${host.token}` },
        })
      : await host.post(pathname, body);
  const text = await response.text();
  assert.equal(response.status, 200, `${pathname}: ${text}`);
  return text ? JSON.parse(text) : null;
}

/** The orb's page, opened the way its window opens it, once its listeners are registered. */
async function openOrb(app, { width = 420, height = 420 } = {}) {
  const page = await app.browser.newPage({ viewport: { width, height } });
  const ready = page.waitForResponse(
    (r) =>
      r.url().endsWith("/ipc/invoke") &&
      JSON.parse(r.request().postData() ?? "{}").cmd === "orb_ready",
    WAIT,
  );
  await page.goto(`${app.host.origin}/orb.html?token=${app.host.token}`);
  await ready;
  return page;
}

const noteBox = (orb) => orb.getByRole("textbox", { name: NOTE_BOX });
const notice = (orb, text) => orb.getByRole("status").filter({ hasText: text });

describe("the orb through the host", { timeout: 180_000 }, () => {
  let app;
  let host;
  let orb;

  before(async () => {
    app = await startApp();
    ({ host } = app);
    await app.openPage({ ready: "砚川导航" });
    orb = await openOrb(app);
  });

  after(() => app?.stop());

  it("opens the note from the ball and records it into the inbox", async () => {
    await orb.getByTestId("orb-ball").click();
    await noteBox(orb).fill("雨夜，灯下的旧信");
    await noteBox(orb).press("Enter");
    await notice(orb, "已收录 · 收件箱").waitFor(WAIT);
    const items = await commandOk(host, "inspiration_list", {
      query: { scope: "all", text: "", limit: 10 },
    });
    assert.ok(
      items.some((item) => item.body === "雨夜，灯下的旧信"),
      JSON.stringify(items),
    );
    await orb.getByRole("button", { name: "关闭提示" }).click();
    await notice(orb, "已收录").waitFor({ ...WAIT, state: "detached" });
  });

  it("reports a capture of the clipboard as 已收录", async () => {
    await testRoute(host, "/ipc/test/clipboard", {
      targets: {
        "text/plain;charset=utf-8":
          Buffer.from("江上起了雾").toString("base64"),
      },
    });
    await testRoute(host, "/ipc/test/capture", { kind: "clipboard" });
    await notice(orb, "已收录").waitFor(WAIT);
  });

  it("runs the tray menu's items", async () => {
    const tray = await testRoute(host, "/ipc/test/tray");
    assert.equal(tray.visible, true);
    const labels = JSON.stringify(tray.menu);
    assert.match(labels, /随手记/);
    await testRoute(host, "/ipc/test/tray", { click: "随手记" });
    await noteBox(orb).waitFor(WAIT);
    await orb.getByRole("button", { name: "收起" }).click();
    await noteBox(orb).waitFor({ ...WAIT, state: "detached" });
  });

  it("shows a taken shortcut as 已占用 · 改键 and opens the settings at it", async () => {
    await testRoute(host, "/ipc/test/hotkeys", { taken: ["Ctrl+Alt+N"] });
    // Recording lets the keys go; its end registers them again, finding the taken one.
    await commandOk(host, "orb_record_shortcut", { recording: true });
    await commandOk(host, "orb_record_shortcut", { recording: false });
    await orb.getByTestId("orb-ball").click({ button: "right" });
    const menu = orb.getByRole("menu", { name: "灵感球菜单" });
    const conflict = menu.getByRole("button", { name: "已占用 · 改键" });
    await conflict.waitFor(WAIT);
    assert.equal(
      await menu.getByRole("button", { name: "已占用 · 改键" }).count(),
      1,
    );
    await conflict.click();
    await eventually(
      () => host.invoke("main", "orb_main_request", {}),
      (answer) => answer.ok && answer.value === null,
      "the main page took the settings request",
    );
  });

  it("looks right in both themes at both sizes", async () => {
    for (const look of LOOKS) {
      await commandOk(host, "update_prefs", { patch: { theme: look.theme } });
      await orb.waitForFunction(
        (theme) => document.documentElement.dataset.theme === theme,
        look.theme,
        WAIT,
      );
      await orb.setViewportSize({
        width: Math.min(look.width, 420),
        height: Math.min(look.height, 420),
      });
      for (const open of ["menu", "note"]) {
        if (open === "menu")
          await orb.getByTestId("orb-ball").click({ button: "right" });
        else await orb.getByTestId("orb-ball").click();
        const panel = orb.getByTestId("orb-panel");
        await panel.waitFor(WAIT);
        await shoot(orb, `orb-${open}`, look);
        const { low } = await lowContrastText(orb, "[data-testid=orb-panel]");
        assert.deepEqual(low, [], `${look.name} ${open}`);
        await orb.keyboard.press("Escape");
        if (open === "menu") await orb.getByRole("menuitem").first().focus();
        await host.invoke("orb", "orb_layout", { mode: "compact" });
      }
    }
  });

  it("closes the main window while the orb stays, and gives its hint once the open note is put away", async () => {
    await testRoute(host, "/ipc/test/tray", { click: "随手记" });
    await noteBox(orb).waitFor(WAIT);
    await testRoute(host, "/ipc/test/close", { window: "main" });
    assert.equal(host.alive(), true);
    await orb.getByRole("button", { name: "收起" }).click();
    await notice(orb, "灵感仍在运行").waitFor(WAIT);
  });

  it("quits once the orb has saved its draft", async () => {
    await orb.getByTestId("orb-ball").click();
    await noteBox(orb).fill("还没收录的半句");
    await host.invoke("orb", "orb_action", { action: "quit" });
    const { code } = await eventually(
      async () => (host.alive() ? null : host.stop()),
      (ended) => ended !== null,
      "the program ended",
    );
    assert.equal(code, 0);
    const again = await app.restartHost();
    const draft = await commandOk(again, "inspiration_draft", {});
    assert.equal(draft.body, "还没收录的半句");
  });
});
