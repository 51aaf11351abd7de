// The chapter editor against the real back end: typed text reaches the book
// within two seconds, survives a restart of the program, stays on screen
// when the book refuses the write, and keeps the window open on close.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";
import { launchBrowser } from "./browser.mjs";
import { repoRoot } from "./host.mjs";
import { sqlScript } from "./bookfile.mjs";

const WAIT = { timeout: 15_000 };

// The restart needs a second host on the same home and configuration, which
// the shared starter (a fresh home per host) does not offer.
async function hostIn(base) {
  const binary = path.resolve(repoRoot, process.env.QUILLSTEAD_HOST || "build/quillstead-host");
  const dirs = {
    HOME: path.join(base, "home"),
    XDG_CONFIG_HOME: path.join(base, "config"),
    XDG_DATA_HOME: path.join(base, "data"),
    XDG_RUNTIME_DIR: path.join(base, "runtime"),
    XDG_DOCUMENTS_DIR: path.join(base, "documents"),
  };
  for (const dir of Object.values(dirs)) await mkdir(dir, { recursive: true, mode: 0o700 });
  const child = spawn(binary, [], { cwd: repoRoot, env: { ...process.env, ...dirs }, stdio: ["ignore", "pipe", "pipe"] });
  child.on("error", () => {});
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr = (stderr + chunk).slice(-20_000)));
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const line = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`host printed nothing\n${stderr}`)), 20_000);
    child.once("exit", () => reject(new Error(`host exited early\n${stderr}`)));
    createInterface({ input: child.stdout }).once("line", (l) => {
      clearTimeout(timer);
      child.stdout.resume();
      resolve(l);
    });
  });
  const match = /^QUILLSTEAD_HOST_URL=(http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/.exec(line.trim());
  if (!match) {
    child.kill("SIGKILL");
    throw new Error(`unexpected first line: ${line}`);
  }
  const url = match[1];
  const { origin, searchParams } = new URL(url);
  const post = (pathname, body) =>
    fetch(origin + pathname, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${searchParams.get("token")}` },
      body: JSON.stringify(body),
    });
  const invoke = async (cmd, args = {}) => {
    const response = await post("/ipc/invoke", { window: "main", cmd, args });
    assert.equal(response.status, 200, `${cmd}: HTTP ${response.status}`);
    return response.json();
  };
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
      await exited;
      clearTimeout(timer);
    }
    return exited;
  };
  return { url, dirs, invoke, post, stop, alive: () => child.exitCode === null && child.signalCode === null };
}

const sql = sqlScript;

describe("the chapter editor", { timeout: 240_000 }, () => {
  let base;
  let host;
  let browser;
  let page;
  let bookPath;
  let firstId;
  const errors = [];

  const editor = () => page.getByRole("textbox", { name: "章节正文" });
  const status = () => page.locator(".write-save-state");
  const storedText = async () => {
    const answer = await host.invoke("get_chapter", { bookPath, activeDraftId: 1, chapterId: firstId });
    assert.equal(answer.ok, true, JSON.stringify(answer));
    return answer.value.content;
  };
  const shownText = () =>
    page.evaluate(() => [...(document.querySelector('[aria-label="章节正文"]')?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n"));
  const waitForShown = (text) =>
    page.waitForFunction(
      (want) => [...(document.querySelector('[aria-label="章节正文"]')?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n") === want,
      text,
      WAIT,
    );

  async function openWritePage() {
    page = await browser.newPage();
    await page.addInitScript(() => localStorage.setItem("quillstead:tour", JSON.stringify({ auto: false, seen: {} })));
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.goto(host.url);
    const rail = page.getByRole("navigation", { name: "书籍工作区" });
    await rail.waitFor(WAIT);
    await rail.getByRole("button", { name: "写作", exact: true }).click();
    await editor().waitFor(WAIT);
  }

  async function typeAtEnd(text) {
    await editor().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(text);
  }

  before(async () => {
    base = await mkdtemp(path.join(tmpdir(), "quillstead-editor-"));
    host = await hostIn(base);
    bookPath = path.join(host.dirs.HOME, "雾港.dirad");
    const imported = await host.invoke("import_book", {
      path: bookPath,
      title: "雾港",
      volumes: [{ title: "上卷", chapters: [{ title: "第一章", content: "雾从海上来。\n灯塔亮了。" }, { title: "第二章", content: "天亮" }] }],
    });
    assert.equal(imported.ok, true, JSON.stringify(imported));
    const listed = await host.invoke("list_volumes", { bookPath, activeDraftId: 1 });
    firstId = listed.value[0].chapters[0].id;
    browser = await launchBrowser();
    await openWritePage();
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
    if (base) await rm(base, { recursive: true, force: true });
  });

  it("saves what a person types within two seconds", async () => {
    await waitForShown("雾从海上来。\n灯塔亮了。");
    await typeAtEnd("船进港了。");
    const typedAt = Date.now();
    let stored = "";
    while (Date.now() - typedAt < 2_000) {
      stored = await storedText();
      if (stored.endsWith("船进港了。")) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.equal(stored, "雾从海上来。\n灯塔亮了。船进港了。");
    await page.getByText("已保存", { exact: true }).waitFor(WAIT);
    await page.getByText("本章 16 字", { exact: false }).waitFor(WAIT);
  });

  it("keeps the saved text across a restart of the program", async () => {
    await page.close();
    await host.stop();
    host = await hostIn(base);
    const opened = await host.invoke("open_book", { path: bookPath });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    await openWritePage();
    await waitForShown("雾从海上来。\n灯塔亮了。船进港了。");
  });

  it("shows a refused save as an error and keeps the typed text", async () => {
    sql(bookPath, "CREATE TRIGGER refuse_chapter_writes BEFORE UPDATE ON chapters BEGIN SELECT RAISE(ABORT, 'writes refused'); END;");
    await typeAtEnd("潮水");
    const failed = page.getByText("保存失败，内容还在，稍后会再试", { exact: true });
    await failed.waitFor(WAIT);
    assert.match(await status().getAttribute("class"), /is-error/);
    assert.equal(await shownText(), "雾从海上来。\n灯塔亮了。船进港了。潮水");
    assert.equal(await storedText(), "雾从海上来。\n灯塔亮了。船进港了。");
  });

  it("keeps the window open with a warning when closing with unsaved text", async () => {
    const response = await host.post("/ipc/test/close", { window: "main" });
    assert.equal(response.status, 200);
    await response.body?.cancel();
    await page.getByText(/^有内容还没保存成功。再点一次会.*没保存的内容会丢失。$/).waitFor(WAIT);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(host.alive(), true, "the program ended with unsaved text");
    assert.equal(await shownText(), "雾从海上来。\n灯塔亮了。船进港了。潮水");

    // Once the book takes writes again, the kept text is saved.
    sql(bookPath, "DROP TRIGGER refuse_chapter_writes;");
    await typeAtEnd("涨了。");
    await page.getByText("已保存", { exact: true }).waitFor(WAIT);
    assert.equal(await storedText(), "雾从海上来。\n灯塔亮了。船进港了。潮水涨了。");
    assert.deepEqual(errors, []);
  });
});
