// Card names underlined in the chapter text of the real editor, found by the
// book's own finder: names and aliases, the longest name where two start
// together, a card's exclude phrase respected. The underlines come with the
// chapter and after a reload, follow what is typed, open the card on a click
// and go away when "正文里标出设定" is switched off.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import {
  eventually,
  invokeOk,
  startWithBook,
  storedChapter,
  waitForStoredChapter,
  WAIT,
} from "./app.mjs";
import { sql } from "./bookfile.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const TEXT =
  "林晚推开门。\n阿晚看见林晚霞满天，林晚舟停在岸边。\n风从江上来，林晚没有回头。";

describe("card names underlined in the editor", { timeout: 180_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  let chapterId;
  const ids = {};
  const errors = [];
  const editor = () => page.getByRole("textbox", { name: "章节正文" });
  /** The underlined words with their cards' names, in reading order. */
  const marked = () =>
    page.evaluate(
      (names) =>
        [...document.querySelectorAll(".chapter-editor-text .card-mark")].map(
          (m) => `${m.textContent}→${names[m.getAttribute("data-card-id")]}`,
        ),
      Object.fromEntries(Object.entries(ids).map(([name, id]) => [id, name])),
    );
  const markedBecomes = (expected) =>
    eventually(
      marked,
      (now) => JSON.stringify(now) === JSON.stringify(expected),
      `underlined ${JSON.stringify(expected)}`,
    );

  const FIRST = ["林晚→林晚", "阿晚→林晚", "林晚舟→林晚舟", "林晚→林晚"];

  const openWrite = async () => {
    await page
      .getByRole("navigation", { name: "书籍工作区" })
      .getByRole("button", { name: "写作", exact: true })
      .click();
    await editor().waitFor(WAIT);
  };

  before(async () => {
    let chapters;
    ({ app, host, bookPath, chapters, page } = await startWithBook({
      book: { chapters: [{ title: "第一章", content: TEXT }] },
      section: null,
      prepare: async ({ host, bookPath }) => {
        for (const [kind, name] of [
          ["person", "林晚"],
          ["item", "林晚舟"],
          ["person", "江"],
        ])
          ids[name] = (
            await invokeOk(host, bookPath, "create_entity", { kind, name })
          ).id;
        sql(
          bookPath,
          "INSERT INTO entity_aliases (entity_id, alias) VALUES (?1, '阿晚')",
          [ids["林晚"]],
        );
        sql(
          bookPath,
          "INSERT INTO entity_excludes (entity_id, text) VALUES (?1, '林晚霞')",
          [ids["林晚"]],
        );
      },
    }));
    chapterId = chapters[0].id;
    page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await editor().waitFor(WAIT);
  });

  after(() => app?.stop());

  it("underlines names and aliases once the chapter is shown, and again after a reload", async () => {
    // 林晚霞 is the card's exclude phrase, 林晚舟 the longer name, 江 too short to be a name.
    await markedBecomes(FIRST);
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "card-marks", look);
    }
    await page.reload();
    await page.getByRole("navigation", { name: "书籍工作区" }).waitFor(WAIT);
    await openWrite();
    await markedBecomes(FIRST);
  });

  it("follows what is typed: a new name is underlined, a broken one loses its line", async () => {
    await editor().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("阿晚");
    await markedBecomes([...FIRST, "阿晚→林晚"]);
    // Typing inside the first name breaks it.
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.type("小");
    await markedBecomes(FIRST.slice(1).concat("阿晚→林晚"));
    await waitForStoredChapter(
      () => storedChapter(host, bookPath, chapterId),
      (c) => c.content === "林小" + TEXT.slice(1) + "阿晚",
      "the typing was saved",
    );
    // The stored text itself carries no trace of the underlines.
    assert.equal(
      (await storedChapter(host, bookPath, chapterId)).content.includes("<"),
      false,
    );
  });

  it("opens the card of a clicked name, and shows none while switched off", async () => {
    await page
      .locator(".chapter-editor-text .card-mark", { hasText: "林晚舟" })
      .click();
    const name = page
      .locator(".lore-pane")
      .getByRole("textbox", { name: "名字", exact: true });
    await name.waitFor(WAIT);
    assert.equal(await name.inputValue(), "林晚舟");
    // Renamed on its card, the name the text holds is read again: 林晚 now comes first there.
    await name.fill("晚舟");
    await name.blur();
    await eventually(
      () => invokeOk(host, bookPath, "list_entities", {}),
      (cards) => cards.some((c) => c.id === ids["林晚舟"] && c.name === "晚舟"),
      "the rename was saved",
    );
    ids["晚舟"] = ids["林晚舟"];
    delete ids["林晚舟"];
    await openWrite();
    const renamed = ["阿晚→林晚", "林晚→林晚", "林晚→林晚", "阿晚→林晚"];
    await markedBecomes(renamed);

    await page
      .getByRole("navigation", { name: "书籍工作区" })
      .getByRole("button", { name: "设置" })
      .click();
    const toggle = page.getByRole("switch", { name: "正文里标出设定" });
    assert.equal(await toggle.getAttribute("aria-checked"), "true");
    await toggle.click();
    await eventually(
      () => host.invoke("main", "get_prefs", {}),
      (answer) => answer.ok && answer.value.highlight === false,
      "the switch was saved",
    );
    await openWrite();
    await page.waitForTimeout(2000);
    assert.deepEqual(await marked(), []);
    await page.reload();
    await page.getByRole("navigation", { name: "书籍工作区" }).waitFor(WAIT);
    await openWrite();
    await page.waitForTimeout(2000);
    assert.deepEqual(await marked(), []);

    await page
      .getByRole("navigation", { name: "书籍工作区" })
      .getByRole("button", { name: "设置" })
      .click();
    await page.getByRole("switch", { name: "正文里标出设定" }).click();
    await openWrite();
    await markedBecomes(renamed);
    assert.deepEqual(errors, []);
  });
});

// In a long chapter only the paragraphs near the screen carry their
// underlines; a name far down gets its line once it is scrolled to.
describe("card names in a long chapter", { timeout: 180_000 }, () => {
  let app;
  let page;
  let shipId;
  const errors = [];
  const FILLER = Array.from(
    { length: 400 },
    (_, i) => `江水向东流了第${i + 1}天。`,
  );
  const LONG = ["林晚推开门。", ...FILLER, "岸边停着沈舟。"].join("\n");
  const drawn = () =>
    page.evaluate(() =>
      [...document.querySelectorAll(".chapter-editor-text .card-mark")].map(
        (m) => m.textContent,
      ),
    );

  before(async () => {
    ({ app, page } = await startWithBook({
      book: { chapters: [{ title: "第一章", content: LONG }] },
      errors,
      prepare: async ({ host, bookPath }) => {
        await invokeOk(host, bookPath, "create_entity", {
          kind: "person",
          name: "林晚",
        });
        shipId = (
          await invokeOk(host, bookPath, "create_entity", {
            kind: "item",
            name: "沈舟",
          })
        ).id;
      },
    }));
    await page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
  });

  after(() => app?.stop());

  it("draws a far name only once it is scrolled to, and a click on it opens its card", async () => {
    await eventually(
      drawn,
      (now) => now.includes("林晚"),
      "the first name underlined",
    );
    // Given time to draw, the name far below the screen still has no line.
    await page.waitForTimeout(1000);
    assert.deepEqual(await drawn(), ["林晚"]);
    await page
      .locator(".chapter-editor-text p", { hasText: "岸边停着沈舟。" })
      .evaluate((p) => p.scrollIntoView({ block: "center" }));
    await eventually(
      drawn,
      (now) => JSON.stringify(now) === JSON.stringify(["沈舟"]),
      "only the far name underlined",
    );
    const mark = page.locator(".chapter-editor-text .card-mark", {
      hasText: "沈舟",
    });
    assert.equal(await mark.getAttribute("data-card-id"), String(shipId));
    await mark.click();
    const name = page
      .locator(".lore-pane")
      .getByRole("textbox", { name: "名字", exact: true });
    await name.waitFor(WAIT);
    assert.equal(await name.inputValue(), "沈舟");
    assert.deepEqual(errors, []);
  });
});

// The underlines drawn around the screen reach a screen down but only a
// little way up: those above the screen stand before the caret, and each one
// there lengthens the browser's read of the text up to the caret after every key.
describe("card names around the screen in a long chapter", { timeout: 180_000 }, () => {
  let app;
  let page;
  const errors = [];
  const LONG = Array.from(
    { length: 400 },
    (_, i) => `第${i + 1}天，林晚走过江边。`,
  ).join("\n");
  /** Each paragraph's place on screen, in screens from the window's top, and whether it carries an underline. */
  const paragraphs = () =>
    page.evaluate(() =>
      [...document.querySelectorAll(".chapter-editor-text p")].map((p) => {
        const box = p.getBoundingClientRect();
        return {
          top: box.top / window.innerHeight,
          bottom: box.bottom / window.innerHeight,
          marked: !!p.querySelector(".card-mark"),
        };
      }),
    );
  const shownAllMarked = (now) => {
    const shown = now.filter((p) => p.bottom > 0 && p.top < 1);
    return shown.length > 0 && shown.every((p) => p.marked);
  };
  const scrollBy = (screens) =>
    page
      .locator(".chapter-editor")
      .evaluate(
        (box, n) => box.scrollBy({ top: n * window.innerHeight, behavior: "instant" }),
        screens,
      );

  before(async () => {
    ({ app, page } = await startWithBook({
      book: { chapters: [{ title: "第一章", content: LONG }] },
      errors,
      prepare: async ({ host, bookPath }) => {
        await invokeOk(host, bookPath, "create_entity", {
          kind: "person",
          name: "林晚",
        });
      },
    }));
    await page.setViewportSize({ width: 1200, height: 800 });
    await page.getByRole("textbox", { name: "章节正文" }).waitFor(WAIT);
  });

  after(() => app?.stop());

  it("draws a screen below the one shown but less than half of one above, and follows a scroll up", async () => {
    await scrollBy(6);
    const around = await eventually(
      paragraphs,
      (now) =>
        shownAllMarked(now) &&
        now.some((p) => p.top > 1.5 && p.top < 1.9 && p.marked),
      "the paragraphs shown and a screen below them underlined",
    );
    const farAbove = around.filter((p) => p.bottom < -0.5);
    assert.ok(farAbove.length > 0, "paragraphs lie above the screen");
    assert.deepEqual(
      farAbove.filter((p) => p.marked),
      [],
      "nothing half a screen or more above is underlined",
    );
    // Scrolled up a screen, what comes into view is underlined too.
    await scrollBy(-1);
    await eventually(paragraphs, shownAllMarked, "the paragraphs shown after the scroll underlined");
    assert.deepEqual(errors, []);
  });
});
