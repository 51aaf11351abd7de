import { api, type ClearedAnchor, type SaveChapterAnswer, type StageEdit } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import { createSaveQueue, type SaveQueue } from "../../../bridge/saveQueue";
import type { TabSaveState } from "../../../store/appStore";

export const UNSAVED_TEXT = "有内容还没保存成功，请稍后再试";
export const STAGE_MOVED_TEXT = "本章正文或打开的章节已变动，请重新调整结构。";

/** The refusal of a save whose book or draft is no longer the open one. */
export const BOOK_CHANGED_TEXT = "当前打开的作品或稿件已经切换，这次操作已取消";

// Failures after which the same payload can never be written: the chapter is
// gone, or the book or draft it belonged to is no longer the open one.
const NEVER_SAVABLE = new Set(["找不到这一章，它可能已被删除", BOOK_CHANGED_TEXT]);

/** The back end's refusal of a save made on a text that another tab, window or command has replaced since. */
export const TEXT_MOVED_TEXT = "这一章已在别处改过，请先载入新的正文";

/** What the queue carries for one chapter: the text, or the text with what must travel along. */
export type SavePayload = string | { text: string; stages?: StageEdit; cleared: ClearedAnchor[] };

export const payloadText = (payload: SavePayload) => (typeof payload === "string" ? payload : payload.text);

/** Text that could not be written and that the author should copy out. */
export interface UnsavableText {
  chapterId: number;
  text: string;
  reason: string;
}

export interface SaveCycleOptions {
  bookPath: string;
  onSaved: (chapterId: number, answer: SaveChapterAnswer, payload: SavePayload) => void;
  onStateChange: (state: TabSaveState) => void;
  onUnsavable: (lost: UnsavableText) => void;
  /** The content hash of the stored text the chapter's next save is made on (none: never read). */
  storedHash: (chapterId: number) => string | undefined;
  /** A save was refused as made on an older text; its payload is dropped, so the page must take its text on. */
  onTextMoved: (chapterId: number, text: string) => void;
}

export interface TextChange {
  chapterId: number;
  text: string;
  stageEdit?: StageEdit;
  /** The stage edit came from deleting text, which waits for the quiet time like any typing. */
  fromDeletion?: boolean;
  cleared?: ClearedAnchor[];
}

/**
 * The page's save cycle around one save queue: which stage edits still have
 * to travel, the stage revision each chapter's saves answered, the operations
 * a flush waits for, and the text held back while a stage operation runs.
 */
export class SaveCycle {
  readonly queue: SaveQueue<number, SavePayload>;
  readonly pendingStageEdits = new Map<number, StageEdit>();
  readonly stageRevisions = new Map<number, number>();
  private readonly running = new Set<Promise<unknown>>();
  private stageChapter: number | null = null;
  private held: { chapterId: number; text: string; cleared: ClearedAnchor[] } | null = null;
  private disposed = false;

  constructor(private readonly options: SaveCycleOptions) {
    this.queue = createSaveQueue<number, SavePayload, SaveChapterAnswer>({
      save: (chapterId, payload) => this.save(chapterId, payload),
      onSaved: (chapterId, answer, payload) => {
        if (!this.disposed) options.onSaved(chapterId, answer, payload);
      },
      onStateChange: (state) => {
        if (!this.disposed) options.onStateChange(state === "saved" && this.held ? "pending" : state);
      },
      // Sent again, a save made on an older text would only be refused again.
      isGone: (failure) => NEVER_SAVABLE.has(errorText(failure)) || errorText(failure) === TEXT_MOVED_TEXT,
    });
  }

  private async save(chapterId: number, payload: SavePayload): Promise<SaveChapterAnswer> {
    const { bookPath } = this.options;
    let sentEdit: StageEdit | undefined;
    try {
      let answer: SaveChapterAnswer;
      // Read when the save leaves, not when the text was typed: an earlier save of the queue may have moved it.
      const expectedHash = this.options.storedHash(chapterId) ?? "";
      if (typeof payload === "string") {
        answer = await api.saveChapter(bookPath, chapterId, payload, expectedHash);
      } else {
        if (payload.stages) {
          const answered = this.stageRevisions.get(chapterId) ?? 0;
          sentEdit = payload.stages;
          const stageEdit = answered > sentEdit.expectedRevision ? { ...sentEdit, expectedRevision: answered } : sentEdit;
          answer = await api.saveChapter(bookPath, chapterId, payload.text, expectedHash, stageEdit, payload.cleared);
        } else {
          answer = await api.saveChapter(bookPath, chapterId, payload.text, expectedHash, undefined, payload.cleared);
        }
      }
      if (typeof answer.stagesRevision === "number") this.stageRevisions.set(chapterId, answer.stagesRevision);
      if (sentEdit && this.pendingStageEdits.get(chapterId) === sentEdit) this.pendingStageEdits.delete(chapterId);
      return answer;
    } catch (failure) {
      // The queue drops such a payload instead of retrying it forever; the text goes to the author.
      if (NEVER_SAVABLE.has(errorText(failure)) && !this.disposed) {
        this.options.onUnsavable({ chapterId, text: payloadText(payload), reason: errorText(failure) });
      } else if (errorText(failure) === TEXT_MOVED_TEXT && !this.disposed) {
        this.options.onTextMoved(chapterId, payloadText(payload));
      }
      throw failure;
    }
  }

  private payload(chapterId: number, text: string, cleared: ClearedAnchor[]): SavePayload {
    const stages = this.pendingStageEdits.get(chapterId);
    return stages || cleared.length > 0 ? { text, stages, cleared } : text;
  }

  /** An edit of a chapter; `shownRevision` is the stage revision the structure band shows. */
  textChanged(change: TextChange, shownRevision: number | null = null): void {
    if (this.disposed) return;
    const cleared = change.cleared ?? [];
    if (change.stageEdit) {
      const expectedRevision = Math.max(change.stageEdit.expectedRevision ?? 0, shownRevision ?? 0);
      this.pendingStageEdits.set(change.chapterId, { ...change.stageEdit, expectedRevision });
    }
    if (this.stageChapter === change.chapterId) {
      this.held = { chapterId: change.chapterId, text: change.text, cleared };
      this.options.onStateChange("pending");
      return;
    }
    this.queue.change(change.chapterId, this.payload(change.chapterId, change.text, cleared));
    if (change.stageEdit && !change.fromDeletion) void this.queue.flush();
  }

  /** While held, a save that falls due waits until release; a flush of the page still writes. */
  holdSaves(held: boolean): void {
    if (!this.disposed) this.queue.hold(held);
  }

  /** Counts an operation among those a flush waits for. */
  track<T>(operation: Promise<T>): Promise<T> {
    this.running.add(operation);
    const done = () => this.running.delete(operation);
    operation.then(done, done);
    return operation;
  }

  /** Writes everything and waits for every running operation; fails while text stays unsaved. */
  async flushAll(): Promise<void> {
    await this.queue.flush();
    while (this.running.size > 0) {
      await Promise.allSettled([...this.running]);
      // A stage operation hands its held text to the queue as it ends.
      await this.queue.flush();
    }
    if (this.queue.hasUnsaved() || this.held) throw UNSAVED_TEXT;
  }

  get stageRunning(): boolean {
    return this.stageChapter !== null;
  }

  /**
   * Runs a stage command: pending text is written first, text typed
   * meanwhile is held and written right after. `onText` says whether the
   * command was computed on the editor's current text of the open chapter.
   */
  runStageOperation<T>(chapterId: number, onText: boolean, isOpen: () => boolean, run: () => Promise<T>): Promise<T> {
    if (this.disposed || this.stageChapter !== null || !onText || !isOpen()) return Promise.reject(STAGE_MOVED_TEXT);
    this.stageChapter = chapterId;
    const operation = (async () => {
      try {
        await this.queue.flush();
        if (this.queue.hasUnsaved()) throw UNSAVED_TEXT;
        if (!isOpen()) throw STAGE_MOVED_TEXT;
        return await run();
      } finally {
        this.stageChapter = null;
        const held = this.held;
        this.held = null;
        if (held && !this.disposed) {
          this.queue.change(held.chapterId, this.payload(held.chapterId, held.text, held.cleared));
          void this.queue.flush();
        }
      }
    })();
    return this.track(operation);
  }

  dispose(): void {
    this.disposed = true;
    this.queue.dispose();
  }
}
