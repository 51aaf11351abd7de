// What the continuation's card says when a run did not end as it should, in
// the real page against the host and the fake model server: a reply the
// client refused after text came is named as what it was, not as a network
// that was fine; a run the book could not keep says so, and the text waits
// in the page across chapters until the author dismisses it.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invokeOk, startWithBook, WAIT } from "./app.mjs";
import { sql } from "./bookfile.mjs";

const PARAS = [
  "潮水退去的时候，码头上只剩下几只木船，船底的青苔在日光下慢慢发白，远处的渔网还挂在竹竿上滴水。",
  "阿远坐在石阶上，把父亲留下的铜罗盘翻来覆去地看，指针总是偏向海上那座早已废弃多年的灯塔。",
];
const TEXT = PARAS.join("\n");
const STAGES = [
  { frameId: "f-qi", title: "起", startOffset: 0, endOffset: PARAS[0].length + 1 },
  { frameId: "f-he", title: "合", startOffset: PARAS[0].length + 1, endOffset: TEXT.length },
];
const KEY = "sk-e2e-continue-notices-3c1d";
const PIECES = ["木船离岸的时候，海风一下子冷了。", "\n阿远握紧船桨，灯塔的光又扫了过来。"];
const stream = (usage) => ({ route: "chat", stream: { pieces: PIECES, usage } });

describe("the continuation's notices in the page", { timeout: 180_000 }, () => {
  let app, host, server, bookPath, page, chapters;
  const errors = [];

  before(async () => {
    ({ app, host, bookPath, chapters } = await startWithBook({
      book: {
        file: "灯塔提示.dirad",
        title: "灯塔",
        chapters: [
          { title: "第一章", content: TEXT },
          { title: "第二章", content: "第二天早上，雾还没有散。" },
        ],
      },
      section: null,
      server: { model: true },
      key: KEY,
    }));
    ({ server } = app);
    sql(
      bookPath,
      "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual, edit_version, analysis_source) VALUES (?, ?, ?, 0, 1, ?)",
      [chapters[0].id, TEXT, JSON.stringify(STAGES), TEXT],
    );
    // The frame asks for more than it holds, so "续写" has text to write.
    const note = { frameId: "f-he", title: "合", noteText: "阿远划船去灯塔", noteScope: "partial", noteOpen: false, targetChars: 400 };
    await invokeOk(host, bookPath, "chapter_frame_note_save", { chapterId: chapters[0].id, note });
    page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
  });

  after(() => app?.stop());

  const card = () => page.getByRole("group", { name: "续写候选" });
  const notePanel = () => page.getByRole("dialog", { name: "这一段想写…" });
  const recovery = () => invokeOk(host, bookPath, "ai_continue_recovery_read", { chapterId: chapters[0].id });
  const openChapter = (title) => page.getByRole("complementary", { name: "章节" }).getByRole("button", { name: title, exact: true }).click();
  /** "续写" of the frame "合", with the price confirmed the first time it is asked. */
  async function continueFrame() {
    if (!(await notePanel().isVisible())) {
      await page.getByRole("button", { name: "便签：合" }).click();
    }
    await notePanel().getByText(/^已有 \d+ 字，将续写约 \d+ 字$/).waitFor(WAIT);
    await notePanel().getByRole("button", { name: "续写", exact: true }).click();
    const confirm = page.getByRole("dialog", { name: "确认 AI 操作" });
    await Promise.race([confirm.waitFor(WAIT).then(() => confirm.getByRole("button", { name: /开始/ }).click()), card().getByText(/^(生成完成|已中断)$/).waitFor(WAIT)]);
  }

  it("names a usage the client refused after text came, and keeps the text", async () => {
    // Four billion prompt tokens for a prompt of a few thousand bytes.
    await server.script(stream({ hit: 0, miss: 4_000_000_000, output: 5 }));
    await continueFrame();
    await card().getByText("已中断").waitFor(WAIT);
    const notice = card().getByRole("alert");
    await notice.waitFor(WAIT);
    assert.match(await notice.innerText(), /^服务商报告的用量超出了这次请求可能的上限，已保留收到的内容。（已记费用 ¥[\d.]+）$/);
    assert.ok(!(await card().innerText()).includes("连接中断"));
    assert.equal((await recovery())?.text, PIECES.join(""));
    await card().getByRole("button", { name: "放弃" }).click();
    await card().waitFor({ ...WAIT, state: "detached" });
    assert.equal(await recovery(), null);
    assert.deepEqual(errors, []);
  });

  it("says a run the book could not keep, and keeps it in the page until it is dismissed", async () => {
    // The book file refuses every new recovery row, as a full disk would.
    sql(bookPath, "CREATE TRIGGER no_room BEFORE INSERT ON ai_continue_recoveries BEGIN SELECT RAISE(ABORT, '磁盘已满'); END");
    await server.script(stream({ hit: 0, miss: 400, output: 40 }));
    await continueFrame();
    await card().getByText("生成完成").waitFor(WAIT);
    const unkept = /^这段续写没能存进书里（.*磁盘已满.*），只留在这一页：采纳或放弃之前关闭窗口，它就没有了。$/;
    const notice = card().getByRole("alert").filter({ hasText: "没能存进书里" });
    await notice.waitFor(WAIT);
    assert.match(await notice.innerText(), unkept);
    assert.equal(await recovery(), null);

    // Another chapter and back: the text is offered again, with the same word.
    await openChapter("第二章");
    await card().waitFor({ ...WAIT, state: "detached" });
    await openChapter("第一章");
    const chip = page.getByRole("button", { name: "有 1 段未采纳的续写" });
    await chip.waitFor(WAIT);
    await chip.click();
    await card().getByText("未采纳的续写").waitFor(WAIT);
    const lines = await card().locator(".continue-card-lines li span").allTextContents();
    assert.deepEqual(lines, PIECES.join("").split("\n"));
    assert.match(await card().getByRole("alert").filter({ hasText: "没能存进书里" }).innerText(), unkept);

    await card().getByRole("button", { name: "放弃" }).click();
    await card().waitFor({ ...WAIT, state: "detached" });
    await openChapter("第二章");
    await openChapter("第一章");
    await page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
    assert.equal(await chip.count(), 0);
    sql(bookPath, "DROP TRIGGER no_room");
    assert.deepEqual(errors, []);
  });
});
