import { describe, expect, it } from "vitest";
import { api } from "../bridge/api";
import { currentPage, newTab, useAppStore } from "../store/appStore";
import { installFakeIpc } from "../test/fakeIpc";
import { runDraftCommand } from "./runDraftCommand";

const book = { path: "/w/长河.dirad", title: "长河", draftId: 2 };
const novel = { id: 1, kind: "dirad", title: "小说" };
const script = { id: 2, kind: "script", title: "剧本" };

function openWithTabs() {
  useAppStore.getState().setBook(book);
  useAppStore.getState().setDraftState({ drafts: [novel, script], currentDraftId: 2, primaryDraftId: 1 });
  const scriptTab = newTab({ view: "write", draftScope: 2 });
  const novelTab = newTab({ view: "lore", draftScope: 1 });
  const closedScript = newTab({ view: "lore", draftScope: 2 });
  useAppStore.getState().activateTab([scriptTab, novelTab], scriptTab.id, [closedScript]);
  return { scriptTab, novelTab };
}

describe("running a drafts command", () => {
  it("follows the answer's current draft and drops the tabs of a deleted draft", async () => {
    const after = { drafts: [novel], removedDrafts: [{ id: 2, title: "剧本" }], currentDraftId: 1, primaryDraftId: 1 };
    const ipc = installFakeIpc({ draft_set_deleted: () => after, draft_set_current: () => after });
    const { novelTab } = openWithTabs();
    expect(await runDraftCommand((path) => api.setDraftDeleted(path, 2, true))).toBeNull();
    expect(ipc.calls[0]).toMatchObject({ cmd: "draft_set_deleted", args: { bookPath: book.path, draftId: 2, deleted: true, activeDraftId: 2 } });
    const s = useAppStore.getState();
    expect(s.draftId).toBe(1);
    expect(currentPage(s.tabs.find((t) => t.id === s.activeTabId))).toMatchObject({ view: "write", draftScope: 1 });
    expect(s.tabs.some((t) => t.id === novelTab.id)).toBe(true);
    expect(s.tabs.map(currentPage).filter((p) => p?.draftScope === 2)).toEqual([]);
    expect(s.closedTabs).toEqual([]);
  });

  it("answers the failure's text and keeps the listing", async () => {
    installFakeIpc({ draft_rename: () => Promise.reject("书名不能为空") });
    openWithTabs();
    expect(await runDraftCommand((path) => api.renameDraft(path, 2, "x"))).toBe("书名不能为空");
    expect(useAppStore.getState().drafts.map((d) => d.id)).toEqual([1, 2]);
    expect(useAppStore.getState().tabs).toHaveLength(2);
  });
});
