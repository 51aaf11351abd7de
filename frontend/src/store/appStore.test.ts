import { beforeEach, describe, expect, it } from "vitest";
import { api } from "../bridge/api";
import { installFakeIpc } from "../test/fakeIpc";
import { book, drafts, openFixtureBook, pages, s, tab, write } from "../test/storeFixture";
import { useAppStore } from "./appStore";
import { currentPage, TABS_KEY_PREFIX } from "./tabs";

beforeEach(openFixtureBook);

describe("setBook", () => {
  it("starts with one tab in the book's draft and raises the revision", () => {
    const before = s().bookRevision;
    s().setBook({ ...book, draftId: 2 });
    expect(s().bookRevision).toBe(before + 1);
    expect(pages()).toEqual([write(2)]);
    expect(s().draftId).toBe(2);
    expect(s().tabsRestoring).toBe(false);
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

  it("shows the note of a book installed with one, over an older toast", () => {
    s().showToast("已保存");
    const note = "书已建好，但没能记进最近作品列表（读写文件时出错：No space left on device）";
    s().setBook({ ...book, note });
    expect(s().book?.path).toBe(book.path);
    expect(s().toast?.text).toBe(note);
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

it("makes book commands act on the draft the window shows", async () => {
  const ipc = installFakeIpc({ list_volumes: () => [], current_book: () => null });
  useAppStore.setState({ draftId: 4 });

  await api.listVolumes("/books/a.dirad");
  await api.currentBook();

  expect(ipc.calls).toEqual([
    { cmd: "list_volumes", args: { bookPath: "/books/a.dirad", activeDraftId: 4 } },
    { cmd: "current_book", args: {} },
  ]);
});
