import { useEffect, useRef, useState } from "react";
import { api, errorText } from "../../bridge";
import { withOffer } from "../../bridge/errors";
import type { WeaveStatus } from "../../bridge/weaveSaveQueue";
import type { WeaveRead } from "../../bridge/wireStoryWeave";
import { useAppStore } from "../../store/appStore";
import { openPage } from "../../store/navigation";
import type { Document } from "../../storyWeave/model/types";
import { useWeaveImports } from "./imports/useWeaveImports";
import { frameSource, newSessionId } from "./protocol";
import { createWeaveBridge, type WeaveBridge } from "./weaveBridge";

export const READY_TIMEOUT_MS = 6000;
const store = () => useAppStore.getState();

export interface EditorProps {
  bookPath: string;
  bookRevision: number;
  draftId: number;
  initial: WeaveRead<Document>;
  resetEditor: (record: WeaveRead<Document>) => void;
}

/** Copies this page's document to the clipboard; answers whether it got there. */
async function copyDraft(bridge: WeaveBridge): Promise<boolean> {
  const { text, current } = bridge.copyableDraft();
  try {
    await navigator.clipboard.writeText(text);
    store().showToast(current ? "已复制当前草稿。" : "已复制最近一次同步的草稿。");
    return true;
  } catch {
    store().showToast("草稿没能复制，当前修改仍保留在此页。");
    return false;
  }
}

/**
 * The editor's controller: the session and its frame, the bridge to it, the
 * flush the main window awaits before leaving, and the notice's actions.
 */
export function useWeaveEditor({ bookPath, bookRevision, draftId, initial, resetEditor }: EditorProps) {
  const [sessionId] = useState(newSessionId);
  const src = frameSource(sessionId, initial.script !== undefined);
  const frameRef = useRef<HTMLIFrameElement>(null);
  const bridgeRef = useRef<WeaveBridge | null>(null);
  const [ready, setReady] = useState(false);
  const [timedOut, setTimedOut] = useState(false);
  const [status, setStatus] = useState<WeaveStatus | null>(null);
  const [loadingBook, setLoadingBook] = useState(false);
  const readyRef = useRef(false);
  const loadingRef = useRef(false);
  loadingRef.current = loadingBook;
  const bookChanging = useAppStore((s) => s.bookChanging);
  // Another window opened another book or draft: the frame takes no more input.
  const elsewhere = useAppStore((s) => s.bookElsewhere !== null);
  const tabActive = useRef<() => boolean>(() => false);
  const imports = useWeaveImports({ bookPath, initial, bridgeRef, isTabActive: tabActive });
  const importsRef = useRef(imports);
  importsRef.current = imports;

  useEffect(() => {
    const frame = frameRef.current;
    if (!frame) return;
    const tabId = store().activeTabId;
    const isTabActive = () => {
      const s = store();
      return (
        s.book?.path === bookPath &&
        s.bookRevision === bookRevision &&
        s.view === "storyWeave" &&
        !s.manuscript &&
        s.activeTabId === tabId &&
        s.draftId === draftId
      );
    };
    tabActive.current = isTabActive;
    const bridge = createWeaveBridge({
      frame,
      bookPath,
      bookRevision,
      sessionId,
      initial,
      isTabActive,
      isInert: () => !readyRef.current || store().bookChanging || store().bookElsewhere !== null || loadingRef.current || importsRef.current.open,
      onReady: () => {
        const first = !readyRef.current;
        readyRef.current = true;
        setReady(true);
        importsRef.current.bindFrame(frame);
        if (first) importsRef.current.offerOnFirstReady();
      },
      onImportArcs: (mode, anchor) => importsRef.current.onImportArcs(mode, anchor),
      planAccess: imports.planAccess,
      onStatus: (next) => {
        setStatus(next);
        const tab = next.status === "conflict" ? "error" : next.status;
        store().setTabSaveState(tab);
      },
      onOpenScene: (episodeId, sceneId) => {
        const listed = initial.script?.episodes.some((e) => e.episodeId === episodeId && e.scenes.some((s) => s.id === sceneId));
        if (listed && isTabActive()) void openPage({ view: "write", draftScope: draftId, chapter: { chapterId: episodeId, start: 0, end: 0, sceneId } });
      },
      onViewInspiration: (id) => {
        if (isTabActive()) void openPage({ view: "inspiration", itemId: id });
      },
    });
    bridgeRef.current = bridge;
    const timer = setTimeout(() => {
      if (!readyRef.current) setTimedOut(true);
    }, READY_TIMEOUT_MS);

    // A save the book refused for good must not keep the author in: leaving offers one copy, then lets go.
    const flush = () =>
      bridge.flush().catch((failure: unknown) => {
        if (!bridge.queue.isRefused()) throw failure;
        throw withOffer(failure, {
          label: "复制此页草稿后放弃",
          run: () =>
            void copyDraft(bridge).then((copied) => {
              if (copied) bridge.discard();
            }),
        });
      });
    store().setFlushPending(flush);
    return () => {
      clearTimeout(timer);
      if (store().flushPending === flush) store().setFlushPending(null);
      bridge.dispose();
      bridgeRef.current = null;
      store().setTabSaveState("idle");
    };
    // One bridge per mount of this session.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const run = (action: (bridge: WeaveBridge) => Promise<void>) => {
    const bridge = bridgeRef.current;
    if (!bridge) return;
    action(bridge).catch((failure: unknown) => store().showToast(errorText(failure)));
  };

  const loadBookVersion = async () => {
    const bridge = bridgeRef.current;
    if (!bridge) return;
    setLoadingBook(true);
    try {
      const record = await api.storyWeaveRead<Document>(bookPath, initial.script !== undefined ? { includeAnchors: true, includeScript: true } : {});
      if (bridgeRef.current === bridge) resetEditor(record);
    } catch (failure) {
      store().showToast(errorText(failure));
    } finally {
      if (bridgeRef.current === bridge) setLoadingBook(false);
    }
  };

  return {
    src,
    frameRef,
    ready,
    timedOut,
    status,
    inert: !ready || bookChanging || elsewhere || loadingBook || imports.open,
    hostDialogs: imports.layer,
    noticeBusy: bookChanging || loadingBook,
    loadingBook,
    reload: () => resetEditor(initial),
    retry: () => run((b) => b.retry()),
    replace: () => run((b) => b.replaceSavedVersion()),
    copy: () => {
      if (bridgeRef.current) void copyDraft(bridgeRef.current);
    },
    loadBookVersion: () => void loadBookVersion(),
  };
}

export type WeaveEditorView = ReturnType<typeof useWeaveEditor>;
