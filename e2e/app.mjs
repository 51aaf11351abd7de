// The one start-up of the end-to-end files: the test host in a home folder of
// the file's own, the fake model server beside it when asked, a browser, pages
// of the main window opened the same way, and the teardown of them all.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { isInvokeOf, launchBrowser } from "./browser.mjs";
import { startHost } from "./host.mjs";
import { hostArgsOf, startModelServer } from "./model_server.mjs";

export const WAIT = { timeout: 15_000 };

const KEY_DIALOG = "配置 AI 服务";
const STARTUP_LINE = "配置服务商和 API Key 后，可以用 AI 整理正文。";
const KEY_WORKS = ["valid", "noBalance", "disabled"];

/** The answer of the page's key check at start; take it before the page loads. */
export function startKeyCheck(page) {
  return page.waitForResponse((response) => isInvokeOf(response.request(), "ai_check_key"), WAIT);
}

/**
 * The page checks the API key when it starts and asks for one when it does
 * not work. Tests of other things close that question ("稍后再说"): at once
 * after the first load, and before any later action of the page (a reload
 * asks again).
 */
export async function dismissKeyQuestion(page, startCheck) {
  const dialog = page.getByRole("dialog", { name: KEY_DIALOG }).filter({ hasText: STARTUP_LINE });
  const later = () => dialog.getByRole("button", { name: "稍后再说" }).click();
  const response = await startCheck;
  const answer = await response.json().catch(() => null);
  if (!KEY_WORKS.includes(answer?.value?.status)) {
    await dialog.waitFor(WAIT);
    await later();
    await dialog.waitFor({ ...WAIT, state: "detached" });
  }
  // Only now: waiting for the dialog above would itself run the handler.
  await page.addLocatorHandler(dialog, later);
}

const TOUR_RECORD = JSON.stringify({ auto: false, seen: {} });

/** Saves a DeepSeek `key` without issuing a permit, failing the test unless the server finds it working. */
export async function saveKey(host, key) {
  const saved = await host.invoke("main", "ai_save_key", { provider: "deepseek", key, issuePermit: false });
  assert.equal(saved.value?.status, "valid", JSON.stringify(saved));
}

/**
 * Starts the host (with `hostArgs`) and, unless `browser` is false, a
 * browser. `server` starts the fake model server first, as `app.server`, and
 * points the host at it (see hostArgsOf): { model, probe, wiki }, where
 * `wiki` may be the catalogue the wiki holds before the host starts. `key`
 * is saved once the host is up (see saveKey). Call stop() from the file's
 * `after`; it ends the server too.
 */
export async function startApp({ browser = true, hostArgs = [], server, key } = {}) {
  const base = await mkdtemp(path.join(tmpdir(), "quillstead-e2e-"));
  const app = { base, host: null, browser: null, server: null };
  const beside = [];
  let args = hostArgs;

  app.stop = async () => {
    await app.browser?.close();
    await app.host?.stop();
    for (const host of beside) await host.stop();
    await app.server?.stop();
    await rm(base, { recursive: true, force: true });
  };

  /** Ends the host and starts another on the same home, configuration and arguments. */
  app.restartHost = async () => {
    await app.host.stop();
    app.host = await startHost({ base, args });
    return app.host;
  };

  /**
   * A second host with `args`, on a fresh home in the folder `name` of this
   * one's base; stop() ends it with the rest.
   */
  app.startHostBeside = async (name, { args: own = [] } = {}) => {
    const host = await startHost({ base: path.join(base, name), args: own });
    beside.push(host);
    return host;
  };

  /**
   * A page of the main window at the host's address. `tours`: "off" keeps the
   * guided tours off on every load, "off-at-first" only where the page has no
   * tour record yet (so a reload keeps what the page stored), "on" leaves them.
   * Page errors go to `errors`; `beforeLoad(page)` runs (and is awaited)
   * before the page loads (listeners and scripts of its own); `ready` names
   * the navigation to wait for and `section` a button of it to press then.
   * `keyQuestion`: "dismiss" closes the key dialog of the start (see
   * dismissKeyQuestion), "keep" leaves it. `context`: a browser context of
   * the caller's to open the page in (its own viewport, routes).
   */
  app.openPage = async ({ tours = "off", errors, beforeLoad, ready, section, keyQuestion = "dismiss", context } = {}) => {
    const page = await (context ?? app.browser).newPage();
    if (tours === "off") {
      await page.addInitScript((record) => localStorage.setItem("quillstead:tour", record), TOUR_RECORD);
    } else if (tours === "off-at-first") {
      await page.addInitScript((record) => {
        if (!localStorage.getItem("quillstead:tour")) localStorage.setItem("quillstead:tour", record);
      }, TOUR_RECORD);
    }
    if (errors) page.on("pageerror", (error) => errors.push(String(error)));
    await beforeLoad?.(page);
    const startCheck = startKeyCheck(page);
    await page.goto(app.host.url);
    if (keyQuestion === "dismiss") await dismissKeyQuestion(page, startCheck);
    else startCheck.catch(() => {});
    if (ready) await page.getByRole("navigation", { name: ready }).waitFor(WAIT);
    if (section) await page.getByRole("navigation", { name: ready }).getByRole("button", { name: section, exact: true }).click();
    return page;
  };

  /**
   * The welcome page with no open book and no recent one (the start-up would
   * reopen it), whatever an earlier test left behind.
   */
  app.openWelcome = async ({ tours = "off", keyQuestion } = {}) => {
    const { host } = app;
    await host.invoke("main", "close_book", {});
    const prefs = await commandOk(host, "get_prefs");
    for (const recent of prefs.recent ?? []) await commandOk(host, "forget_recent", { path: recent.path });
    const errors = [];
    const page = await app.openPage({ tours, errors, ready: "砚川导航", keyQuestion });
    return { page, errors };
  };

  try {
    if (server) {
      app.server = await startModelServer();
      if (typeof server.wiki === "object") await app.server.setWiki(server.wiki);
      args = [...hostArgsOf(app.server, { ...server, wiki: Boolean(server.wiki) }), ...hostArgs];
    }
    app.host = await startHost({ base, args });
    if (key) await saveKey(app.host, key);
    if (browser) app.browser = await launchBrowser();
  } catch (error) {
    await app.stop();
    throw error;
  }
  return app;
}

/**
 * Imports a small book into the host's home through its import, so it is a
 * real book file: `volumes` as import_book takes them (the big books of
 * bigbook.mjs come this way too), or one volume "上卷" of `chapters`, or of
 * one chapter "第一章" holding `content`. Answers its path.
 */
export async function importSmallBook(host, { file = "长河.dirad", title = "长河", content = "江上起了雾。", chapters, volumes } = {}) {
  const bookPath = path.join(host.dirs.HOME, file);
  volumes ??= [{ title: "上卷", chapters: chapters ?? [{ title: "第一章", content }] }];
  await commandOk(host, "import_book", { path: bookPath, title, volumes });
  return bookPath;
}

/** The book's chapters in book order, as list_volumes answers them, failing the test on a refusal. */
export async function bookChapters(host, bookPath) {
  return (await invokeOk(host, bookPath, "list_volumes")).flatMap((volume) => volume.chapters);
}

/**
 * The start of a test on one small book: the app (see startApp, with
 * `hostArgs`, `server` and `key`), the book (importSmallBook with `book`),
 * then `prepare` with { app, host, bookPath, chapters } for what the file
 * adds to the book, then a page of the main window on the workspace's
 * `section` (no page when null), its errors going to `errors`. Answers { app,
 * host, bookPath, chapters, page }; stops the app when a step fails, so the
 * file's `after` finds none.
 */
export async function startWithBook({ book = {}, prepare, section = "写作", errors, hostArgs, server, key } = {}) {
  const app = await startApp({ hostArgs, server, key });
  try {
    const { host } = app;
    const bookPath = await importSmallBook(host, book);
    const chapters = await bookChapters(host, bookPath);
    await prepare?.({ app, host, bookPath, chapters });
    const page = section === null ? null : await app.openPage({ errors, ready: "书籍工作区", section });
    return { app, host, bookPath, chapters, page };
  } catch (error) {
    await app.stop();
    throw error;
  }
}

/** Switches the feature module `label` on or off in the settings and goes back to the write page. */
export async function switchModule(page, label, on) {
  const workspace = page.getByRole("navigation", { name: "书籍工作区" });
  await workspace.getByRole("button", { name: "设置" }).click();
  const toggle = page.getByRole("region", { name: "功能模块" }).getByRole("switch", { name: label });
  await toggle.waitFor(WAIT);
  if ((await toggle.getAttribute("aria-checked")) !== String(on)) await toggle.click();
  await page.waitForFunction(([el, want]) => el.getAttribute("aria-checked") === want, [await toggle.elementHandle(), String(on)], WAIT);
  await workspace.getByRole("button", { name: "写作", exact: true }).click();
  await page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
}

/** Creates a novel from the welcome page on `page`, saved as `file` in the home; answers its path. */
export async function createNovel(page, host, title, file) {
  await page.getByRole("button", { name: /^写小说/ }).click();
  await page.getByPlaceholder("书名").fill(title);
  const bookPath = path.join(host.dirs.HOME, file);
  await host.queueDialogs([bookPath]);
  await page.getByRole("button", { name: "开始写" }).click();
  await page.getByRole("navigation", { name: "书籍工作区" }).waitFor(WAIT);
  return bookPath;
}

/** The value `cmd` of the main window answers with `args` as they are, failing the test on a refusal. */
export async function commandOk(host, cmd, args = {}) {
  const answer = await host.invoke("main", cmd, args);
  assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer).slice(0, 2000)}`);
  return answer.value;
}

/** The value `cmd` answers for the book at `bookPath`, failing the test on a refusal. */
export function invokeOk(host, bookPath, cmd, args = {}) {
  return commandOk(host, cmd, { bookPath, activeDraftId: 1, ...args });
}

/** Makes an empty book at `bookPath` through create_book (and `extra` arguments, a `kind` say); answers its path. */
export async function createBook(host, bookPath, title, extra = {}) {
  await commandOk(host, "create_book", { path: bookPath, title, ...extra });
  return bookPath;
}

/** The chapter as the host answers `get_chapter` for it, failing the test on a refusal. */
export function storedChapter(host, bookPath, chapterId) {
  return invokeOk(host, bookPath, "get_chapter", { chapterId });
}

/**
 * Reads the chapter again until `check` holds of it; fails with `what` and the
 * last stored text and stages when it does not within the usual wait.
 */
export function waitForStoredChapter(read, check, what) {
  return eventually(read, check, what, (last) => `stored ${JSON.stringify({ content: last?.content, stages: last?.stages })}`);
}

/** Reads again until `check` holds of what `read` answers; fails with `what` and the last answer after the usual wait. */
export async function eventually(read, check, what, show = (last) => JSON.stringify(last)) {
  const until = Date.now() + WAIT.timeout;
  let last;
  while (Date.now() < until) {
    last = await read();
    if (check(last)) return last;
    await new Promise((done) => setTimeout(done, 100));
  }
  assert.fail(`${what}: ${show(last)}`);
}

/**
 * The element's box once it holds still: two reads a frame or more apart that
 * agree, so a layout still settling (a panel closing, a redraw of the deck)
 * does not send a pointer where the element was.
 */
export async function steadyBox(locator, what = "the element holds still") {
  let last = null;
  return eventually(
    async () => {
      const box = await locator.boundingBox();
      const same = !!box && !!last && ["x", "y", "width", "height"].every((k) => Math.abs(box[k] - last[k]) < 0.5);
      last = box;
      return same ? box : null;
    },
    Boolean,
    what,
    () => JSON.stringify(last),
  );
}

/**
 * Approves the AI confirmation when the page asks for it before `next`
 * appears: waits for whichever comes first, never on a guess of how long
 * the dialog takes.
 */
export async function approveIfAsked(page, next, button = /同意并开始/) {
  const ask = page.getByRole("dialog", { name: "确认 AI 操作" });
  await ask.or(next).first().waitFor(WAIT);
  if (await ask.isVisible()) await ask.getByRole("button", { name: button }).first().click();
}

/**
 * Runs `step` on `page`, timed, with the longest main-thread task meanwhile:
 * answers { took, longest } in milliseconds.
 */
export async function timedOnPage(page, step) {
  await page.evaluate(() => {
    window.e2eLongest = 0;
    window.e2eObserver = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.e2eLongest = Math.max(window.e2eLongest, entry.duration);
    });
    window.e2eObserver.observe({ type: "longtask" });
  });
  const start = performance.now();
  await step();
  const took = performance.now() - start;
  const longest = await page.evaluate(() => {
    window.e2eObserver.disconnect();
    return window.e2eLongest;
  });
  return { took, longest };
}

/**
 * The browser's own input method on `page`: `compose` shows each step as the
 * letters typed so far, `choose` ends the composition with the chosen text.
 */
export async function inputMethod(page) {
  const cdp = await page.context().newCDPSession(page);
  return {
    compose: async (...steps) => {
      for (const text of steps) await cdp.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length });
    },
    choose: (text) => cdp.send("Input.insertText", { text }),
    detach: () => cdp.detach(),
  };
}

/** Yields {event, data} for each message block of a server-sent event stream. */
export async function* readEvents(response) {
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    buffer += decoder.decode(value, { stream: true }).replace(/\r\n?/g, "\n");
    let end;
    while ((end = buffer.indexOf("\n\n")) >= 0) {
      const block = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      let event = "message";
      const data = [];
      for (const line of block.split("\n")) {
        if (line === "" || line.startsWith(":")) continue;
        const colon = line.indexOf(":");
        const field = colon < 0 ? line : line.slice(0, colon);
        const text = colon < 0 ? "" : line.slice(colon + 1).replace(/^ /, "");
        if (field === "event") event = text;
        else if (field === "data") data.push(text);
      }
      if (data.length > 0) yield { event, data: data.join("\n") };
    }
  }
}

/**
 * A paste on `page` as the browser makes it from the system clipboard: a
 * paste event carrying `text` and, when given, a PNG picture drawn in the
 * page (`picture` {name, width, height}), sent to the focused element.
 */
export function pasteOnPage(page, { text = "", picture } = {}) {
  return page.evaluate(async ({ text, picture }) => {
    const data = new DataTransfer();
    if (text) data.setData("text/plain", text);
    if (picture) {
      const canvas = document.createElement("canvas");
      canvas.width = picture.width;
      canvas.height = picture.height;
      const paint = canvas.getContext("2d");
      paint.fillStyle = "#3a7";
      paint.fillRect(0, 0, picture.width, picture.height);
      const blob = await new Promise((done) => canvas.toBlob(done, "image/png"));
      data.items.add(new File([blob], picture.name, { type: "image/png" }));
    }
    (document.activeElement ?? document.body).dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, { text, picture });
}

/** The bytes of a PNG picture of `width` × `height` drawn in `page`, for a file chooser. */
export async function pictureBytes(page, width, height) {
  const base64 = await page.evaluate(
    ({ width, height }) => {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      canvas.getContext("2d").fillRect(0, 0, width, height);
      return canvas.toDataURL("image/png").split(",")[1];
    },
    { width, height },
  );
  return Buffer.from(base64, "base64");
}
