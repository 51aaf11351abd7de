// How the write page and the tab strip hold their shape in the real page: the
// writing column stays where it is when the first margin note appears, an empty
// structure margin says what it is for, the page follows a window made smaller
// without wrapping its footer, and the active tab stays in the strip's view.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, startWithBook, switchModule, WAIT } from "./app.mjs";
import { foreshadowPage } from "./foreshadow_page.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const PROSE = "她又看见那只铜铃挂在檐下，风一吹就响，像有人在很远的地方叫她的名字。".repeat(6);
const CHAPTERS = [
  { title: "第一章 铜铃", content: `${PROSE}\n母亲的信还在抽屉里。` },
  { title: "第二章 来信", content: `${PROSE}\n信封已经发黄。` },
  { title: "第三章", content: PROSE },
  { title: "第四章 旧屋", content: `${PROSE}\n门前的槐树还在。` },
  { title: "第五章 归途", content: `${PROSE}\n车站的钟停了。` },
  { title: "第六章 夜雨", content: `${PROSE}\n檐下的灯灭了。` },
];
const WIDE = { width: 1400, height: 900 };
const SMALL = { width: 960, height: 640 };
const NARROW = { width: 1100, height: 800 };
const HUGE = { width: 1920, height: 1080 };

describe("the write page's layout", { timeout: 300_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  const errors = [];
  const fp = foreshadowPage({
    page: () => page,
    host: () => host,
    bookPath: () => bookPath,
  });

  /** The boxes of the title's text and of the chapter text, rounded to a tenth of a pixel. */
  const column = () =>
    page.evaluate(() => {
      const round = (n) => Math.round(n * 10) / 10;
      const text = document.querySelector(".chapter-editor-text").getBoundingClientRect();
      const title = document.querySelector(".write-chapter > .chapter-title-field");
      const style = getComputedStyle(title);
      const t = title.getBoundingClientRect();
      const chip = document.querySelector(".write-chapter > .arc-chip button").getBoundingClientRect();
      return {
        chipLeft: round(chip.left),
        textLeft: round(text.left),
        textWidth: round(text.width),
        titleLeft: round(t.left + parseFloat(style.paddingLeft) + parseFloat(style.borderLeftWidth)),
      };
    });

  /** Opens chapter `title` from the catalogue and waits for its text. */
  const openChapter = (title) => fp.openChapter(title, CHAPTERS.find((c) => c.title === title).content.slice(-6));

  /** The footer's texts that run onto a second line, with the footer's width. */
  const footerWraps = () =>
    page.evaluate(() => {
      const footer = [...document.querySelectorAll(".write-status")].find((el) => !el.closest("[hidden]"));
      const wrapped = [];
      const walker = document.createTreeWalker(footer, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.data.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
        if (tops.size > 1) wrapped.push(node.data);
      }
      return wrapped;
    });

  before(async () => {
    ({ app, host, bookPath, page } = await startWithBook({
      book: { file: "檐下.dirad", title: "檐下", chapters: CHAPTERS },
      errors,
    }));
    await fp.editor().waitFor(WAIT);
  });

  after(() => app?.stop());

  it("keeps the writing column in place, under its title, when the first margin note appears", async () => {
    // At 1400 the lane is kept beside a narrowed column; at 1920 it fits beside the centred measure; below 1200
    // the structure margin stays and the notes are a pick away; with the structure off the lane is kept free.
    const picker = page.getByRole("group", { name: "边栏" });
    for (const [size, chapter, quote, structure] of [
      [WIDE, CHAPTERS[0].title, "母亲的信", true],
      [HUGE, CHAPTERS[1].title, "信封已经发黄", true],
      [NARROW, CHAPTERS[3].title, "门前的槐树", true],
      [SMALL, CHAPTERS[4].title, "车站的钟", true],
      [SMALL, CHAPTERS[5].title, "檐下的灯", false],
    ]) {
      if (!structure) await switchModule(page, "章节结构与续写", false);
      await page.setViewportSize(size);
      await openChapter(chapter);
      // The chapter's registry has been read: it has no note yet.
      await page.locator(".write-foreshadow-switch[title*='本章暂无伏笔']").waitFor(WAIT);
      const before = await column();
      for (const head of [before.titleLeft, before.chipLeft])
        assert.ok(Math.abs(head - before.textLeft) <= 1, `at ${size.width} the title and the arc chip start where the text does: ${JSON.stringify(before)}`);
      await fp.selectText(quote);
      await fp.bubble().getByRole("button", { name: "登记伏笔" }).click();
      const picked = size.width < 1200 && structure;
      if (picked) await picker.waitFor(WAIT);
      else await fp.note(quote).waitFor(WAIT);
      const afterNote = await column();
      assert.deepEqual(afterNote, before, `at ${size.width} the column moved when the note appeared (structure ${structure})`);
      if (size.width < 1200)
        for (const theme of ["light", "dark"]) {
          await useLook(page, { theme, ...size });
          await shoot(page, `write-first-note-${structure ? "kept" : "lane"}`, { theme, ...size });
        }
      if (picked) {
        assert.equal(await picker.getByRole("button", { name: "伏笔与揭示" }).getAttribute("aria-pressed"), "false");
        await picker.getByRole("button", { name: "伏笔与揭示" }).click();
        await fp.note(quote).waitFor(WAIT);
      }
      if (!structure) await switchModule(page, "章节结构与续写", true);
    }
  });

  it("says what an empty structure margin is for and how to fill it", async () => {
    await page.setViewportSize(WIDE);
    await openChapter(CHAPTERS[2].title);
    const band = page.getByRole("region", { name: "章节结构与读者心理" });
    const hint = band.getByRole("note");
    await hint.waitFor(WAIT);
    const said = await hint.textContent();
    for (const word of ["在此处增加结构", "在此行添加读者心理", "AI 整理"]) assert.ok(said.includes(word), `the hint names ${word}: ${said}`);
    // The hint leaves the tracks' menus to the pointer under it.
    const box = await hint.boundingBox();
    await page.mouse.click(box.x + 20, box.y + box.height / 2, {
      button: "right",
    });
    await page.getByRole("menuitem", { name: "在此处增加结构" }).waitFor(WAIT);
    await page.keyboard.press("Escape");
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "write-empty-band", look);
    }
  });

  it("follows a window made smaller at once and keeps each footer item on one line", async () => {
    const picker = page.getByRole("group", { name: "边栏" });
    const settle = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    // A chapter without notes keeps its one margin; typing fills the footer with today's count and the save state.
    await page.setViewportSize(WIDE);
    await openChapter(CHAPTERS[2].title);
    await fp.editor().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("风停了。");
    await page.locator(".write-save-state").getByText("已保存").waitFor(WAIT);
    await page.setViewportSize(SMALL);
    await settle();
    assert.deepEqual(await footerWraps(), [], "no footer text wraps at 960");
    // A chapter with a note: too narrow for both margins, they take turns, and go back to standing side by side.
    await openChapter(CHAPTERS[0].title);
    await picker.waitFor(WAIT);
    for (const [chapter, name] of [
      [CHAPTERS[2].title, "write-one-margin"],
      [CHAPTERS[0].title, "write-notes"],
    ]) {
      await openChapter(chapter);
      for (const look of LOOKS) {
        await useLook(page, look);
        await settle();
        assert.deepEqual(await footerWraps(), [], `no footer text wraps in ${look.name} (${chapter})`);
        await shoot(page, name, look);
      }
    }
    await page.setViewportSize(WIDE);
    await picker.waitFor({ state: "detached", ...WAIT });
    await page.setViewportSize(SMALL);
    await picker.waitFor(WAIT);
  });

  it("gives the text's scroller its frame's size in pixels and follows the window", async () => {
    // Sized in pixels, the scroller is laid out on its own: a keystroke lays out the text alone, not the page's grid and flex boxes.
    // What stands between the scroller and its frame, or "fits"; `asTest` answers whether it fits.
    const fitting = (asTest) => {
      const why = (() => {
        const scroller = document.querySelector(".chapter-editor");
        const frame = scroller?.parentElement;
        if (!frame?.classList.contains("chapter-editor-frame")) return "no frame";
        const px = /^\d+(\.\d+)?px$/;
        if (!px.test(scroller.style.width) || !px.test(scroller.style.height)) return `sized ${scroller.style.width} × ${scroller.style.height}`;
        const a = scroller.getBoundingClientRect();
        const b = frame.getBoundingClientRect();
        const off = Math.max(...["left", "top", "width", "height"].map((k) => Math.abs(a[k] - b[k])));
        const box = (r) => ["left", "top", "width", "height"].map((k) => r[k]).join(",");
        return off < 1 && b.height > 100 ? "fits" : `the scroller at ${box(a)}, its frame at ${box(b)}`;
      })();
      return asTest ? why === "fits" : why;
    };
    for (const size of [WIDE, SMALL, HUGE, WIDE]) {
      await page.setViewportSize(size);
      // The scroller follows its frame in the frame after the frame's change, which the page may make late.
      await page.waitForFunction(fitting, true, WAIT).catch(async (error) => {
        throw new Error(`at ${size.width} × ${size.height}: ${await page.evaluate(fitting, false)}`, { cause: error });
      });
    }
  });

  it("keeps the active tab and its close button inside the strip's view", async () => {
    const strip = page.getByRole("tablist");
    /** How far the active tab's box and its × stand outside the strip's visible box and clear of the controls beside it. */
    const outside = () =>
      page.evaluate(() => {
        const strip = document.querySelector(".tab-strip").getBoundingClientRect();
        const item = document.querySelector(".tab-item-active");
        const parts = [item.querySelector(".tab"), item.querySelector(".tab-close")].filter(Boolean).map((el) => el.getBoundingClientRect());
        const left = Math.min(...parts.map((r) => r.left));
        const right = Math.max(...parts.map((r) => r.right));
        const tools = [...document.querySelectorAll(".tab-bar > :not(.tab-strip)")].map((el) => el.getBoundingClientRect().left);
        return {
          before: Math.max(0, strip.left - left),
          after: Math.max(0, right - Math.min(strip.right, ...tools)),
        };
      });
    const openTab = async (kind) => {
      const count = await strip.getByRole("tab").count();
      await page.getByRole("button", { name: "打开新标签" }).click();
      await page.getByRole("menuitem", { name: kind }).click();
      await strip.getByRole("tab").nth(count).waitFor(WAIT);
    };
    for (const [size, tabs] of [
      [SMALL, 5],
      [WIDE, 8],
    ]) {
      await page.setViewportSize(size);
      while ((await strip.getByRole("tab").count()) < tabs) await openTab((await strip.getByRole("tab").count()) % 2 ? "写作" : "设定");
      await page.waitForFunction(() => document.querySelector(".tab-item-active:last-child"), null, WAIT);
      await eventually(outside, (o) => o.before === 0 && o.after === 0, `the last tab opened is in view at ${size.width} with ${tabs} tabs`);
      for (const look of LOOKS.filter((l) => l.width === size.width)) {
        await useLook(page, look);
        await shoot(page, `tabs-${tabs}-last`, look);
      }
      // The first tab, chosen from the list of all tabs, is scrolled back into view too.
      await page.getByRole("button", { name: "全部标签" }).click();
      await page.getByRole("menu").getByRole("menuitem").first().click();
      await page.waitForFunction(() => document.querySelector(".tab-item-active:first-child"), null, WAIT);
      // Scrolled by an intersection observer, whose answer comes after a frame.
      await eventually(outside, (o) => o.before === 0 && o.after === 0, `the first tab is in view at ${size.width} with ${tabs} tabs`);
      for (const look of LOOKS.filter((l) => l.width === size.width)) {
        await useLook(page, look);
        await shoot(page, `tabs-${tabs}-first`, look);
      }
    }
    assert.deepEqual(errors, []);
  });
});
