// A continuation of a frame in the real page, the host pointed at the fake
// model server: the author confirms its price and watches it stream into the
// candidate card, stops a run and keeps what came, finds the unadopted text
// again after a restart, strips the part that repeats the text before it,
// adopts up to a line (a snapshot is kept first) and undoes it, asks for a
// frame's details into its note, and adopts while a second tab changed the
// chapter: neither tab's typing is lost, nor the candidate.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, inputMethod, invokeOk, saveKey, startWithBook, storedChapter, WAIT } from "./app.mjs";
import { sql } from "./bookfile.mjs";
import { lowContrastText } from "./contrast.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";
import { isInvokeOf } from "./browser.mjs";

const PARAS = [
  "潮水退去的时候，码头上只剩下几只木船，船底的青苔在日光下慢慢发白，远处的渔网还挂在竹竿上滴水。",
  "阿远坐在石阶上，把父亲留下的铜罗盘翻来覆去地看，指针总是偏向海上那座早已废弃多年的灯塔。",
  "第三天夜里，灯塔忽然亮了，光从海面上扫过来，照亮了整个码头和他手里那只冰凉的铜罗盘。",
  "他决定划船过去看看，哪怕母亲一再叮嘱过他，夜里的海面下藏着谁也说不清的暗流和礁石。",
];
const TEXT = PARAS.join("\n");
const startOf = (k) => PARAS.slice(0, k).reduce((n, p) => n + p.length + 1, 0);
const STAGES = [
  { frameId: "f-qi", title: "起", startOffset: 0, endOffset: startOf(2) },
  { frameId: "f-cheng", title: "承", startOffset: startOf(2), endOffset: startOf(3) },
  { frameId: "f-he", title: "合", startOffset: startOf(3), endOffset: TEXT.length },
];
const KEY = "sk-e2e-continue-7a2e";
const USAGE = { hit: 0, miss: 400, output: 120 };
const stream = (pieces, delayMs = 0) => ({ route: "chat", stream: { pieces, usage: USAGE, ...(delayMs ? { delayMs } : {}) } });

describe("a continuation through the page and the host", { timeout: 240_000 }, () => {
  let app, host, server, bookPath, page, chapterId;
  const errors = [];

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters } = await startWithBook({
      book: { file: "灯塔续写.dirad", title: "灯塔", chapters: [{ title: "第一章", content: TEXT }] },
      section: null,
      server: { model: true },
      key: KEY,
    }));
    ({ server } = app);
    chapterId = chapters[0].id;
    sql(
      bookPath,
      "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual, edit_version, analysis_source) VALUES (?, ?, ?, 0, 1, ?)",
      [chapterId, TEXT, JSON.stringify(STAGES), TEXT],
    );
    page = await openWritePage();
  });

  after(() => app?.stop());

  async function openWritePage() {
    const opened = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await opened.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
    return opened;
  }
  /** The chapter's paragraphs as the editor shows them, without the card placed among them. */
  const editorText = (p = page) =>
    p.locator(".write-chapter .ProseMirror").evaluate((root) =>
      [...root.querySelectorAll("p")]
        .filter((e) => !e.closest("[contenteditable=false]"))
        .map((e) => {
          const copy = e.cloneNode(true);
          for (const inner of copy.querySelectorAll("[contenteditable=false]")) inner.remove();
          return copy.textContent;
        })
        .join("\n"),
    );
  const card = () => page.getByRole("group", { name: "续写候选" });
  const notePanel = () => page.getByRole("dialog", { name: "这一段想写…" });
  const noteArea = () => notePanel().getByRole("textbox", { name: "这一段的便签" });
  const openNote = async (title) => {
    await page.getByRole("button", { name: `便签：${title}` }).click();
    await noteArea().waitFor(WAIT);
  };
  /** The note typed through the input method and three reserved rows, so the frame asks for more text. */
  async function writeNote(text) {
    const ime = await inputMethod(page);
    await noteArea().click();
    await page.keyboard.press("Control+End");
    await ime.compose("d", "de");
    await ime.choose(text);
    await ime.detach();
    const reserve = notePanel().getByRole("slider", { name: "续写长度（字）" });
    await reserve.focus();
    await page.keyboard.press("Home");
    for (let i = 0; i < 3; i += 1) await page.keyboard.press("ArrowUp");
    await notePanel().getByText(/^框注 3 行 · 总长约 \d+ 字$/).waitFor(WAIT);
  }
  const panelReady = () => notePanel().getByText(/^已有 \d+ 字，将续写约 \d+ 字$/).waitFor(WAIT);
  const recovery = () => invokeOk(host, bookPath, "ai_continue_recovery_read", { chapterId });
  /** "续写" from the open note, with the price confirmed; answers the confirmation's text. */
  async function continueFrame() {
    await panelReady();
    await notePanel().getByRole("button", { name: "续写", exact: true }).click();
    const confirm = page.getByRole("dialog", { name: "确认 AI 操作" });
    await confirm.waitFor(WAIT);
    const shown = await confirm.innerText();
    await confirm.getByRole("button", { name: /开始/ }).click();
    await confirm.waitFor({ ...WAIT, state: "detached" });
    return shown;
  }

  it("streams a confirmed continuation into the card and stops it, keeping what came", async () => {
    const pieces = ["木船离岸的时候，", "海风一下子冷了。", "\n阿远握紧船桨，", "灯塔的光又扫了过来。", "\n船头撞开一层薄雾，", "前面什么也看不见。"];
    await server.script(stream(pieces, 1500));
    await openNote("合");
    await writeNote("阿远划船去灯塔");
    const shown = await continueFrame();
    assert.match(shown, /^¥0\.\d+/);
    assert.match(shown, /相关前文、便签和写作资料会发给 DeepSeek。/);
    await card().waitFor(WAIT);
    // The pieces appear one after another while the run goes on.
    await card().getByText("木船离岸的时候，海风一下子冷了。").waitFor(WAIT);
    assert.equal(await card().getAttribute("aria-busy"), "true");
    assert.equal(await card().getByRole("button", { name: "采纳", exact: true }).count(), 0);
    await card().getByText("阿远握紧船桨，").waitFor(WAIT);
    await card().getByRole("button", { name: "停止" }).click();
    await card().getByRole("alert").filter({ hasText: "已停止生成，已保留收到的内容。" }).waitFor(WAIT);
    await card().getByText("已中断").waitFor(WAIT);
    const lines = await card().locator(".continue-card-lines li span").allTextContents();
    assert.ok(lines[0] === "木船离岸的时候，海风一下子冷了。" && lines.length < 3, JSON.stringify(lines));
    // The text received is the chapter's unadopted continuation.
    const kept = await eventually(recovery, (r) => r?.text?.startsWith("木船离岸的时候，海风一下子冷了。"), "the stopped text was not kept");
    assert.ok(!kept.text.includes("前面什么也看不见"), kept.text);
    assert.equal((await storedChapter(host, bookPath, chapterId)).content, TEXT);
    assert.equal(await editorText(), TEXT);
    assert.deepEqual(errors, []);
  });
  it("finds the unadopted continuation after a restart and restores it into the card", async () => {
    await page.close();
    await app.restartHost();
    host = app.host;
    // The headless host keeps keys in memory only: the new process is given it again.
    await saveKey(host, KEY);
    page = await openWritePage();
    const chip = page.getByRole("button", { name: "有 1 段未采纳的续写" });
    await chip.waitFor(WAIT);
    await chip.click();
    await card().getByText("未采纳的续写").waitFor(WAIT);
    const lines = await card().locator(".continue-card-lines li span").allTextContents();
    assert.equal(lines[0], "木船离岸的时候，海风一下子冷了。");
    assert.equal(lines.join("\n"), (await recovery()).text.trim());
    await chip.waitFor({ ...WAIT, state: "detached" });
    assert.equal(await editorText(), TEXT);
    assert.deepEqual(errors, []);
  });

  it("strips the part that repeats the text before it, then adopts up to a line after a snapshot, and undoes it", async () => {
    // The new version starts with the last two paragraphs again, then goes on.
    const fresh = ["海面上起了一层薄雾。", "阿远把罗盘塞进怀里。", "灯塔的门半开着。"];
    await server.script(stream([`${PARAS[2]}\n${PARAS[3]}\n`, fresh.join("\n")]));
    await card().getByRole("button", { name: "换一版" }).click();
    const confirm = page.getByRole("dialog", { name: "确认 AI 操作" });
    await confirm.waitFor(WAIT);
    await confirm.getByRole("button", { name: /开始/ }).click();
    await card().getByText("生成完成").waitFor(WAIT);
    await card()
      .getByText(/^约 \d+ 字和前文重复$/)
      .waitFor(WAIT);
    // The card with its warning reads in both themes and both window sizes.
    for (const look of LOOKS) {
      await useLook(page, look);
      await card().scrollIntoViewIfNeeded();
      await shoot(page, "continuation-card", look);
      assert.deepEqual((await lowContrastText(page, ".continue-card")).low, [], look.name);
    }
    await useLook(page, LOOKS[0]);
    await card().getByRole("button", { name: "去掉重复部分（免费）" }).click();
    await card().getByText(/^约 \d+ 字和前文重复$/).waitFor({ ...WAIT, state: "detached" });
    const lines = await card().locator(".continue-card-lines li span").allTextContents();
    assert.deepEqual(lines, fresh);
    const stripped = await eventually(recovery, (r) => r?.text && !r.text.includes(PARAS[3]), "the stripped text was not stored");
    assert.equal(stripped.text.trim(), fresh.join("\n"));

    await card().locator(".continue-card-lines li").nth(1).getByRole("button", { name: "采纳到这里" }).click();
    await card().waitFor({ ...WAIT, state: "detached" });
    const adopted = `${TEXT}\n${fresh[0]}\n${fresh[1]}`;
    assert.equal(await editorText(), adopted);
    await eventually(() => storedChapter(host, bookPath, chapterId), (c) => c.content === adopted, "the adopted text was not saved");
    assert.equal(await recovery(), null);
    const snapshots = await invokeOk(host, bookPath, "list_chapter_snapshots", { chapterId });
    // The text before the adoption is kept as the continuation's snapshot.
    const kept = snapshots.filter((e) => e.reason === "ai_continue");
    assert.equal(kept.length, 1, JSON.stringify(snapshots));
    assert.ok(TEXT.startsWith(kept[0].excerpt), JSON.stringify(kept));
    // The chapter's history lists the text before the adoption.
    const chapters = page.getByRole("complementary", { name: "章节" });
    await chapters.getByRole("button", { name: "第一章", exact: true }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "历史版本", exact: true }).click();
    const history = page.getByRole("dialog", { name: "历史版本 · 第一章" });
    const entry = history.getByRole("listitem").filter({ hasText: /AI 续写采纳前 · \d\d:\d\d/ });
    await entry.waitFor(WAIT);
    await history.getByRole("button", { name: "关闭" }).click();
    await history.waitFor({ ...WAIT, state: "detached" });

    // Undo in the editor takes the adoption back out.
    await page.getByRole("textbox", { name: "章节正文" }).focus();
    await page.keyboard.press("Control+z");
    await eventually(editorText, (t) => t === TEXT, "undo did not take the adoption out");
    await eventually(() => storedChapter(host, bookPath, chapterId), (c) => c.content === TEXT, "the undone text was not saved");
    assert.deepEqual(errors, []);
  });
  it("writes a frame's details into its note", async () => {
    const points = ["阿远在灯塔门口看见一串湿脚印", "罗盘的指针忽然乱转起来", "塔顶传来三声很慢的钟响"];
    await server.script(stream([`1. ${points[0]}\n`, `2. ${points[1]}\n`, `3. ${points[2]}`]));
    await page.keyboard.press("Escape");
    await openNote("承");
    // The consent was given on this page and the price stays under the confirmation's threshold: no question.
    await notePanel().getByRole("button", { name: "生成结构细节" }).click();
    await notePanel().getByText(/^花费 ¥/).waitFor(WAIT);
    const shown = await noteArea().inputValue();
    for (const point of points) assert.ok(shown.includes(point), shown);
    const stored = await eventually(
      () => invokeOk(host, bookPath, "chapter_frame_notes_read", { chapterId }),
      (notes) => points.every((p) => notes.find((n) => n.frameId === "f-cheng")?.noteText.includes(p)),
      "the details did not reach the stored note",
    );
    assert.equal(stored.find((n) => n.frameId === "f-cheng").noteText, shown);
    assert.equal(await editorText(), TEXT);
    assert.deepEqual(errors, []);
  });

  it("adopts while a second tab changed the chapter: the candidate waits with the reason, nothing typed is lost", async () => {
    const lines = ["雾散了一些，海面上露出一条窄窄的水路。", "灯塔下站着一个人，手里提着一盏旧马灯。"];
    await server.script(stream([lines.join("\n")]));
    await page.keyboard.press("Escape");
    await openNote("合");
    await panelReady();
    await notePanel().getByRole("button", { name: "续写", exact: true }).click();
    await card().getByText("生成完成").waitFor(WAIT);

    // This page's next save is held while the second tab changes the chapter: the author types
    // here, the other tab saves first, and this page's adoption flushes onto a text that moved.
    let releaseSave;
    const held = new Promise((done) => (releaseSave = done));
    let heldSeen;
    const seen = new Promise((done) => (heldSeen = done));
    await page.route("**/ipc/invoke", async (route) => {
      if (isInvokeOf(route.request(), "save_chapter")) {
        heldSeen();
        await held;
      }
      await route.fallback();
    });
    const mine = "清晨，";
    const ime = await inputMethod(page);
    await page.locator(".write-chapter .ProseMirror p").first().click({ position: { x: 2, y: 2 } });
    await page.keyboard.press("Home");
    await ime.compose("q", "qing");
    await ime.choose(mine);
    await ime.detach();
    await seen;

    const second = await openWritePage();
    const theirs = "夜色很深。";
    const other = await inputMethod(second);
    await second.getByRole("textbox", { name: "章节正文" }).click();
    await second.keyboard.press("Control+End");
    await other.compose("y", "ye");
    await other.choose(theirs);
    await other.detach();
    await eventually(() => storedChapter(host, bookPath, chapterId), (c) => c.content === TEXT + theirs, "the second tab's text was not saved");

    await card().getByRole("button", { name: "采纳", exact: true }).click();
    releaseSave();
    // Both changes stand, in the page and in the book, and the candidate waits with the reason.
    const merged = mine + TEXT + theirs;
    await eventually(editorText, (t) => t === merged, "the page lost a change");
    await eventually(() => storedChapter(host, bookPath, chapterId), (c) => c.content === merged, "the book lost a change");
    await page.unroute("**/ipc/invoke");
    // The page's own check or the snapshot's, whichever sees the change first.
    await card().getByText(/^正文刚有改动，请(再次|重新)采纳。$/).waitFor(WAIT);
    assert.equal((await recovery())?.text.trim(), lines.join("\n"));
    // Adopting again, once looked at, takes the candidate in after both changes.
    await card().getByRole("button", { name: "采纳", exact: true }).click();
    await card().waitFor({ ...WAIT, state: "detached" });
    await eventually(
      () => storedChapter(host, bookPath, chapterId),
      (c) => c.content.startsWith(mine) && c.content.includes(theirs) && lines.every((l) => c.content.includes(l)),
      "the adoption after both changes was not saved",
    );
    await eventually(recovery, (r) => r === null, "the recovery was not removed");
    await second.close();
    assert.deepEqual(errors, []);
  });
});
