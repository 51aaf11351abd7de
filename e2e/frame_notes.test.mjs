// Frame notes on the stage band and the chapter's direction bar, in the real
// page: a note is written through an input method with its scope and reserved
// rows, a frame is added to an empty chapter, a re-cut of the stages leaves a
// note without its frame to be put back or deleted, everything is there after
// a restart, a second page follows the first one's notes, "本章计划"
// shows the chapter's event, its due clue and its people, and a chapter of an
// arc is found in its arc's part, its unwritten slots waiting as frames.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import {
  eventually,
  inputMethod,
  invokeOk,
  startWithBook,
  WAIT,
} from "./app.mjs";
import { sql } from "./bookfile.mjs";
import { lowContrastText } from "./contrast.mjs";
import { passageIn } from "./foreshadow_page.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const PARAS = [
  "潮水退去的时候，码头上只剩下几只木船。",
  "阿远坐在石阶上，把父亲留下的铜罗盘翻来覆去地看。",
  "第三天夜里，灯塔忽然亮了。",
  "他决定划船过去看看。",
];
const TEXT = PARAS.join("\n");
const startOf = (k) => PARAS.slice(0, k).reduce((n, p) => n + p.length + 1, 0);
const STAGES = [
  { frameId: "f-qi", title: "起", startOffset: 0, endOffset: startOf(2) },
  {
    frameId: "f-cheng",
    title: "承",
    startOffset: startOf(2),
    endOffset: startOf(3),
  },
  {
    frameId: "f-he",
    title: "合",
    startOffset: startOf(3),
    endOffset: TEXT.length,
  },
];

/** An event of the story weave lasting the first day. */
const dayEvent = (id, title, track) => ({
  id,
  title,
  track,
  start: 0,
  end: 1440,
  startClock: false,
  endClock: false,
  note: "",
  beats: [],
});

describe("frame notes and the direction bar", { timeout: 300_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let first;
  let second;
  const errors = [];

  const notesOf = (chapterId) =>
    invokeOk(host, bookPath, "chapter_frame_notes_read", { chapterId });
  const noteOf = async (chapterId, frameId) =>
    (await notesOf(chapterId)).find((n) => n.frameId === frameId);
  const panel = (p = page) => p.getByRole("dialog", { name: "这一段想写…" });
  const noteArea = (p = page) =>
    panel(p).getByRole("textbox", { name: "这一段的便签" });
  const openNote = async (title, p = page) => {
    await p.getByRole("button", { name: `便签：${title}` }).click();
    await noteArea(p).waitFor(WAIT);
  };
  const typeNote = async (text, p = page) => {
    const ime = await inputMethod(p);
    await noteArea(p).click();
    await p.keyboard.press("Control+End");
    await ime.compose("d", "de");
    await ime.choose(text);
    await ime.detach();
  };
  const openChapter = async (title, p = page) => {
    await p
      .getByRole("complementary", { name: "章节" })
      .getByRole("button", { name: title, exact: true })
      .click();
    await p.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
  };
  /** A narrow window shows one margin at a time: the band, for the notes on it. */
  const showBand = async () => {
    const pick = page.getByRole("group", { name: "边栏" });
    if (await pick.isVisible())
      await pick.getByRole("button", { name: "结构与心理" }).click();
  };
  const openWritePage = async () => {
    const opened = await app.openPage({
      errors,
      ready: "书籍工作区",
      section: "写作",
    });
    await opened.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
    return opened;
  };

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters } = await startWithBook({
      book: {
        file: "灯塔便签.dirad",
        title: "灯塔",
        chapters: [
          { title: "第一章", content: TEXT },
          { title: "第二章", content: "" },
        ],
      },
      section: null,
      prepare: async ({ host, bookPath, chapters }) => {
        const yuan = await invokeOk(host, bookPath, "create_entity", {
          kind: "person",
          name: "阿远",
        });
        const zhou = await invokeOk(host, bookPath, "create_entity", {
          kind: "person",
          name: "老周",
        });
        await invokeOk(host, bookPath, "relations_edit_save", {
          actors: [
            { name: "阿远", entityId: yuan.id },
            { name: "老周", entityId: zhou.id },
          ],
          chapterId: null,
          label: "同乡",
        });
        const [pair] = (
          await invokeOk(host, bookPath, "relations_read", { wholeBook: true })
        ).pairs;
        await invokeOk(host, bookPath, "relations_plan_save", {
          pairKey: pair.key,
          draft: { targetOrdinal: 1, label: "结盟", affinity: "friendly" },
        });
        const { session } = await invokeOk(
          host,
          bookPath,
          "foreshadow_registry",
        );
        const clue = (
          await invokeOk(host, bookPath, "foreshadow_register_clue", {
            session,
            passage: passageIn(chapters[0].id, TEXT, "铜罗盘"),
          })
        ).result;
        await invokeOk(host, bookPath, "foreshadow_due_set", {
          clueId: clue,
          due: { ordinal: 1, source: "author" },
        });
        const read = await invokeOk(host, bookPath, "story_weave_read");
        const doc = structuredClone(read.document);
        const track = doc.tracks[0].id;
        doc.facts.push(dayEvent("e-light", "灯塔夜亮", track));
        doc.parts = [
          {
            id: "p1",
            title: "上篇",
            chapters: 10,
            units: [],
            occurrences: [
              {
                id: "o-light",
                factId: "e-light",
                unitId: null,
                from: 0,
                span: 1,
                note: "阿远第一次看见灯",
                beats: [],
              },
            ],
          },
        ];
        const saved = await invokeOk(host, bookPath, "story_weave_save", {
          expectedRevision: read.revision,
          document: doc,
        });
        assert.equal(saved.status, "saved");
      },
    }));
    [first, second] = chapters.map((c) => c.id);
    sql(
      bookPath,
      "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual, edit_version, analysis_source) VALUES (?, ?, ?, 0, 1, ?)",
      [first, TEXT, JSON.stringify(STAGES), TEXT],
    );
    page = await openWritePage();
  });

  after(() => app?.stop());

  it("writes a frame's note with its scope and reserved rows", async () => {
    await openNote("起");
    await panel().getByRole("heading", { name: "这一段想写…" }).waitFor(WAIT);
    assert.equal(
      await noteArea().getAttribute("placeholder"),
      "写下这一段的剧情方向、要出现的细节、台词……随便写",
    );
    await typeNote("阿远看见灯塔亮了");
    await panel().getByRole("radio", { name: "这就是这段的全部内容" }).check();
    const reserve = panel().getByRole("slider", { name: "续写长度（字）" });
    await reserve.focus();
    await page.keyboard.press("Home");
    for (let i = 0; i < 3; i += 1) await page.keyboard.press("ArrowUp");
    await panel()
      .getByText(/^框注 3 行 · 总长约 \d+ 字$/)
      .waitFor(WAIT);
    await panel()
      .getByText(/^已有 \d+ 字，将续写约 \d+ 字$/)
      .waitFor(WAIT);
    await panel().getByText("8/600").waitFor(WAIT);
    const stored = await eventually(
      () => noteOf(first, "f-qi"),
      (n) =>
        n?.noteText === "阿远看见灯塔亮了" &&
        n.noteScope === "full" &&
        n.reserveRows === 3,
      "the note was never stored",
    );
    assert.equal(stored.position, null);
    assert.ok(stored.targetChars > 0, JSON.stringify(stored));
    await page.getByRole("img", { name: "这里有便签" }).first().waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await showBand();
      await noteArea().waitFor(WAIT);
      await shoot(page, "frame-note-panel", look);
      assert.deepEqual(
        (await lowContrastText(page, ".frame-note-panel")).low,
        [],
        look.name,
      );
    }
    await useLook(page, LOOKS[0]);
    await panel().getByRole("button", { name: "关闭便签" }).click();
    await panel().waitFor({ state: "detached", ...WAIT });
    assert.deepEqual(errors, []);
  });

  it("a second page reads the notes again when the first saves, and keeps what it typed itself", async () => {
    const other = await openWritePage();
    try {
      await openNote("起", other);
      assert.equal(await noteArea(other).inputValue(), "阿远看见灯塔亮了");
      await openNote("起");
      await typeNote("，他划船过去", page);
      await eventually(
        () => noteArea(other).inputValue(),
        (v) => v === "阿远看见灯塔亮了，他划船过去",
        "the second page never read the note again",
      );
      // Both type: the second page's text still waits for its save when the first one's arrives.
      await typeNote("。桨声很空", page);
      await typeNote("。雾很浓", other);
      await panel(other)
        .getByText("这张便签在别处改过了，这里保留着你写的内容。")
        .waitFor(WAIT);
      assert.equal(
        await noteArea(other).inputValue(),
        "阿远看见灯塔亮了，他划船过去。雾很浓",
      );
      await panel(other).getByRole("button", { name: "保留这里的" }).click();
      await eventually(
        () => noteOf(first, "f-qi"),
        (n) => n.noteText === "阿远看见灯塔亮了，他划船过去。雾很浓",
        "the kept text was never stored",
      );
      await eventually(
        () => noteArea().inputValue(),
        (v) => v === "阿远看见灯塔亮了，他划船过去。雾很浓",
        "the first page never took the kept text",
      );
      await panel().getByRole("button", { name: "关闭便签" }).click();
    } finally {
      await other.close();
    }
  });

  it("adds a frame to an empty chapter", async () => {
    await openChapter("第二章");
    await page.getByRole("button", { name: "＋ 加一个框架" }).click();
    await noteArea().waitFor(WAIT);
    await panel().getByText("第 1 段").waitFor(WAIT);
    await typeNote("开篇写雾");
    const added = await eventually(
      () => notesOf(second),
      (notes) => notes[0]?.noteText === "开篇写雾",
      "the added frame was never stored",
    );
    assert.equal(added.length, 1);
    assert.deepEqual(
      [added[0].title, added[0].position, added[0].slotKey, added[0].noteOpen],
      ["第 1 段", 0, null, true],
    );
    await page.getByRole("button", { name: "关闭便签" }).click();
    await page
      .getByRole("list", { name: "待写框架" })
      .getByRole("button", { name: "第 1 段" })
      .waitFor(WAIT);
    assert.equal(
      await page.getByRole("button", { name: "＋ 加一个框架" }).count(),
      0,
    );
  });

  it("puts back or deletes a note whose frame a re-cut removed", async () => {
    await openChapter("第一章");
    await openNote("承");
    await typeNote("承这里写灯");
    await eventually(
      () => noteOf(first, "f-cheng"),
      (n) => n?.noteText === "承这里写灯",
      "the second note was never stored",
    );
    await page.getByRole("button", { name: "关闭便签" }).click();
    const cut = async (title) => {
      await page
        .getByRole("button", { name: `编辑结构：${title}` })
        .click({ button: "right" });
      await page
        .getByRole("menu", { name: "章节结构操作" })
        .getByRole("menuitem", { name: "删除结构" })
        .click();
    };
    await cut("起");
    await page.getByText("1 张便签没找到框架").waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await showBand();
      await page.getByText("1 张便签没找到框架").waitFor(WAIT);
      await shoot(page, "frame-dock", look);
      assert.deepEqual(
        (await lowContrastText(page, ".frame-dock")).low,
        [],
        look.name,
      );
    }
    await useLook(page, LOOKS[0]);
    await page.getByText("阿远看见灯塔亮了，他划船过去。雾很浓").waitFor(WAIT);
    await page
      .getByRole("combobox", { name: "归位便签：起" })
      .selectOption({ label: "合" });
    await page
      .getByText("1 张便签没找到框架")
      .waitFor({ state: "detached", ...WAIT });
    const moved = await eventually(
      () => notesOf(first),
      (notes) => !notes.some((n) => n.frameId === "f-qi"),
      "the note was never moved",
    );
    assert.equal(
      moved.find((n) => n.frameId === "f-he").noteText,
      "阿远看见灯塔亮了，他划船过去。雾很浓",
    );

    await cut("承");
    await page.getByText("1 张便签没找到框架").waitFor(WAIT);
    await page.getByRole("button", { name: "删除", exact: true }).click();
    await page.getByRole("button", { name: "确认删除" }).click();
    await page
      .getByText("1 张便签没找到框架")
      .waitFor({ state: "detached", ...WAIT });
    await eventually(
      () => notesOf(first),
      (notes) => notes.map((n) => n.frameId).join() === "f-he",
      "the note was never removed",
    );
    assert.deepEqual(errors, []);
  });

  it("finds every note again after a restart", async () => {
    await page.close();
    host = await app.restartHost();
    page = await openWritePage();
    await openChapter("第一章");
    await openNote("合");
    assert.equal(
      await noteArea().inputValue(),
      "阿远看见灯塔亮了，他划船过去。雾很浓",
    );
    assert.equal(
      await panel()
        .getByRole("radio", { name: "这就是这段的全部内容" })
        .isChecked(),
      true,
    );
    await panel()
      .getByText(/^框注 3 行/)
      .waitFor(WAIT);
    await panel().getByRole("button", { name: "关闭便签" }).click();
    await openChapter("第二章");
    await page
      .getByRole("list", { name: "待写框架" })
      .getByRole("button", { name: "第 1 段" })
      .click();
    assert.equal(await noteArea().inputValue(), "开篇写雾");
    await page.keyboard.press("Escape");
    await panel().waitFor({ state: "detached", ...WAIT });
  });

  it("shows the chapter's plan: its event, its due clue and its people", async () => {
    await openChapter("第一章");
    const chip = page.getByRole("button", { name: /^本章计划：灯塔夜亮/ });
    await chip.waitFor(WAIT);
    await page.getByText("伏笔 1").waitFor(WAIT);
    await chip.click();
    const popover = page.getByRole("dialog", { name: "本章计划" });
    const events = popover.getByRole("region", { name: "这章要写" });
    await events.getByText("灯塔夜亮").waitFor(WAIT);
    await events.getByText("阿远第一次看见灯").waitFor(WAIT);
    const reminders = popover.getByRole("region", { name: "伏笔提醒" });
    await reminders.getByText("铜罗盘").waitFor(WAIT);
    await reminders.getByText("本章到期").waitFor(WAIT);
    const people = popover.getByRole("region", { name: "人物" });
    await people.getByText("阿远", { exact: true }).waitFor(WAIT);
    // The planned turn of the pair, after the relation it has now.
    const turn = people.getByRole("listitem").filter({ hasText: "阿远和老周" });
    await turn.getByText("现在 同乡").waitFor(WAIT);
    assert.match(await turn.innerText(), /阿远和老周\s*现在 同乡\s*⇢\s*计划 · 本章 结盟/);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "direction-popover", look);
      assert.deepEqual(
        (await lowContrastText(page, ".direction-popover")).low,
        [],
        look.name,
      );
    }
    await useLook(page, LOOKS[0]);
    await page.keyboard.press("Escape");
    await popover.waitFor({ state: "detached", ...WAIT });
    assert.equal(
      await page.evaluate(() => document.activeElement?.textContent ?? ""),
      await chip.textContent(),
    );
    assert.deepEqual(errors, []);
  });

  it("finds the chapter in its arc's part and plans the plot slots no stage writes", async () => {
    const arc = await invokeOk(host, bookPath, "create_arc", {
      title: "雾港",
      parentId: null,
    });
    await invokeOk(host, bookPath, "set_chapter_arcs", {
      changes: [{ chapterId: first, arcId: arc.id }],
    });
    const read = await invokeOk(host, bookPath, "story_weave_read");
    const doc = structuredClone(read.document);
    // Without plot slots of its own, the telling's beats are the slots.
    const slots = ["收信", "拆信", "读信", "烧信", "回信", "寄出"];
    doc.facts.push(dayEvent("e-fog", "雾中来信", doc.tracks[0].id));
    doc.parts.push({
      id: `manuscript-part-${arc.id}`,
      title: "雾港",
      chapters: null,
      units: [],
      occurrences: [
        {
          id: "o-fog",
          factId: "e-fog",
          unitId: null,
          from: 0,
          span: 1,
          note: "",
          beats: slots.map((text, i) => ({ id: `s${i}`, text })),
        },
      ],
    });
    const saved = await invokeOk(host, bookPath, "story_weave_save", {
      expectedRevision: read.revision,
      document: doc,
    });
    assert.equal(saved.status, "saved");
    await page.close();
    page = await openWritePage();
    await openChapter("第一章");
    await page
      .getByRole("button", { name: /^本章计划：雾中来信/ })
      .waitFor(WAIT);
    await page
      .getByRole("list", { name: "待写框架" })
      .getByRole("button", { name: "寄出" })
      .waitFor(WAIT);
  });
});
