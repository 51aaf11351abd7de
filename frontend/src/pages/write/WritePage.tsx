import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from "react";
import { api, type CatalogueVolume, type ChangeStatus, type ChapterView, type SaveChapterAnswer, type WordStats } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore, type TabSaveState } from "../../store/appStore";
import type { Page } from "../../store/pages";
import { CataloguePanel } from "./CataloguePanel";
import { flatChapters, foldStorageKey } from "./catalogue";
import { useChapterDeleteDecision } from "./deleteDecision";
import { ChapterEditor, type ChapterEditorHandle } from "./editor/ChapterEditor";
import { ChapterTitleField } from "./editor/ChapterTitleField";
import { applyPatches, recordPatch, type LocalPatches, type PatchFields } from "./editor/patches";
import { SaveCycle, UNSAVED_TEXT, payloadText, type SavePayload, type TextChange, type UnsavableText } from "./editor/saveCycle";
import { SAVE_STATE_TEXT, wordFigures } from "./editor/saveState";
import type { StageState } from "./editor/stageHandover";
import { countVisibleChars, lettersAndDigits, normaliseLineEnds, sameText } from "./editor/textModel";
import { readWritingPosition, resumeOffset, writeWritingPosition } from "./editor/writingPosition";
import { StageBand } from "./stage/StageBand";
import { sendStageCommand } from "./stage/stageCommands";
import { createStageHistory, createStampedTextHistory, type StageHistory } from "./stage/stageHistory";
import { acceptsView } from "./stage/stageView";
import { stageEditForChange, type StageBase } from "./stage/typedStageEdit";
import type { ChapterStage, SaveStageEdit, StageAnchor, StageCommand } from "./stage/stageTypes";
import { useChapterTools } from "./tools/useChapterTools";
import { notePage, notify, writeActions, type PageGuard } from "./writeActions";
import "./writePage.css";

const store = () => useAppStore.getState();

/** A request to show a chapter, from another page or the page history. */
interface Focus {
  chapterId: number;
  start?: number;
  end?: number;
  resume?: boolean;
  revealForeshadow?: boolean;
}

function readFocus(value: unknown): Focus | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.chapterId !== "number" || !Number.isSafeInteger(v.chapterId)) return null;
  const offset = (x: unknown) => (typeof x === "number" && Number.isSafeInteger(x) && x >= 0 ? x : undefined);
  return { chapterId: v.chapterId, start: offset(v.start), end: offset(v.end), resume: v.resume === true, revealForeshadow: v.revealForeshadow === true };
}

function stageOf(view: { content?: string; stages?: unknown; stagesManual?: boolean; stagesRevision?: number; stageAnchor?: unknown }, content: string): StageState {
  return {
    content,
    stages: view.stages ?? null,
    manual: view.stagesManual === true,
    revision: typeof view.stagesRevision === "number" ? view.stagesRevision : null,
    anchor: view.stageAnchor ?? null,
  };
}

/** The stages the band builds on: the anchor's when there is one, else the state's own. */
function stageBase(state: StageState | null): StageBase | null {
  if (!state) return null;
  const anchor = state.anchor as StageAnchor | null;
  if (anchor) return { content: anchor.content, stages: anchor.stages, revision: state.revision };
  return Array.isArray(state.stages) ? { content: state.content, stages: state.stages as ChapterStage[], revision: state.revision } : null;
}

/** What a stage command answers, as far as the page uses it. */
export interface StageOperationAnswer {
  changeStatus?: ChangeStatus;
  stages?: unknown;
  stagesManual?: boolean;
  stagesRevision?: number;
  stageAnchor?: unknown;
}

/**
 * The write page of the novel draft: the catalogue beside the open chapter in
 * the editor. Every edit goes through one save queue; nothing typed is
 * dropped, and text that can never be saved is offered for copying out.
 */
export function WritePage({ page, tabId }: { page: Page; tabId: string }) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const screenplay = useAppStore((s) => s.drafts.find((d) => d.id === page.draftScope)?.kind === "script");
  const writeFocus = useAppStore((s) => s.writeFocus);
  const textVersion = useAppStore((s) => s.textVersion);
  const active = useAppStore((s) => s.activeTabId === tabId);

  const [volumes, setVolumes] = useState<CatalogueVolume[]>([]);
  const [stats, setStats] = useState<WordStats | null>(null);
  const [loading, setLoading] = useState(true);
  const [loaded, setLoaded] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [chapter, setChapter] = useState<ChapterView | null>(null);
  const [epoch, setEpoch] = useState(0);
  const [chapterWords, setChapterWords] = useState(0);
  const [saveState, setSaveState] = useState<TabSaveState>("idle");
  const [localStatus, setLocalStatus] = useState<ChangeStatus | null>(null);
  const [stage, setStageState] = useState<StageState | null>(null);
  const [lost, setLost] = useState<UnsavableText | null>(null);
  const [reveal, setReveal] = useState<number[] | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [cycle, setCycle] = useState<SaveCycle | null>(null);
  const [liveText, setLiveText] = useState("");
  const [cursor, setCursor] = useState<number | undefined>(undefined);

  const volumesRef = useRef(volumes);
  volumesRef.current = volumes;
  const chapterRef = useRef<ChapterView | null>(null);
  const cycleRef = useRef<SaveCycle | null>(null);
  const stageRef = useRef<StageState | null>(null);
  const editorText = useRef("");
  const savedText = useRef<{ chapterId: number; text: string } | null>(null);
  const baseline = useRef<{ chapterId: number; letters: string } | null>(null);
  const patches = useRef<LocalPatches>(new Map());
  const patchCounter = useRef(0);
  const openGeneration = useRef(0);
  const editor = useRef<ChapterEditorHandle>(null);
  const pendingFocus = useRef<Focus | null>(null);
  const seenTextVersion = useRef(textVersion);
  // One counter stamps text and stage edits alike, so undo can take the most recent first.
  const editStamp = useRef(0);
  const [, historyChanged] = useReducer((n: number) => n + 1, 0);

  const chapters = useMemo(() => flatChapters(volumes), [volumes]);
  const decision = useChapterDeleteDecision(bookPath, chapters);
  const activeId = chapter?.id ?? null;

  const setStage = (next: StageState | null) => {
    stageRef.current = next;
    setStageState(next);
  };

  const patchChapter = (chapterId: number, fields: PatchFields) => {
    patchCounter.current += 1;
    const revision = patchCounter.current;
    recordPatch(patches.current, chapterId, fields, revision);
    // The updater runs later; it must apply this patch alone, whatever the counter is by then.
    const only: LocalPatches = new Map([[chapterId, new Map([...patches.current.get(chapterId)!].filter(([, p]) => p.revision === revision))]]);
    setVolumes((v) => applyPatches(v, only, revision - 1));
  };

  /** Structure hand-over: an incoming stage state replaces the shown one unless it is stale. */
  const handOverStage = (incoming: StageState) => {
    if (acceptsView(stageRef.current, incoming, editorText.current)) setStage(incoming);
  };

  const localStatusFor = (chapterId: number, text: string): ChangeStatus | null => {
    const clean = baseline.current;
    if (!clean || clean.chapterId !== chapterId) return null;
    return lettersAndDigits(text) === clean.letters ? "clean" : "modified";
  };

  /** Takes the status the book reported for `text` of the open chapter. */
  const takeChangeStatus = (chapterId: number, status: ChangeStatus, text: string) => {
    if (status === "clean") baseline.current = { chapterId, letters: lettersAndDigits(text) };
    setLocalStatus(!sameText(editorText.current, text) ? localStatusFor(chapterId, editorText.current) : null);
  };

  const rememberPosition = (withCursor: boolean) => {
    const open = chapterRef.current;
    const s = store();
    if (!open || !bookPath || s.book?.path !== bookPath) return;
    if (withCursor && editor.current) {
      writeWritingPosition(bookPath, s.draftId, open.id, { offset: editor.current.cursorOffset(), text: editorText.current });
    } else if (readWritingPosition(bookPath, s.draftId)?.chapterId !== open.id) {
      writeWritingPosition(bookPath, s.draftId, open.id);
    }
  };

  const install = (view: ChapterView) => {
    const content = normaliseLineEnds(view.content);
    if (chapterRef.current?.id !== view.id) baseline.current = null;
    chapterRef.current = view;
    editorText.current = content;
    setLiveText(content);
    savedText.current = { chapterId: view.id, text: content };
    setChapter(view);
    setCursor(undefined);
    patchChapter(view.id, { changeStatus: view.changeStatus });
    takeChangeStatus(view.id, view.changeStatus, content);
    setChapterWords(view.wordCount);
    setStage(stageOf(view, content));
  };

  const close = () => {
    chapterRef.current = null;
    editorText.current = "";
    setLiveText("");
    savedText.current = null;
    baseline.current = null;
    setChapter(null);
    setLocalStatus(null);
    setStage(null);
    setChapterWords(0);
  };

  const applyFocus = (focus: Focus | null) => {
    const handle = editor.current;
    if (!focus || !handle) return;
    const start = focus.start ?? 0;
    handle.focusRange(start, focus.end ?? start);
  };

  // Catalogue and statistics together, keeping local patches made meanwhile.
  const reload = useCallback(async (guard: PageGuard, withStats = true) => {
    const noted = patchCounter.current;
    setLoading(true);
    try {
      const [listed, figures] = await Promise.all([api.listVolumes(guard.bookPath), withStats ? api.wordStats(guard.bookPath) : Promise.resolve(null)]);
      if (!guard.valid()) return null;
      const patched = applyPatches(listed, patches.current, noted);
      setVolumes(patched);
      if (figures) setStats(figures);
      setLoaded(true);
      const s = store();
      s.setChapterCatalog(s.draftId, flatChapters(patched).map((c) => ({ id: c.id, title: c.title })));
      return patched;
    } finally {
      setLoading(false);
    }
  }, []);

  /** Opens a chapter; rejects with the failure, which the caller shows. */
  const openChapter = async (chapterId: number, focus: Focus | null, held?: ChapterView): Promise<void> => {
    openGeneration.current += 1;
    const mine = openGeneration.current;
    const guard = notePage();
    if (!guard) return;
    if (chapterRef.current?.id === chapterId) {
      applyFocus(focus);
      return;
    }
    await store().flushPending();
    if (!guard.valid() || openGeneration.current !== mine) return;
    if (cycleRef.current?.queue.hasUnsaved()) throw UNSAVED_TEXT;
    const view = held ?? (await api.getChapter(guard.bookPath, chapterId));
    if (!guard.valid() || openGeneration.current !== mine) return;
    let target = focus;
    if (focus?.resume) {
      const offset = resumeOffset(readWritingPosition(guard.bookPath, store().draftId), view.id, normaliseLineEnds(view.content));
      target = { ...focus, start: offset, end: offset };
    }
    install(view);
    pendingFocus.current = target;
    rememberPosition(false);
    const s = store();
    if (s.activeTabId === tabId) {
      const shownFocus = target && (target.start || target.end) ? { start: target.start, end: target.end } : {};
      s.rememberPage(guard.bookPath, { view: "write", chapter: { chapterId, ...shownFocus } }, true);
    }
  };

  // The catalogue's way in: failures become a notice, an empty catalogue closes the editor.
  const openFromCatalogue = (chapterId: number | null, focus: Focus | null = { chapterId: chapterId ?? 0, start: 0, end: 0 }) => {
    if (chapterId === null) {
      openGeneration.current += 1;
      close();
      return;
    }
    openChapter(chapterId, focus).catch((failure) => {
      if (notePage()?.valid()) notify(failure);
    });
  };
  const openRef = useRef(openFromCatalogue);
  openRef.current = openFromCatalogue;
  const open = useCallback((chapterId: number | null) => openRef.current(chapterId), []);

  // Apply a focus once the editor for the installed chapter exists.
  useEffect(() => {
    const focus = pendingFocus.current;
    pendingFocus.current = null;
    applyFocus(focus);
  }, [chapter, epoch]);

  // One save queue per book, from mount to unmount.
  const savedHandler = useRef<(chapterId: number, answer: SaveChapterAnswer, payload: SavePayload) => void>(() => {});
  savedHandler.current = (chapterId, answer, payload) => {
    const text = payloadText(payload);
    if (answer.stats) setStats(answer.stats);
    patchChapter(chapterId, { wordCount: answer.wordCount, changeStatus: answer.changeStatus });
    if (chapterRef.current?.id !== chapterId) return;
    takeChangeStatus(chapterId, answer.changeStatus, text);
    savedText.current = { chapterId, text };
    if (!cycleRef.current?.pendingStageEdits.has(chapterId) && sameText(editorText.current, text)) handOverStage(stageOf(answer, text));
  };
  const activeRef = useRef(active);
  activeRef.current = active;
  useEffect(() => {
    if (screenplay || !bookPath) return;
    const made = new SaveCycle({
      bookPath,
      onSaved: (id, answer, payload) => savedHandler.current(id, answer, payload),
      onStateChange: (state) => {
        if (cycleRef.current !== made) return;
        setSaveState(state);
        if (activeRef.current) store().setTabSaveState(state);
      },
      onUnsavable: (gone) => {
        if (cycleRef.current === made) setLost(gone);
      },
    });
    cycleRef.current = made;
    setCycle(made);
    return () => {
      // Unmount or another book: one last flush that callers can wait for, then the queue goes.
      const last = made.flushAll();
      const waitForLast = () => last;
      store().setFlushPending(waitForLast);
      last
        .catch((failure) => store().showToast(errorText(failure)))
        .finally(() => {
          made.dispose();
          if (store().flushPending === waitForLast) store().setFlushPending(null);
        });
      if (cycleRef.current === made) cycleRef.current = null;
    };
  }, [bookPath, screenplay]);

  // The flush-all of this page, registered while its tab is the active one.
  useEffect(() => {
    if (!cycle || !active) return;
    const flushAll = async () => {
      if (editor.current?.hasFocus()) rememberPosition(true);
      await cycle.flushAll();
    };
    store().setFlushPending(flushAll);
    return () => {
      if (store().flushPending === flushAll) store().setFlushPending(null);
    };
    // rememberPosition reads refs only.
  }, [cycle, active]);

  /** Every change of the document, from the editor or from the structure band. */
  const reportTextChange = (change: TextChange) => {
    const open = chapterRef.current;
    const queue = cycleRef.current;
    if (!queue) return;
    if (change.stageEdit) {
      const shown = stageRef.current;
      // The edit's stages are on its own text, so an older anchor no longer applies.
      setStage({ content: change.stageEdit.content, stages: change.stageEdit.stages, manual: true, revision: shown?.revision ?? null, anchor: null });
    }
    if (open?.id === change.chapterId) {
      editorText.current = change.text;
      setLiveText(change.text);
      setLocalStatus(localStatusFor(change.chapterId, change.text));
    }
    queue.textChanged(change, stageRef.current?.revision ?? null);
  };

  const onEditorText = (text: string) => {
    const open = chapterRef.current;
    if (!open) return;
    setChapterWords(countVisibleChars(text));
    const carried = stageEditForChange(stageBase(stageRef.current), editorText.current, text);
    reportTextChange(carried ? { chapterId: open.id, text, stageEdit: carried.edit, fromDeletion: carried.fromDeletion } : { chapterId: open.id, text });
  };

  /**
   * Runs a stage command of the structure band, computed on `givenText` of
   * the open chapter. Text typed meanwhile is held and saved right after.
   */
  const runStageOperation = <T extends StageOperationAnswer>(chapterId: number, givenText: string, run: () => Promise<T>): Promise<T> => {
    const queue = cycleRef.current;
    const guard = notePage();
    if (!queue || !guard) return Promise.reject("本章正文或打开的章节已变动，请重新调整结构。");
    const isOpen = () => chapterRef.current?.id === chapterId;
    const onText = isOpen() && sameText(editorText.current, givenText);
    return queue.runStageOperation(chapterId, onText, isOpen, async () => {
      const answer = await run();
      if (guard.valid()) {
        if (answer.changeStatus) patchChapter(chapterId, { changeStatus: answer.changeStatus });
        if (isOpen()) {
          if (answer.changeStatus) takeChangeStatus(chapterId, answer.changeStatus, givenText);
          handOverStage(stageOf(answer, givenText));
        }
      }
      return answer;
    });
  };

  const runStageRef = useRef(runStageOperation);
  runStageRef.current = runStageOperation;

  // The undo history of the open editor: its own text steps, stamped, and the
  // band's stage edits. A new editor (another chapter or epoch) starts afresh.
  const undo = useMemo(() => {
    if (activeId === null || !bookPath) return null;
    const chapterId = activeId;
    const live = () => (chapterRef.current?.id === chapterId ? editor.current : null);
    const nextStamp = () => ++editStamp.current;
    const text = createStampedTextHistory(
      {
        undoDepth: () => live()?.undoDepth() ?? 0,
        redoDepth: () => live()?.redoDepth() ?? 0,
        undo: () => live()?.undo(),
        redo: () => live()?.redo(),
      },
      nextStamp,
    );
    const stages = createStageHistory({
      editorText: () => (live() ? editorText.current : null),
      nextStamp,
      restore: (content, expected, snapshot) =>
        runStageRef.current(chapterId, content, () => sendStageCommand(bookPath, chapterId, { kind: "restore", content, expected, snapshot })),
      text,
      notice: (t) => store().showToast(t),
      onChange: historyChanged,
    });
    // A stage edit is an undo event of its own: close the text history around it.
    const history: StageHistory = {
      ...stages,
      record: (run) => {
        live()?.closeHistory();
        return stages.record(run).finally(() => live()?.closeHistory());
      },
    };
    return { text, history };
  }, [activeId, epoch, bookPath]);

  const onEditorTransaction = (docChanged: boolean, fromHistory: boolean) => {
    if (!undo) return;
    undo.text.noteChange();
    if (!docChanged) return;
    if (!fromHistory) undo.history.noteTextEdit();
    // The band's "撤销"/"重做" follow the text history too.
    historyChanged();
  };

  // Reloads the open chapter from the book into a new editor view.
  const reloadChapter = async (chapterId: number) => {
    const guard = notePage();
    if (!guard || chapterRef.current?.id !== chapterId) return;
    const again = await api.getChapter(guard.bookPath, chapterId);
    if (!guard.valid() || chapterRef.current?.id !== chapterId) return;
    install(again);
    setEpoch((n) => n + 1);
  };

  const tools = useChapterTools({
    bookPath,
    draftId: useAppStore.getState().draftId,
    screenplay: false,
    openChapterId: () => chapterRef.current?.id ?? null,
    editorText: () => (chapterRef.current ? editorText.current : null),
    chapterTitle: (id) => flatChapters(volumesRef.current).find((c) => c.id === id)?.title,
    reloadCatalogue: async () => {
      const guard = notePage();
      if (guard) await reload(guard);
    },
    reloadChapter: (id) => reloadChapter(id).catch(notify),
    applyTitles: (changes, undo) => {
      for (const change of changes) {
        const title = undo ? change.before : change.after;
        patchChapter(change.chapterId, { title });
        if (chapterRef.current?.id === change.chapterId) {
          chapterRef.current = { ...chapterRef.current, title };
          setChapter(chapterRef.current);
        }
      }
    },
    setChangeStatus: (id, status, text) => {
      patchChapter(id, { changeStatus: status });
      if (chapterRef.current?.id === id && text !== undefined) takeChangeStatus(id, status, text);
    },
    saveQueue: () => cycleRef.current?.queue ?? null,
    track: (work) => (cycleRef.current ? cycleRef.current.track(work) : work),
  });

  const commitTitle = (chapterId: number, title: string) => {
    const guard = notePage();
    if (!guard) return;
    // A title committed while the page goes away is still sent; only its answer is dropped.
    const rename = api.renameChapter(guard.bookPath, chapterId, title);
    void (cycleRef.current ? cycleRef.current.track(rename) : rename)
      .then((stored) => {
        if (!guard.valid()) return;
        patchChapter(chapterId, { title: stored });
        if (chapterRef.current?.id === chapterId) {
          chapterRef.current = { ...chapterRef.current, title: stored };
          setChapter(chapterRef.current);
        }
        const s = store();
        s.setChapterCatalog(s.draftId, flatChapters(volumesRef.current).map((c) => ({ id: c.id, title: c.id === chapterId ? stored : c.title })));
      })
      .catch((failure) => {
        if (guard.valid()) notify(failure);
      });
  };

  // First read of catalogue and statistics, again for another book and on "重试".
  useEffect(() => {
    if (screenplay) return;
    const guard = notePage();
    if (!guard) return;
    setLoadError(null);
    const fail = (failure: unknown) => {
      if (guard.valid()) setLoadError("没能读取章节：" + errorText(failure));
    };
    void (async () => {
      let listed: CatalogueVolume[] | null;
      try {
        listed = await reload(guard);
      } catch (failure) {
        fail(failure);
        return;
      }
      if (!listed || !guard.valid()) return;
      const ids = flatChapters(listed).map((c) => c.id);
      const focus = readFocus(store().writeFocus);
      if (focus) useAppStore.setState({ writeFocus: null });
      const open = chapterRef.current;
      try {
        if (open && ids.includes(open.id) && (!focus || !focus.resume || focus.chapterId === open.id)) {
          rememberPosition(false);
          const before = editorText.current;
          const again = await api.getChapter(guard.bookPath, open.id);
          if (!guard.valid() || chapterRef.current?.id !== open.id || editorText.current !== before || cycleRef.current?.queue.hasUnsaved()) return;
          if (sameText(again.content, before)) {
            chapterRef.current = { ...open, title: again.title };
            setChapter(chapterRef.current);
            handOverStage(stageOf(again, normaliseLineEnds(again.content)));
            takeChangeStatus(open.id, again.changeStatus, normaliseLineEnds(again.content));
          } else {
            install(again);
            setEpoch((n) => n + 1);
          }
          if (focus?.resume) {
            const offset = resumeOffset(readWritingPosition(guard.bookPath, store().draftId), open.id, editorText.current);
            pendingFocus.current = { chapterId: open.id, start: offset, end: offset };
            setEpoch((n) => n + 1);
          }
          return;
        }
        const fromPage = readFocus(page.chapter);
        const remembered = readWritingPosition(guard.bookPath, store().draftId)?.chapterId ?? null;
        const target =
          focus && ids.includes(focus.chapterId)
            ? focus
            : ([fromPage?.chapterId, remembered].find((id) => id !== undefined && id !== null && ids.includes(id)) ?? ids[0]);
        if (target === undefined) {
          close();
          return;
        }
        const targetFocus = typeof target === "number" ? { chapterId: target, start: 0, end: 0 } : target;
        await openChapter(targetFocus.chapterId, targetFocus);
      } catch (failure) {
        fail(failure);
      }
    })();
    // The page's own chapter entry only matters for the first read, so it is no dependency.
  }, [bookPath, attempt, screenplay, reload]);

  // Another page asks to show a chapter of this catalogue.
  useEffect(() => {
    const focus = readFocus(writeFocus);
    if (!focus || loading || !active) return;
    if (!chapters.some((c) => c.id === focus.chapterId)) return;
    useAppStore.setState({ writeFocus: null });
    openRef.current(focus.chapterId, focus);
  }, [writeFocus, loading, chapters, active]);

  // Chapter text changed elsewhere: once the queue is empty, read catalogue and chapter again.
  useEffect(() => {
    if (textVersion === seenTextVersion.current || !cycle) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let stopped = false;
    const tryReload = async () => {
      const guard = notePage();
      if (!guard || stopped) return;
      await cycle.queue.flush();
      if (stopped || !guard.valid()) return;
      if (cycle.queue.hasUnsaved()) {
        timer = setTimeout(() => void tryReload(), 2000);
        return;
      }
      seenTextVersion.current = textVersion;
      try {
        await reload(guard);
        const open = chapterRef.current;
        if (!open || !guard.valid()) return;
        const again = await api.getChapter(guard.bookPath, open.id);
        if (!guard.valid() || chapterRef.current?.id !== open.id) return;
        install(again);
        setEpoch((n) => n + 1);
      } catch (failure) {
        if (guard.valid()) notify(failure);
      }
    };
    void tryReload();
    return () => {
      stopped = true;
      if (timer !== null) clearTimeout(timer);
    };
  }, [textVersion, cycle, reload]);

  const actions = useMemo(
    () =>
      writeActions({
        volumes: () => volumesRef.current,
        activeId: () => chapterRef.current?.id ?? null,
        reload,
        open,
        setVolumes: (change) => setVolumes((v) => change(v)),
        reveal: (ids) => setReveal(ids.slice()),
        decide: decision.decide,
      }),
    [reload, open, decision.decide],
  );

  // The open chapter shows the status of its unsaved edits where there is one.
  const shownVolumes = useMemo(() => {
    if (activeId === null || localStatus === null) return volumes;
    return volumes.map((v) =>
      v.chapters.some((c) => c.id === activeId) ? { ...v, chapters: v.chapters.map((c) => (c.id === activeId ? { ...c, changeStatus: localStatus } : c)) } : v,
    );
  }, [volumes, activeId, localStatus]);

  if (screenplay) return null;
  if (loadError) {
    return (
      <div className="write-page write-page-failed">
        <p role="alert">{loadError}</p>
        <button type="button" onClick={() => setAttempt((n) => n + 1)}>
          重试
        </button>
      </div>
    );
  }

  const stateText = lost ? "有内容没能保存，请把它复制出来" : SAVE_STATE_TEXT[saveState];
  const stateIsError = lost !== null || saveState === "error";

  return (
    <div className="write-page">
      {decision.dialog}
      {tools.dialogs}
      <CataloguePanel
        bookPath={bookPath}
        volumes={shownVolumes}
        activeId={activeId}
        bookWords={stats?.bookWords ?? null}
        catalogLoading={loading}
        foldKey={foldStorageKey(bookPath)}
        revealSelection={reveal}
        onSelect={(id) => {
          if (id !== chapterRef.current?.id) open(id);
        }}
        onCreate={actions.create}
        onDelete={actions.deleteOne}
        onDeleteMany={actions.deleteMany}
        onReorder={actions.reorder}
        onMove={actions.move}
        onMoveMany={actions.moveMany}
        onCreateVolume={actions.createVolume}
        onRenameVolume={actions.renameVolume}
        onDeleteVolume={actions.deleteVolume}
        onHistory={tools.onHistory}
        onNumbering={tools.onNumbering}
        onIgnoreChange={tools.onIgnoreChange}
      />
      <section className="write-reader write-editor" aria-label="正文" aria-busy={!loaded}>
        {lost && <UnsavedRescue lost={lost} onDismiss={() => setLost(null)} />}
        {loaded && chapters.length === 0 && (
          <div className="write-empty">
            <p>这本书还没有章节。</p>
            <button type="button" onClick={() => void actions.create(null)}>
              写第一章
            </button>
          </div>
        )}
        {chapter && (
          <div className="write-chapter" key={`${chapter.id}:${epoch}`}>
            <ChapterTitleField
              title={chapter.title}
              onCommit={(title) => commitTitle(chapter.id, title)}
              onEnter={() => editor.current?.focusRange(0, 0)}
            />
            <div className="write-body">
              <ChapterEditor
                initialText={editorText.current}
                handle={editor}
                onText={onEditorText}
                onCursor={setCursor}
                onTransaction={onEditorTransaction}
                onUndo={undo ? () => void undo.history.undo() : undefined}
                onRedo={undo ? () => void undo.history.redo() : undefined}
                onBlur={(offset, text) => {
                  const s = store();
                  const open = chapterRef.current;
                  if (open && s.book?.path === bookPath && s.view === "write") writeWritingPosition(bookPath, s.draftId, open.id, { offset, text });
                }}
              />
              {stage && (
                <StageBand
                  chapterId={chapter.id}
                  text={liveText}
                  view={{
                    content: stage.content,
                    stages: (stage.stages ?? undefined) as ChapterStage[] | undefined,
                    stagesManual: stage.manual,
                    stagesRevision: stage.revision ?? 0,
                    stageAnchor: (stage.anchor ?? undefined) as StageAnchor | undefined,
                  }}
                  runStageOperation={(op: StageCommand) =>
                    runStageOperation(chapter.id, op.content, () => sendStageCommand(bookPath, chapter.id, op))
                  }
                  onStageEdit={(edit: SaveStageEdit) => reportTextChange({ chapterId: chapter.id, text: editorText.current, stageEdit: edit })}
                  history={undo?.history}
                  cursor={cursor}
                />
              )}
            </div>
          </div>
        )}
        <footer className="write-status">
          <span className="write-words">{wordFigures(chapterWords, stats ? stats.todayWords : null)}</span>
          <span className={stateIsError ? "write-save-state is-error" : "write-save-state"} aria-live="polite">
            {stateText}
          </span>
        </footer>
      </section>
    </div>
  );
}

/** Text that can never reach the book, shown selectable with a way to copy it out. */
function UnsavedRescue({ lost, onDismiss }: { lost: UnsavableText; onDismiss: () => void }) {
  const area = useRef<HTMLTextAreaElement>(null);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(lost.text);
      store().showToast("已复制没能保存的内容");
    } catch {
      // Without clipboard access the text stays selected for a manual copy.
      area.current?.select();
      const copied = typeof document.execCommand === "function" && document.execCommand("copy");
      store().showToast(copied ? "已复制没能保存的内容" : "没能复制，请手动选中文字复制");
    }
  };
  return (
    <div className="write-unsaved" role="alert">
      <p>这段内容没能保存：{lost.reason}。请把它复制出来，放到别处。</p>
      <textarea ref={area} readOnly aria-label="没能保存的内容" value={lost.text} />
      <button type="button" onClick={() => void copy()}>
        复制内容
      </button>
      <button type="button" onClick={onDismiss}>
        收起
      </button>
    </div>
  );
}
