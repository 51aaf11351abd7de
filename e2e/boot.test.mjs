import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp } from "./app.mjs";
import { isInvokeOf } from "./browser.mjs";

describe("the main page in the test host", { timeout: 120_000 }, () => {
  let app;
  let host;
  let browser;

  before(async () => {
    app = await startApp();
    ({ host, browser } = app);
  });

  after(() => app?.stop());

  it("boots into the studio without errors or policy violations", async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on("console", (message) => {
      if (message.type() === "error") errors.push(`${message.text()} (${message.location()?.url ?? "?"})`);
    });
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.addInitScript(() => {
      window.__violations = [];
      document.addEventListener("securitypolicyviolation", (event) => {
        window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`);
      });
    });
    const statuses = new Map();
    page.on("response", (response) => statuses.set(new URL(response.url()).pathname, response.status()));

    const documentResponse = await page.goto(host.url);
    assert.equal(documentResponse.status(), 200);
    const policy = documentResponse.headers()["content-security-policy"] ?? "";
    assert.match(policy, /default-src 'self'/);
    assert.ok(policy.includes(`connect-src ipc: ${host.origin}`), policy);

    await page.waitForFunction(
      () => !document.getElementById("startup-status") && document.getElementById("root")?.textContent?.includes("砚川"),
      null,
      { timeout: 15_000 },
    );
    assert.equal(await page.title(), "砚川");
    assert.equal(await page.locator("#root h1").textContent(), "砚川");

    const facts = await page.evaluate(() => {
      const menu = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      document.body.dispatchEvent(menu);
      return {
        randomUUID: typeof crypto.randomUUID === "function",
        theme: document.documentElement.dataset.theme,
        look: document.documentElement.dataset.look,
        menuPrevented: menu.defaultPrevented,
        inlineScripts: [...document.scripts].filter((s) => !s.src).length,
      };
    });
    assert.deepEqual(facts, {
      randomUUID: true,
      theme: facts.theme === "dark" ? "dark" : "light",
      look: "pure",
      menuPrevented: true,
      inlineScripts: 0,
    });

    for (const path of ["/fonts/editor-fonts.css", "/theme/studio.css", "/theme/scrollbars.css", "/context-menu.js"]) {
      assert.equal(statuses.get(path), 200, `${path} answered ${statuses.get(path)}`);
    }
    // Let late failures (a refused stream, a stray fetch) show up before judging.
    await page.waitForTimeout(500);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("asks the host for a waiting close as soon as it starts", async () => {
    const answer = await host.invoke("main", "orb_pending_close", {});
    assert.deepEqual(answer, { ok: true, value: null });

    const page = await browser.newPage();
    const asked = page.waitForRequest((request) => isInvokeOf(request, "orb_pending_close"), { timeout: 15_000 });
    await page.goto(host.url);
    const request = await asked;
    assert.deepEqual(JSON.parse(request.postData()), { window: "main", cmd: "orb_pending_close", args: {} });
    assert.equal(request.headers()["authorization"], `Bearer ${host.token}`);
    const response = await request.response();
    assert.equal(response.status(), 200);
    assert.deepEqual(await response.json(), { ok: true, value: null });
    await page.close();
  });
});
