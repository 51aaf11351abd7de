// The story weave's whole walk in the real front end against the real host
// and the fake model server, as an author makes it: a novel's catalogue arcs
// imported (a same-name arc kept, then overwritten, the overwrite undone in
// one step); an event's page given a scene, beats and a link; god mode routing
// the new scene through the model's directions and applying the route; a
// screenplay draft's events imported and the novel's tellings supplemented,
// and a scene of an episode opened from the inspector; after a restart all of
// it, god mode's route draft too, is found again.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { commandOk, eventually, saveKey, WAIT } from "./app.mjs";
import { sql } from "./bookfile.mjs";
import { adaptedScreenplay, catalogueArcs, weaveBook, weaveOf } from "./weave_steps.mjs";

const KEY = "sk-e2e-weave-walk-7e41";
const chapter = (n) => ({ title: `第${n}章`, content: "江上起了雾。" });
const VOLUMES = [
  { title: "上卷", chapters: [chapter("一"), chapter("二")] },
  { title: "下卷", chapters: [chapter("三"), chapter("四")] },
];
// 1 fen a call at DeepSeek's prices.
const USAGE = { hit: 0, miss: 500, output: 1125 };
const chat = (content) => ({ route: "chat", chat: { content: JSON.stringify(content), usage: USAGE } });
const directions = (...titles) => chat({ items: titles.map((title) => ({ title, summary: `${title}之后`, need: null })) });

let screenplay = null;

/** The catalogue's arcs, and a screenplay draft whose two written episodes come from chapters 1 and 2 (both in 渡口). */
async function prepare(opened) {
  await catalogueArcs(opened);
  const { chapters, host, bookPath } = opened;
  screenplay = await adaptedScreenplay(host, bookPath, [chapters[0].id, chapters[1].id]);
  const { companion, episodes } = screenplay;
  const write = (episode, content, lines) => sql(companion, "UPDATE chapters SET content=?1, script_lines=?2 WHERE id=?3", [content, lines, episode]);
  write(episodes[0], "城门\n林照：走", '[{"k":"h","sid":"s1","hf":1,"tm":"夜","ie":"外"},"s"]');
  write(episodes[1], "渡口\n船靠岸。\n江心\n风起。", '[{"k":"h","sid":"s2"},"a",{"k":"h","sid":"s3"},"a"]');
}

describe("the story weave's whole walk", { timeout: 600_000 }, () => {
  const book = weaveBook({ file: "长路.dirad", title: "长路", volumes: VOLUMES }, { prepare, server: { model: true }, key: KEY });
  const weave = () => weaveOf(book.page);
  const frame = () => weave().frame();
  const eventPage = () => weave().eventPage();
  const god = () => frame().getByRole("dialog", { name: "上帝模式" });
  const approval = () => book.page.getByRole("dialog", { name: "确认 AI 操作" });
  const novel = async () => (await book.stored()).document;
  const screenplayWeave = async () => (await commandOk(book.host, "story_weave_read", { bookPath: book.bookPath, activeDraftId: screenplay.draft })).document;
  const titled = (doc, title) => doc.facts.find((f) => f.title === title);
  const scenesOf = (doc, title) => doc.facts.filter((f) => f.parentId === titled(doc, title).id).sort((a, b) => a.start - b.start);
  const chats = async () => (await book.app.server.requests()).filter((r) => r.target === "/chat/completions");
  const kept = {};

  /** Opens the event page of the event called `title` from its bar. */
  const openEvent = async (title) => {
    const id = titled(await novel(), title).id;
    await frame().locator(`.sw-bar[data-fact="${id}"]`).click();
    await eventPage().waitFor({ state: "visible", ...WAIT });
    await eventPage().locator("[data-ep-title]").getByText(title).waitFor(WAIT);
  };
  const pickNovel = async () => {
    await book.page.getByRole("combobox", { name: "切换稿件" }).selectOption("1");
    await weave().open();
  };

  it("imports the catalogue's arcs, keeps a same-name arc, overwrites it, and undoes that in one step", async () => {
    // The screenplay draft made current before the page: the walk begins on the novel.
    await book.page.getByRole("combobox", { name: "切换稿件" }).selectOption("1");
    await weave().rail().getByRole("button", { name: "故事脉络", exact: true }).click();
    // A never-saved novel weave offers the import by itself.
    await weave().importArcs({ offered: true });
    await weave().toast("已导入 3 个事件，跳过 0 个同名篇章。1 章未归入篇章。").waitFor(WAIT);
    const first = await eventually(novel, (d) => d.parts.length === 2, "the import saved");
    assert.deepEqual(
      first.facts.map((f) => [f.title, f.parentId ? "scene" : "event"]),
      [
        ["远行篇", "event"],
        ["渡口", "scene"],
        ["归乡篇", "event"],
      ],
    );

    await weave().importArcs();
    await weave().toast("已导入 0 个事件，跳过 2 个同名篇章。1 章未归入篇章。").waitFor(WAIT);
    assert.deepEqual(await novel(), first);

    await weave().importArcs({ overwrite: ["远行篇"], length: "3 年" });
    await weave().toast("已导入 2 个事件，跳过 1 个同名篇章。1 章未归入篇章。").waitFor(WAIT);
    const end = (d) => titled(d, "远行篇").end;
    await eventually(novel, (d) => end(d) > end(first), "the overwrite saved");
    await frame().locator("#weave-undo").click();
    await eventually(novel, (d) => end(d) === end(first), "the overwrite undone");
    await weave().saveLabel().getByText("已保存").waitFor(WAIT);
    assert.deepEqual(
      (await novel()).facts.map((f) => f.title),
      ["远行篇", "渡口", "归乡篇"],
    );
  });

  it("gives an event a second scene on its page, and two linked beats", async () => {
    await openEvent("远行篇");
    // An event's only scene opens expanded.
    await eventPage().locator(".ep-bar.is-open").getByRole("button", { name: "展开或收起 · 渡口" }).waitFor(WAIT);
    await eventPage().getByRole("button", { name: "写下第一拍" }).click();
    await eventPage().getByRole("textbox", { name: "第 1 拍 · 渡口" }).fill("船家收钱");
    await eventPage().getByRole("button", { name: "＋ 添加节拍" }).click();
    await eventPage().getByRole("textbox", { name: "第 2 拍 · 渡口" }).fill("雾起");
    const beatTexts = (d) => scenesOf(d, "远行篇")[0].beats.map((x) => x.text);
    await eventually(novel, (d) => beatTexts(d).join("|") === "船家收钱|雾起", "the beats saved");
    // The handle opens the relation form; its target is turned to the scene's other beat.
    await eventPage().getByRole("button", { name: "关联第 1 拍 · 渡口" }).click();
    const form = eventPage().locator("form[data-rel-form]");
    await form.getByLabel("目标事件").selectOption({ label: "远行篇" });
    await form.getByLabel("至场景").selectOption({ label: "渡口" });
    await form.getByLabel("目标节拍").selectOption({ label: "第 2 拍 · 雾起" });
    await form.getByRole("button", { name: "建立关联" }).click();
    const [link] = await eventually(
      async () => (await novel()).beatLinks ?? [],
      (l) => l.length === 1,
      "the link saved",
    );
    const [a, b] = scenesOf(await novel(), "远行篇")[0].beats;
    assert.deepEqual([link.from.beat, link.to.beat], [a.id, b.id]);

    // The arc's scene fills the event: it is shortened first, and the new scene takes the room left.
    const eventEnd = titled(await novel(), "远行篇").end;
    await eventPage().getByRole("button", { name: "场景菜单 · 渡口" }).click();
    await eventPage().locator('[data-menu="duration"]').click();
    const duration = eventPage().locator("form[data-scene-duration]");
    await duration.getByRole("combobox", { name: "场景时长单位" }).selectOption("d");
    await duration.getByRole("spinbutton", { name: "时长" }).fill("120");
    await duration.getByRole("button", { name: "应用" }).click();
    await duration.waitFor({ state: "hidden", ...WAIT });
    await eventPage().getByRole("button", { name: "＋ 场景" }).click();
    const scenes = await eventually(novel, (d) => scenesOf(d, "远行篇").length === 2, "the new scene saved");
    assert.deepEqual(
      scenesOf(scenes, "远行篇").map((s) => s.title),
      ["渡口", "新场景"],
    );
    const [ferry, added] = scenesOf(scenes, "远行篇");
    assert.equal(ferry.end - ferry.start, 120 * 1440);
    assert.equal(added.start, ferry.end);
    assert.equal(titled(scenes, "远行篇").end, eventEnd, "the event keeps its length");
    kept.scene = added.id;
    await eventPage().locator(".ep-wire").waitFor(WAIT);
  });

  it("routes the new scene through god mode with the model's directions, and applies the route", async () => {
    await eventPage().getByRole("combobox", { name: "定位场景" }).selectOption(kept.scene);
    await eventPage().getByRole("button", { name: "上帝模式 · 为当前场景推演节拍" }).click();
    await god().waitFor(WAIT);
    await god().locator(".gm-scene").getByText("新场景").waitFor(WAIT);
    await god().getByRole("combobox", { name: "总拍数" }).selectOption("4");
    await god().getByRole("textbox", { name: "起点" }).fill("夜半登船");
    await god().getByRole("textbox", { name: "终点" }).fill("天明靠岸");
    const before = (await chats()).length;
    await book.app.server.script([directions("借船", "遇伏", "断桥", "夜雾", "回身"), directions("落水", "相救", "对峙", "远遁", "潜伏")]);
    await god().getByRole("button", { name: "生成第 2 拍候选" }).click();
    // The planner asks the author once before the model is called.
    await approval().getByRole("button", { name: "同意并开始" }).click();
    // Left with the directions shown, god mode finds them in its draft when it opens again.
    await god().getByText("第 2 拍的五个走向").waitFor(WAIT);
    await god().getByText("草稿已保存").waitFor(WAIT);
    await god().getByRole("button", { name: "返回事件" }).click();
    await god().waitFor({ state: "hidden", ...WAIT });
    await eventPage().getByRole("button", { name: "上帝模式 · 为当前场景推演节拍" }).click();
    await god().getByText("已读取草稿").waitFor(WAIT);
    await choose("第 2 拍", "遇伏");
    await choose("第 3 拍", "相救");
    const asked = (await chats()).slice(before);
    assert.equal(asked.length, 2);
    // Each request carries the route's fixed ends, the second the beat chosen from the first.
    for (const request of asked) assert.match(request.body, /夜半登船[\s\S]*天明靠岸|天明靠岸[\s\S]*夜半登船/);
    assert.doesNotMatch(asked[0].body, /遇伏/);
    assert.match(asked[1].body, /遇伏/);
    await god().getByText("全场路线已定").waitFor(WAIT);
    await god().getByRole("button", { name: "预览应用" }).click();
    await god().getByText("应用后共 4 拍").waitFor(WAIT);
    await god().getByRole("button", { name: "应用到本场景" }).click();
    await god().waitFor({ state: "hidden", ...WAIT });
    const routed = await eventually(novel, (d) => d.facts.find((f) => f.id === kept.scene).beats.length === 4, "the route written into the scene");
    assert.deepEqual(
      routed.facts.find((f) => f.id === kept.scene).beats.map((x) => x.text),
      ["夜半登船", "遇伏 · 遇伏之后", "相救 · 相救之后", "天明靠岸"],
    );
    await eventPage().locator("[data-ep-toast]").getByText("节拍已应用到本场景").waitFor(WAIT);
    await eventPage().locator(`.ep-bar.is-current.is-open[data-scene="${kept.scene}"]`).waitFor(WAIT);
    // The route went in as one step of the page's history.
    const routeBeats = async () => (await novel()).facts.find((f) => f.id === kept.scene).beats.length;
    await eventPage().locator("[data-ep-toast]").getByRole("button", { name: "撤销" }).click();
    await eventually(routeBeats, (n) => n === 0, "the route undone");
    await eventPage().getByRole("button", { name: "重做" }).click();
    await eventually(routeBeats, (n) => n === 4, "the route redone");
    await weave().saveLabel().getByText("已保存").waitFor(WAIT);
    kept.novel = await novel();
  });

  /** Reads the candidate `title` of the beat `at` (as its list shows it) and chooses it. */
  async function choose(at, title) {
    await god().getByText(`${at}的五个走向`).waitFor(WAIT);
    await god().locator(".gm-cands").getByRole("button", { name: title }).click();
    await god().locator(".gm-reader h4").getByText(title).waitFor(WAIT);
    await god().getByRole("button", { name: "选这拍并继续" }).click();
  }

  it("imports a screenplay's events and supplements the novel's tellings, then opens an episode's scene", async () => {
    await eventPage().getByRole("button", { name: "返回上次位置" }).click();
    await eventPage().waitFor({ state: "hidden", ...WAIT });
    await book.page.getByRole("combobox", { name: "切换稿件" }).selectOption(String(screenplay.draft));
    await weave().open();

    await book.app.server.script(chat({ events: [{ title: "出城", fromEpisode: 1, toEpisode: 1, track: "主线", summary: "夜出城门" }] }));
    await frame().getByRole("button", { name: "用 AI 从剧本整理事件" }).click();
    await approval().getByRole("button", { name: "同意并开始" }).click();
    const dialog = book.page.getByRole("dialog", { name: "导入剧本事件" });
    await dialog.getByText("出城").waitFor(WAIT);
    await dialog.getByRole("button", { name: "导入 1 个事件" }).click();
    await weave().toast("已导入 1 个剧本事件。").waitFor(WAIT);
    await eventually(screenplayWeave, (d) => titled(d, "出城") !== undefined, "the screenplay's event saved");

    const supplement = frame().locator("#weave-supplement");
    await supplement.getByText(/从小说补排（[1-9]）/).waitFor(WAIT);
    await supplement.click();
    await weave()
      .toast(/已将 \d+ 个事件排进剧集。/)
      .waitFor(WAIT);
    await supplement.waitFor({ state: "hidden", ...WAIT });
    const told = await eventually(screenplayWeave, (d) => d.parts.flatMap((p) => p.occurrences).length === 2, "the novel's telling saved");
    await weave().saveLabel().getByText("已保存").waitFor(WAIT);

    // The novel's ferry, told over both episodes: the second episode's second scene is opened.
    const ferry = titled(told, "渡口");
    const telling = told.parts.flatMap((p) => p.occurrences).find((o) => o.factId === ferry.id);
    await frame().locator(`[data-occ="${telling.id}"]`).first().click();
    const inspector = frame().locator("#weave-inspector");
    await inspector.getByText("本次讲述的场次").waitFor(WAIT);
    await inspector.locator("[data-open-scene]").filter({ hasText: "江心" }).click();
    await weave().rail().getByRole("button", { name: "写作", exact: true }).and(book.page.locator('[aria-current="page"]')).waitFor(WAIT);
    // The write page shows that episode, at that scene's heading.
    await book.page.locator(".script-page").waitFor(WAIT);
    const heading = book.page.locator(".script-line input:focus");
    await heading.waitFor(WAIT);
    assert.equal(await heading.inputValue(), "江心");
    assert.equal(await book.page.locator(".script-line input").first().inputValue(), "渡口");
  });

  it("finds all of it again after a restart, god mode's route draft too", async () => {
    const screenplayBefore = await screenplayWeave();
    await book.page.close();
    book.host = await book.app.restartHost();
    await saveKey(book.host, KEY);
    book.page = await book.app.openPage({ errors: book.errors, ready: "书籍工作区" });
    await book.page.getByRole("combobox", { name: "切换稿件" }).selectOption(String(screenplay.draft));
    await weave().open();
    assert.deepEqual(await screenplayWeave(), screenplayBefore);
    await frame().getByText("出城").first().waitFor(WAIT);

    await pickNovel();
    assert.deepEqual(await novel(), kept.novel);
    await openEvent("远行篇");
    await eventPage().getByRole("button", { name: "展开或收起 · 渡口" }).click();
    await eventPage().locator(".ep-bar.is-open").getByRole("button", { name: "展开或收起 · 渡口" }).waitFor(WAIT);
    assert.equal(await eventPage().getByRole("textbox", { name: "第 1 拍 · 渡口" }).inputValue(), "船家收钱");
    await eventPage().locator(".ep-wire").waitFor(WAIT);
    await eventPage().getByRole("combobox", { name: "定位场景" }).selectOption(kept.scene);
    await eventPage().getByRole("button", { name: "上帝模式 · 为当前场景推演节拍" }).click();
    await god().getByText("已读取草稿").waitFor(WAIT);
    await god().getByText("全场路线已定 · 全场 4 拍").waitFor(WAIT);
    // The route read back is the one the scene already holds.
    await god().getByRole("button", { name: "预览应用" }).click();
    assert.equal(await god().getByRole("button", { name: "路线已在本场景" }).isDisabled(), true);
    await god().getByRole("button", { name: "返回事件" }).click();
    await god().waitFor({ state: "hidden", ...WAIT });
    assert.deepEqual(book.errors, []);
  });
});
