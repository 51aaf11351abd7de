// The write page in the desktop program itself (GTK and WebKitGTK) under
// WebKitWebDriver: the program reopens a book, the chapter is set in the
// editor face and fits each look, a person types into it through the
// toolkit's own input method (a real composition with marked text), the text
// reaches the book file, the catalogue's context menu offers its entries
// inside the window, Escape closes a dialog, and closing the window saves
// (the orb keeps the program running until a quit).
// Run by scripts/desktop-webdriver, under Xvfb, with a home of its own.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { bookChapters, importSmallBook, startApp } from "../app.mjs";
import { readRows } from "../bookfile.mjs";
import { makeHome, repoRoot } from "../host.mjs";
import { LOOKS } from "../looks.mjs";
import { alive, childrenOf, Key, newSession, startDriver, programEnv, settle, sleep, withoutTours } from "./webdriver.mjs";

const program = path.resolve(repoRoot, process.env.QUILLSTEAD_BIN || "build/quillstead");
const shots = process.env.QUILLSTEAD_SHOTS;

/** Polls `read` (in node) until `done(value)` holds or `ms` pass; answers the last value. */

/** The program the driver started: its child whose command is the program. */
function programPid(driverPid) {
  return childrenOf(driverPid).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0] === program;
    } catch {
      return false;
    }
  });
}

// GTK's own simple input method whatever the machine has configured, and no
// session bus: nothing reaches a real key store or desktop service.

describe("the write page in the desktop program", { timeout: 90_000 }, () => {
  const ORIGINAL = "雾从海上来。\n灯塔亮了。";
  // The second chapter holds two registered clues for the margin's drag.
  const HARBOUR = "码头上的钟停了。\n潮水退得很远。";
  const TYPED = `${ORIGINAL}雾，船进港了。`;
  const LAST = 40;
  let app;
  let driver;
  let session;
  let bookPath;
  let desktopEnv;
  let chapterId;

  const stored = () => readRows(bookPath, `SELECT content FROM chapters WHERE id = ${chapterId}`)[0][0];
  // The chapter as the editor shows it: its paragraphs, one a line.
  const editorText = () =>
    session.run(() => [...(document.querySelector('[aria-label="章节正文"]')?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n"));
  const wordFigures = () => session.run(() => document.querySelector(".write-words")?.textContent ?? null);
  /** The first element matching `selector` whose text is `text`, or null. */
  const byText = (selector, text) =>
    session.run((selector, text) => [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text) ?? null, selector, text);
  const historyOpen = () =>
    session.run(() => [...document.querySelectorAll('[role="dialog"]')].some((d) => d.getAttribute("aria-label")?.startsWith("历史版本")));
  const shoot = async (name) => {
    if (!shots) return;
    await mkdir(shots, { recursive: true });
    await writeFile(path.join(shots, `webkit-${name}.png`), await session.screenshot());
  };

  // Every driver this file starts, so a stopped run still ends them.
  const drivers = new Set();
  const stopDrivers = () => Promise.all([...drivers].map((d) => d.stop()));
  for (const signal of ["SIGINT", "SIGTERM"]) process.once(signal, () => void stopDrivers().finally(() => process.exit(1)));
  const launch = async (env) => {
    const started = await startDriver({ env });
    drivers.add(started);
    return started;
  };

  before(async () => {
    // The book is made by the test host in the same home and opened there
    // once, so that the program finds it as its newest recent book.
    app = await startApp({ browser: false });
    const { host } = app;
    try {
      bookPath = await importSmallBook(host, {
        file: "雾港.dirad",
        title: "雾港",
        // Enough chapters that the last row sits at the window's bottom edge.
        chapters: [
          { title: "第一章", content: ORIGINAL },
          ...Array.from({ length: LAST - 1 }, (_, i) => ({ title: `第${i + 2}章`, content: i === 0 ? HARBOUR : "天亮" })),
        ],
      });
      const opened = await host.invoke("main", "open_book", { path: bookPath });
      assert.equal(opened.ok, true, JSON.stringify(opened));
      const all = await bookChapters(host, bookPath);
      chapterId = all[0].id;
      const ask = async (cmd, args) => {
        const answer = await host.invoke("main", cmd, { bookPath, activeDraftId: 1, ...args });
        assert.equal(answer.ok, true, `${cmd}: ${JSON.stringify(answer)}`);
        return answer.value;
      };
      const { session: token } = await ask("foreshadow_chapter_registry", { chapterId: all[1].id });
      for (const quote of ["钟停了", "潮水退得"]) {
        await ask("foreshadow_register_clue", { session: token, passage: { chapterId: all[1].id, quote, start: HARBOUR.indexOf(quote) } });
      }
    } finally {
      await host.stop();
    }

    desktopEnv = programEnv(host.dirs, { QUILLSTEAD_TRACE_IPC: "1" });
    driver = await launch(desktopEnv);
    try {
      session = await newSession(driver.url, {
        browserName: "quillstead",
        "webkitgtk:browserOptions": { binary: program, args: ["--automation"] },
      });
    } catch (error) {
      // The program writes to the driver's output: say what it said.
      throw new Error(`the program took no WebDriver session: ${error.message}\n--- driver and program output ---\n${driver.output()}`);
    }
  });

  // Runs also after a case timed out, and has a deadline of its own.
  after(
    async () => {
      await stopDrivers();
      await app?.stop();
    },
    { timeout: 30_000 },
  );

  it("answers the session as the program and drives its main window", async () => {
    assert.equal(session.capabilities.browserName, "quillstead");
    const page = await session.run(() => ({
      url: location.href,
      controlled: navigator.webdriver,
      bridge: typeof window.__QUILLSTEAD_IPC__,
    }));
    assert.deepEqual(page, {
      url: "quillstead://localhost/index.html",
      controlled: true,
      bridge: "object",
    });
  });

  it("says at start that this desktop has no key store, rather than asking for a retry", async () => {
    // No session bus here, so no Secret Service: the key dialog at start names that.
    const alert = () => session.run(() => document.querySelector('[role="dialog"][aria-label="配置 AI 服务"] [role="alert"]')?.textContent ?? null);
    const said = await settle(alert, Boolean, 15_000);
    assert.match(said ?? "", /没有密钥环/);
    assert.doesNotMatch(said, /请重试/);
  });

  it("reopens the book and shows its first chapter on the write page", async () => {
    await session.waitFor("the book's workspace", () => document.querySelector('nav[aria-label="书籍工作区"]') !== null);
    await withoutTours(session);
    // No key store is reachable here, so the page asks for an API key at start.
    const later = await settle(() => byText('[role="dialog"][aria-label="配置 AI 服务"] button', "稍后再说"), Boolean, 10_000);
    if (later) await session.click(later);
    // The book may open on another page; the rail leads to the write page.
    if (!(await session.find('[aria-label="章节正文"]'))) {
      const write = await byText('nav[aria-label="书籍工作区"] button', "写作");
      assert.ok(write, "the rail has no 写作 entry");
      await session.click(write);
    }
    assert.equal(await settle(editorText, (t) => t === ORIGINAL, 15_000), ORIGINAL);
  });

  it("sets the chapter in the serif editor face and fits it in every look", async () => {
    const first = await session.windowRect();
    const theme = await session.run(() => document.documentElement.dataset.theme);
    try {
      for (const look of LOOKS) {
        await session.setWindowRect({ width: look.width, height: look.height });
        // WebKitGTK takes the colour scheme from GTK, which cannot be switched
        // from outside while the program runs: the root gets the theme the
        // page would give it for that scheme.
        await session.run((theme) => (document.documentElement.dataset.theme = theme), look.theme);
        const shown = await settle(
          () =>
            session.run(async () => {
              const editor = document.querySelector('[aria-label="章节正文"]');
              const style = getComputedStyle(editor);
              // The face's slice for these characters must load in this engine too.
              const faces = await document.fonts.load(`${style.fontSize} "Quillstead Serif"`, editor.textContent);
              return {
                width: innerWidth,
                height: innerHeight,
                overflow: document.documentElement.scrollWidth - innerWidth,
                family: style.fontFamily,
                serif: faces.some((f) => f.family.replace(/"/g, "") === "Quillstead Serif" && f.status === "loaded"),
                columnChars: editor.querySelector("p").getBoundingClientRect().width / parseFloat(style.fontSize),
              };
            }),
          // The column follows the new width a frame after the window takes it.
          (s) => s.width === look.width && s.height === look.height && s.columnChars >= 20,
          5_000,
        );
        assert.deepEqual([shown.width, shown.height], [look.width, look.height], `${look.name}: the window did not take the size`);
        assert.equal(shown.overflow, 0, `${look.name}: the page is wider than the window`);
        assert.match(shown.family, /^"?Quillstead Serif/, look.name);
        assert.ok(shown.serif, `${look.name}: the serif face did not load for the chapter's characters`);
        // The stage band is the text's left margin, so the smallest window keeps the
        // column the typography test asks beside stages.
        assert.ok(shown.columnChars >= 20, `${look.name}: the writing column holds only ${shown.columnChars.toFixed(1)} characters`);
        await shoot(`write-${look.theme}-${look.width}x${look.height}`);
      }
    } finally {
      await session.setWindowRect({ width: first.width, height: first.height });
      await session.run((t) => (document.documentElement.dataset.theme = t), theme);
    }
  });

  it("keeps a composition out of the book and the counts until it ends, then saves what it chose", async () => {
    await session.run(() => {
      window.__compositions = [];
      const editor = document.querySelector('[aria-label="章节正文"]');
      for (const type of ["compositionstart", "compositionend"]) editor.addEventListener(type, (e) => window.__compositions.push(`${type}:${e.data}`));
    });
    const figures = await wordFigures();
    await session.click(await session.find('[aria-label="章节正文"]'));
    await session.keys([{ down: [Key.Control], key: Key.End }]);
    // GTK's input method: Ctrl+Shift+U opens a composition whose marked text
    // is the code point typed so far, and a space commits its character.
    await session.keys([{ down: [Key.Control, Key.Shift], key: "u" }, "9", "6", "f", "e"]);
    assert.deepEqual(await session.run(() => window.__compositions), ["compositionstart:"], "WebKit started no composition");
    assert.equal(await editorText(), ORIGINAL + "u96fe", "the marked text is not shown in the editor");
    await shoot("composing");
    // Longer than a save takes to come due: the marked text stays out of the
    // book file and out of the counts.
    const until = Date.now() + 2_500;
    while (Date.now() < until) {
      assert.equal(stored(), ORIGINAL, "text still being composed was saved to the book");
      await sleep(250);
    }
    assert.equal(await wordFigures(), figures, "text still being composed was counted");

    await session.keys([Key.Space]);
    await session.waitFor("the composition's end", () => window.__compositions.includes("compositionend:雾"));
    // Keys that send their characters without composing.
    await session.keys([..."，船进港了。"]);
    assert.equal(await settle(editorText, (t) => t === TYPED, 5_000), TYPED, "the editor does not show what was typed");
    assert.equal(await settle(stored, (t) => t === TYPED, 10_000), TYPED, "the typed text did not reach the book file");
    await session.waitFor("the saved state", () => document.querySelector(".write-save-state")?.textContent === "已保存");
    assert.notEqual(await wordFigures(), figures, "the counts did not take the typed text");
  });

  it("shows text another writer saved in the open chapter, and refuses a save made on the older text", async () => {
    const before = stored();
    const elsewhere = before + "\n别处写的。";
    // Through the program's own bridge, as another window would: the event reaches the page through the shell.
    const refused = await session.run(
      async (bookPath, chapterId, content) => {
        const ipc = window.__QUILLSTEAD_IPC__;
        const args = { bookPath, activeDraftId: 1, chapterId };
        const now = await ipc.invoke("get_chapter", args);
        await ipc.invoke("save_chapter", { ...args, content, expectedHash: now.contentHash });
        return ipc.invoke("save_chapter", { ...args, content: now.content + "旧的", expectedHash: now.contentHash }).then(
          () => null,
          (error) => String(error),
        );
      },
      bookPath,
      chapterId,
      elsewhere,
    );
    assert.equal(refused, "这一章已在别处改过，请先载入新的正文");
    assert.equal(stored(), elsewhere);
    assert.equal(await settle(editorText, (t) => t === elsewhere, 5_000), elsewhere, "the editor does not show the text saved elsewhere");
  });

  const LAST_TITLE = `第${LAST}章`;
  const menuOpen = () => session.run(() => document.querySelector('[role="menu"]') !== null);
  // The last row, scrolled to as a person would, and held with the right button.
  async function openLastRowMenu() {
    // The catalogue builds only the rows in view: scroll its list to the end
    // until the row is there.
    const row = await settle(
      () =>
        session.run((title) => {
          const panel = document.querySelector('[aria-label="章节"]');
          for (const box of [panel, ...panel.querySelectorAll("*")]) if (box.scrollHeight > box.clientHeight + 1) box.scrollTop = box.scrollHeight;
          const found = [...panel.querySelectorAll(".catalogue-title")].find((e) => e.textContent.trim() === title);
          found?.scrollIntoView({ block: "end" });
          return found ?? null;
        }, LAST_TITLE),
      Boolean,
      5_000,
    );
    assert.ok(row, `the catalogue shows no ${LAST_TITLE}`);
    await session.rightPress(row);
    assert.equal(await settle(menuOpen, Boolean, 10_000), true, "the chapter's context menu did not open");
  }

  it("offers the last catalogue row's menu with its entries inside the window", async () => {
    await openLastRowMenu();
    const menu = await session.run(() => {
      const shown = document.querySelector('[role="menu"]');
      const r = shown.getBoundingClientRect();
      return {
        entries: [...shown.querySelectorAll('[role="menuitem"]')].map((e) => e.textContent.trim()),
        inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight,
        box: [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight],
      };
    });
    await shoot("menu");
    for (const entry of ["历史版本", "删除这一章"]) assert.ok(menu.entries.includes(entry), `the menu lacks ${entry}: ${menu.entries.join("、")}`);
    assert.ok(menu.inside, `the menu reaches outside the window (left, top, right, bottom, window width, height): ${menu.box.join(", ")}`);
  });

  it("closes the history dialog on Escape", async () => {
    if (!(await menuOpen())) await openLastRowMenu();
    const entry = await byText('[role="menu"] [role="menuitem"]', "历史版本");
    // An entry below the window's edge (the step before tells) is pressed
    // from the page, so that this step tells only of Escape.
    const reachable = await session.run((e) => e.getBoundingClientRect().bottom <= innerHeight, entry);
    if (reachable) await session.click(entry);
    else await session.run((e) => e.click(), entry);
    assert.equal(await settle(historyOpen, Boolean, 10_000), true, "the history dialog did not open");
    await session.keys([Key.Escape]);
    assert.equal(await settle(historyOpen, (open) => !open, 5_000), false, "Escape did not close the history dialog");
  });

  it("merges two clues when one's margin note is dragged onto the other's", async () => {
    const row = await byText('[aria-label="章节"] button', "第2章");
    assert.ok(row, "the catalogue shows no 第2章");
    await session.click(row);
    await session.waitFor("the two clue notes", () => document.querySelectorAll('.fs-lane [role="group"]').length === 2);
    // WebKitGTK hands a drag to GTK's own drag loop, which the driver's
    // synthetic pointer never reaches; the page gets the events the engine
    // sends for such a drag, with one of its DataTransfer objects throughout.
    const accepted = await session.run(() => {
      const transfer = new DataTransfer();
      const source = document.querySelector('[role="group"][aria-label="伏笔：钟停了"]');
      const target = document.querySelector('[role="group"][aria-label="伏笔：潮水退得"]');
      const box = target.getBoundingClientRect();
      const at = { clientX: box.left + box.width / 2, clientY: box.top + 10 };
      const send = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer, ...at }));
      send(source, "dragstart");
      const carried = transfer.types.includes("application/x-quillstead-foreshadow");
      send(target, "dragenter");
      const taken = !send(target, "dragover");
      send(target, "drop");
      send(source, "dragend");
      return { carried, taken };
    });
    assert.deepEqual(accepted, { carried: true, taken: true }, "the note's drag type was not carried or not taken");
    const dialog = () => session.run(() => document.querySelector('[role="dialog"][aria-label="合并伏笔"]')?.textContent ?? null);
    const shown = await settle(dialog, Boolean, 5_000);
    assert.match(shown ?? "", /两处正文位置都会保留/, "the note's drop opened no merge dialog");
    await shoot("foreshadow-merge");
    await session.click(await byText('[role="dialog"][aria-label="合并伏笔"] button', "确认合并"));
    const clues = () => readRows(bookPath, "SELECT count(DISTINCT clue_id) FROM foreshadow_registry_clue_sources")[0][0];
    assert.equal(await settle(clues, (n) => n === 1, 10_000), 1, "the two clues are not one group in the book");
    await session.click(await byText('[aria-label="章节"] button', "第一章"));
    const back = await settle(editorText, (t) => t.startsWith(ORIGINAL), 10_000);
    assert.ok(back.startsWith(ORIGINAL), "the first chapter did not open again");
  });

  it("takes no typing once another window closed the book, and takes it again once the book is open again", async () => {
    const bar = () => session.run(() => document.querySelector(".book-elsewhere")?.textContent ?? null);
    const editable = () => session.run(() => document.querySelector('[aria-label="章节正文"]')?.getAttribute("contenteditable") ?? null);
    assert.equal(await editable(), "true");
    // Through the program's own bridge, as another window would: the page hears of it through the shell.
    await session.run(async () => {
      await window.__QUILLSTEAD_IPC__.invoke("close_book", {});
    });
    const reopen = () =>
      session.run(async (path) => {
        await window.__QUILLSTEAD_IPC__.invoke("open_book", { path });
      }, bookPath);
    try {
      const said = await settle(bar, Boolean, 5_000);
      assert.match(said ?? "", /这本书已在别的窗口关闭，这里不能再修改。/, "the page did not say the book was closed elsewhere");
      assert.equal(await editable(), "false", "the editor still takes typing");
      await shoot("book-closed-elsewhere");
    } finally {
      // The cases after this one work on the book.
      await reopen();
    }
    assert.equal(await settle(bar, (text) => text === null, 5_000), null, "the notice stayed after the book was open again");
    assert.equal(await settle(editable, (value) => value === "true", 5_000), "true", "the editor takes no typing again");
  });

  it("saves what is still unsaved when the driver closes the window; the orb keeps the program until a quit", async () => {
    const pid = programPid(driver.pid);
    assert.ok(pid, "the program the driver started was not found");
    // Whatever the step before left open.
    if (await historyOpen()) await session.click(await byText('[role="dialog"] button', "关闭"));
    await session.click(await session.find('[aria-label="章节正文"]'));
    // Composed: after the driver's right press, WebKitGTK no longer turns a
    // key outside the keyboard map into text, while the input method still does.
    await session.keys([{ down: [Key.Control], key: Key.End }, { down: [Key.Control, Key.Shift], key: "u" }, "9", "8", "c", "e", Key.Space]);
    const shown = await settle(editorText, (t) => t.endsWith("风"), 5_000);
    assert.ok(shown.endsWith("风"), `the editor does not show the last keystroke: ${shown}`);
    // At once, before a save comes due: closing must save it first.
    await session.closeWindow();
    assert.equal(await settle(stored, (t) => t === shown, 15_000), shown, "the last keystroke was lost when the window closed");
    assert.equal(alive(pid), true, "the program ended with its main window, though the orb stays");
    execFileSync(program, ["--quit"], { env: desktopEnv, timeout: 15_000 });
    const ended = await settle(() => !alive(pid), Boolean, 15_000);
    assert.equal(ended, true, "the program did not end after --quit");
  });

  it("takes no driver when started without --automation", async () => {
    // The driver starts the program as it starts any browser, with the
    // address to listen on for it, but without the flag.
    const other = await launch(programEnv(await makeHome(path.join(app.base, "plain")), { QUILLSTEAD_TRACE_IPC: "1" }));
    try {
      const refused = await newSession(other.url, { "webkitgtk:browserOptions": { binary: program, args: [] } }, { timeoutMs: 4_000 }).then(
        () => false,
        (error) => error,
      );
      assert.ok(refused, "a driver took the program started without --automation");
      assert.match(other.output(), /^ipc main /m, `the program did not start its page:\n${other.output()}`);
      assert.doesNotMatch(other.output(), /automation-started/);
    } finally {
      await other.stop();
      drivers.delete(other);
    }
  });
});
