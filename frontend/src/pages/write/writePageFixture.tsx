import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { useAppStore } from "../../store/appStore";
import { installFakeIpc, settle, type FakeIpc, type Handler } from "../../test/fakeIpc";
import { WritePage } from "./WritePage";

/**
 * Opens `bookPath` with its novel draft and renders the write page of draft 1
 * on the fake commands `handlers`, once its first reads are done (`rounds` of
 * settled callbacks). The caller unmounts `root` after the test.
 */
// A book without frame notes, story weave, direction hints or unadopted continuations.
const DIRECTION_READS: Record<string, Handler> = {
  chapter_frame_notes_read: () => [],
  ai_continue_recovery_read: () => null,
  story_weave_read: () => ({ document: null }),
  chapter_weave_anchor_read: () => null,
  chapter_direction_related: () => ({ people: [], cast: [], plans: [], clues: [], clueDetails: [], extraClueIds: [], boundaries: [] }),
};

export async function mountWritePage(handlers: Record<string, Handler>, bookPath: string, title = "长河", rounds = 20): Promise<{ ipc: FakeIpc; root: Root }> {
  // No chapter holds moved settings unless a test says so.
  const ipc = installFakeIpc({ chapter_settings_moved: () => [], ...DIRECTION_READS, ...handlers });
  useAppStore.getState().setBook({ path: bookPath, title, draftId: 1 });
  useAppStore.getState().setDraftState({ drafts: [{ id: 1, kind: "dirad", title: "小说" }], currentDraftId: 1 });
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  const tabId = useAppStore.getState().activeTabId!;
  await act(async () => {
    root.render(<WritePage page={{ view: "write", draftScope: 1 }} tabId={tabId} />);
    await settle(rounds);
  });
  return { ipc, root };
}

/** Reads any chapter as its number's title over one short line of text. */
export const numberedChapter: Handler = (a) => ({
  id: a.chapterId,
  draftId: 1,
  title: `第${a.chapterId}章`,
  content: "正文",
  wordCount: 100,
  changeStatus: "clean",
  stagesManual: false,
  stagesRevision: 0,
});
