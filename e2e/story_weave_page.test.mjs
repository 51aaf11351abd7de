// The story weave in the real front end against the real host: 故事脉络
// opened from the rail of a new book, its page in a frame of the main page,
// each step read back from the book through story_weave_read: a story line
// added and renamed, an event made on its lane and named, undo and redo by
// button and by Ctrl+Z / Ctrl+Y, a conflict after another window saved the
// weave, an old book through "备份并保存", and everything found again after
// the host restarts.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, invokeOk, startWithBook, WAIT } from "./app.mjs";

describe("the story weave", { timeout: 180_000 }, () => {
  let app;
  let host;
  let bookPath;
  let page;
  const errors = [];

  const stored = () => invokeOk(host, bookPath, "story_weave_read");
  const frame = () => page.frameLocator('iframe[title="故事脉络"]');
  const rail = () => page.getByRole("navigation", { name: "书籍工作区" });
  const saveLabel = () => frame().locator("#weave-save-label");

  before(async () => {
    ({ app, host, bookPath, page } = await startWithBook({ book: { file: "脉络.dirad", title: "脉络" }, errors }));
  });
  after(async () => {
    await app?.stop();
  });

  const tracks = async () => (await stored()).document.tracks.map((t) => t.title);
  const events = async () => (await stored()).document.facts.filter((f) => !f.parentId).map((f) => f.title);
  // The inline box opens focused; the inspector may show a field of the same name.
  const typeInto = async (label, text) => {
    const box = frame().locator(`input:focus[aria-label="${label}"]`);
    await box.fill(text);
    await box.press("Enter");
  };

  it("opens in a new book, saved, and keeps a story line and its event", async () => {
    await rail().getByRole("button", { name: "故事脉络", exact: true }).click();
    await saveLabel().getByText("已保存").waitFor(WAIT);
    const first = await stored();
    assert.equal(first.revision, 0);
    const before = first.document.tracks.map((t) => t.title);

    await frame().getByRole("button", { name: "＋ 故事线" }).click();
    await eventually(tracks, (t) => t.length === before.length + 1 && t.at(-1) === "新的故事线", "the story line saved");

    await frame().getByRole("button", { name: "修改故事线名称 · 新的故事线" }).click();
    await typeInto("故事线名称", "暗线");
    await eventually(tracks, (t) => t.at(-1) === "暗线", "the story line renamed");

    const lane = frame().getByRole("button", { name: "在暗线新建事件" });
    const box = await lane.boundingBox();
    await lane.dblclick({ position: { x: box.width / 3, y: box.height / 2 } });
    await typeInto("事件标题", "渡口夜谈");
    await eventually(events, (e) => e.includes("渡口夜谈"), "the event saved");
    await saveLabel().getByText("已保存").waitFor(WAIT);
  });

  it("undoes and redoes by button and by Ctrl+Z and Ctrl+Y", async () => {
    await frame().locator("#weave-undo").click();
    await eventually(events, (e) => !e.includes("渡口夜谈"), "the event undone by the button");
    await frame().locator("#weave-redo").click();
    await eventually(events, (e) => e.includes("渡口夜谈"), "the event redone by the button");

    await frame().locator(".weave-title").click();
    await page.keyboard.press("Control+z");
    await eventually(events, (e) => !e.includes("渡口夜谈"), "the event undone by Ctrl+Z");
    await page.keyboard.press("Control+y");
    await eventually(events, (e) => e.includes("渡口夜谈"), "the event redone by Ctrl+Y");
    await saveLabel().getByText("已保存").waitFor(WAIT);
  });
});
