import { describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../store/appStore";
import { installFakeIpc, settle } from "../../test/fakeIpc";
import { deleteEpisodes, type ScreenplayPageContext } from "./writeActions";

const bookPath = "/w/剧.dirad";

function setUp(decision: unknown = undefined, open: number | null = 2) {
  const ipc = installFakeIpc({ delete_chapters: () => null, restore_chapters: () => null });
  useAppStore.getState().setBook({ path: bookPath, draftId: 2 });
  useAppStore.getState().setDraftState({ drafts: [{ id: 2, kind: "script", title: "剧本" }], currentDraftId: 2 });
  const page: ScreenplayPageContext = {
    openEpisode: () => open,
    closeEpisode: vi.fn(),
    reload: vi.fn(async () => null),
    reloadEpisode: vi.fn(),
    decide: vi.fn(async () => decision as never),
  };
  return { ipc, page };
}

describe("deleting episodes on the screenplay page", () => {
  it.each([
    ["the open episode alone", [2], true, "已删除这一集"],
    ["two other episodes", [3, 4], false, "已删除 2 集"],
  ])("%s", async (_, ids, closes, notice) => {
    const { ipc, page } = setUp();
    expect(await deleteEpisodes(page, ids)).toBe(true);
    expect(ipc.calls.filter((c) => c.cmd === "delete_chapters").map((c) => c.args)).toEqual([{ bookPath, chapterIds: ids, activeDraftId: 2 }]);
    expect(vi.mocked(page.closeEpisode).mock.calls.length).toBe(closes ? 1 : 0);
    expect(vi.mocked(page.reloadEpisode).mock.calls.length).toBe(closes ? 0 : 1);
    const toast = useAppStore.getState().toast!;
    expect(toast.text).toBe(notice);
    toast.action!.run();
    await settle();
    expect(ipc.calls.filter((c) => c.cmd === "restore_chapters").map((c) => c.args)).toEqual([{ bookPath, chapterIds: ids, activeDraftId: 2 }]);
    expect(page.reload).toHaveBeenCalledTimes(2);
  });

  it("sends the author's choice and does not undo once the book revision changed", async () => {
    const choice = { items: [], target: 5 };
    const { ipc, page } = setUp(choice);
    await deleteEpisodes(page, [3]);
    expect(ipc.calls.find((c) => c.cmd === "delete_chapters")?.args.decision).toEqual(choice);
    const toast = useAppStore.getState().toast!;
    useAppStore.setState((s) => ({ bookRevision: s.bookRevision + 1 }));
    toast.action!.run();
    await settle();
    expect(ipc.commands()).not.toContain("restore_chapters");
  });

  it("deletes nothing when cancelled and shows a refusal as answered", async () => {
    const cancelled = setUp(null);
    expect(await deleteEpisodes(cancelled.page, [2])).toBe(false);
    expect(cancelled.ipc.commands()).not.toContain("delete_chapters");

    const refused = setUp();
    refused.ipc.handlers.delete_chapters = () => Promise.reject("这一集正在生成，请等它结束或先取消");
    expect(await deleteEpisodes(refused.page, [2])).toBe(false);
    expect(useAppStore.getState().toast?.text).toBe("这一集正在生成，请等它结束或先取消");
    expect(refused.page.closeEpisode).not.toHaveBeenCalled();
  });
});
