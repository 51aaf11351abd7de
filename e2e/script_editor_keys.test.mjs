// A screenplay author in the real page: in the blank screenplay draft's
// episode every line key turns the caret's line into its kind and "新起一场"
// starts a scene, an undo takes a step back, the lines are stored with their
// records; a line is typed through an input method with a line key pressed
// during the composition; an inspiration item is inserted after a speech line
// and its use is recorded; selected text is filed as a new item; the page is
// shot in its four looks.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { commandOk, eventually, inputMethod, startWithBook, WAIT } from "./app.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const NOTE = "雾中灯塔";

describe("the screenplay editor's line keys and inspiration", { timeout: 300_000 }, () => {
  let app, host, bookPath, page, draft, episodeId, episodeTitle;
  const errors = [];

  before(async () => {
    ({ app, host, bookPath } = await startWithBook({
      section: null,
      prepare: async ({ host, bookPath }) => {
        draft = await commandOk(host, "draft_create", { bookPath, activeDraftId: 1, title: "剧", blank: true, copyDirad: false });
        await commandOk(host, "draft_set_current", { bookPath, activeDraftId: 1, draftId: draft });
        await commandOk(host, "inspiration_add_text", { body: NOTE, note: false });
      },
    }));
    const list = await commandOk(host, "list_volumes", { bookPath, activeDraftId: draft, draftId: draft });
    ({ id: episodeId, title: episodeTitle } = list.flatMap((v) => v.chapters)[0]);
    page = await app.openPage({ errors, ready: "书籍工作区", section: "写作" });
    await page.getByRole("combobox", { name: "切换稿件" }).selectOption(String(draft));
    await page.locator(".script-line input").first().waitFor(WAIT);
  });
  after(() => app?.stop());

  const lines = () => page.locator(".script-line input");
  const line = (i) => lines().nth(i);
  const kindOf = (i) => page.locator(".script-line").nth(i).getAttribute("class");
  const stored = () => commandOk(host, "get_chapter", { bookPath, activeDraftId: draft, chapterId: episodeId });
  const storedIs = (content, what) => eventually(stored, (c) => c.content === content, what);

  it("turns the caret's line into every kind by its key, starts a scene and undoes a step", async () => {
    await line(0).click();
    await page.keyboard.type("客栈 夜");
    await page.keyboard.press("Control+1");
    await page.keyboard.press("Enter");
    await page.keyboard.type("林照推门");
    const steps = [
      ["Control+7", "f", "[闪回]：林照推门"],
      ["Control+8", "f", "[闪出]：林照推门"],
      ["Control+9", "n", "林照推门"],
      ["Control+6", "t", "林照推门"],
      ["Control+2", "a", "林照推门"],
      ["Control+3", "s", "林照推门"],
      ["Control+4", "s", "（VO）：林照推门"],
      ["Control+5", "s", "（OS）：林照推门"],
    ];
    for (const [key, kind, text] of steps) {
      await page.keyboard.press(key);
      assert.match(await kindOf(1), new RegExp(`script-line-${kind}\\b`), key);
      assert.equal(await line(1).inputValue(), text, key);
    }
    // The caret stands in front of the mark: the speaker's name goes there.
    await page.keyboard.type("林照");
    await page.keyboard.press("End");
    await page.keyboard.press("Control+Enter");
    await page.keyboard.type("后院 晨");
    assert.match(await kindOf(2), /script-line-h\b/);
    await storedIs("客栈 夜\n林照（OS）：林照推门\n后院 晨", "the lines with the new scene");
    const records = (await stored()).scriptLines;
    assert.deepEqual(
      records.map((r) => (typeof r === "string" ? r : r.k)),
      ["h", "s", "h"],
    );
    assert.match(records[2].sid, /^edit-/);

    await page.keyboard.press("Control+Z");
    await page.keyboard.press("Control+Z");
    assert.equal(await lines().count(), 2);
    await storedIs("客栈 夜\n林照（OS）：林照推门", "the new scene undone");
    await page.keyboard.press("Control+Y");
    await page.keyboard.press("Control+Shift+Z");
    assert.equal(await line(2).inputValue(), "后院 晨");
    assert.equal(errors.length, 0, errors.join("\n"));
  });

  it("types through an input method, a line key pressed during the composition left to it", async () => {
    const ime = await inputMethod(page);
    const cdp = await page.context().newCDPSession(page);
    try {
      await line(2).click();
      await page.keyboard.press("End");
      await page.keyboard.press("Enter");
      await ime.compose("l", "li", "lin");
      // A heading key while the input method composes: the browser marks it as composing.
      await page.evaluate(() =>
        document.addEventListener("keydown", (e) => (window.composingKey = [e.key, e.isComposing]), { once: true, capture: true }),
      );
      for (const type of ["rawKeyDown", "keyUp"])
        await cdp.send("Input.dispatchKeyEvent", { type, key: "1", code: "Digit1", windowsVirtualKeyCode: 49, modifiers: 2 });
      assert.deepEqual(await page.evaluate(() => window.composingKey), ["1", true]);
      await ime.compose("lin", "林");
      await ime.choose("林");
      await page.keyboard.type("照");
      assert.equal(await line(3).inputValue(), "林照");
      assert.match(await kindOf(3), /script-line-a\b/);
      await storedIs("客栈 夜\n林照（OS）：林照推门\n后院 晨\n林照", "the composed line");
    } finally {
      await cdp.detach();
      await ime.detach();
    }
  });

  it("inserts an item after a speech line as action lines and records its use", async () => {
    await line(1).click();
    await page.getByRole("button", { name: "💡 灵感" }).click();
    const popover = page.getByRole("dialog", { name: "插入灵感" });
    await popover.getByRole("searchbox", { name: "搜索灵感" }).fill("灯塔");
    const row = popover.getByRole("listitem").filter({ hasText: NOTE });
    await row.getByRole("button", { name: "插入" }).click();
    await popover.waitFor({ ...WAIT, state: "detached" });
    await page.locator(".toast[role=status]", { hasText: "已插入灵感" }).waitFor(WAIT);
    assert.equal(await line(2).inputValue(), NOTE);
    assert.match(await kindOf(2), /script-line-a\b/);
    await storedIs("客栈 夜\n林照（OS）：林照推门\n" + NOTE + "\n后院 晨\n林照", "the inserted item");
    const items = await commandOk(host, "inspiration_list", { query: { scope: "all", text: NOTE, limit: 10 } });
    const use = items.find((i) => i.body === NOTE).uses[0];
    assert.deepEqual([use.target, use.label], ["script:" + episodeId, episodeTitle]);
  });

  it("files a line's selected text as a new item", async () => {
    await line(0).click();
    await page.keyboard.press("Home");
    await page.keyboard.press("Shift+End");
    await page.getByRole("toolbar", { name: "选中文字" }).getByRole("button", { name: "存为灵感" }).click();
    await page.locator(".toast[role=status]", { hasText: "已存为灵感" }).waitFor(WAIT);
    const items = await commandOk(host, "inspiration_list", { query: { scope: "all", text: "客栈", limit: 10 } });
    assert.ok(items.some((i) => i.body === "客栈 夜"), JSON.stringify(items));
  });

  it("looks right in its four looks", async () => {
    await line(1).click();
    for (const look of LOOKS) {
      await useLook(page, look);
      await shoot(page, "script-editor", look);
      const foot = await page.getByRole("button", { name: "💡 灵感" }).boundingBox();
      assert.ok(foot && foot.y + foot.height <= look.height, `the footer is in view at ${look.name}`);
    }
  });
});
