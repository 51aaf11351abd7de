import { beforeEach, describe, expect, it } from "vitest";
import { settle } from "../test/fakeIpc";
import { openFixtureBook, s, tab, write } from "../test/storeFixture";
import { chapterTabLabel, closeTabs, moveTab, reopenTabs, togglePin } from "./tabActions";

beforeEach(openFixtureBook);

describe("closing and reopening tabs", () => {
  function openTabs(n: number) {
    const tabs = Array.from({ length: n }, (_, i) => tab(`tab-${i}`, { view: "lore", draftScope: 1, entity: i }));
    s().activateTab(tabs, "tab-0");
  }

  it("never closes the last tab", async () => {
    await expect(closeTabs([s().activeTabId!])).resolves.toBe(false);
    expect(s().tabs).toHaveLength(1);
  });

  it("keeps the 10 newest closed tabs", async () => {
    openTabs(12);
    for (let i = 0; i < 11; i++) await closeTabs([`tab-${i}`]);
    expect(s().closedTabs.map((t) => t.id)).toEqual(Array.from({ length: 10 }, (_, i) => `tab-${i + 1}`));
    expect(s().tabs.map((t) => t.id)).toEqual(["tab-11"]);
  });

  it("activates the next tab to the right, says what closed and undoes", async () => {
    openTabs(4);
    await closeTabs(["tab-0"]);
    expect(s().activeTabId).toBe("tab-1");
    expect(s().toast?.text).toBe("已关闭 · 设定");
    await closeTabs(["tab-2", "tab-3"]);
    expect(s().toast?.text).toBe("已关闭 2 个标签");
    s().toast!.action!.run();
    await settle();
    expect(s().tabs.map((t) => t.id)).toEqual(["tab-1", "tab-2", "tab-3"]);
    expect(s().activeTabId).toBe("tab-3");
  });

  it("does not reopen a global page that is already open", async () => {
    s().activateTab([tab("tab-i", { view: "inspiration" }), tab("tab-w", write())], "tab-w", [tab("tab-j", { view: "inspiration" })]);
    await expect(reopenTabs()).resolves.toBe(false);
    expect(s().tabs).toHaveLength(2);
  });

  it("keeps pinned tabs first and moves tabs only within their group", () => {
    s().activateTab([tab("tab-a", write()), tab("tab-b", { view: "lore", draftScope: 1 }), tab("tab-c", { view: "home" })], "tab-a");
    togglePin("tab-c");
    expect(s().tabs.map((t) => [t.id, !!t.pinned])).toEqual([
      ["tab-c", true],
      ["tab-a", false],
      ["tab-b", false],
    ]);
    moveTab("tab-c", "tab-b", "after");
    expect(s().tabs.map((t) => t.id)).toEqual(["tab-c", "tab-a", "tab-b"]);
    moveTab("tab-b", "tab-a", "before");
    expect(s().tabs.map((t) => t.id)).toEqual(["tab-c", "tab-b", "tab-a"]);
    togglePin("tab-c");
    expect(s().tabs.map((t) => [t.id, !!t.pinned])).toEqual([
      ["tab-c", false],
      ["tab-b", false],
      ["tab-a", false],
    ]);
  });
});

describe("a chapter tab's title", () => {
  it.each([
    [1, "第1章 叶知秋在雾港", "章", "第 1 章 · 叶知秋在雾港"],
    [3, "第三章：来信", "章", "第 3 章 · 来信"],
    [12, "第十二章", "章", "第 12 章"],
    [2, "第 ２ 集 - 夜戏", "集", "第 2 集 · 夜戏"],
    // Another number, or another unit, is part of the title.
    [2, "第1章 叶知秋在雾港", "章", "第 2 章 · 第1章 叶知秋在雾港"],
    [1, "第1集 开场", "章", "第 1 章 · 第1集 开场"],
    [4, "雾港", "章", "第 4 章 · 雾港"],
  ] as const)("place %i, %s (%s) reads %s", (place, title, unit, label) => {
    expect(chapterTabLabel(place, title, unit)).toBe(label);
  });
});
