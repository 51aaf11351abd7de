import { beforeEach, describe, expect, it } from "vitest";
import { installFakeIpc, settle } from "../test/fakeIpc";
import { useAppStore } from "./appStore";
import { currentPage, TABS_KEY_PREFIX, type Tab } from "./tabs";
import { closeTabs, moveTab, openPage, reopenTabs, restoreTabs, selectTab, togglePin } from "./navigation";
import type { Page } from "./pages";

const book = { path: "/books/长河.dirad", title: "长河", draftId: 1 };
const s = () => useAppStore.getState();
const pages = () => s().tabs.map((t) => currentPage(t));
const tab = (id: string, page: Page, extra: Partial<Tab> = {}): Tab => ({ id, history: { entries: [page], index: 0 }, ...extra });
const write = (draftScope = 1, chapterId?: number): Page =>
  chapterId === undefined ? { view: "write", draftScope } : { view: "write", draftScope, chapter: { chapterId } };
const drafts = [
  { id: 1, kind: "novel", title: "小说" },
  { id: 2, kind: "script", title: "剧本" },
];

beforeEach(() => {
  s().setBook(book);
  s().setDraftState({ drafts, currentDraftId: 1 });
});

describe("setBook", () => {
  it("starts with one tab in the book's draft and raises the revision", () => {
    const before = s().bookRevision;
    s().setBook({ ...book, draftId: 2 });
    expect(s().bookRevision).toBe(before + 1);
    expect(pages()).toEqual([write(2)]);
    expect(s().draftId).toBe(2);
    expect(s().tabsRestoring).toBe(false);
    s().setBook(book, "home");
    expect(pages()).toEqual([{ view: "home" }]);
  });

  it("marks a restore when the book has stored tabs, and keeps only a toast without action", () => {
    localStorage.setItem(TABS_KEY_PREFIX + book.path, "{}");
    s().showToast("已保存");
    s().setBook(book);
    expect(s().tabsRestoring).toBe(true);
    expect(s().toast?.text).toBe("已保存");
    s().showToast("已关闭", { label: "撤销", run: () => {} });
    s().setBook(null);
    expect(s().toast).toBeNull();
    expect(s().tabs).toEqual([]);
  });
});

describe("draft state", () => {
  it("gives entries without a draft the previous draft when the draft changes", () => {
    useAppStore.setState({
      tabs: [tab("tab-a", { view: "lore" }), tab("tab-b", { view: "home" })],
      closedTabs: [tab("tab-c", { view: "settings" })],
      activeTabId: "tab-a",
      writeFocus: { chapterId: 3 },
    });
    const revision = s().draftRevision;
    s().setDraftState({ drafts, currentDraftId: 2 });
    expect(s().draftRevision).toBe(revision + 1);
    expect(pages()).toEqual([{ view: "lore", draftScope: 1 }, { view: "home" }]);
    expect(currentPage(s().closedTabs[0])).toEqual({ view: "settings", draftScope: 1 });
    expect(s().writeFocus).toBeNull();
    s().setDraftState({ drafts, currentDraftId: 2 });
    expect(s().draftRevision).toBe(revision + 1);
  });
});

describe("the first draft list", () => {
  it("moves the first writing page to the current draft, but later lists do not", () => {
    s().setBook({ ...book, draftId: 1 });
    s().setDraftState({ drafts, currentDraftId: 2 });
    expect(pages()).toEqual([write(2)]);
    s().setDraftState({ drafts, currentDraftId: 1 });
    expect(pages()).toEqual([write(2)]);
  });
});

describe("visiting and modules", () => {
  it("ignores a page whose module is off and remounts a tab for a new target of its kind", () => {
    s().setPrefs({ modules: { world: false } });
    s().visitPage({ view: "world" });
    expect(s().view).toBe("write");
    s().visitPage({ view: "write", chapter: { chapterId: 5 } });
    expect(s().tabs[0].pageGeneration).toBe(1);
    expect(s().history?.entries).toEqual([write(1), write(1, 5)]);
    expect(s().stepHistory(-1)).toBe(true);
    expect(s().view).toBe("write");
    expect(s().stepHistory(-1)).toBe(false);
  });

  it("removes tabs of a module switched off and their closed copies", () => {
    const toastId = s().showToast({ text: "世界观已更新", module: "world" });
    useAppStore.setState({
      tabs: [tab("tab-w", { view: "world", draftScope: 1 }), tab("tab-l", { view: "lore", draftScope: 2 })],
      closedTabs: [tab("tab-x", { view: "world", draftScope: 1 })],
      activeTabId: "tab-w",
    });
    s().setPrefs({ modules: { world: false } });
    expect(s().closedTabs).toEqual([]);
    expect(s().toast).toBeNull();
    expect(toastId).toBeGreaterThan(0);
    // No remaining tab in the current draft: a new writing tab takes over.
    expect(pages()).toEqual([{ view: "lore", draftScope: 2 }, write(1)]);
    expect(s().activeTabId).toBe(s().tabs[1].id);
  });
});

describe("opening pages", () => {
  it("returns to the card tab unchanged, and opens a second one on request", async () => {
    installFakeIpc();
    await openPage({ view: "lore", entity: 7 });
    const cardTab = s().activeTabId;
    await openPage({ view: "write" });
    await openPage({ view: "lore" });
    expect(s().activeTabId).toBe(cardTab);
    expect(currentPage(s().tabs.find((t) => t.id === cardTab))).toEqual({ view: "lore", draftScope: 1, entity: 7 });
    await openPage({ view: "lore" }, { newTab: true });
    expect(s().tabs.filter((t) => currentPage(t)?.view === "lore")).toHaveLength(2);
  });

  it("switches to the chapter's draft before showing it", async () => {
    const ipc = installFakeIpc({
      get_chapter: () => ({ id: 9, draftId: 2 }),
      draft_set_current: () => ({ drafts, currentDraftId: 2 }),
    });
    await openPage({ view: "write", chapter: { chapterId: 9 } });
    expect(ipc.commands()).toEqual(["get_chapter", "draft_set_current"]);
    expect(ipc.calls[1].args).toEqual({ bookPath: book.path, draftId: 2, activeDraftId: 1 });
    expect(s().draftId).toBe(2);
    expect(currentPage(s().tabs.find((t) => t.id === s().activeTabId))).toEqual(write(2, 9));
  });

  it("shows the module's toast and opens nothing while the module is off", async () => {
    installFakeIpc();
    s().setPrefs({ modules: { relations: false } });
    await expect(openPage({ view: "relations" })).resolves.toBe(false);
    expect(s().toast?.text).toBe("角色关系已在设置里关闭");
    expect(s().toast?.action?.label).toBe("去打开");
    await expect(openPage({ view: "materials" })).resolves.toBe(false);
    expect(pages()).toEqual([write(1)]);
  });

  it("keeps the previous tab when the draft switch fails", async () => {
    installFakeIpc({ draft_set_current: () => Promise.reject("这份稿打不开") });
    useAppStore.setState({ tabs: [...s().tabs, tab("tab-s", write(2))] });
    const before = s().activeTabId;
    await expect(selectTab("tab-s")).resolves.toBe(false);
    expect(s().activeTabId).toBe(before);
    expect(s().toast?.text).toBe("这份稿打不开");
  });
});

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
    expect(s().tabs.map((t) => [t.id, !!t.pinned])).toEqual([["tab-c", true], ["tab-a", false], ["tab-b", false]]);
    moveTab("tab-c", "tab-b", "after");
    expect(s().tabs.map((t) => t.id)).toEqual(["tab-c", "tab-a", "tab-b"]);
    moveTab("tab-b", "tab-a", "before");
    expect(s().tabs.map((t) => t.id)).toEqual(["tab-c", "tab-b", "tab-a"]);
    togglePin("tab-c");
    expect(s().tabs.map((t) => [t.id, !!t.pinned])).toEqual([["tab-c", false], ["tab-b", false], ["tab-a", false]]);
  });
});

describe("tab storage and restore", () => {
  const key = TABS_KEY_PREFIX + book.path;
  const store = (value: unknown) => localStorage.setItem(key, typeof value === "string" ? value : JSON.stringify(value));

  async function reopen(handlers = {}) {
    installFakeIpc({
      list_volumes: () => [{ id: 1, title: "正文", chapters: [{ id: 10, title: "第一章" }, { id: 11, title: "第二章" }] }],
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
