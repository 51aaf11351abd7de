import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { subscribe } from "../../bridge";
import type { ChapterTextChanged } from "../../bridge/api";
import { CHAPTER_TEXT_CHANGED } from "../../bridge/wire";
import { isModuleOn, useAppStore } from "../../store/appStore";
import type { Page } from "../../store/pages";
import { openFinishDialog } from "../home/openFinish";
import { arcColorIndex } from "./arcs";
import { CataloguePanel } from "./CataloguePanel";
import { useMovedSettings } from "./movedSettings";
import { arcLabel, flatChapters, foldStorageKey, type ArcMap } from "./catalogue";
import { ChapterSession, withLocalStatus, type ChapterSessionState, type ChapterUndo } from "./chapterSession";
import { useChapterDeleteDecision } from "./deleteDecision";
import { ChapterEditor, type ChapterEditorHandle } from "./editor/ChapterEditor";
import { ChapterTitleField } from "./editor/ChapterTitleField";
import { useTermTable } from "./editor/useTermTable";
import type { UnsavableText } from "./editor/saveCycle";
import { SAVE_STATE_TEXT, wordFigures } from "./editor/saveState";
import { BandSwitches, bandHeading, useBandSwitches, type MoodLabelMode } from "./stage/bandSwitches";
import { StageBand } from "./stage/StageBand";
import { sendStageCommand } from "./stage/stageCommands";
import type { ChapterStage, SaveStageEdit, StageAnchor, StageCommand } from "./stage/stageTypes";
import { useChapterTools } from "./tools/useChapterTools";
import { useForeshadowEditing } from "./foreshadow/useForeshadowEditing";
import { RepointBar } from "../foreshadow/passage/RepointBar";
import { useTitleRename } from "./useTitleRename";
import { useMemeHandover } from "./memeHandover";
import { useArcTools } from "./useArcTools";
import { useAnalysisEntries } from "./useAnalysisEntries";
import { openForeshadowScan } from "../foreshadow/scan/openScan";
import { runMayHaveWrittenStages } from "./runStages";
import { notePage, notify, writeActions } from "./writeActions";
import "./writePage.css";

const store = () => useAppStore.getState();

// The catalogue renders again only when its own props change, not on each keystroke in the editor.
const Catalogue = memo(CataloguePanel);

function sameFields<T extends object>(a: T, b: T): boolean {
  const keys = Object.keys(a) as (keyof T)[];
  return keys.length === Object.keys(b).length && keys.every((k) => Object.is(a[k], b[k]));
}

/**
 * The fields of the session state that `pick` (a function that never changes)
 * selects; the component renders again only when one of them changes. Plain
 * state, not an external store: the session's changes render in React's own
 * batches, so an awaiting step of the session goes on before the page re-renders.
 */
function useSessionFields<T extends object>(session: ChapterSession, pick: (state: ChapterSessionState) => T): T {
  const [fields, setFields] = useState(() => pick(session.getState()));
  const shown = useRef(fields);
  useEffect(() => {
    // Compared here rather than in a state updater, so an unchanged pick queues no render at all.
    const take = () => {
      const next = pick(session.getState());
      if (sameFields(shown.current, next)) return;
      shown.current = next;
      setFields(next);
    };
    take();
    return session.subscribe(take);
  }, [session, pick]);
  return fields;
}

// What changes with each keystroke goes to the status line and the structure band alone.
const pageFields = ({ liveText: _text, chapterWords: _words, cursor: _cursor, history: _history, ...rest }: ChapterSessionState) => rest;
const statusFields = ({ lost, saveState }: ChapterSessionState) => ({ lost, saveState });
const bandFields = ({ liveText, cursor, history, stage }: ChapterSessionState) => ({ liveText, cursor, history, stage });

// How often the structure band follows the text while the author types.
export const BAND_FOLLOW_MS = 250;
const REACH_EVENTS = ["pointerdown", "contextmenu", "focusin"] as const;

/**
 * The band's fields: a new stage state at once, the text, caret and history
 * at most every BAND_FOLLOW_MS while typing goes on, and at once when the
 * author reaches for the band (a pointer, a context menu or the focus inside
 * it), so what it acts on is the editor's current text. A pointer or a menu
 * is rendered before the band's own handler runs; a focus may come from a
 * field the band itself mounts, while React commits, so it waits for the next
 * render like any update.
 */
function useBandFields(session: ChapterSession) {
  const [fields, setFields] = useState(() => bandFields(session.getState()));
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let shownStage = session.getState().stage;
    const catchUp = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      shownStage = session.getState().stage;
      setFields((held) => {
        const next = bandFields(session.getState());
        return sameFields(held, next) ? held : next;
      });
    };
    const follow = () => {
      if (session.getState().stage !== shownStage) catchUp();
      else if (timer === null) timer = setTimeout(catchUp, BAND_FOLLOW_MS);
    };
    const reach = (e: Event) => {
      if (!(e.target instanceof Element) || !e.target.closest(".stage-band")) return;
      if (e.type === "focusin") catchUp();
      else flushSync(catchUp);
    };
    catchUp();
    const stop = session.subscribe(follow);
    for (const type of REACH_EVENTS) document.addEventListener(type, reach, true);
    return () => {
      stop();
      for (const type of REACH_EVENTS) document.removeEventListener(type, reach, true);
      if (timer !== null) clearTimeout(timer);
    };
  }, [session]);
  return fields;
}

/**
 * The write page of the novel draft: the catalogue beside the open chapter in
 * the editor. The chapter session holds what the page shows and does the
 * work; the page renders it and hands it the editor, its effects and events.
 * Every edit goes through one save queue; nothing typed is dropped, and text
 * that can never be saved is offered for copying out.
 */
export function WritePage({ page, tabId }: { page: Page; tabId: string }) {
  const bookPath = useAppStore((s) => s.book?.path ?? "");
  const screenplay = useAppStore((s) => s.drafts.find((d) => d.id === page.draftScope)?.kind === "script");
  const writeFocus = useAppStore((s) => s.writeFocus);
  const textVersion = useAppStore((s) => s.textVersion);
  const active = useAppStore((s) => s.activeTabId === tabId);
  const structureOn = useAppStore((s) => isModuleOn(s.prefs, "structure"));
  const bandSwitches = useBandSwitches();

  const editor = useRef<ChapterEditorHandle>(null);
  const [session] = useState(() => new ChapterSession({ tabId, editor: () => editor.current }));
  session.follow(bookPath, active);
  const state = useSessionFields(session, pageFields);
  const { volumes, stats, loading, loaded, loadError, chapter, epoch, cycle, stage, lost } = state;

  const chapters = useMemo(() => flatChapters(volumes), [volumes]);
  const decision = useChapterDeleteDecision(bookPath, chapters);
  const movedBadge = useMovedSettings(bookPath, volumes);
  const activeId = chapter?.id ?? null;
  const undo = session.undo();
  const foreshadow = useForeshadowEditing({ session, editor, chapterId: chapter?.id ?? null, epoch, savedRevision: state.savedRevision, volumes });
  const draftId = useAppStore((s) => s.draftId);
  const chapterOrder = useMemo(() => chapters.map((c) => c.id), [chapters]);
  const terms = useTermTable({ bookPath, draftId, chapterId: activeId, chapterOrder, savedRevision: state.savedRevision });

  // Too narrow for both margins: one of them at a time, the foreshadow notes first.
  const narrow = useNarrow(COMPACT_QUERY);
  const compact = narrow && foreshadow.marginShown && !!stage && structureOn;
  const [compactPick, setCompactPick] = useState<"structure" | "foreshadow">("foreshadow");

  // Apply a focus once the editor for the installed chapter exists.
  useEffect(() => session.applyPendingFocus(), [session, chapter, epoch]);

  // After the focus: a title handed over from the memes page goes in at the caret placed there.
  const memes = useMemeHandover({ editor, tabId, active, draftId, chapterId: activeId, epoch, loading: loading || !loaded, chapterIds: chapterOrder });

  // F2 in the catalogue: the chapter opens with its title selected in the title field.
  const pageRef = useRef<HTMLDivElement>(null);
  const rename = useTitleRename(session, pageRef, chapter, epoch);

  // One save queue per book, from mount to unmount.
  useEffect(() => (screenplay || !bookPath ? undefined : session.startSaving(bookPath)), [session, bookPath, screenplay]);

  // The flush-all of this page, registered while its tab is the active one.
  useEffect(() => (cycle && active ? session.registerFlush(cycle) : undefined), [session, cycle, active]);

  const tools = useChapterTools({
    bookPath,
    draftId: useAppStore.getState().draftId,
    screenplay: false,
    openChapterId: session.openChapterId,
    editorText: session.openText,
    chapterTitle: session.chapterTitle,
    reloadCatalogue: async () => {
      const guard = notePage();
      if (guard) await session.reload(guard);
    },
    reloadChapter: (id) => session.reloadChapter(id).catch(notify),
    applyTitles: session.applyTitles,
    setChangeStatus: session.setChangeStatus,
    saveQueue: session.saveQueue,
    track: session.track,
  });

  // First read of catalogue and statistics, again for another book and on "重试".
  // The page's own chapter entry only matters for that read, so it is no dependency.
  const pageChapter = useRef(page.chapter);
  pageChapter.current = page.chapter;
  useEffect(() => {
    if (!screenplay) void session.load(pageChapter.current);
  }, [session, bookPath, state.attempt, screenplay]);

  // Another page asks to show a chapter of this catalogue.
  useEffect(() => session.showRequested(writeFocus), [session, writeFocus, loading, chapters, active]);

  // Chapter text changed elsewhere: once the queue is empty, read catalogue and chapter again;
  // a tab in the background catches up when it is shown again.
  useEffect(() => (active ? session.followTextVersion(textVersion, cycle) : undefined), [session, textVersion, cycle, active]);

  // Any commit that changed chapter text, from this window or another: the open chapter is read again.
  useEffect(() => subscribe<ChapterTextChanged>(CHAPTER_TEXT_CHANGED, session.textChangedElsewhere), [session]);

  // An analysis run wrote structures: the open chapter's stages are read again, its text left as typed;
  // a tab in the background reads them when it is shown.
  useEffect(
    () =>
      useAppStore.subscribe((s, previous) => {
        if (s.ai !== previous.ai && runMayHaveWrittenStages(previous.ai, s.ai)) session.stagesWrittenElsewhere();
      }),
    [session],
  );
  useEffect(() => (active ? session.catchUpStages() : undefined), [session, active]);

  const arcTools = useArcTools({
    bookPath,
    volumes: session.volumes,
    openChapterId: session.openChapterId,
    reloadCatalogue: session.reload,
    reveal: session.reveal,
  });
  const analysis = useAnalysisEntries(session.volumes);
  const foreshadowScan = useCallback((ids: number[]) => openForeshadowScan(bookPath, ids), [bookPath]);
  const arcActions = useMemo(
    () => (analysis.onAnalyze ? { ...arcTools.catalogue, onAnalyze: analysis.onAnalyzeArcs } : arcTools.catalogue),
    [arcTools.catalogue, analysis.onAnalyze, analysis.onAnalyzeArcs],
  );
  const chapterArcId = useMemo(() => (activeId === null ? null : (chapters.find((c) => c.id === activeId)?.arcId ?? null)), [chapters, activeId]);

  const actions = useMemo(
    () =>
      writeActions({
        volumes: session.volumes,
        activeId: session.openChapterId,
        reload: session.reload,
        open: (chapterId) => session.open(chapterId),
        setVolumes: session.setVolumes,
        reveal: session.reveal,
        decide: decision.decide,
      }),
    [session, decision.decide],
  );

  // The open chapter shows the status of its unsaved edits where there is one.
  const shownVolumes = useMemo(() => withLocalStatus(volumes, activeId, state.localStatus), [volumes, activeId, state.localStatus]);
  const select = useCallback(
    (id: number) => {
      rename.cancel();
      if (id !== session.openChapterId()) session.open(id);
    },
    [session, rename],
  );

  if (screenplay) return null;
  if (loadError) {
    return (
      <div className="write-page write-page-failed">
        <p role="alert">{loadError}</p>
        <button type="button" onClick={session.retry}>
          重试
        </button>
      </div>
    );
  }

  return (
    <div className="write-page" ref={pageRef}>
      {decision.dialog}
      {tools.dialogs}
      {arcTools.dialogs}
      {foreshadow.dialog}
      <Catalogue
        bookPath={bookPath}
        volumes={shownVolumes}
        activeId={activeId}
        bookWords={stats?.bookWords ?? null}
        catalogLoading={loading}
        foldKey={foldStorageKey(bookPath)}
        revealSelection={state.reveal}
        onSelect={select}
        onCreate={actions.create}
        onDelete={actions.deleteOne}
        onDeleteMany={actions.deleteMany}
        onReorder={actions.reorder}
        onMove={actions.move}
        onMoveMany={actions.moveMany}
        onCreateVolume={actions.createVolume}
        onRenameVolume={actions.renameVolume}
        onDeleteVolume={actions.deleteVolume}
        onRename={rename.start}
        onHistory={tools.onHistory}
        onNumbering={tools.onNumbering}
        onIgnoreChange={tools.onIgnoreChange}
        arcs={arcTools.arcs}
        onPickArc={arcTools.onPickArc}
        onClearArc={arcTools.onClearArc}
        arcActions={arcActions}
        onAnalyze={analysis.onAnalyze}
        onForeshadowScan={foreshadowScan}
        aiRunning={analysis.aiRunning}
        movedBadge={movedBadge}
      />
      <section className="write-reader write-editor" aria-label="正文" aria-busy={!loaded}>
        {active && (
          <RepointBar
            bookPath={bookPath}
            chapterId={activeId}
            view={() => editor.current?.view?.() ?? null}
            openChapterId={session.openChapterId}
            undoMarker={session.undoMarker}
          />
        )}
        {lost && <UnsavedRescue lost={lost} onDismiss={session.dismissLost} />}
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
              onCommit={(title) => session.commitTitle(chapter.id, title)}
              onEnter={() => editor.current?.focusRange(0, 0)}
            />
            <ArcChip arcs={arcTools.arcs} arcId={chapterArcId} onOpen={arcTools.pickForOpenChapter} />
            <div className="write-body">
              <ChapterEditor
                initialText={session.getState().liveText}
                handle={editor}
                onText={session.editorChanged}
                onComposing={(now) => {
                  session.editorComposing(now);
                  memes.noteComposing(now);
                }}
                onCursor={(offset) => {
                  session.setCursor(offset);
                  memes.noteCaret(offset);
                }}
                onTransaction={session.editorTransaction}
                onUndo={undo ? () => void undo.history.undo() : undefined}
                onRedo={undo ? () => void undo.history.redo() : undefined}
                onBlur={session.editorLeft}
                onEdit={session.foreshadowEdit}
                onKeyDown={foreshadow.onKeyDown}
                terms={terms}
              />
              {foreshadow.bubble}
              {foreshadow.margin && (!compact || compactPick === "foreshadow") && foreshadow.margin}
              {stage && structureOn && (!compact || compactPick === "structure") && (
                <LiveStageBand
                  session={session}
                  bookPath={bookPath}
                  chapterId={chapter.id}
                  undo={undo}
                  showStructure={bandSwitches.showStructure}
                  moodLabelMode={bandSwitches.moodMode}
                />
              )}
            </div>
          </div>
        )}
        <StatusLine session={session}>
          {foreshadow.status}
          {compact && (
            <span className="write-margin-pick" role="group" aria-label="边栏">
              <button type="button" aria-pressed={compactPick === "structure"} onClick={() => setCompactPick("structure")}>
                {bandHeading(bandSwitches.showStructure, bandSwitches.moodMode)}
              </button>
              <button type="button" aria-pressed={compactPick === "foreshadow"} onClick={() => setCompactPick("foreshadow")}>
                伏笔与揭示
              </button>
            </span>
          )}
          {foreshadow.marksSwitch}
          {chapter && stage && structureOn && (!compact || compactPick === "structure") && (
            <BandSwitches
              showStructure={bandSwitches.showStructure}
              moodMode={bandSwitches.moodMode}
              onStructure={bandSwitches.setShowStructure}
              onMood={bandSwitches.setMoodMode}
            />
          )}
        </StatusLine>
      </section>
    </div>
  );
}

const COMPACT_QUERY = "(max-width: 1199px)";

function useNarrow(query: string): boolean {
  const [narrow, setNarrow] = useState(() => typeof matchMedia === "function" && matchMedia(query).matches);
  useEffect(() => {
    if (typeof matchMedia !== "function") return;
    const list = matchMedia(query);
    const follow = () => setNarrow(list.matches);
    follow();
    list.addEventListener("change", follow);
    return () => list.removeEventListener("change", follow);
  }, [query]);
  return narrow;
}

/** The open chapter's arc above the editor; it opens the arc picker. */
function ArcChip({ arcs, arcId, onOpen }: { arcs: ArcMap; arcId: number | null; onOpen: () => void }) {
  const arc = arcId === null ? undefined : arcs[arcId];
  return (
    <div className={arc ? `arc-chip arc-color-${arcColorIndex(arc)}` : "arc-chip"}>
      <button type="button" onClick={onOpen}>
        {arc && <span className="arc-dot" aria-hidden="true" />}
        <span className="arc-chip-label">{arc ? `篇章：${arcLabel(arcs, arc.id)}` : "＋ 设篇章"}</span>
      </button>
    </div>
  );
}

/**
 * The counts and the save state under the editor. The counts follow every
 * keystroke, so their text is written straight into the element instead of
 * through a render of the page's tree; React leaves the element's content alone.
 */
function StatusLine({ session, children }: { session: ChapterSession; children?: ReactNode }) {
  const { lost, saveState } = useSessionFields(session, statusFields);
  const words = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    const element = words.current!;
    const text = element.appendChild(document.createTextNode(""));
    let shown: [number, number | null] | null = null;
    const show = () => {
      const { chapterWords, stats } = session.getState();
      const today = stats ? stats.todayWords : null;
      if (shown && shown[0] === chapterWords && shown[1] === today) return;
      shown = [chapterWords, today];
      // The same text node throughout: changing its data lays out the line again, and nothing else.
      text.data = wordFigures(chapterWords, today);
    };
    show();
    const stop = session.subscribe(show);
    return () => {
      stop();
      text.remove();
    };
  }, [session]);
  const stateText = lost ? "有内容没能保存，请把它复制出来" : SAVE_STATE_TEXT[saveState];
  const stateIsError = lost !== null || saveState === "error";
  return (
    <footer className="write-status">
      <span className="write-words" ref={words} />
      {children}
      <button type="button" className="link write-finish" onClick={() => void openFinishDialog()}>
        收工
      </button>
      <span className={stateIsError ? "write-save-state is-error" : "write-save-state"} aria-live="polite">
        {stateText}
      </span>
    </footer>
  );
}

/** The structure band of the open chapter, on the editor's text and caret. */
function LiveStageBand({
  session,
  bookPath,
  chapterId,
  undo,
  showStructure,
  moodLabelMode,
}: {
  session: ChapterSession;
  bookPath: string;
  chapterId: number;
  undo: ChapterUndo | null;
  showStructure: boolean;
  moodLabelMode: MoodLabelMode;
}) {
  const { liveText, stage } = useBandFields(session);
  // One view object per stage state, so the band takes a new view only when there is one.
  const view = useMemo(
    () =>
      stage && {
        content: stage.content,
        stages: (stage.stages ?? undefined) as ChapterStage[] | undefined,
        stagesManual: stage.manual,
        stagesRevision: stage.revision ?? 0,
        stageAnchor: (stage.anchor ?? undefined) as StageAnchor | undefined,
      },
    [stage],
  );
  if (!view) return null;
  return (
    <StageBand
      chapterId={chapterId}
      text={liveText}
      view={view}
      runStageOperation={(op: StageCommand) => session.runStageOperation(chapterId, op.content, () => sendStageCommand(bookPath, chapterId, op))}
      onStageEdit={(edit: SaveStageEdit) => session.reportTextChange({ chapterId, text: session.getState().liveText, stageEdit: edit })}
      history={undo?.history}
      showStructure={showStructure}
      moodLabelMode={moodLabelMode}
    />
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
