// The event page in the real front end against the real host: an event's bar
// clicked on the weave opens "事件编辑" over it; beats are added, typed and
// linked, a scene's end edge is dragged, an edit undone from the page's own
// button, each step read back from the book; god mode opens for the current
// scene; and after a restart the page finds it all again.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { eventually, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { DAY, lineFact as fact, saveLineFacts, weaveBook, weaveOf } from "./weave_steps.mjs";

describe("the event page", { timeout: 180_000 }, () => {
  const book = weaveBook(
    { file: "事件页.dirad", title: "事件页" },
    {
      prepare: ({ host, bookPath }) =>
        saveLineFacts(host, bookPath, [
          fact("e1", "渡口夜谈", 2 * DAY, 8 * DAY),
          fact("s1", "登船", 2 * DAY, 4 * DAY, { parentId: "e1" }),
          fact("s2", "夜雨", 5 * DAY, 8 * DAY, { parentId: "e1" }),
        ]),
    },
  );
  const weave = () => weaveOf(book.page);
  const frame = () => weave().frame();
  const eventPage = () => weave().eventPage();
  const scenes = async () => (await book.stored()).document.facts.filter((f) => f.parentId === "e1");
  const links = async () => (await book.stored()).document.beatLinks ?? [];

  it("opens an event's page from its bar and leaves the weave unchanged by looking", async () => {
    await useLook(book.page, LOOKS[0]);
    await weave().open();
    const before = await book.stored();
    await frame().locator('.sw-bar[data-fact="e1"]').click();
    await eventPage().waitFor({ state: "visible", ...WAIT });
    await eventPage().locator("[data-ep-title]").getByText("渡口夜谈").waitFor(WAIT);
    assert.match(await eventPage().locator("[data-ep-line]").textContent(), /2 个场景/);
    assert.equal((await book.stored()).revision, before.revision);
  });

  it("adds two beats to a scene, types them and links them", async () => {
    await eventPage().getByRole("button", { name: "展开或收起 · 登船" }).click();
    await eventPage().getByRole("button", { name: "写下第一拍" }).click();
    await eventPage().getByRole("textbox", { name: "第 1 拍 · 登船" }).fill("船家收钱");
    await eventPage().getByRole("button", { name: "＋ 添加节拍" }).click();
    await eventPage().getByRole("textbox", { name: "第 2 拍 · 登船" }).fill("雾起");
    await eventually(scenes, (s) => s[0].beats.map((b) => b.text).join("|") === "船家收钱|雾起", "the beats saved");
    await eventPage().getByRole("button", { name: "关联第 1 拍 · 登船" }).click();
    await eventPage().getByRole("button", { name: "关联第 2 拍 · 登船" }).click();
    const [link] = await eventually(links, (l) => l.length === 1, "the link saved");
    const [first, second] = (await scenes())[0].beats;
    assert.deepEqual([link.from.beat, link.to.beat], [first.id, second.id]);
    await eventPage().locator(".ep-wire").waitFor(WAIT);
    await shoot(book.page, "event-page-beats", LOOKS[0]);
  });

  it("drags a scene's end later, and undoes it from the page", async () => {
    const bar = eventPage().locator('.ep-bar[data-scene="s1"]');
    const edge = bar.locator('[data-edge="end"]');
    const box = await edge.boundingBox();
    await book.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await book.page.mouse.down();
    for (let i = 1; i <= 8; i++) await book.page.mouse.move(box.x + box.width / 2 + i * 5, box.y + box.height / 2);
    await book.page.mouse.up();
    const moved = await eventually(scenes, (s) => s[0].end > 4 * DAY, "the scene's end saved later");
    assert.ok(moved[0].end <= 5 * DAY, "the gap after it took the growth");
    await eventPage().getByRole("button", { name: "撤销" }).click();
    await eventually(scenes, (s) => s[0].end === 4 * DAY, "the drag undone");
    assert.equal((await links()).length, 1);
  });

  it("drags a scene's number before the other scene, keeping durations and the gap", async () => {
    const from = await eventPage().getByRole("button", { name: "展开或收起 · 夜雨" }).boundingBox();
    const to = await eventPage().locator('.ep-bar[data-scene="s1"]').boundingBox();
    await book.page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await book.page.mouse.down();
    for (let i = 1; i <= 10; i++) await book.page.mouse.move(from.x + ((to.x + 10 - from.x) * i) / 10, from.y + from.height / 2);
    await book.page.mouse.up();
    const moved = await eventually(scenes, (s) => s.find((f) => f.id === "s2").start === 2 * DAY, "the scenes re-ordered");
    assert.deepEqual(
      moved.map((f) => [f.id, f.start, f.end]),
      [
        ["s1", 6 * DAY, 8 * DAY],
        ["s2", 2 * DAY, 5 * DAY],
      ],
    );
  });

  it("opens god mode for the current scene and goes back to the event", async () => {
    await eventPage().getByRole("button", { name: "上帝模式 · 为当前场景推演节拍" }).click();
    const god = frame().getByRole("dialog", { name: "上帝模式" });
    await god.waitFor(WAIT);
    await shoot(book.page, "god-mode-open", LOOKS[0]);
    await god.getByRole("button", { name: "返回事件" }).click();
    await god.waitFor({ state: "hidden", ...WAIT });
    await eventPage().getByRole("button", { name: "返回上次位置" }).click();
    await eventPage().waitFor({ state: "hidden", ...WAIT });
  });

  it("finds the beats and the link again after a restart, on the event's page", async () => {
    await book.page.close();
    book.host = await book.app.restartHost();
    book.page = await book.app.openPage({ errors: book.errors, ready: "书籍工作区" });
    await weave().open();
    await frame().locator('.sw-bar[data-fact="e1"]').click();
    await eventPage().waitFor({ state: "visible", ...WAIT });
    await eventPage().getByRole("button", { name: "展开或收起 · 登船" }).click();
    await eventPage().getByRole("textbox", { name: "第 2 拍 · 登船" }).waitFor(WAIT);
    assert.equal(await eventPage().getByRole("textbox", { name: "第 1 拍 · 登船" }).inputValue(), "船家收钱");
    await eventPage().locator(".ep-wire").waitFor(WAIT);
    assert.equal((await links()).length, 1);
    assert.deepEqual(book.errors, []);
  });
});
