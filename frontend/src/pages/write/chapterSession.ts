import { api, type ChangeStatus, type TitleChange } from "../../bridge/api";
import { useAppStore } from "../../store/appStore";
import { flatChapters } from "./catalogue";
import { ChapterSessionSync } from "./chapterSessionSync";
import { stageBase, stageOf, type ChapterUndo, type StageOperationAnswer } from "./chapterSessionState";
import { STAGE_MOVED_TEXT } from "./editor/saveCycle";
import { countsOf, type EditCounts } from "./editor/textCounts";
import { sameText } from "./editor/textModel";
import { writeWritingPosition } from "./editor/writingPosition";
import { sendStageCommand } from "./stage/stageCommands";
import { createFrameNoteHistory } from "./frames/frameNoteHistory";
import { createStageHistory, createStampedTextHistory, type StageHistory } from "./stage/stageHistory";
import { stageEditForChange } from "./stage/typedStageEdit";
import type { ClearedAnchor, RegistryView } from "../../bridge/api";
import type { Transaction } from "@tiptap/pm/state";
import type { ReplacedSelection } from "./editor/ChapterEditor";
import { updateClearedList } from "./foreshadow/editorTracking";
import type { UndoMarker } from "./foreshadow/registerFlow";
import { dropForeshadowRedo, foreshadowEditorHistory, nextUndoOrder } from "../foreshadow/undoStack";
import { notePage, notify } from "./writeActions";

export {
  CLASHED_TEXT,
  REPLACED_TEXT,
  readFocus,
  withLocalStatus,
  type ChapterSessionOptions,
  type ChapterSessionState,
  type ChapterUndo,
  type Focus,
  type StageOperationAnswer,
} from "./chapterSessionState";

const store = () => useAppStore.getState();

/**
 * The chapter session of one write page, beside its save cycle: the
 * catalogue with the local patches made since it was read, the open chapter
 * and its text, focus requests, reloads after outside changes, the stage
 * hand-over and the undo history. Reading and opening live in
 * `ChapterSessionBase`, saving and outside changes in `ChapterSessionSync`;
 * this layer adds the editor's history, the foreshadow tracking and titles.
 * Commands go through the bridge; the editor is reached through its handle.
 * The page renders `getState()` and calls in from its effects and handlers;
 * nothing here knows React.
 *
 * `follow()` gives the latest book path and whether the page's tab is the
 * active one, on every render, like the props they come from.
 */
export class ChapterSession extends ChapterSessionSync {
  private undoCache: { key: string; value: ChapterUndo | null } | null = null;
  // The open chapter's registry as last read, on the stored text it was read for.
  private foreshadowSnapshot: { chapterId: number; saved: string; registry: RegistryView } | null = null;
  // Registered passages that the author's edits removed whole; the saves report them.
  private cleared: { chapterId: number; list: ClearedAnchor[] } = { chapterId: -1, list: [] };

  /**
   * The editor's text after an edit of the author, with its counts (the
   * editor keeps them edit by edit; without them the text is counted whole).
   * `typed` marks text that keys typed, as against an undo or a paste.
   */
  readonly editorChanged = (text: string, counts: EditCounts = { ...countsOf(text), lettersTouched: true }, typed = false): void => {
    const open = this.chapter;
    if (!open) return;
    if (!this.cycle) this.update({ chapterWords: counts.words });
    const carried = stageEditForChange(stageBase(this.state.stage), this.editorText, text);
    const cleared = this.cleared.chapterId === open.id ? this.cleared.list : [];
    this.reportTextChange(
      carried ? { chapterId: open.id, text, stageEdit: carried.edit, fromDeletion: carried.fromDeletion, cleared } : { chapterId: open.id, text, cleared },
      counts,
      typed,
    );
  };

  /** The editor lost focus: its position is remembered while the write page of the same book is shown. */
  readonly editorLeft = (offset: number, text: string): void => {
    const s = store();
    const open = this.chapter;
    if (open && s.book?.path === this.bookPath && s.view === "write") writeWritingPosition(this.bookPath, s.draftId, open.id, { offset, text });
  };

  /**
   * Runs a stage command of the structure band, computed on `givenText` of
   * the open chapter. Text typed meanwhile is held and saved right after.
   */
  readonly runStageOperation = <T extends StageOperationAnswer>(chapterId: number, givenText: string, run: () => Promise<T>): Promise<T> => {
    const queue = this.cycle;
    const guard = notePage();
    if (!queue || !guard) return Promise.reject(STAGE_MOVED_TEXT);
    const isOpen = () => this.chapter?.id === chapterId;
    const onText = isOpen() && sameText(this.editorText, givenText);
    return queue.runStageOperation(chapterId, onText, isOpen, async () => {
      const answer = await run();
      if (guard.valid()) {
        if (answer.changeStatus) this.patchChapter(chapterId, { changeStatus: answer.changeStatus });
        if (isOpen()) {
          if (answer.changeStatus) this.takeChangeStatus(chapterId, answer.changeStatus, givenText);
          this.handOverStage(stageOf(answer, givenText));
        }
      }
      return answer;
    });
  };

  /**
   * The undo history of the open editor view: its own text steps, stamped,
   * and the band's stage edits. A new view (another chapter or epoch) starts
   * afresh; the same view keeps the same history. The page asks for it as
   * it renders, and editor transactions go to the one it rendered last.
   */
  undo(): ChapterUndo | null {
    const activeId = this.chapter?.id ?? null;
    const bookPath = this.bookPath;
    const key = `${activeId}:${this.state.epoch}:${bookPath}`;
    if (this.undoCache?.key !== key) this.undoCache = { key, value: activeId === null || !bookPath ? null : this.makeUndo(activeId, bookPath) };
    return this.undoCache.value;
  }

  private makeUndo(chapterId: number, bookPath: string): ChapterUndo {
    const live = () => (this.chapter?.id === chapterId ? this.options.editor() : null);
    // One page-wide counter stamps text, stage and registry edits alike, so undo can take the most recent first.
    const nextStamp = nextUndoOrder;
    const text = createStampedTextHistory(
      {
        undoDepth: () => live()?.undoDepth() ?? 0,
        redoDepth: () => live()?.redoDepth() ?? 0,
        undo: () => live()?.undo(),
        redo: () => live()?.redo(),
      },
      nextStamp,
    );
    const notes = createFrameNoteHistory(nextStamp, this.historyChanged);
    const stages = createStageHistory({
      editorText: () => (live() ? this.editorText : null),
      nextStamp,
      notes,
      restore: (content, expected, snapshot) =>
        this.runStageOperation(chapterId, content, () => sendStageCommand(bookPath, chapterId, { kind: "restore", content, expected, snapshot })),
      text,
      // A step of the registry stack with nothing left to undo hands the request back here.
      foreshadow: foreshadowEditorHistory(bookPath, (dir) => void (dir === "undo" ? history.undo() : history.redo())),
      notice: (t) => store().showToast(t),
      onChange: this.historyChanged,
    });
    // A stage edit is an undo event of its own: close the text history around it.
    const history: StageHistory = {
      ...stages,
      record: (run) => {
        live()?.closeHistory();
        return stages.record(run).finally(() => live()?.closeHistory());
      },
    };
    return { text, history, notes };
  }

  private readonly historyChanged = (): void => this.update({ history: this.state.history + 1 });

  /** After every editor transaction; `fromHistory` marks the editor's own undo and redo. */
  readonly editorTransaction = (docChanged: boolean, fromHistory: boolean): void => {
    const undo = this.undoCache?.value ?? null;
    if (!undo) return;
    undo.text.noteChange();
    if (!docChanged) return;
    if (!fromHistory) {
      undo.history.noteTextEdit();
      undo.notes.clearRedo?.();
      dropForeshadowRedo(this.bookPath);
    }
    // The band's "撤销"/"重做" follow the text history too; told with the keystroke's text.
    this.quietUpdate({ history: this.state.history + 1 });
  };

  /** The open chapter's content as stored, in the form the registry's offsets count on. */
  readonly savedContent = (): { chapterId: number; content: string } | null => {
    const open = this.chapter;
    if (!open) return null;
    const stored = this.stored.get(open.id);
    // Until a save the chapter's own content is the stored one, line ends and all.
    return { chapterId: open.id, content: !stored || stored.hash === open.contentHash ? open.content : stored.text };
  };

  /** The content hash of a chapter's text as this page last read or saved it; null before either. */
  readonly storedHash = (chapterId: number): string | null => this.stored.get(chapterId)?.hash ?? null;

  /** The registry of the open chapter, read for the stored text `saved`. */
  readonly setForeshadowSnapshot = (snapshot: { chapterId: number; saved: string; registry: RegistryView } | null): void => {
    this.foreshadowSnapshot = snapshot;
  };

  /** The passages of the open chapter that edits removed whole, as the next save reports them. */
  readonly clearedList = (): ClearedAnchor[] => {
    const open = this.chapter;
    return open && this.cleared.chapterId === open.id ? this.cleared.list : [];
  };

  /** Every editor edit: passages removed whole join the cleared list that goes with the save. */
  readonly foreshadowEdit = (tr: Transaction, replaced: ReplacedSelection | null): void => {
    const open = this.chapter;
    const snapshot = this.foreshadowSnapshot;
    if (!open) return;
    if (this.cleared.chapterId !== open.id) this.cleared = { chapterId: open.id, list: [] };
    if (!snapshot || snapshot.chapterId !== open.id) return;
    this.cleared.list = updateClearedList(this.cleared.list, snapshot.registry, open.id, snapshot.saved, tr, replaced);
  };

  /**
   * A registry edit made from the editor takes its place in the editor's
   * history: a new order, after the current undo group. `committed` (once the
   * edit changed rows) ends the redo side, as any new change does.
   */
  readonly undoMarker = (): UndoMarker => {
    const undo = this.undo();
    this.options.editor()?.closeHistory();
    const order = nextUndoOrder();
    return {
      order,
      committed: () => {
        undo?.text.clearRedo?.();
        undo?.notes.clearRedo?.();
        undo?.history.noteTextEdit();
        this.historyChanged();
      },
    };
  };

  /** Sends a title typed in the title field; its answer is dropped once the page moved on. */
  readonly commitTitle = (chapterId: number, title: string): void => {
    const guard = notePage();
    if (!guard) return;
    // A title committed while the page goes away is still sent; only its answer is dropped.
    const rename = api.renameChapter(guard.bookPath, chapterId, title);
    void this.track(rename)
      .then((stored) => {
        if (!guard.valid()) return;
        this.patchChapter(chapterId, { title: stored });
        this.setOpenTitle(chapterId, stored);
        const s = store();
        s.setChapterCatalog(
          s.draftId,
          flatChapters(this.state.volumes).map((c) => ({ id: c.id, title: c.id === chapterId ? stored : c.title })),
        );
      })
      .catch((failure) => {
        if (guard.valid()) notify(failure);
      });
  };

  /** A renumbering (or its undo) names new titles for the catalogue and the open chapter. */
  readonly applyTitles = (changes: TitleChange[], undo: boolean): void => {
    for (const change of changes) {
      const title = undo ? change.before : change.after;
      this.patchChapter(change.chapterId, { title });
      this.setOpenTitle(change.chapterId, title);
    }
  };

  /** A chapter's change status after an ignore; `text` is the editor text it belongs to when the chapter is open. */
  readonly setChangeStatus = (chapterId: number, status: ChangeStatus, text: string | undefined): void => {
    this.patchChapter(chapterId, { changeStatus: status });
    if (this.chapter?.id === chapterId && text !== undefined) this.takeChangeStatus(chapterId, status, text);
  };
}
