// The story weave in the desktop program itself (GTK and WebKitGTK) under
// WebKitWebDriver: its page runs in a frame of the main page from the same
// private origin (never "null"); a story line added in it reaches the book
// file, and Ctrl+Z and Ctrl+Y pressed in the frame reach its document and
// undo and redo it, read back from the book file.
// Run by scripts/desktop-webdriver, under Xvfb, with a home of its own.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { readRows } from "../bookfile.mjs";
import { repoRoot } from "../host.mjs";
import { startProgramOnBook } from "./bookProgram.mjs";
import { Key, settle } from "./webdriver.mjs";
import { press, showWeave } from "./weaveProgram.mjs";

const program = path.resolve(repoRoot, process.env.QUILLSTEAD_BIN || "build/quillstead");

describe("the story weave in the desktop program", { timeout: 120_000 }, () => {
  let app;
  let driver;
  let session;
  let bookPath;

  const tracks = () => {
    const rows = readRows(bookPath, "SELECT document FROM story_weave");
    return rows.length ? JSON.parse(rows[0][0]).tracks : [];
  };
  before(async () => {
    ({ app, driver, session, bookPath } = await startProgramOnBook(program, {
      file: "脉络.dirad",
      title: "脉络",
    }));
  });
  after(
    async () => {
      await driver?.stop();
      await app?.stop();
    },
    { timeout: 30_000 },
  );

  it("runs the weave's frame from the main page's origin, adds a story line there and undoes it by the keys", async () => {
    const origins = await showWeave(session);
    assert.notEqual(origins.frame, "null");
    assert.equal(origins.frame, origins.main);

    await session.frame(await session.find('iframe[title="故事脉络"]'));
    try {
      await session.waitFor("the saved label", () => document.getElementById("weave-save-label")?.textContent === "已保存");
      // A new book's weave is not stored until its first save: the lines shown are the count.
      const before = await session.run(() => document.querySelectorAll(".sw-lane[data-track]").length);
      await session.run(() => {
        window.__keysSeen = [];
        document.addEventListener("keydown", (e) => e.ctrlKey && e.key !== "Control" && window.__keysSeen.push(`${e.key.toLowerCase()}:${e.defaultPrevented}`));
      });
      await press(session, "button", "＋ 故事线");
      assert.equal((await settle(tracks, (t) => t.length === before + 1, 10_000)).at(-1).title, "新的故事线");

      // The keys go to the frame's own document: the focus is put on its heading, outside every field.
      const focusFrame = () =>
        session.waitFor("the frame's focus", () => {
          const heading = document.querySelector(".weave-title");
          heading.tabIndex = -1;
          heading.focus();
          return document.hasFocus() && document.activeElement === heading;
        });
      await session.waitFor("undo offered", () => !document.getElementById("weave-undo").disabled);
      await focusFrame();
      await session.keys([{ down: [Key.Control], key: "z" }]);
      assert.equal((await settle(tracks, (t) => t.length === before, 10_000)).length, before);
      await session.waitFor("redo offered", () => !document.getElementById("weave-redo").disabled);
      await focusFrame();
      await session.keys([{ down: [Key.Control], key: "y" }]);
      assert.equal((await settle(tracks, (t) => t.length === before + 1, 10_000)).length, before + 1);
      // Both reached the frame's document, and the host's routing took them for the history.
      assert.deepEqual(await session.run(() => window.__keysSeen), ["z:true", "y:true"]);
    } finally {
      await session.frame(null);
    }
  });
});
