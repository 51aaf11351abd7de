import {
  api,
  type CatalogueVolume,
  type ChangeStatus,
  type ChapterTextChanged,
  type ChapterView,
  type SaveChapterAnswer,
  type TitleChange,
  type WordStats,
} from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore, type TabSaveState } from "../../store/appStore";
import { flatChapters } from "./catalogue";
import type { ChapterEditorHandle } from "./editor/ChapterEditor";
import { applyPatches, recordPatch, type LocalPatches, type PatchFields } from "./editor/patches";
import { mergeEdits } from "./editor/mergeText";
import {
  SaveCycle,
  STAGE_MOVED_TEXT,
  TEXT_MOVED_TEXT,
  UNSAVED_TEXT,
  payloadText,
  type SavePayload,
  type TextChange,
  type UnsavableText,
} from "./editor/saveCycle";
import type { StageState } from "./editor/stageHandover";
import { countLetters, countsOf, type EditCounts } from "./editor/textCounts";
import { lettersAndDigits, normaliseLineEnds, sameText } from "./editor/textModel";
import { readWritingPosition, resumeOffset, writeWritingPosition } from "./editor/writingPosition";
import { sendStageCommand } from "./stage/stageCommands";
import { createStageHistory, createStampedTextHistory, type StageHistory, type StampedHistory } from "./stage/stageHistory";
import type { ChapterStage, StageAnchor } from "./stage/stageTypes";
import { acceptsView } from "./stage/stageView";
import { stageEditForChange, type StageBase } from "./stage/typedStageEdit";
import { notePage, notify, type PageGuard } from "./writeActions";

const store = () => useAppStore.getState();

/** Why typing is kept aside after the open chapter was replaced by a text changed elsewhere. */
export const REPLACED_TEXT = "这一章已在别处改过，编辑器已换上新的正文";

/** A request to show a chapter, from another page or the page history. */
export interface Focus {
  chapterId: number;
  start?: number;
  end?: number;
  resume?: boolean;
  revealForeshadow?: boolean;
}

export function readFocus(value: unknown): Focus | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.chapterId !== "number" || !Number.isSafeInteger(v.chapterId)) return null;
  const offset = (x: unknown) => (typeof x === "number" && Number.isSafeInteger(x) && x >= 0 ? x : undefined);
  return { chapterId: v.chapterId, start: offset(v.start), end: offset(v.end), resume: v.resume === true, revealForeshadow: v.revealForeshadow === true };
}

function stageOf(
  view: { content?: string; stages?: unknown; stagesManual?: boolean; stagesRevision?: number; stageAnchor?: unknown },
  content: string,
): StageState {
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

/** The undo history of one editor view: its own text steps and the band's stage edits. */
export interface ChapterUndo {
  text: StampedHistory & { noteChange(): void };
  history: StageHistory;
}

/** What the write page shows; a new object after every change. */
export interface ChapterSessionState {
  volumes: CatalogueVolume[];
  stats: WordStats | null;
  loading: boolean;
  loaded: boolean;
  loadError: string | null;
  /** Counts the author's "重试"; the first read runs again for each. */
  attempt: number;
  chapter: ChapterView | null;
  /** A new editor view of the open chapter begins with each value. */
  epoch: number;
  chapterWords: number;
  /** The editor's text of the open chapter, as the structure band sees it. */
  liveText: string;
  cursor: number | undefined;
  saveState: TabSaveState;
  /** The status of the open chapter's unsaved edits, when it differs from what the book said. */
  localStatus: ChangeStatus | null;
  stage: StageState | null;
  lost: UnsavableText | null;
  /** A new array asks the catalogue to select and show these chapters. */
  reveal: number[] | null;
  /** The save cycle of the open book; it stays after its end until the next one begins. */
  cycle: SaveCycle | null;
  /** Moves whenever the undo history changed, so the band's entries follow it. */
  history: number;
}

export interface ChapterSessionOptions {
  tabId: string;
  /** The editor view of the open chapter, once it is mounted. */
  editor: () => ChapterEditorHandle | null;
}

/** The open chapter's status shown on its catalogue row while its edits are unsaved. */
export function withLocalStatus(volumes: CatalogueVolume[], activeId: number | null, localStatus: ChangeStatus | null): CatalogueVolume[] {
  if (activeId === null || localStatus === null) return volumes;
  return volumes.map((v) =>
    v.chapters.some((c) => c.id === activeId) ? { ...v, chapters: v.chapters.map((c) => (c.id === activeId ? { ...c, changeStatus: localStatus } : c)) } : v,
  );
}

/**
 * The chapter session of one write page, beside its save cycle: the
 * catalogue with the local patches made since it was read, the open chapter
 * and its text, focus requests, reloads after outside changes, the stage
 * hand-over and the undo history. Commands go through the bridge; the editor
 * is reached through its handle. The page renders `getState()` and calls in
 * from its effects and handlers; nothing here knows React.
 *
 * `follow()` gives the latest book path and whether the page's tab is the
 * active one, on every render, like the props they come from.
 */
export class ChapterSession {
  private state: ChapterSessionState = {
    volumes: [],
    stats: null,
    loading: true,
    loaded: false,
    loadError: null,
    attempt: 0,
    chapter: null,
    epoch: 0,
    chapterWords: 0,
    liveText: "",
    cursor: undefined,
    saveState: "idle",
    localStatus: null,
    stage: null,
    lost: null,
    reveal: null,
    cycle: null,
    history: 0,
  };
  private readonly listeners = new Set<() => void>();

  private bookPath = "";
  private active = false;
  private cycle: SaveCycle | null = null;
  // The letters of the text the book last called clean, and whether the editor's text has the same.
  private baseline: { chapterId: number; letters: string; count: number } | null = null;
  private sameLetters: boolean | null = null;
  private composing = false;
  // The stored text each chapter's next save is made on, with its content hash.
  private readonly stored = new Map<number, { text: string; hash: string }>();
  private resyncing = false;
  // A change told before the run reads the chapter is seen by that read; one told later needs another.
  private resyncRead = false;
  private resyncAgain = false;
  private resyncAfterComposition = false;
  private readonly patches: LocalPatches = new Map();
  private patchCounter = 0;
  private openGeneration = 0;
  private pendingFocus: Focus | null = null;
  private seenTextVersion: number;
  // One counter stamps text and stage edits alike, so undo can take the most recent first.
  private editStamp = 0;
  private undoCache: { key: string; value: ChapterUndo | null } | null = null;
  // A quiet update whose listeners have not run yet.
  private notifyDue = false;

  constructor(private readonly options: ChapterSessionOptions) {
    this.seenTextVersion = store().textVersion;
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = (): ChapterSessionState => this.state;

  follow(bookPath: string, active: boolean): void {
    this.bookPath = bookPath;
    this.active = active;
  }

  private unchanged(change: Partial<ChapterSessionState>): boolean {
    const fields = Object.keys(change) as (keyof ChapterSessionState)[];
    return fields.every((k) => Object.is(this.state[k], change[k]));
  }

  private update(change: Partial<ChapterSessionState>): void {
    if (this.unchanged(change) && !this.notifyDue) return;
    this.state = { ...this.state, ...change };
    this.notifyDue = false;
    for (const listener of this.listeners) listener();
  }

  /**
   * Changes the state at once but tells the listeners with the next update,
   * or after the current task at the latest: a keystroke's history and caret
   * then reach them together with its text, in one notification.
   */
  private quietUpdate(change: Partial<ChapterSessionState>): void {
    if (this.unchanged(change)) return;
    this.state = { ...this.state, ...change };
    if (this.notifyDue) return;
    this.notifyDue = true;
    queueMicrotask(() => {
      if (this.notifyDue) this.update({});
    });
  }

  private get chapter(): ChapterView | null {
    return this.state.chapter;
  }

  private get editorText(): string {
    return this.state.liveText;
  }

  readonly openChapterId = (): number | null => this.chapter?.id ?? null;

  /** The editor's text of the open chapter, or null with none open. */
  readonly openText = (): string | null => (this.chapter ? this.editorText : null);

  readonly volumes = (): CatalogueVolume[] => this.state.volumes;

  readonly chapterTitle = (chapterId: number): string | undefined => flatChapters(this.state.volumes).find((c) => c.id === chapterId)?.title;

  readonly saveQueue = () => this.cycle?.queue ?? null;

  /** Counts an operation among those the flush of the page waits for. */
  readonly track = <T>(work: Promise<T>): Promise<T> => (this.cycle ? this.cycle.track(work) : work);

  readonly setVolumes = (change: (volumes: CatalogueVolume[]) => CatalogueVolume[]): void => this.update({ volumes: change(this.state.volumes) });

  readonly reveal = (ids: number[]): void => this.update({ reveal: ids.slice() });

  readonly setCursor = (cursor: number): void => this.quietUpdate({ cursor });

  readonly dismissLost = (): void => this.update({ lost: null });

  /** Text that cannot be saved joins what is already offered for copying, never replacing it. */
  private keepLost(lost: UnsavableText): void {
    const shown = this.state.lost;
    this.update({ lost: shown ? { ...lost, text: shown.text + "\n\n" + lost.text } : lost });
  }

  readonly retry = (): void => this.update({ attempt: this.state.attempt + 1 });

  private patchChapter(chapterId: number, fields: PatchFields): void {
    this.patchCounter += 1;
    const revision = this.patchCounter;
    recordPatch(this.patches, chapterId, fields, revision);
    this.update({ volumes: applyPatches(this.state.volumes, this.patches, revision - 1) });
  }

  private setOpenTitle(chapterId: number, title: string): void {
    if (this.chapter?.id === chapterId) this.update({ chapter: { ...this.chapter, title } });
  }

  /** Structure hand-over: an incoming stage state replaces the shown one unless it is stale. */
  private handOverStage(incoming: StageState): void {
    if (acceptsView(this.state.stage, incoming, this.editorText)) this.update({ stage: incoming });
  }

  /**
   * The status of `text` against the clean baseline. With the counts of an
   * edit, the letters are compared only when their number matches and the
   * edit added or removed one, so a keystroke does not read the whole text.
   */
  private localStatusFor(chapterId: number, text: string, counts?: EditCounts): ChangeStatus | null {
    const clean = this.baseline;
    if (!clean || clean.chapterId !== chapterId) return null;
    if (counts && counts.letters !== clean.count) this.sameLetters = false;
    else if (!counts || counts.lettersTouched || this.sameLetters === null) this.sameLetters = lettersAndDigits(text) === clean.letters;
    return this.sameLetters ? "clean" : "modified";
  }

  private setBaseline(baseline: { chapterId: number; letters: string; count: number } | null): void {
    this.baseline = baseline;
    this.sameLetters = null;
  }

  /** Takes the status the book reported for `text` of the open chapter. */
  private takeChangeStatus(chapterId: number, status: ChangeStatus, text: string): void {
    if (status === "clean") {
      const letters = lettersAndDigits(text);
      this.setBaseline({ chapterId, letters, count: countLetters(letters) });
    }
    this.update({ localStatus: !sameText(this.editorText, text) ? this.localStatusFor(chapterId, this.editorText) : null });
  }

  private rememberPosition(withCursor: boolean): void {
    const open = this.chapter;
    const s = store();
    const bookPath = this.bookPath;
    const editor = this.options.editor();
    if (!open || !bookPath || s.book?.path !== bookPath) return;
    if (withCursor && editor) {
      writeWritingPosition(bookPath, s.draftId, open.id, { offset: editor.cursorOffset(), text: this.editorText });
    } else if (readWritingPosition(bookPath, s.draftId)?.chapterId !== open.id) {
      writeWritingPosition(bookPath, s.draftId, open.id);
    }
  }

  /** Shows `view` as the open chapter; the page mounts a new editor view for it when its id or the epoch moves. */
  private install(view: ChapterView): void {
    const content = normaliseLineEnds(view.content);
    if (this.chapter?.id !== view.id) this.setBaseline(null);
    this.sameLetters = null;
    this.stored.set(view.id, { text: content, hash: view.contentHash });
    this.update({ chapter: view, liveText: content, cursor: undefined });
    this.patchChapter(view.id, { changeStatus: view.changeStatus });
    this.takeChangeStatus(view.id, view.changeStatus, content);
    this.update({ chapterWords: view.wordCount, stage: stageOf(view, content) });
  }

  private close(): void {
    this.setBaseline(null);
    this.update({ chapter: null, liveText: "", localStatus: null, stage: null, chapterWords: 0 });
  }

  private applyFocus(focus: Focus | null): void {
    const handle = this.options.editor();
    if (!focus || !handle) return;
    const start = focus.start ?? 0;
    handle.focusRange(start, focus.end ?? start);
  }

  /** Applies the focus of the last open once the editor for the installed chapter exists. */
  applyPendingFocus(): void {
    const focus = this.pendingFocus;
    this.pendingFocus = null;
    this.applyFocus(focus);
  }

  /** Catalogue and statistics together, keeping local patches made meanwhile; rejects with the failure. */
  readonly reload = async (guard: PageGuard, withStats = true): Promise<CatalogueVolume[] | null> => {
    const noted = this.patchCounter;
    this.update({ loading: true });
    try {
      const [listed, figures] = await Promise.all([api.listVolumes(guard.bookPath), withStats ? api.wordStats(guard.bookPath) : Promise.resolve(null)]);
      if (!guard.valid()) return null;
      const patched = applyPatches(listed, this.patches, noted);
      this.update(figures ? { volumes: patched, stats: figures, loaded: true } : { volumes: patched, loaded: true });
      const s = store();
      s.setChapterCatalog(
        s.draftId,
        flatChapters(patched).map((c) => ({ id: c.id, title: c.title })),
      );
      return patched;
    } finally {
      this.update({ loading: false });
    }
  };

  /** Opens a chapter; rejects with the failure, which the caller shows. */
  private async openChapter(chapterId: number, focus: Focus | null, held?: ChapterView): Promise<void> {
    this.openGeneration += 1;
    const mine = this.openGeneration;
    const guard = notePage();
    if (!guard) return;
    if (this.chapter?.id === chapterId) {
      this.applyFocus(focus);
      return;
    }
    await store().flushPending();
    if (!guard.valid() || this.openGeneration !== mine) return;
    if (this.cycle?.queue.hasUnsaved()) throw UNSAVED_TEXT;
    const view = held ?? (await api.getChapter(guard.bookPath, chapterId));
    if (!guard.valid() || this.openGeneration !== mine) return;
    let target = focus;
    if (focus?.resume) {
      const offset = resumeOffset(readWritingPosition(guard.bookPath, store().draftId), view.id, normaliseLineEnds(view.content));
      target = { ...focus, start: offset, end: offset };
    }
    this.install(view);
    this.pendingFocus = target;
    this.rememberPosition(false);
    const s = store();
    if (s.activeTabId === this.options.tabId) {
      const shownFocus = target && (target.start || target.end) ? { start: target.start, end: target.end } : {};
      s.rememberPage(guard.bookPath, { view: "write", chapter: { chapterId, ...shownFocus } }, true);
    }
  }

  /** The catalogue's way in: failures become a notice, an empty catalogue (null) closes the editor. */
  readonly open = (chapterId: number | null, focus: Focus | null = { chapterId: chapterId ?? 0, start: 0, end: 0 }): void => {
    if (chapterId === null) {
      this.openGeneration += 1;
      this.close();
      return;
    }
    this.openChapter(chapterId, focus).catch((failure) => {
      if (notePage()?.valid()) notify(failure);
    });
  };

  /** Another page asked to show a chapter of this catalogue; taken once the catalogue holds it. */
  showRequested(request: unknown): void {
    const focus = readFocus(request);
    if (!focus || this.state.loading || !this.active) return;
    if (!flatChapters(this.state.volumes).some((c) => c.id === focus.chapterId)) return;
    useAppStore.setState({ writeFocus: null });
    this.open(focus.chapterId, focus);
  }

  /**
   * The first read of catalogue and statistics, again for another book and on
   * "重试": the open chapter stays (read again) while the catalogue still has
   * it; otherwise a focus request, the page's own chapter, the remembered
   * writing position or the first chapter opens.
   */
  async load(pageChapter: unknown): Promise<void> {
    const guard = notePage();
    if (!guard) return;
    this.update({ loadError: null });
    const fail = (failure: unknown) => {
      if (guard.valid()) this.update({ loadError: "没能读取章节：" + errorText(failure) });
    };
    let listed: CatalogueVolume[] | null;
    try {
      listed = await this.reload(guard);
    } catch (failure) {
      fail(failure);
      return;
    }
    if (!listed || !guard.valid()) return;
    const ids = flatChapters(listed).map((c) => c.id);
    const focus = readFocus(store().writeFocus);
    if (focus) useAppStore.setState({ writeFocus: null });
    const open = this.chapter;
    try {
      if (open && ids.includes(open.id) && (!focus || !focus.resume || focus.chapterId === open.id)) {
        await this.refreshOpen(guard, open, focus);
        return;
      }
      const fromPage = readFocus(pageChapter);
      const remembered = readWritingPosition(guard.bookPath, store().draftId)?.chapterId ?? null;
      const target =
        focus && ids.includes(focus.chapterId)
          ? focus
          : ([fromPage?.chapterId, remembered].find((id) => id !== undefined && id !== null && ids.includes(id)) ?? ids[0]);
      if (target === undefined) {
        this.close();
        return;
      }
      const targetFocus = typeof target === "number" ? { chapterId: target, start: 0, end: 0 } : target;
      await this.openChapter(targetFocus.chapterId, targetFocus);
    } catch (failure) {
      fail(failure);
    }
  }

  /** The chapter stays open across a new first read: its text is read again unless the author typed meanwhile. */
  private async refreshOpen(guard: PageGuard, open: ChapterView, focus: Focus | null): Promise<void> {
    this.rememberPosition(false);
    const before = this.editorText;
    const again = await api.getChapter(guard.bookPath, open.id);
    if (!guard.valid() || this.chapter?.id !== open.id || this.editorText !== before || this.composing || this.cycle?.queue.hasUnsaved()) return;
    if (sameText(again.content, before)) {
      this.stored.set(open.id, { text: normaliseLineEnds(again.content), hash: again.contentHash });
      this.update({ chapter: { ...open, title: again.title } });
      this.handOverStage(stageOf(again, normaliseLineEnds(again.content)));
      this.takeChangeStatus(open.id, again.changeStatus, normaliseLineEnds(again.content));
    } else {
      this.install(again);
      this.update({ epoch: this.state.epoch + 1 });
    }
    if (focus?.resume) {
      const offset = resumeOffset(readWritingPosition(guard.bookPath, store().draftId), open.id, this.editorText);
      this.pendingFocus = { chapterId: open.id, start: offset, end: offset };
      this.update({ epoch: this.state.epoch + 1 });
    }
  }

  /** Reads the open chapter from the book again into a new editor view. */
  readonly reloadChapter = async (chapterId: number): Promise<void> => {
    const guard = notePage();
    if (!guard || this.chapter?.id !== chapterId) return;
    const again = await api.getChapter(guard.bookPath, chapterId);
    if (!guard.valid() || this.chapter?.id !== chapterId) return;
    this.install(again);
    this.update({ epoch: this.state.epoch + 1 });
  };

  /**
   * Chapter text changed elsewhere: once the save queue is empty, catalogue
   * and open chapter are read again. The returned function stops a wait.
   */
  followTextVersion(textVersion: number, cycle: SaveCycle | null): (() => void) | undefined {
    if (textVersion === this.seenTextVersion || !cycle) return undefined;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let stopped = false;
    const tryReload = async () => {
      const guard = notePage();
      if (!guard || stopped) return;
      await cycle.queue.flush();
      if (stopped || !guard.valid()) return;
      // A composition counts as unsaved text: a new editor view would end it and drop what it holds.
      if (cycle.queue.hasUnsaved() || this.composing) {
        timer = setTimeout(() => void tryReload(), 2000);
        return;
      }
      this.seenTextVersion = textVersion;
      try {
        await this.reload(guard);
        const open = this.chapter;
        if (!open || !guard.valid()) return;
        const again = await api.getChapter(guard.bookPath, open.id);
        if (!guard.valid() || this.chapter?.id !== open.id) return;
        this.install(again);
        this.update({ epoch: this.state.epoch + 1 });
      } catch (failure) {
        if (guard.valid()) notify(failure);
      }
    };
    void tryReload();
    return () => {
      stopped = true;
      if (timer !== null) clearTimeout(timer);
    };
  }

  /**
   * A commit elsewhere (another tab or window, a rename, an undo, a restore)
   * changed chapter text. The open chapter is read again unless the hash
   * named is the one this page holds, which its own save may still bring.
   */
  readonly textChangedElsewhere = (change: ChapterTextChanged): void => {
    const open = this.chapter;
    if (!open || change?.bookPath !== this.bookPath || !Array.isArray(change.chapters)) return;
    const entry = change.chapters.find((c) => c?.id === open.id);
    if (!entry) return;
    const known = () => typeof entry.contentHash === "string" && this.stored.get(open.id)?.hash === entry.contentHash;
    if (known()) return;
    void (this.cycle?.queue.settled() ?? Promise.resolve()).then(() => {
      if (this.chapter?.id === open.id && !known()) this.resync(open.id);
    });
  };

  /** Reads the open chapter again once the queue is written; one run at a time, and never over a composition. */
  private resync(chapterId: number): void {
    if (this.resyncing) {
      if (this.resyncRead) this.resyncAgain = true;
      return;
    }
    if (this.composing) {
      this.resyncAfterComposition = true;
      return;
    }
    this.resyncing = true;
    this.resyncLoop(chapterId).catch((failure) => {
      if (this.chapter?.id === chapterId) notify(failure);
    });
  }

  private async resyncLoop(chapterId: number): Promise<void> {
    const cycle = this.cycle;
    const bookPath = this.bookPath;
    const generation = this.openGeneration;
    const still = () => this.cycle === cycle && this.bookPath === bookPath && this.openGeneration === generation && this.chapter?.id === chapterId;
    try {
      if (!cycle) return;
      do {
        this.resyncAgain = false;
        this.resyncRead = false;
        // What waits is written first: a save made on the older text is refused and comes back here.
        await cycle.queue.flush();
        if (!still()) return;
        if (this.composing) {
          this.resyncAfterComposition = true;
          return;
        }
        const typed = this.editorText;
        this.resyncRead = true;
        const view = await api.getChapter(bookPath, chapterId);
        if (!still()) return;
        const known = this.stored.get(chapterId);
        if (known?.hash === view.contentHash) continue;
        if (this.composing || this.editorText !== typed || cycle.queue.hasUnsaved()) {
          this.resyncAgain = true;
          continue;
        }
        this.takeOver(view, known?.text ?? null);
      } while (this.resyncAgain);
    } finally {
      // In the same step as the loop's last check, so no request falls between the two.
      this.resyncing = false;
    }
  }

  /**
   * Shows the chapter as the book now holds it. The author's edits since the
   * last text the page knew stored are carried over where they touch other
   * paragraphs and saved on the new text; otherwise they are kept aside to copy.
   */
  private takeOver(view: ChapterView, base: string | null): void {
    const mine = this.editorText;
    const theirs = normaliseLineEnds(view.content);
    const merged = base === null ? (sameText(mine, theirs) ? theirs : null) : mergeEdits(base, mine, theirs);
    const handle = this.options.editor();
    const caret = handle?.hasFocus() ? handle.cursorOffset() : null;
    // A stage edit cut on the older text would only be refused with the next save; the new text brings its own stages.
    this.cycle?.pendingStageEdits.delete(view.id);
    this.install(view);
    const shown = merged ?? theirs;
    if (!sameText(shown, theirs)) this.reportTextChange({ chapterId: view.id, text: shown }, { ...countsOf(shown), lettersTouched: true });
    if (caret !== null) this.pendingFocus = { chapterId: view.id, start: Math.min(caret, shown.length), end: Math.min(caret, shown.length) };
    this.update({ epoch: this.state.epoch + 1 });
    if (merged === null) this.keepLost({ chapterId: view.id, text: mine, reason: REPLACED_TEXT });
  }

  /** A save was refused as made on an older text: the open chapter is read again, any other's text kept to copy. */
  private textMoved(chapterId: number, text: string): void {
    if (this.chapter?.id === chapterId) this.resync(chapterId);
    else this.keepLost({ chapterId, text, reason: TEXT_MOVED_TEXT });
  }

  private saved(chapterId: number, answer: SaveChapterAnswer, payload: SavePayload): void {
    const text = payloadText(payload);
    if (typeof answer.contentHash === "string") this.stored.set(chapterId, { text: normaliseLineEnds(text), hash: answer.contentHash });
    if (answer.stats) this.update({ stats: answer.stats });
    this.patchChapter(chapterId, { wordCount: answer.wordCount, changeStatus: answer.changeStatus });
    if (this.chapter?.id !== chapterId) return;
    this.takeChangeStatus(chapterId, answer.changeStatus, text);
    if (!this.cycle?.pendingStageEdits.has(chapterId) && sameText(this.editorText, text)) this.handOverStage(stageOf(answer, text));
  }

  /**
   * Starts the save cycle of `bookPath`, one per book. The returned function
   * ends it with one last flush that callers of the store's flush wait for.
   */
  startSaving(bookPath: string): () => void {
    const made = new SaveCycle({
      bookPath,
      onSaved: (id, answer, payload) => this.saved(id, answer, payload),
      onStateChange: (state) => {
        if (this.cycle !== made) return;
        this.update({ saveState: state });
        if (this.active) store().setTabSaveState(state);
      },
      onUnsavable: (gone) => {
        if (this.cycle === made) this.keepLost(gone);
      },
      storedHash: (chapterId) => this.stored.get(chapterId)?.hash,
      onTextMoved: (chapterId, text) => {
        if (this.cycle === made) this.textMoved(chapterId, text);
      },
    });
    if (this.composing) made.holdSaves(true);
    this.cycle = made;
    this.update({ cycle: made });
    return () => {
      const last = made.flushAll();
      const waitForLast = () => last;
      store().setFlushPending(waitForLast);
      last
        .catch((failure) => store().showToast(errorText(failure)))
        .finally(() => {
          made.dispose();
          if (store().flushPending === waitForLast) store().setFlushPending(null);
        });
      if (this.cycle === made) this.cycle = null;
    };
  }

  /** The flush-all of this page, for the store while its tab is the active one; returns the unregistering. */
  registerFlush(cycle: SaveCycle): () => void {
    const flushAll = async () => {
      if (this.options.editor()?.hasFocus()) this.rememberPosition(true);
      await cycle.flushAll();
    };
    store().setFlushPending(flushAll);
    return () => {
      if (store().flushPending === flushAll) store().setFlushPending(null);
    };
  }

  /** Every change of the document, from the editor (with its counts) or from the structure band. */
  readonly reportTextChange = (change: TextChange, counts?: EditCounts): void => {
    const open = this.chapter;
    const queue = this.cycle;
    if (!queue) return;
    if (change.stageEdit) {
      const shown = this.state.stage;
      // The edit's stages are on its own text, so an older anchor no longer applies.
      this.update({
        stage: { content: change.stageEdit.content, stages: change.stageEdit.stages, manual: true, revision: shown?.revision ?? null, anchor: null },
      });
    }
    if (open?.id === change.chapterId) {
      // One update for the keystroke's text, status and count, so listeners run once.
      const localStatus = this.localStatusFor(change.chapterId, change.text, counts);
      this.update(counts ? { liveText: change.text, localStatus, chapterWords: counts.words } : { liveText: change.text, localStatus });
    }
    queue.textChanged(change, this.state.stage?.revision ?? null);
  };

  /**
   * The editor's text after an edit of the author, with its counts (the
   * editor keeps them edit by edit; without them the text is counted whole).
   */
  readonly editorChanged = (text: string, counts: EditCounts = { ...countsOf(text), lettersTouched: true }): void => {
    const open = this.chapter;
    if (!open) return;
    if (!this.cycle) this.update({ chapterWords: counts.words });
    const carried = stageEditForChange(stageBase(this.state.stage), this.editorText, text);
    this.reportTextChange(
      carried ? { chapterId: open.id, text, stageEdit: carried.edit, fromDeletion: carried.fromDeletion } : { chapterId: open.id, text },
      counts,
    );
  };

  /**
   * An input method composes in the editor: saves that fall due wait for its
   * end, and outside reloads do not replace the editor meanwhile. The editor
   * reports no text while composing, so nothing is counted or saved either.
   */
  readonly editorComposing = (composing: boolean): void => {
    this.composing = composing;
    this.cycle?.holdSaves(composing);
    const open = this.chapter;
    if (!composing && this.resyncAfterComposition && open) {
      this.resyncAfterComposition = false;
      this.resync(open.id);
    }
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
    const nextStamp = () => ++this.editStamp;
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
      editorText: () => (live() ? this.editorText : null),
      nextStamp,
      restore: (content, expected, snapshot) =>
        this.runStageOperation(chapterId, content, () => sendStageCommand(bookPath, chapterId, { kind: "restore", content, expected, snapshot })),
      text,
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
    return { text, history };
  }

  private readonly historyChanged = (): void => this.update({ history: this.state.history + 1 });

  /** After every editor transaction; `fromHistory` marks the editor's own undo and redo. */
  readonly editorTransaction = (docChanged: boolean, fromHistory: boolean): void => {
    const undo = this.undoCache?.value ?? null;
    if (!undo) return;
    undo.text.noteChange();
    if (!docChanged) return;
    if (!fromHistory) undo.history.noteTextEdit();
    // The band's "撤销"/"重做" follow the text history too; told with the keystroke's text.
    this.quietUpdate({ history: this.state.history + 1 });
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
