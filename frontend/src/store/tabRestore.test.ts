import { beforeEach, describe, expect, it } from "vitest";
import { installFakeIpc } from "../test/fakeIpc";
import { book, drafts, openFixtureBook, pages, s, tab, write } from "../test/storeFixture";
import { openPage } from "./navigation";
import { landingTab, restoreTabs, writingDraft } from "./tabRestore";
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
    // The lore tab was active; the book still opens where the author writes.
    expect(currentPage(s().tabs.find((t) => t.id === s().activeTabId))).toEqual(write(1));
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
    expect(s().activeTabId).toBe("tab-2");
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

  it("adds a writing tab when no stored tab is a write page, and keeps the others", async () => {
    store({ activeTabId: "tab-h", tabs: [tab("tab-h", { view: "home" }), tab("tab-l", { view: "lore", draftScope: 1 })] });
    await reopen();
    expect(pages()).toEqual([{ view: "home" }, { view: "lore", draftScope: 1 }, write(1)]);
    expect(s().view).toBe("write");
    expect(s().activeTabId).toBe(s().tabs[2].id);
  });

  it.each([
    ["the screenplay episode it showed", [21, 22], write(2, 22)],
    ["the screenplay draft when that episode is gone", [21], write(2)],
  ])("a book left on a screenplay episode returns to %s", async (_name, episodes, expected) => {
    store({ activeTabId: "tab-s", tabs: [tab("tab-n", write(1, 11)), tab("tab-s", write(2, 22))] });
    const ipc = installFakeIpc({
      list_volumes: (a) =>
        a.draftId === 2 ? [{ id: 2, chapters: episodes.map((id) => ({ id, title: `第${id}集` })) }] : [{ id: 1, chapters: [{ id: 11, title: "第二章" }] }],
    });
    s().setBook({ ...book, draftId: 2 });
    s().setDraftState({ drafts, currentDraftId: 2 });
    await restoreTabs(book.path, s().bookRevision);
    expect(ipc.commands()).not.toContain("draft_set_current");
    expect(s().activeTabId).toBe("tab-s");
    expect(currentPage(s().tabs.find((t) => t.id === "tab-s"))).toEqual(expected);
    expect(s().draftId).toBe(2);
  });

  it("switches to the screenplay draft its stored active tab showed", async () => {
    store({ activeTabId: "tab-s", tabs: [tab("tab-n", write(1, 11)), tab("tab-s", write(2, 21))] });
    const ipc = installFakeIpc({
      list_volumes: (a) => [{ id: 1, chapters: [{ id: a.draftId === 2 ? 21 : 11, title: "一" }] }],
      draft_set_current: () => ({ drafts, currentDraftId: 2 }),
    });
    s().setBook(book);
    s().setDraftState({ drafts, currentDraftId: 1 });
    await restoreTabs(book.path, s().bookRevision);
    expect(ipc.calls.find((c) => c.cmd === "draft_set_current")?.args).toMatchObject({ draftId: 2 });
    expect(s().activeTabId).toBe("tab-s");
    expect(s().draftId).toBe(2);
  });

  it.each([
    ["the screenplay when it is current", drafts, [write(2)], 2],
    ["the novel when the screenplay's file is gone", [drafts[0], { ...drafts[1], missing: true }], [write(1)], 1],
  ])("with no stored tabs and the screenplay current, lands on %s", async (_name, listed, expected, draftId) => {
    const ipc = installFakeIpc({ draft_set_current: () => ({ drafts: listed, currentDraftId: 1 }) });
    s().setBook({ ...book, draftId: 2 });
    s().setDraftState({ drafts: listed, currentDraftId: 2 });
    await restoreTabs(book.path, s().bookRevision);
    expect(pages()).toEqual(expected);
    expect(s().draftId).toBe(draftId);
    expect(ipc.commands().includes("draft_set_current")).toBe(draftId === 1);
  });

  it("ends the restore and shows the failure when a lookup fails", async () => {
    store({ tabs: [{ id: "tab-1", history: { entries: [write(1, 10)], index: 0 } }] });
    await reopen({ list_volumes: () => Promise.reject("读不到章节") });
    expect(s().tabsRestoring).toBe(false);
    expect(s().toast?.text).toBe("读不到章节");
  });
});

describe("where a reopened book lands", () => {
  const novel = { id: 1, kind: "dirad", title: "小说" };
  const screenplay = { id: 2, kind: "script", title: "剧本" };
  const lost = { id: 3, kind: "dirad", title: "旧稿", missing: true };
  const tabs = {
    home: tab("tab-h", { view: "home" }),
    lore: tab("tab-l", { view: "lore", draftScope: 1 }),
    settings: tab("tab-s", { view: "settings", draftScope: 1 }),
    novelA: tab("tab-a", write(1, 10)),
    novelB: tab("tab-b", write(1, 11)),
    other: tab("tab-o", write(4)),
    script: tab("tab-p", write(2)),
    lost: tab("tab-x", write(3)),
  };
  const fourth = { id: 4, kind: "dirad", title: "第二稿" };

  it.each<[string, (keyof typeof tabs)[], string | null, number, string | null]>([
    ["the stored active write tab", ["novelA", "novelB"], "tab-b", 1, "tab-b"],
    ["a write tab over an active home", ["home", "novelA"], "tab-h", 1, "tab-a"],
    ["a write tab over an active lore page", ["lore", "novelB"], "tab-l", 1, "tab-b"],
    ["a write tab over active settings", ["settings", "novelA"], "tab-s", 1, "tab-a"],
    ["the current draft's write tab first", ["other", "novelB"], "tab-h", 1, "tab-b"],
    ["another novel draft's tab when the current has none", ["other", "home"], null, 1, "tab-o"],
    ["the active screenplay tab", ["script", "novelA"], "tab-p", 2, "tab-p"],
    ["the current draft's screenplay tab over an active home", ["novelA", "script", "home"], "tab-h", 2, "tab-p"],
    ["no tab of a draft whose file is gone", ["lost", "home"], "tab-x", 3, null],
    ["none when only placeholders are stored", ["home", "lore", "settings"], "tab-h", 1, null],
  ])("%s", (_name, names, storedActive, draftId, expected) => {
    const list = names.map((n) => tabs[n]);
    expect(landingTab(list, storedActive, [novel, screenplay, lost, fourth], draftId)?.id ?? null).toBe(expected);
  });

  it.each([
    ["the current novel draft", [novel, screenplay], 1, 1],
    ["the current screenplay", [novel, screenplay], 2, 2],
    ["a draft whose file is there", [lost, screenplay, fourth], 3, 2],
    ["the screenplay when the book has nothing else", [screenplay], 2, 2],
  ])("a new writing tab opens in %s", (_name, list, current, expected) => {
    expect(writingDraft(list, current)).toBe(expected);
  });
});
