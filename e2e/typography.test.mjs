// How the chapter text is set, measured in the real page in every look: the
// two-character first-line indent (once, also beside the author's own "　　"),
// the air between lines and paragraphs, the line length in characters in a
// wide window, the writing column at the smallest window, and the stage band:
// a margin column left of the text (one untitled stretch when the chapter has
// no stages), and gone while its module is switched off.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invokeOk, startWithBook, switchModule, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const LONG =
  "夜色沉沉，城墙上的火把一支接一支地亮起来，守城的老兵抬头望了一眼天边，那里什么也没有，只有风从北方吹过来，" +
  "带着雪的气味和远处马蹄的声音。他把冻僵的手揣进袖子里，想起三十年前第一次站在这里的那个晚上，也是这样的风，也是这样的雪，" +
  "城下的人喊着他听不懂的话，火光一直烧到天亮。";
const PLAIN = "天亮以后，雪停了。";
const OWN = "　　他走了，没有回头。";
const PLAIN_TEXT = [LONG, PLAIN, OWN, LONG].join("\n");
const STAGED_TEXT = [PLAIN, LONG, PLAIN].join("\n");
const STAGES = [
  { title: "起", startOffset: 0, endOffset: PLAIN.length + 1 },
  { title: "承", startOffset: PLAIN.length + 1, endOffset: STAGED_TEXT.length },
];

describe("the chapter text's typography", { timeout: 240_000 }, () => {
  let app;
  let page;
  const errors = [];

  const band = () => page.getByRole("region", { name: "章节结构与读者心理" });

  async function openChapter(title, text) {
    await page.getByRole("button", { name: title, exact: true }).click();
    await page.waitForFunction(
      (want) => [...(document.querySelector('[aria-label="章节正文"]')?.querySelectorAll("p") ?? [])].map((p) => p.textContent).join("\n") === want,
      text,
      WAIT,
    );
  }

  const switchStructure = (on) => switchModule(page, "章节结构与续写", on);

  /** Boxes and styles of the open chapter, in CSS pixels, measured in the page. */
  const measure = () =>
    page.evaluate(() => {
      const text = document.querySelector('[aria-label="章节正文"]');
      const style = getComputedStyle(text);
      const size = parseFloat(style.fontSize);
      const paragraphs = [...text.querySelectorAll("p")];
      // Where the character at `index` of a paragraph is drawn.
      const glyph = (p, index) => {
        const range = document.createRange();
        range.setStart(p.firstChild, index);
        range.setEnd(p.firstChild, index + 1);
        return range.getBoundingClientRect();
      };
      // Characters on each line of a paragraph, by the top of their boxes.
      const lines = (p) => {
        const counts = new Map();
        for (let i = 0; i < p.textContent.length; i++) {
          const top = Math.round(glyph(p, i).top);
          counts.set(top, (counts.get(top) ?? 0) + 1);
        }
        return [...counts.values()];
      };
      const box = (el) => {
        if (!el) return null;
        const b = el.getBoundingClientRect();
        return {
          left: b.left,
          right: b.right,
          top: b.top,
          bottom: b.bottom,
          width: b.width,
          height: b.height,
        };
      };
      const long = paragraphs.find((p) => p.textContent.length > 100);
      const plain = paragraphs.find((p) => p.textContent.startsWith("天亮"));
      const own = paragraphs.find((p) => p.textContent.startsWith("　　"));
      return {
        size,
        leading: parseFloat(style.lineHeight) / size,
        indent: parseFloat(getComputedStyle(plain).textIndent) / size,
        gap: parseFloat(getComputedStyle(plain).marginBottom) / size,
        textLeft: text.getBoundingClientRect().left,
        plainStart: glyph(plain, 0).left,
        ownStart: own ? glyph(own, own.textContent.search(/[^\u3000]/)).left : null,
        lines: lines(long),
        text: box(text),
        band: box(document.querySelector(".stage-band")),
      };
    });

  before(async () => {
    ({ app, page } = await startWithBook({
      book: {
        file: "长夜.dirad",
        title: "长夜",
        chapters: [
          { title: "第一章 雪夜", content: PLAIN_TEXT },
          { title: "第二章 城下", content: STAGED_TEXT },
        ],
      },
      errors,
      prepare: ({ host, bookPath, chapters }) =>
        invokeOk(host, bookPath, "save_chapter_stages", {
          chapterId: chapters[1].id,
          content: STAGED_TEXT,
          stages: STAGES,
        }),
    }));
    await page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
  });

  after(() => app?.stop());

  for (const look of LOOKS) {
    const wide = look.width >= 1400;

    it(`sets a chapter without stages as indented prose in a bounded column (${look.name})`, async () => {
      await useLook(page, look);
      await openChapter("第一章 雪夜", PLAIN_TEXT);
      await shoot(page, "typography", look);
      const m = await measure();

      assert.ok(Math.abs(m.indent - 2) < 0.01, `first-line indent is ${m.indent} characters`);
      assert.ok(Math.abs(m.plainStart - m.textLeft - 2 * m.size) < 1, `a plain paragraph starts ${m.plainStart - m.textLeft}px in`);
      // The author's own "　　" is the indent: its text starts where a plain paragraph's does.
      assert.ok(Math.abs(m.ownStart - m.plainStart) < 1, `own indent starts at ${m.ownStart}, a plain paragraph at ${m.plainStart}`);
      assert.ok(m.leading >= 1.7 && m.leading <= 2.2, `line height ${m.leading}`);
      assert.ok(m.gap >= 0.3 && m.gap <= 1, `paragraph spacing ${m.gap}em`);

      const full = Math.max(...m.lines);
      if (wide) assert.ok(full >= 34 && full <= 42, `a full line holds ${full} characters (${m.lines})`);
      else assert.ok(m.text.width / m.size >= 20, `the column holds ${m.text.width / m.size} characters at ${look.width}×${look.height}`);

      // No stages: the margin shows one untitled stretch over the whole text.
      assert.ok(m.band, "the stage band is shown");
      assert.ok(m.band.right <= m.text.left, "the stage band stands left of the text");
      assert.equal(await band().getByRole("button", { name: "未命名的章节结构区域" }).count(), 1);
    });

    it(`keeps a usable column beside the stages of a chapter (${look.name})`, async () => {
      await useLook(page, look);
      await openChapter("第二章 城下", STAGED_TEXT);
      await page.locator(".stage-title", { hasText: "承" }).waitFor(WAIT);
      await shoot(page, "typography-stages", look);
      const m = await measure();

      assert.ok(m.band.right <= m.text.left, "the stages stand beside the text, in its left margin");
      assert.ok(m.band.width <= 260, `the stage band is ${m.band.width}px wide`);
      const full = Math.max(...m.lines);
      if (wide) assert.ok(full >= 34 && full <= 42, `a full line holds ${full} characters (${m.lines})`);
      else assert.ok(m.text.width / m.size >= 20, `the column beside the stages holds ${m.text.width / m.size} characters`);
    });
  }

  it("shows no stage band while the structure module is switched off, and brings it back", async () => {
    const [wide, small] = [1400, 960].map((width) => LOOKS.find((l) => l.width === width && l.theme === "light"));
    await useLook(page, small);
    await openChapter("第二章 城下", STAGED_TEXT);
    const beside = await measure();
    try {
      await switchStructure(false);
      await page.waitForFunction(() => document.querySelector(".stage-band") === null, null, WAIT);
      await shoot(page, "typography-structure-off", small);
      const off = await measure();
      assert.equal(off.band, null);
      // The notes' lane, kept free for a first note, takes the band's room: the column keeps its width.
      assert.ok(Math.abs(off.text.width - beside.text.width) <= 16, `the column is ${off.text.width}px without the band, ${beside.text.width}px beside it`);
      await openChapter("第一章 雪夜", PLAIN_TEXT);
      assert.equal(await band().count(), 0, "no stage note either");
      // With nothing beside it the column is widest, and its lines still stop at the measure.
      await useLook(page, wide);
      await shoot(page, "typography-structure-off", wide);
      const lines = (await measure()).lines;
      assert.ok(Math.max(...lines) <= 42, `a full line holds ${Math.max(...lines)} characters (${lines})`);
    } finally {
      await switchStructure(true);
    }
    await band().waitFor(WAIT);
    assert.deepEqual(errors, []);
  });
});
