import { lazy, memo, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { subscribe } from "../../bridge";
import type { ChapterTextChanged } from "../../bridge/api";
import { CATALOGUE_CHANGED, CHAPTER_TEXT_CHANGED } from "../../bridge/wire";
import { isModuleOn, useAppStore } from "../../store/appStore";
import type { Page } from "../../store/pages";
import { CataloguePanel } from "./CataloguePanel";
import { useMovedSettings } from "./movedSettings";
import { flatChapters, foldStorageKey } from "./catalogue";
import { ChapterSession, withLocalStatus } from "./chapterSession";
import { useChapterDeleteDecision } from "./deleteDecision";
import type { ChapterEditorHandle } from "./editor/ChapterEditor";
import { useTermTable } from "./editor/useTermTable";
import { useCardMarks } from "./editor/useCardMarks";
import { useBandSwitches } from "./stage/bandSwitches";
import { useChapterTools } from "./tools/useChapterTools";
import { useForeshadowEditing } from "./foreshadow/useForeshadowEditing";
import { useTitleRename } from "./useTitleRename";
import { useMemeHandover } from "./memeHandover";
import { useMemeLookup } from "./memeLookup";
import { useArcTools } from "./useArcTools";
import { useAnalysisEntries } from "./useAnalysisEntries";
import { openForeshadowScan } from "../foreshadow/scan/openScan";
import { runMayHaveWrittenStages } from "./runStages";
import { notePage, notify, writeActions } from "./writeActions";
import { useNarrow } from "./useNarrow";
import { useFrameNotes } from "./frames/useFrameNotes";
import { pageFields, useSessionFields } from "./useSessionFields";
import { useMarginPick } from "./useMarginPick";
import { WriteReader } from "./WriteReader";
import { useContinuePanel } from "./continue/useContinuePanel";
import { usePanelTour } from "../../shell/TourLayer";
import "./writePage.css";

export { TYPING_REST_MS as BAND_FOLLOW_MS } from "./chapterSessionBase";

// Neither is part of the first frame: the bar comes after the chapter's text is drawn, the dialog when asked.
const DirectionBar = lazy(() => import("./direction/DirectionBar").then((m) => ({ default: m.DirectionBar })));
const AdaptationsDialog = lazy(() => import("./AdaptationsDialog").then((m) => ({ default: m.AdaptationsDialog })));

// The catalogue renders again only when its own props change, not on each keystroke in the editor.
const Catalogue = memo(CataloguePanel);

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
  const { volumes, stats, loading, loaded, loadError, chapter, epoch, stage } = state;

  const chapters = useMemo(() => flatChapters(volumes), [volumes]);
  const decision = useChapterDeleteDecision(bookPath, chapters);
  const movedBadge = useMovedSettings(bookPath, volumes, loaded);
  const activeId = chapter?.id ?? null;
  const undo = session.undo();
  const foreshadow = useForeshadowEditing({ session, editor, chapterId: chapter?.id ?? null, epoch, savedRevision: state.savedRevision, volumes });
  const draftId = useAppStore((s) => s.draftId);
  const chapterOrder = useMemo(() => chapters.map((c) => c.id), [chapters]);
  // Term completion's large reads wait until the catalogue and the chapter are on screen.
  const termsReady = loaded && !loading && activeId !== null;
  // A first visit shows the page's tour once its chapter is open.
  usePanelTour("write", active && termsReady && !screenplay);
  const terms = useTermTable({ bookPath, draftId, chapterId: activeId, chapterOrder, savedRevision: state.savedRevision, ready: termsReady });
  const cardMarks = useCardMarks(bookPath);
  const frameNotes = useFrameNotes(screenplay ? "" : bookPath, activeId);
  const continuation = useContinuePanel({ session, bookPath: screenplay ? "" : bookPath, chapterId: activeId, epoch, editor, frameNotes });

  // Too narrow for both margins: one of them at a time, the foreshadow notes first.
  const narrow = useNarrow(COMPACT_QUERY);
  const structureShown = !!stage && structureOn;
  const compact = narrow && foreshadow.marginShown && structureShown;
  const noteless = narrow && structureShown && foreshadow.noteless;
  const [compactPick, setCompactPick] = useMarginPick(`${activeId}:${epoch}`, compact, noteless);
  const [adaptationsOf, setAdaptationsOf] = useState<number | null>(null);

  // Text kept to copy holds a switch to what is open elsewhere back until the author has taken it.
  const keptText = state.lost !== null;
  useEffect(() => useAppStore.getState().noteKeptText(tabId, keptText), [tabId, keptText]);
  useEffect(() => () => useAppStore.getState().noteKeptText(tabId, false), [tabId]);

  // Apply a focus once the editor for the installed chapter exists.
  useEffect(() => session.applyPendingFocus(), [session, chapter, epoch]);

  // After the focus: a title handed over from the memes page goes in at the caret placed there.
  const memes = useMemeHandover({ editor, tabId, active, draftId, bookPath, chapterId: activeId, epoch, storedHash: session.storedHash });
  const lookup = useMemeLookup(editor, activeId, epoch);

  // F2 in the catalogue: the chapter opens with its title selected in the title field.
  const pageRef = useRef<HTMLDivElement>(null);
  const rename = useTitleRename(session, pageRef, chapter, epoch);

  // One save queue per book, from mount to unmount.
  useEffect(() => (screenplay || !bookPath ? undefined : session.startSaving(bookPath)), [session, bookPath, screenplay]);

  // What a forced close of the window would drop, while this tab is the active one.
  useEffect(() => {
    if (!active) return;
    const unsaved = () => {
      const now = session.getState();
      return now.chapter && now.saveState !== "saved" && now.saveState !== "idle" ? now.liveText : "";
    };
    useAppStore.setState({ unsavedText: unsaved });
    return () => {
      if (useAppStore.getState().unsavedText === unsaved) useAppStore.setState({ unsavedText: null });
    };
  }, [session, active]);

  // The flush-all of this page, registered while its tab is the active one. The save cycle comes from the
  // effect above, made again only when the book or the draft's kind changes.
  useEffect(() => {
    const cycle = session.saveCycle();
    return cycle && active ? session.registerFlush(cycle) : undefined;
  }, [session, bookPath, screenplay, active]);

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
  useEffect(() => (active ? session.followTextVersion(textVersion, session.saveCycle()) : undefined), [session, textVersion, bookPath, screenplay, active]);

  // Any commit that changed chapter text, from this window or another: the open chapter is read again.
  useEffect(() => subscribe<ChapterTextChanged>(CHAPTER_TEXT_CHANGED, session.textChangedElsewhere), [session]);
  useEffect(() => subscribe<{ bookPath?: unknown }>(CATALOGUE_CHANGED, session.catalogueChangedElsewhere), [session]);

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
  // The back end places a chapter in the weave part named after its top-level arc.
  const topArcs = useMemo(
    () =>
      chapters.map((c) => {
        const arc = c.arcId === null ? undefined : arcTools.arcs[c.arcId];
        return arc ? (arc.parentId ?? arc.id) : null;
      }),
    [chapters, arcTools.arcs],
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
      {lookup.popup}
      {adaptationsOf !== null && (
        <Suspense fallback={null}>
          <AdaptationsDialog bookPath={bookPath} chapterId={adaptationsOf} onClose={() => setAdaptationsOf(null)} />
        </Suspense>
      )}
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
        onAdaptations={setAdaptationsOf}
        aiRunning={analysis.aiRunning}
        movedBadge={movedBadge}
      />
      <WriteReader
        session={session}
        bookPath={bookPath}
        active={active}
        activeId={activeId}
        editor={editor}
        state={state}
        chapters={chapters}
        onCreateFirst={() => void actions.create(null)}
        arcTools={arcTools}
        chapterArcId={chapterArcId}
        undo={undo}
        memes={memes}
        lookup={lookup}
        foreshadow={foreshadow}
        terms={terms}
        cardMarks={cardMarks}
        structureOn={structureOn}
        bandSwitches={bandSwitches}
        narrow={narrow}
        compact={compact}
        compactPick={compactPick}
        setCompactPick={setCompactPick}
        frameNotes={frameNotes}
        continuation={continuation}
        direction={
          activeId !== null && (
            <DirectionBar
              bookPath={bookPath}
              chapterId={activeId}
              ordinal={chapterOrder.includes(activeId) ? chapterOrder.indexOf(activeId) + 1 : null}
              topArcs={topArcs}
              chapterOrder={chapterOrder}
              textVersion={state.savedRevision}
              registry={foreshadow.snapshot?.registry ?? null}
              locate={foreshadow.locate}
              frameNotes={frameNotes}
            />
          )
        }
      />
    </div>
  );
}

const COMPACT_QUERY = "(max-width: 1199px)";
