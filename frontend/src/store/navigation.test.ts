import { beforeEach, describe, expect, it } from "vitest";
import { installFakeIpc } from "../test/fakeIpc";
import { book, drafts, openFixtureBook, pages, s, tab, write } from "../test/storeFixture";
import { useAppStore } from "./appStore";
import { openPage } from "./navigation";
import { selectTab } from "./tabActions";
import { currentPage } from "./tabs";

beforeEach(openFixtureBook);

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
