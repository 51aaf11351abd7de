// The event page ("事件编辑") in the desktop program itself (GTK and
// WebKitGTK) under WebKitWebDriver: an event's bar opens it over the weave, a
// scene is added, a beat written into it key by key, each read back from the
// book file, and "←" goes back to the weave.
// Run by scripts/desktop-webdriver, under Xvfb, with a home of its own.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { readRows } from "../bookfile.mjs";
import { repoRoot } from "../host.mjs";
import { startProgramOnBook } from "./bookProgram.mjs";
import { settle } from "./webdriver.mjs";
import { press, showWeave } from "./weaveProgram.mjs";
import { saveWeaveFacts, weaveFact } from "../weave_steps.mjs";

const program = path.resolve(repoRoot, process.env.QUILLSTEAD_BIN || "build/quillstead");
const DAY = 1440;

describe("the event page in the desktop program", { timeout: 120_000 }, () => {
  let app;
  let driver;
  let session;
  let bookPath;

  const scenes = () => {
    const rows = readRows(bookPath, "SELECT document FROM story_weave");
    return rows.length ? JSON.parse(rows[0][0]).facts.filter((f) => f.parentId === "e1") : [];
  };
  before(async () => {
    // An event of six days holding one scene of two: the rest is a gap for a new scene.
    const facts = [weaveFact("e1", "渡口夜谈", 2 * DAY, 8 * DAY), weaveFact("s1", "登船", 2 * DAY, 4 * DAY, { parentId: "e1" })];
    ({ app, driver, session, bookPath } = await startProgramOnBook(program, { file: "事件页.dirad", title: "事件页" }, (host, at) =>
      saveWeaveFacts(host, at, facts),
    ));
  });
  after(
    async () => {
      await driver?.stop();
      await app?.stop();
    },
    { timeout: 30_000 },
  );

  it("opens an event's page, adds a scene and a beat, types it and goes back", async () => {
    await showWeave(session);
    await session.frame(await session.find('iframe[title="故事脉络"]'));
    try {
      await session.waitFor("the saved label", () => document.getElementById("weave-save-label")?.textContent === "已保存");
      await press(session, '.sw-bar[data-fact="e1"]', "");
      await session.waitFor("the event page", () => {
        const page = document.getElementById("weave-event-page");
        return page && !page.hidden && page.querySelector("[data-ep-title]").textContent === "渡口夜谈";
      });

      await press(session, '[data-ep="add-scene"]', "＋ 场景");
      const added = await settle(scenes, (s) => s.length === 2, 10_000);
      const fresh = added.find((s) => s.id !== "s1");
      assert.deepEqual([fresh.title, fresh.start, fresh.end], ["新场景", 4 * DAY, 8 * DAY]);
      // The details form of the new scene may be open over the canvas: its own button closes it.
      await session.run(() => document.querySelector("[data-ep-pop]:not([hidden]) [data-ep='close-pop']")?.click());

      // The lone scene opened with its beats shown; the new one is opened by its number.
      await press(session, `.ep-num[data-toggle="${fresh.id}"]`, "02");
      await press(session, `[data-add-beat="${fresh.id}"]`, "写下第一拍");
      await session.waitFor("the new beat's field, focused", () => document.activeElement?.matches("textarea[data-beat]"));
      await session.keys([..."夜渡无人"]);
      const typed = await settle(scenes, (s) => s.find((f) => f.id === fresh.id)?.beats[0]?.text === "夜渡无人", 10_000);
      assert.deepEqual(
        typed.map((f) => [f.id, f.beats.map((b) => b.text)]),
        [
          ["s1", []],
          [fresh.id, ["夜渡无人"]],
        ],
      );

      await press(session, '[data-ep="back"]', "←");
      await session.waitFor("the weave again", () => document.getElementById("weave-event-page").hidden && !document.getElementById("weave-deck").inert);
      await session.waitFor("the event's bar on the weave", () => document.querySelectorAll('.sw-bar[data-fact="e1"]').length === 1);
    } finally {
      await session.frame(null);
    }
  });
});
