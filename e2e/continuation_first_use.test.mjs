// The continuation as a new author meets it, in the real page against the
// host and the fake model server: a new frame promises a usable length and
// its first run writes about that much; the card stays in view while it
// streams below the fold; a rewrite marks the text it would replace; the note
// panel of a frame at the foot of the band stays inside the window at both
// sizes; the structure menu and the
// shortcut page offer the continuation; what was sent reads as sections and
// lengths, the record itself only behind a second step; the write page's own
// first-use tour shows where the continuation is.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { approveIfAsked, eventually, startWithBook, storedChapter, WAIT } from "./app.mjs";
import { sql } from "./bookfile.mjs";
import { isInvokeOf } from "./browser.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const LONG = Array.from(
  { length: 16 },
  (_, i) => `第${i + 1}天，潮水退去的时候，码头上只剩下几只木船，船底的青苔在日光下慢慢发白，远处的渔网还挂在竹竿上滴水，阿远坐在石阶上看海。`,
).join("\n");
const PARAS = ["雾从海面上漫过来，码头上的灯一盏盏亮了。", "阿远把罗盘揣进怀里，沿着石阶往下走。", "船夫说今夜不出海，风向不对，浪也太大。"];
const TEXT = PARAS.join("\n");
const STAGES = [
  { frameId: "f-qi", title: "起", startOffset: 0, endOffset: PARAS[0].length + 1 },
  { frameId: "f-cheng", title: "承", startOffset: PARAS[0].length + 1, endOffset: TEXT.length },
];
const KEY = "sk-e2e-first-use-3c1d";
const USAGE = { hit: 0, miss: 400, output: 120 };
/** The lines streamed one a piece, each after a line break but the first. */
const stream = (lines, delayMs = 0) => ({
  route: "chat",
  stream: { pieces: lines.map((l, i) => (i ? `\n${l}` : l)), usage: USAGE, ...(delayMs ? { delayMs } : {}) },
});
const SEED = "海风吹过灯塔下的礁石浪花一层层地卷上来又退下去远处的渔火忽明忽暗";
/** `lines` lines of prose that together hold about `chars` characters. */
const prose = (chars, lines) =>
  Array.from({ length: lines }, (_, i) => {
    const n = Math.floor(chars / lines);
    return Array.from({ length: n }, (_, k) => SEED[(i * 7 + k) % SEED.length]).join("") + "。";
  });

describe("the continuation as a new author meets it", { timeout: 300_000 }, () => {
  let app, host, server, bookPath, page, longId, shortId;
  const errors = [];

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters } = await startWithBook({
      book: {
        file: "初见续写.dirad",
        title: "灯塔",
        chapters: [
          { title: "第一章", content: LONG },
          { title: "第二章", content: TEXT },
        ],
      },
      section: null,
      server: { model: true },
      key: KEY,
    }));
    ({ server } = app);
    [longId, shortId] = chapters.map((c) => c.id);
    sql(
      bookPath,
      "INSERT INTO ai_chapter_structures (chapter_id, source_text, stages, manual, edit_version, analysis_source) VALUES (?, ?, ?, 0, 1, ?)",
      [shortId, TEXT, JSON.stringify(STAGES), TEXT],
    );
    page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
  });

  after(() => app?.stop());

  const card = () => page.getByRole("group", { name: "续写候选" });
  /** The card past its price question: streaming or done. */
  const started = () => card().getByText(/^(正在生成…|生成完成)$/);
  const notePanel = () => page.getByRole("dialog", { name: "这一段想写…" });
  const openChapter = async (title) => {
    await page.getByRole("complementary", { name: "章节" }).getByRole("button", { name: title, exact: true }).click();
    await page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
  };
  const closeNote = async () => {
    if (await notePanel().isVisible()) await notePanel().getByRole("button", { name: "关闭便签" }).click();
    await notePanel().waitFor({ ...WAIT, state: "detached" });
  };
  /** The panel's box lies inside the window, its generation buttons too. */
  async function assertPanelInside(look) {
    const box = await notePanel().boundingBox();
    const size = page.viewportSize();
    assert.ok(box.y >= 0 && box.x >= 0 && box.y + box.height <= size.height && box.x + box.width <= size.width, `${look}: ${JSON.stringify(box)}`);
    for (const name of ["续写", "生成结构细节"]) {
      const button = await notePanel().getByRole("button", { name, exact: true }).boundingBox();
      assert.ok(button.y >= 0 && button.y + button.height <= size.height, `${look} ${name}: ${JSON.stringify(button)}`);
    }
  }
  /** The request the page sends to start a run, read off the bridge. */
  function startRequest() {
    return new Promise((resolve) => {
      const seen = (request) => {
        if (!isInvokeOf(request, "ai_continue_start")) return;
        page.off("request", seen);
        resolve(JSON.parse(request.postData()).args.request);
      };
      page.on("request", seen);
    });
  }

  it("promises a usable length for a new frame, streams in view below the fold, and adopts about that much", async () => {
    await openChapter("第一章");
    await page.getByRole("button", { name: "＋ 加一个框架" }).click();
    await notePanel().waitFor(WAIT);
    // The new frame waits at the foot of the band; its panel stays inside the window all the same.
    for (const look of LOOKS) {
      await useLook(page, look);
      await assertPanelInside(look.name);
      await shoot(page, "first-use-note-panel", look);
    }
    await useLook(page, LOOKS[0]);
    // The length is one control, in characters, with a reserve a writer can use.
    const slider = notePanel().getByRole("slider", { name: "续写长度（字）" });
    const said = await slider.getAttribute("aria-valuetext");
    const first = Number(/^续写约 (\d+) 字$/.exec(said)?.[1]);
    assert.ok(first >= 300 && first <= 2000, said);

    // What the panel promises as the author presses the button.
    const promised = Number(/^续写约 (\d+) 字$/.exec(await slider.getAttribute("aria-valuetext"))?.[1]);
    await notePanel().getByText(`已有 0 字，将续写约 ${promised} 字`, { exact: true }).waitFor(WAIT);
    const lines = prose(promised - 10, 7);
    await server.script(stream(lines, 400));
    const sent = startRequest();
    await notePanel().getByRole("button", { name: "续写", exact: true }).click();
    await approveIfAsked(page, started(), /开始/);
    const asked = await Promise.race([sent, new Promise((_, fail) => setTimeout(() => fail(new Error("no run was started")), WAIT.timeout))]);
    assert.equal(asked.appendChars, promised);
    // While it streams the card's newest line is in view, though the frame ends below the fold.
    await card().getByText(lines[2]).waitFor(WAIT);
    assert.equal(await card().getAttribute("aria-busy"), "true");
    await eventually(
      async () => ({ box: await card().boundingBox(), busy: await card().getAttribute("aria-busy") }),
      ({ box }) => box.y + box.height <= 900 && box.y + box.height > 100,
      "the streaming card is out of view",
    );
    await shoot(page, "first-use-streaming", LOOKS[0]);
    await card().getByText("生成完成").waitFor(WAIT);
    const box = await card().boundingBox();
    assert.ok(box.y + box.height <= 900, JSON.stringify(box));

    // What was sent reads as sections and lengths; the record itself is one more step away.
    await card().getByText("查看发送的资料").click();
    const material = card().locator(".continue-sent");
    await material.getByText(/^共 \d+ 项，约 \d+ 字$/).waitFor(WAIT);
    assert.ok((await material.locator("td").allTextContents()).some((t) => /^\d+ 字$/.test(t)));
    const raw = material.locator(".continue-sent-raw pre");
    assert.equal(await raw.isVisible(), false);
    for (const look of LOOKS) {
      await useLook(page, look);
      await card().scrollIntoViewIfNeeded();
      await shoot(page, "first-use-sent-material", look);
    }
    await useLook(page, LOOKS[0]);
    await material.getByText("原始记录").click();
    assert.ok((await raw.textContent()).includes('"used"'));

    await card().getByRole("button", { name: "采纳", exact: true }).click();
    await card().waitFor({ ...WAIT, state: "detached" });
    const adopted = await eventually(() => storedChapter(host, bookPath, longId), (c) => c.content.length > LONG.length, "nothing was adopted");
    assert.equal(adopted.content, `${LONG}\n${lines.join("\n")}`);
    assert.deepEqual(errors, []);
  });

  it("marks the text a rewrite replaces while its card is open", async () => {
    await closeNote();
    await openChapter("第二章");
    await page.getByRole("button", { name: "便签：承" }).click();
    await notePanel().waitFor(WAIT);
    const fresh = prose(40, 2);
    await server.script(stream(fresh));
    await notePanel().getByRole("button", { name: "重写", exact: true }).click();
    await approveIfAsked(page, started(), /开始/);
    await card().getByText("生成完成").waitFor(WAIT);
    await card().getByText(`采纳后替换下面划掉的原文：2 段，约 ${(PARAS[1] + PARAS[2]).length} 字`).waitFor(WAIT);
    const marked = await page.locator(".write-chapter .ProseMirror .continue-replaced").allTextContents();
    assert.deepEqual(marked, [PARAS[1], PARAS[2]]);
    for (const look of LOOKS) {
      await useLook(page, look);
      await card().scrollIntoViewIfNeeded();
      await shoot(page, "first-use-rewrite", look);
    }
    await useLook(page, LOOKS[0]);
    await card().getByRole("button", { name: "采纳", exact: true }).click();
    await card().waitFor({ ...WAIT, state: "detached" });
    assert.equal(await page.locator(".continue-replaced").count(), 0);
    await eventually(() => storedChapter(host, bookPath, shortId), (c) => c.content === `${PARAS[0]}\n${fresh.join("\n")}`, "the rewrite was not adopted");
    assert.deepEqual(errors, []);
  });

  it("offers the continuation in the frame's menu and on the shortcut page", async () => {
    const title = page.getByRole("button", { name: "编辑结构：起" });
    await title.click({ button: "right" });
    const menu = page.getByRole("menu", { name: "章节结构操作" });
    await menu.waitFor(WAIT);
    await menu.getByRole("menuitem", { name: "重写这一段" }).waitFor(WAIT);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "first-use-frame-menu", look);
    }
    await useLook(page, LOOKS[0]);
    await server.script(stream(prose(30, 1)));
    await menu.getByRole("menuitem", { name: "续写这一段" }).click();
    // The frame's note opens beside it with the plan, and the run starts.
    await notePanel().getByText(/^已有 \d+ 字，将续写约 \d+ 字/).waitFor(WAIT);
    await approveIfAsked(page, started(), /开始/);
    await card().getByText("生成完成").waitFor(WAIT);
    await card().getByRole("button", { name: "放弃" }).click();
    await card().waitFor({ ...WAIT, state: "detached" });
    // A tour step can point at the frame's note button.
    assert.equal(await page.locator('[data-tour-id="write.continue"]').count(), 1);

    await closeNote();
    await page.getByRole("navigation", { name: "书籍工作区" }).getByRole("button", { name: "设置" }).click();
    await page.getByRole("heading", { name: "设置", level: 1 }).waitFor(WAIT);
    await page.getByRole("button", { name: "打开", exact: true }).click();
    await page.getByRole("heading", { name: "快捷键" }).waitFor(WAIT);
    const keys = page.getByRole("region", { name: "续写的按键" });
    await keys.getByText("在便签里续写这一段").waitFor(WAIT);
    await keys.getByText("Ctrl+Enter").waitFor(WAIT);
    assert.deepEqual(errors, []);
  });

  it("starts the write page's tour on a first visit, and its steps reach the continuation", async () => {
    const fresh = [];
    const first = await app.openPage({ tours: "on", errors: fresh, ready: "书籍工作区", section: "写作" });
    const bubble = first.locator(".tour-bubble");
    await bubble.waitFor(WAIT);
    const titles = [];
    for (;;) {
      const title = await bubble.locator(".tour-head strong").textContent();
      titles.push(title);
      if (title === "让 AI 续写") break;
      const next = bubble.getByRole("button", { name: "下一步" });
      assert.equal(await next.count(), 1, `the tour ended at ${titles.join(" → ")}`);
      await next.click();
      await first.waitForFunction((before) => document.querySelector(".tour-bubble strong")?.textContent !== before, title);
    }
    assert.equal(titles[0], "章节列表");
    // The step stands beside what it names, not over it.
    const target = await first.locator('[data-tour-id="write.continue"]').first().boundingBox();
    const box = await bubble.boundingBox();
    const apart = box.x >= target.x + target.width || box.x + box.width <= target.x || box.y >= target.y + target.height || box.y + box.height <= target.y;
    assert.ok(apart, JSON.stringify({ box, target }));
    for (const look of LOOKS) {
      await useLook(first, look);
      await shoot(first, "first-use-write-tour", look);
    }
    await bubble.getByRole("button", { name: "跳过" }).click();
    await bubble.waitFor({ ...WAIT, state: "detached" });
    assert.deepEqual(fresh, []);
    await first.close();
  });
});
