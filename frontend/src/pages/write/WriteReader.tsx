import { lazy, Suspense, type ReactNode, type RefObject } from "react";
import type { CatalogueChapter } from "../../bridge/api";
import { RepointBar } from "../foreshadow/passage/RepointBar";
import { isModuleOn, useAppStore } from "../../store/appStore";
import { ArcChip } from "./ArcChip";
import type { ChapterSession, ChapterSessionState, ChapterUndo } from "./chapterSession";
import { ChapterEditor, type ChapterEditorHandle } from "./editor/ChapterEditor";
import { ChapterTitleField } from "./editor/ChapterTitleField";
import { AfterTextDrawn } from "./AfterTextDrawn";
import type { useTermTable } from "./editor/useTermTable";
import type { CardMarkSource } from "./editor/cardMarks";
import type { useForeshadowEditing } from "./foreshadow/useForeshadowEditing";
import type { useMemeHandover } from "./memeHandover";
import type { useMemeLookup } from "./memeLookup";
import { BandSwitches, bandHeading, type useBandSwitches } from "./stage/bandSwitches";
// The band's room and colours hold before its code comes.
import "./stage/stageBand.css";
import { StatusLine } from "./StatusLine";
import { UnsavedRescue } from "./UnsavedRescue";
import type { ArcTools } from "./useArcTools";
import type { FrameNotesStore } from "./frames/frameNotesStore";
import { ContinueContext } from "./continue/continueLink";
import type { ContinuePanelView } from "./continue/useContinuePanel";

export type MarginPick = "structure" | "foreshadow";

export interface WriteReaderProps {
  session: ChapterSession;
  bookPath: string;
  active: boolean;
  activeId: number | null;
  editor: RefObject<ChapterEditorHandle | null>;
  state: Pick<ChapterSessionState, "loaded" | "chapter" | "epoch" | "stage" | "lost">;
  chapters: CatalogueChapter[];
  onCreateFirst: () => void;
  arcTools: ArcTools;
  chapterArcId: number | null;
  undo: ChapterUndo | null;
  memes: ReturnType<typeof useMemeHandover>;
  lookup: ReturnType<typeof useMemeLookup>;
  foreshadow: ReturnType<typeof useForeshadowEditing>;
  terms: ReturnType<typeof useTermTable>;
  cardMarks: CardMarkSource | null;
  structureOn: boolean;
  bandSwitches: ReturnType<typeof useBandSwitches>;
  /** Too narrow for both margins; `compact` when both would show, one at a time. */
  narrow: boolean;
  compact: boolean;
  compactPick: MarginPick;
  setCompactPick: (pick: MarginPick) => void;
  frameNotes: FrameNotesStore;
  /** The continuation's card, chip and keys. */
  continuation?: ContinuePanelView;
  /** The direction bar of the open chapter, above its text. */
  direction?: ReactNode;
}

// The band comes after the text's first frame, so its code is loaded then too.
const LiveStageBand = lazy(() => import("./LiveStageBand").then((m) => ({ default: m.LiveStageBand })));
const BAND_ROOM = <section className="stage-band" aria-hidden="true" />;
// The button that inserts a note is not needed for the text's first frame either.
const InspirationButton = lazy(() => import("./inspiration/InspirationButton").then((m) => ({ default: m.InspirationButton })));

/** The open chapter beside its margins, with the status line under it. */
export function WriteReader({
  session,
  bookPath,
  active,
  activeId,
  editor,
  state,
  chapters,
  onCreateFirst,
  arcTools,
  chapterArcId,
  undo,
  memes,
  lookup,
  foreshadow,
  terms,
  cardMarks,
  structureOn,
  bandSwitches,
  narrow,
  compact,
  compactPick,
  setCompactPick,
  frameNotes,
  continuation,
  direction,
}: WriteReaderProps) {
  const { loaded, chapter, epoch, stage, lost } = state;
  const elsewhere = useAppStore((s) => s.bookElsewhere !== null);
  const draftId = useAppStore((s) => s.draftId);
  const inspirationOn = useAppStore((s) => isModuleOn(s.prefs, "inspiration"));
  const structureShown = !!stage && structureOn;
  // The notes' lane is kept free, note or none, wherever it fits beside the other margin or stands alone;
  // a window too narrow for both gives it room only while the notes are the margin picked.
  const laneKept = foreshadow.laneOn && (compact ? compactPick === "foreshadow" : !narrow || !structureShown);
  // The margin set aside stays mounted, hidden, so a note's open dialog and typed text outlast a switch.
  const notesAside = compact && compactPick === "structure";
  return (
    <ContinueContext.Provider value={continuation?.link ?? null}>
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
            <button type="button" onClick={onCreateFirst}>
              写第一章
            </button>
          </div>
        )}
        {chapter && (
          <div className={`write-chapter${laneKept ? " has-notes-lane" : ""}${notesAside ? " notes-aside" : ""}`} key={`${chapter.id}:${epoch}`}>
            <ChapterTitleField
              readOnly={elsewhere}
              title={chapter.title}
              onCommit={(title) => session.commitTitle(chapter.id, title)}
              onEnter={() => editor.current?.focusRange(0, 0)}
            />
            <ArcChip arcs={arcTools.arcs} arcId={chapterArcId} onOpen={arcTools.pickForOpenChapter} />
            {direction && (
              <AfterTextDrawn>
                <Suspense fallback={null}>{direction}</Suspense>
              </AfterTextDrawn>
            )}
            {continuation?.chip}
            <div className="write-body" data-tour-id="write.editor">
              <ChapterEditor
                initialText={session.getState().liveText}
                readOnly={elsewhere}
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
                onKeyDown={(event) => !!continuation?.onKeyDown(event) || foreshadow.onKeyDown(event) || lookup.onKeyDown(event)}
                card={continuation?.cardSlot}
                terms={terms}
                cardMarks={cardMarks}
              />
              {foreshadow.bubble}
              {foreshadow.margin}
              {structureShown && (!compact || compactPick === "structure") && (
                <AfterTextDrawn keep={BAND_ROOM}>
                  <Suspense fallback={BAND_ROOM}>
                    <LiveStageBand
                      session={session}
                      bookPath={bookPath}
                      chapterId={chapter.id}
                      undo={undo}
                      showStructure={bandSwitches.showStructure}
                      moodLabelMode={bandSwitches.moodMode}
                      frameNotes={frameNotes}
                    />
                  </Suspense>
                </AfterTextDrawn>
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
          {chapter && inspirationOn && (
            <AfterTextDrawn key={`${chapter.id}:${epoch}`}>
              <Suspense fallback={null}>
                <InspirationButton editor={editor} bookPath={bookPath} draftId={draftId} chapterId={chapter.id} label={chapter.title} readOnly={elsewhere} />
              </Suspense>
            </AfterTextDrawn>
          )}
          {chapter && structureShown && (!compact || compactPick === "structure") && (
            <BandSwitches
              showStructure={bandSwitches.showStructure}
              moodMode={bandSwitches.moodMode}
              onStructure={bandSwitches.setShowStructure}
              onMood={bandSwitches.setMoodMode}
            />
          )}
        </StatusLine>
        {continuation?.card}
      </section>
    </ContinueContext.Provider>
  );
}
