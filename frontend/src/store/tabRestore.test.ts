import { beforeEach, describe, expect, it } from "vitest";
import { installFakeIpc } from "../test/fakeIpc";
import { book, drafts, openFixtureBook, pages, s, write } from "../test/storeFixture";
import { openPage } from "./navigation";
import { restoreTabs } from "./tabRestore";
import { currentPage, TABS_KEY_PREFIX, type Tab } from "./tabs";

beforeEach(openFixtureBook);

describe("tab storage and restore", () => {
  const key = TABS_KEY_PREFIX + book.path;
  const store = (value: unknown) => localStorage.setItem(key, typeof value === "string" ? value : JSON.stringify(value));

  async function reopen(handlers = {}) {
    installFakeIpc({
      list_volumes: () => [
        {
          id: 1,
          title: "正文",
          chapters: [
            { id: 10, title: "第一章" },
            { id: 11, title: "第二章" },
          ],
        },
      ],
      list_entities: () => [{ id: 7, name: "林风" }],
      ...handlers,
    });
    s().setBook(book);
    s().setDraftState({ drafts, currentDraftId: 1 });
    await restoreTabs(book.path, s().bookRevision);
  }

  it("writes the tabs as they change and brings them back on the next open", async () => {
    installFakeIpc();
    await openPage({ view: "lore" }, { newTab: true });
    const saved = JSON.parse(localStorage.getItem(key)!);
    expect(saved.activeTabId).toBe(s().activeTabId);
    expect(saved.tabs.map((t: Tab) => currentPage(t))).toEqual([write(1), { view: "lore", draftScope: 1 }]);
    await reopen();
    expect(pages()).toEqual([write(1), { view: "lore", draftScope: 1 }]);
    expect(s().activeTabId).toBe(saved.activeTabId);
    expect(s().tabsRestoring).toBe(false);
  });

  it("drops deleted chapters and cards, switched-off modules, materials and malformed tabs; pinned come first", async () => {
    store({
      activeTabId: "tab-gone",
      tabs: [
        { id: "tab-1", history: { entries: [write(1, 10), write(1, 99)], index: 1 } },
        { id: "tab-2", history: { entries: [write(1, 99), write(1, 11)], index: 1 } },
        { id: "tab-3", history: { entries: [{ view: "world", draftScope: 1 }], index: 0 } },
        { id: "tab-4", history: { entries: [{ view: "materials" }], index: 0 } },
        { id: "bad id", history: { entries: [write(1)], index: 0 } },
        { id: "tab-5", history: { entries: [{ view: "lore", draftScope: 1, entity: 7 }], index: 0 }, pinned: true },
        { id: "tab-5", history: { entries: [write(1)], index: 0 } },
        { id: "tab-6", history: { entries: [write(1)], index: 0.5 } },
        { id: "tab-7", history: { entries: [{ view: "lore", draftScope: 1, entity: 8 }], index: 0 } },
      ],
    });
    s().setPrefs({ modules: { world: false } });
    expect(localStorage.getItem(key)).toContain("tab-7");
    await reopen();
    expect(s().tabs.map((t) => [t.id, t.history])).toEqual([
      ["tab-5", { entries: [{ view: "lore", draftScope: 1, entity: 7 }], index: 0 }],
      ["tab-2", { entries: [write(1, 11)], index: 0 }],
    ]);
    expect(s().activeTabId).toBe("tab-5");
    expect(s().tabs.map((t) => t.id)).not.toContain("tab-1");
  });

  it.each([
    ["unreadable JSON", "{nope"],
    ["no tabs", { tabs: [] }],
  ])("falls back to one writing tab on %s", async (_name, value) => {
    store(value);
    await reopen();
    expect(pages()).toEqual([write(1)]);
  });

  it("ends the restore and shows the failure when a lookup fails", async () => {
    store({ tabs: [{ id: "tab-1", history: { entries: [write(1, 10)], index: 0 } }] });
    await reopen({ list_volumes: () => Promise.reject("读不到章节") });
    expect(s().tabsRestoring).toBe(false);
    expect(s().toast?.text).toBe("读不到章节");
  });
});
