// The story weave in the real front end against the real host: 故事脉络
// opened from the rail of a new book, its page in a frame of the main page,
// each step read back from the book through story_weave_read: a story line
// added and renamed, an event made on its lane and named, its end dragged
// later and the event cut in two from its menu, a scene cut off in its
// internal timeline and dragged onto another line's lane, the event told in the
// reading zone by dragging its bar there and found again when the tab is
// opened anew, a stretch of time folded,
// the reading switched between "按章" and "按情节段", undo and redo by
// button and by Ctrl+Z / Ctrl+Y, a conflict after another window saved the
// weave (leaving refused, this page's version kept), everything found again
// after the host restarts, the page's tour over the frame's parts, and an old
// book through "备份并保存".
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import path from "node:path";
import { createBook, eventually, invokeOk, steadyBox, WAIT } from "./app.mjs";
import { named, sql } from "./bookfile.mjs";
import { weaveBook, weaveOf } from "./weave_steps.mjs";
import { dragTo } from "./world_steps.mjs";
import { assertLauncherClear, LOOKS, useLook } from "./looks.mjs";

describe("the story weave", { timeout: 180_000 }, () => {
  const book = weaveBook({ file: "脉络.dirad", title: "脉络" });
  const { errors, stored } = book;
  // The page is opened again after the restart.
  const weave = () => weaveOf(book.page);
  const frame = () => weave().frame();
  const rail = () => weave().rail();
  const saveLabel = () => weave().saveLabel();
  const typeInto = (label, text) => weave().typeInto(label, text);


  const tracks = async () => (await stored()).document.tracks.map((t) => t.title);
  const events = async () => (await stored()).document.facts.filter((f) => !f.parentId).map((f) => f.title);
  // The inspector of what was picked lies over the reading zone's tools.
  const closeInspector = async () => {
    await frame().locator(".weave-title").click();
    await book.page.keyboard.press("Escape");
    await frame().locator("#weave-inspector").waitFor({ state: "hidden", ...WAIT });
  };

  it("opens in a new book, saved, and keeps a story line and its event", async () => {
    await rail().getByRole("button", { name: "故事脉络", exact: true }).click();
    await saveLabel().getByText("已保存").waitFor(WAIT);
    const first = await stored();
    assert.equal(first.revision, 0);
    const before = first.document.tracks.map((t) => t.title);
    // The time axis runs to the window's right foot: its end stays in reach.
    for (const look of [LOOKS[0], LOOKS[2]]) {
      await useLook(book.page, look);
      const ends = [frame().getByRole("button", { name: /^起点 / }), frame().getByRole("button", { name: /^终点 / })];
      await assertLauncherClear(book.page, look, ends);
    }
    await useLook(book.page, LOOKS[0]);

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
    await book.page.keyboard.press("Control+z");
    await eventually(events, (e) => !e.includes("渡口夜谈"), "the event undone by Ctrl+Z");
    await book.page.keyboard.press("Control+y");
    await eventually(events, (e) => e.includes("渡口夜谈"), "the event redone by Ctrl+Y");
    await saveLabel().getByText("已保存").waitFor(WAIT);
  });

  it("tells the event by dragging its bar into the reading zone, and reads the telling back when the tab opens again", async () => {
    const event = (await stored()).document.facts.find((f) => f.title === "渡口夜谈");
    const told = async () => (await stored()).document.parts.flatMap((p) => p.occurrences).filter((o) => o.factId === event.id);
    assert.deepEqual(await told(), []);
    await closeInspector();
    // The deck widens once the inspector has gone: the drop aims where the reading zone ends up.
    const reading = await steadyBox(frame().locator("#weave-reading"));
    await dragTo(book.page, frame().locator(`.sw-bar[data-fact="${event.id}"]`), { x: reading.x + reading.width / 2, y: reading.y + reading.height / 2 });
    const [telling] = await eventually(told, (o) => o.length === 1, "the telling saved");
    await saveLabel().getByText("已保存").waitFor(WAIT);
    await frame().locator(`#weave-reading [data-occ="${telling.id}"]`).waitFor(WAIT);
    // Only told: the event kept its time.
    const after = (await stored()).document.facts.find((f) => f.id === event.id);
    assert.deepEqual([after.start, after.end], [event.start, event.end]);

    await book.page.getByRole("button", { name: "关闭 故事脉络" }).click();
    await book.page.locator('iframe[title="故事脉络"]').waitFor({ state: "detached", ...WAIT });
    await rail().getByRole("button", { name: "故事脉络", exact: true }).click();
    await saveLabel().getByText("已保存").waitFor(WAIT);
    await frame().locator(`#weave-reading [data-occ="${telling.id}"]`).waitFor(WAIT);
  });

  it("drags the event's end and cuts it in two", async () => {
    const event = async () => (await stored()).document.facts.find((f) => f.title === "渡口夜谈");
    const before = await event();
    const edge = frame().getByRole("button", { name: "调整结束 渡口夜谈" });
    const at = await edge.boundingBox();
    await dragTo(book.page, edge, { x: at.x + at.width / 2 + 120, y: at.y + at.height / 2 });
    const longer = await eventually(event, (f) => f.end > before.end, "the end dragged later");
    assert.equal(longer.start, before.start);

    const bar = frame().locator(`.sw-bar[data-fact="${before.id}"]`);
    const tops = async () => (await stored()).document.facts.filter((f) => !f.parentId).length;
    const count = await tops();
    await bar.click({ button: "right" });
    await frame().getByRole("menuitem", { name: /拆成两个事件/ }).click();
    await eventually(tops, (n) => n === count + 1, "the event cut in two");
    await saveLabel().getByText("已保存").waitFor(WAIT);
  });

  it("moves a scene dragged out of its event's internal timeline onto another line's lane", async () => {
    const doc = (await stored()).document;
    const event = doc.facts.find((f) => f.title === "渡口夜谈" && !f.parentId);
    const other = doc.tracks.find((t) => t.id !== event.track);
    await closeInspector();
    await frame().locator(`.sw-bar[data-fact="${event.id}"]`).click();
    await weave().backFromEventPage();
    const row = frame().locator("#weave-inspector [data-internal-timeline] [data-inner-row]").first();
    await row.waitFor(WAIT);
    // The deck narrows as the inspector opens; its redraw leaves a row's menu standing.
    await row.click({ button: "right" });
    await frame().getByRole("menuitem", { name: /拆成两个小节/ }).click();
    const scenes = async () => (await stored()).document.facts.filter((f) => f.parentId === event.id);
    const [first] = await eventually(scenes, (s) => s.length === 2, "the event cut into two scenes");
    assert.equal(first.track, event.track);

    // The event's inspector again, its timeline now showing the two scenes.
    await closeInspector();
    await frame().locator(`.sw-bar[data-fact="${event.id}"]`).click();
    await weave().backFromEventPage();
    const clip = frame().locator(`#weave-inspector [data-internal-timeline] [data-scene="${first.id}"]`);
    await clip.waitFor(WAIT);
    const lane = await frame().locator(`.sw-lane-strip[data-strip="${other.id}"]`).boundingBox();
    await dragTo(book.page, clip, { x: lane.x + 60, y: lane.y + lane.height / 2 });
    const moved = await eventually(
      async () => (await scenes()).find((f) => f.id === first.id),
      (f) => f.track === other.id,
      "the scene moved onto the other line",
    );
    assert.equal(moved.parentId, event.id);
    await frame().locator("#weave-feedback").getByText(/^已移到/).waitFor(WAIT);
    await saveLabel().getByText("已保存").waitFor(WAIT);
  });

  it("folds a stretch of time and switches the reading between chapters and plot segments", async () => {
    await closeInspector();
    const ruler = frame().locator('[data-world="ruler"]');
    const box = await ruler.boundingBox();
    await ruler.dblclick({ position: { x: box.width * 0.8, y: box.height / 2 } });
    const folded = await eventually(stored, (s) => (s.document.timeFolds ?? []).length === 1, "the fold saved");
    assert.ok(folded.document.timeFolds[0].start < folded.document.timeFolds[0].end);

    await closeInspector();
    const units = frame().locator('[data-rd="mode-units"]');
    await units.click();
    assert.equal(await units.getAttribute("aria-pressed"), "true");
    const chapters = frame().locator('[data-rd="mode-chapters"]');
    await chapters.click();
    assert.equal(await chapters.getAttribute("aria-pressed"), "true");
    await saveLabel().getByText("已保存").waitFor(WAIT);
  });

  it("after another window saved the weave, writes nothing over it until this page's version is chosen", async () => {
    const before = await stored();
    const theirs = structuredClone(before.document);
    theirs.tracks[0].title = "别处改的";
    const elsewhere = await invokeOk(book.host, book.bookPath, "story_weave_save", { expectedRevision: before.revision, document: theirs });
    assert.equal(elsewhere.status, "saved");

    await frame().getByRole("button", { name: "修改故事线名称 · 暗线" }).click();
    await typeInto("故事线名称", "伏线");
    await saveLabel().getByText("保存冲突").waitFor(WAIT);
    await book.page.getByText("书中的故事脉络已有更新。此页的修改仍保留。").waitFor(WAIT);
    assert.equal((await stored()).revision, elsewhere.revision);
    assert.deepEqual(await tracks(), theirs.tracks.map((t) => t.title));

    // Leaving is refused with the conflict, and the page stays.
    await rail().getByRole("button", { name: "首页", exact: true }).click();
    await book.page.getByText("书中的故事脉络已有更新。请选择要保存的版本。").first().waitFor(WAIT);
    assert.ok(await book.page.locator('iframe[title="故事脉络"]').isVisible());
    assert.deepEqual(await tracks(), theirs.tracks.map((t) => t.title));

    await book.page.getByRole("button", { name: "用此页修改替换书中版本" }).click();
    const replaced = await eventually(stored, (s) => s.document.tracks.at(-1)?.title === "伏线", "this page's version saved");
    assert.equal(replaced.revision, elsewhere.revision + 1);
    assert.equal(replaced.document.tracks[0].title, before.document.tracks[0].title);
    await saveLabel().getByText("已保存").waitFor(WAIT);
  });

  it("finds it all again after a restart", async () => {
    const before = await stored();
    await book.page.close();
    book.host = await book.app.restartHost();
    book.page = await book.app.openPage({ errors, ready: "书籍工作区" });
    await rail().getByRole("button", { name: "故事脉络", exact: true }).click();
    await saveLabel().getByText("已保存").waitFor(WAIT);
    await frame().getByRole("button", { name: "修改故事线名称 · 伏线" }).waitFor(WAIT);
    await frame().getByText("渡口夜谈").first().waitFor(WAIT);
    assert.deepEqual(await stored(), before);
  });

  it("walks the page's tour over the frame's own parts from the help button", async () => {
    await book.page.getByRole("button", { name: "故事脉络说明" }).click();
    for (const target of ["weave.reading", "weave.facts", "weave.reading", "weave.import", "weave.history"]) {
      const bubble = book.page.locator(`.tour-bubble[data-tour-step="${target}"]:not([hidden])`);
      await bubble.waitFor(WAIT);
      // Placed beside its target in the frame: without one it keeps the corner of its styles.
      assert.match((await bubble.getAttribute("style")) ?? "", /inset:|left:/, target);
      await bubble.locator(".tour-next").click();
    }
    await book.page.locator(".tour-bubble").waitFor({ state: "detached", ...WAIT });
  });

  it("opens an old book only after backing it up and saving its tidied scenes", async () => {
    const oldPath = path.join(book.host.dirs.HOME, "旧档.dirad");
    await createBook(book.host, oldPath, "旧档");
    const day = 1440;
    const fact = (id, start, end, extra = {}) => ({ id, title: id, track: "t1", start, end, startClock: start % day !== 0, endClock: end % day !== 0, note: "", beats: [], ...extra });
    const old = {
      version: 1,
      tracks: [{ id: "t1", title: "主线", color: 0, hidden: false }],
      facts: [fact("e1", 0, day), fact("a", 480, 600, { parentId: "e1" }), fact("b", 540, 660, { parentId: "e1" })],
      parts: [{ id: "p1", title: "上篇", units: [], occurrences: [] }],
    };
    sql(oldPath, "INSERT INTO story_weave(id,revision,document) VALUES(1,3,?)", [JSON.stringify(old)]);
    const opened = await book.host.invoke("main", "open_book", { path: oldPath });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    await book.page.close();
    book.page = await book.app.openPage({ errors, ready: "书籍工作区" });
    await rail().getByRole("button", { name: "故事脉络", exact: true }).click();
    await book.page.getByText("旧档中有 1 个场景需要调整时间。已按先后排好，保留了时长、故事线和讲述位置。").waitFor(WAIT);
    const untouched = await invokeOk(book.host, oldPath, "story_weave_read");
    assert.equal(untouched.revision, 3);
    assert.deepEqual(await named(book.app.base, "场景整理前"), []);

    await book.page.getByRole("button", { name: "备份并保存" }).click();
    await saveLabel().getByText("已保存").waitFor(WAIT);
    const tidied = await invokeOk(book.host, oldPath, "story_weave_read");
    assert.deepEqual([tidied.revision, tidied.movedScenes], [4, 0]);
    assert.equal((await named(book.app.base, "场景整理前")).length, 1);
    assert.deepEqual(errors, []);
  });
});
