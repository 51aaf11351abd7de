// The lore list by keyboard against the real host, on a book with a few
// hundred cards: the arrows, Home and End open the next card and keep the
// focus in the list, Delete only deletes after the author says yes, and keys
// typed into a text field stay there. A new card's name field takes the
// first name typed, through the input method, in place of "未命名".
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { eventually, inputMethod, invokeOk, startWithBook, WAIT } from "./app.mjs";
import { openLoreCard, openLorePage } from "./bigbook.mjs";
import { LOOKS, shoot, useLook } from "./looks.mjs";

const CARDS = 400;
const nameAt = (i) => `卡${String(i).padStart(3, "0")}`;

describe("the lore list by keyboard", { timeout: 240_000 }, () => {
  let app;
  let host;
  let page;
  let bookPath;
  const errors = [];

  const invoke = (cmd, args) => invokeOk(host, bookPath, cmd, args);
  const storedNames = async () => (await invoke("list_entities")).map((c) => c.name);
  const list = () => page.getByRole("listbox", { name: "设定列表" });
  const shownName = () => page.evaluate(() => document.querySelector(".lore-row[aria-current=true] .lore-row-name")?.textContent ?? null);
  const waitShown = (name) => page.waitForFunction((want) => document.querySelector(".lore-editor .lore-card-name")?.textContent === want, name, WAIT);
  /** Where the focus is and what the list tells a screen reader about the shown row. */
  const listState = () =>
    page.evaluate(() => {
      const box = document.querySelector(".lore-list");
      const shown = document.querySelector(".lore-row[aria-current=true]");
      const boxRect = box.getBoundingClientRect();
      const rowRect = shown?.getBoundingClientRect();
      return {
        focusInList: box.contains(document.activeElement),
        active: box.getAttribute("aria-activedescendant"),
        shownId: shown?.id ?? null,
        shownSelected: shown?.getAttribute("aria-selected") ?? null,
        role: shown?.getAttribute("role") ?? null,
        inView: rowRect ? rowRect.top >= boxRect.top - 1 && rowRect.bottom <= boxRect.bottom + 1 : false,
      };
    });
  async function press(key, want) {
    await page.keyboard.press(key);
    await waitShown(want);
    const state = await listState();
    assert.equal(await shownName(), want);
    assert.equal(state.focusInList, true, `${key}: the focus stays in the list`);
    assert.equal(state.inView, true, `${key}: the shown row is scrolled into view`);
    assert.equal(state.role, "option");
    assert.equal(state.shownSelected, "true");
    assert.equal(state.active, state.shownId, `${key}: the list names the shown row as its active one`);
  }

  before(async () => {
    ({ app, host, bookPath } = await startWithBook({ section: null }));
    for (let i = 1; i <= CARDS; i++) await invoke("create_entity", { kind: "person", name: nameAt(i) });
    page = await openLorePage(app, errors);
    await list().waitFor(WAIT);
  });

  after(() => app?.stop());

  it("moves through the cards with the arrows, Home and End, opening each", async () => {
    await openLoreCard(page, nameAt(1));
    await waitShown(nameAt(1));
    await press("ArrowDown", nameAt(2));
    await press("ArrowDown", nameAt(3));
    await press("ArrowUp", nameAt(2));
    await press("End", nameAt(CARDS));
    await press("ArrowUp", nameAt(CARDS - 1));
    await press("Home", nameAt(1));
    // At the first card Up stays where it is.
    await page.keyboard.press("ArrowUp");
    assert.equal(await shownName(), nameAt(1));
    // Keys faster than the cards open go on from the card the last one asked for.
    await page.keyboard.press("End");
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowDown");
    await press("ArrowDown", nameAt(3));
    await page.waitForTimeout(300);
    assert.equal(await shownName(), nameAt(3), "a late answer for an earlier key does not land");
    await press("Home", nameAt(1));
    for (const look of LOOKS) {
      await useLook(page, look);
      await list().focus();
      await press("ArrowDown", nameAt(2));
      await shoot(page, "lore-keys-list", look);
      await press("ArrowUp", nameAt(1));
    }
    assert.deepEqual(errors, []);
  });

  it("deletes the shown card with Delete only after the author confirms", async () => {
    await openLoreCard(page, nameAt(5));
    await waitShown(nameAt(5));
    await page.keyboard.press("Delete");
    const dialog = page.getByRole("dialog", { name: "删除设定" });
    await dialog.waitFor(WAIT);
    assert.match(await dialog.innerText(), /删除「卡005」？/);
    await shoot(page, "lore-keys-delete", LOOKS[3]);
    await dialog.getByRole("button", { name: "取消" }).click();
    await dialog.waitFor({ state: "detached", ...WAIT });
    assert.ok((await storedNames()).includes(nameAt(5)), "cancelled: the card stays");

    await page.keyboard.press("Escape");
    await page.keyboard.press("Delete");
    await dialog.waitFor(WAIT);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", ...WAIT });
    assert.ok((await storedNames()).includes(nameAt(5)), "Escape: the card stays");

    await page.keyboard.press("Delete");
    await dialog.getByRole("button", { name: "删除", exact: true }).click();
    await page.locator(".toast[role=status]").filter({ hasText: "已删除「卡005」" }).waitFor(WAIT);
    await eventually(storedNames, (names) => !names.includes(nameAt(5)), "the card is deleted");
    await waitShown(nameAt(6));
    assert.equal((await listState()).focusInList, true, "the focus is back in the list");
  });

  it("leaves keys typed into a text field alone", async () => {
    await openLoreCard(page, nameAt(7));
    await waitShown(nameAt(7));
    const search = page.locator(".lore-search");
    await search.focus();
    for (const key of ["ArrowDown", "End", "Delete"]) await page.keyboard.press(key);
    const name = page.locator(".lore-pane").getByRole("textbox", { name: "名字", exact: true });
    await name.focus();
    for (const key of ["ArrowDown", "Home", "Delete"]) await page.keyboard.press(key);
    await page.waitForTimeout(300);
    assert.equal(await page.getByRole("dialog").count(), 0);
    assert.equal(await shownName(), nameAt(7));
    assert.ok((await storedNames()).includes(nameAt(7)));
  });

  it("selects a new card's default name, so the first composed text replaces it", async () => {
    await page.locator(".lore-search").fill("");
    await page.locator(".lore-foot").getByRole("button", { name: "+ 新建" }).click();
    await page.getByRole("menu", { name: "新建设定：选择类型" }).getByRole("menuitem", { name: "人物", exact: true }).click();
    await waitShown("未命名");
    const name = page.locator(".lore-pane").getByRole("textbox", { name: "名字", exact: true });
    await page.waitForFunction(
      () => {
        const field = document.activeElement;
        return field?.getAttribute("aria-label") === "名字" && field.selectionStart === 0 && field.selectionEnd === field.value.length;
      },
      null,
      WAIT,
    );
    const ime = await inputMethod(page);
    await ime.compose("l", "lin", "linzhao");
    await ime.choose("林照");
    await ime.detach();
    await page.waitForFunction(() => document.activeElement?.value === "林照", null, WAIT);
    await name.blur();
    await eventually(storedNames, (names) => names.includes("林照") && !names.some((n) => n.startsWith("未命名")), "the card is named 林照");
    assert.deepEqual(errors, []);
  });
});
