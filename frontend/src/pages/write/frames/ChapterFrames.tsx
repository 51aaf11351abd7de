import { useCallback, useMemo, useSyncExternalStore, type ReactNode } from "react";
import type { FrameNote } from "../../../bridge/wireFrames";
import type { ChapterStage } from "../stage/stageTypes";
import { UnsavedRescue } from "../UnsavedRescue";
import { FrameDock, frameDropTarget, NoteDot } from "./FrameDock";
import { useEditorMeasure } from "./editorMeasure";
import { visibleChars } from "./frameLength";
import { addedFrame, deriveFrames, slotStates } from "./frameModel";
import type { FrameLength, FrameNoteHistory } from "./frameNoteHistory";
import type { FrameNotesState, FrameNotesStore } from "./frameNotesStore";
import { NotePanel } from "./NotePanel";
import { FrameMenuItems } from "../continue/FrameRun";
import "./frames.css";

export interface ChapterFramesView {
  /** Beside the title of the stage block `index`: its note button and dot. */
  stageMark: (index: number) => ReactNode;
  /** Under the stages: planned frames, adding one, notes without a frame. */
  dock: ReactNode;
  /** The open note, or the note that could not be saved. */
  panel: ReactNode;
  /** The structure menu's entries of the frame of stage `index`: continue or rewrite it. */
  menuItems: (index: number, close: () => void) => ReactNode;
}

const NO_NOTES = { subscribe: () => () => {}, getState: () => null };

/** The frames of the open chapter on the stage band, with the note panel of the active one; none without a store. */
export function useChapterFrames(
  store: FrameNotesStore | null,
  stages: readonly ChapterStage[],
  text: string,
  history?: FrameNoteHistory,
): ChapterFramesView | null {
  const source = store ?? NO_NOTES;
  const state = useSyncExternalStore(source.subscribe, source.getState) ?? EMPTY;
  return useFramesView(store, state, stages, text, history);
}

const EMPTY: FrameNotesState = { chapterId: null, notes: [], loaded: false, openFrameId: null, stale: null, lost: null, slots: null };

function useFramesView(
  store: FrameNotesStore | null,
  state: FrameNotesState,
  stages: readonly ChapterStage[],
  text: string,
  history: FrameNoteHistory | undefined,
): ChapterFramesView | null {
  const measure = useEditorMeasure();
  const named = stages.some((s) => s.title.trim() !== "");
  const stageCount = text !== "" || named ? stages.length : 0;
  const slots = useMemo(() => slotStates(state.slots, stages, text), [state.slots, stages, text]);
  const frames = useMemo(() => deriveFrames(stages, state.notes, slots, stageCount), [stages, state.notes, slots, stageCount]);
  const all = useMemo(() => [...frames.stageFrames, ...frames.planned], [frames]);
  const active = all.find((f) => f.frameId === state.openFrameId) ?? null;

  const open = useCallback(
    (frame: FrameNote, save: Partial<FrameNote> | null) => {
      if (save) store?.save(frame, save);
      store?.setOpenFrame(frame.frameId);
    },
    [store],
  );
  if (!store) return null;
  const close = () => {
    if (active && store.find(active.frameId)?.noteOpen) store.save(active, { noteOpen: false });
    store.setOpenFrame(null);
  };
  const move = (frameId: string, target: FrameNote) => void store.move(frameId, target);

  const stageMark = (index: number) => {
    const frame = frames.stageFrames.find((f) => f.stageIndex === index);
    if (!frame) return null;
    return (
      <span className="frame-mark" {...frameDropTarget(frames.detached, frame, move)}>
        <button
          type="button"
          className="frame-note-open"
          title="便签 · 续写这一段"
          data-tour-id={frame === frames.stageFrames[0] ? "write.continue" : undefined}
          aria-label={`便签：${frame.title}`}
          aria-pressed={frame.frameId === state.openFrameId}
          onClick={() => open(frame, null)}
        >
          ✎
        </button>
        <NoteDot note={frame} />
      </span>
    );
  };

  const dock = (
    <>
      {state.lost && <UnsavedRescue lost={state.lost} onDismiss={store.dismissLost} />}
      {state.loaded && (
        <FrameDock
          frames={frames}
          activeFrameId={state.openFrameId}
          canAdd={!named && frames.planned.length === 0}
          onOpenPlanned={(frame) => open(frame, store.find(frame.frameId)?.position === frame.position ? null : {})}
          onAdd={() => {
            const added = addedFrame(stages.length, text !== "" || named, frames, crypto.randomUUID());
            open(added, {});
          }}
          onMove={move}
          onRemove={(frameId) => void store.remove(frameId)}
        />
      )}
    </>
  );

  const writtenIn = (index: number) => {
    const s = stages[index];
    return s ? visibleChars(text.slice(s.startOffset, s.endOffset)) : 0;
  };
  const menuItems = (index: number, close: () => void) => {
    const frame = frames.stageFrames.find((f) => f.stageIndex === index);
    return frame && <FrameMenuItems note={frame} written={writtenIn(index)} onOpen={() => store.setOpenFrame(frame.frameId)} onDone={close} />;
  };

  const stageIndex = active && "stageIndex" in active ? (active.stageIndex as number) : null;
  const stage = stageIndex === null ? undefined : stages[stageIndex];
  const written = stageIndex === null ? 0 : writtenIn(stageIndex);
  const panel = active && (
    <NotePanel
      note={active}
      written={written}
      measure={measure}
      frameElement={() => document.querySelector(stage ? `.stage-block[data-stage-index="${stageIndex}"]` : ".frame-planned [aria-pressed='true']")}
      stale={state.stale}
      onChange={(changes) => store.save(active, changes)}
      onLength={(length) => {
        const save = (l: FrameLength) => store.save(active, l);
        if (history) history.record(save, { targetChars: active.targetChars, reserveRows: active.reserveRows }, length);
        else save(length);
      }}
      onClose={close}
      onKeepMine={store.keepMine}
      onTakeTheirs={store.takeTheirs}
    />
  );
  return { stageMark, dock, panel, menuItems };
}
