import { api, type CatalogueVolume, type ChangeStatus, type ChapterView } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore } from "../../store/appStore";
import { takeEarlyCatalogue, takeEarlyChapter } from "../../store/earlyCatalogue";
import { flatChapters } from "./catalogue";
import { readFocus, stageOf, type ChapterSessionOptions, type ChapterSessionState, type Focus } from "./chapterSessionState";
import { applyPatches, recordPatch, type LocalPatches, type PatchFields } from "./editor/patches";
import { afterNextFrame } from "./editor/afterFrame";
import { RestTimer } from "./editor/restTimer";
import { UNSAVED_TEXT, type SaveCycle, type UnsavableText } from "./editor/saveCycle";
import type { StageState } from "./editor/stageHandover";
import { countLetters, type EditCounts } from "./editor/textCounts";
import { lettersAndDigits, normaliseLineEnds, sameText } from "./editor/textModel";
import { readWritingPosition, resumeOffset, writeWritingPosition } from "./editor/writingPosition";
import { acceptsView } from "./stage/stageView";
import { notePage, notify, type PageGuard } from "./writeActions";

const store = () => useAppStore.getState();

/** How long typing rests before the session tells its listeners what was typed. */
export const TYPING_REST_MS = 250;

/**
 * What a chapter session shows and how it reads: the state and its
 * listeners, the catalogue with its local patches, the open chapter with its
 * change status, and the first read, opening and focus requests. The session
 * adds saving, outside changes and undo on top.
 */
export class ChapterSessionBase {
  protected state: ChapterSessionState = {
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
    savedRevision: 0,
  };
  private readonly listeners = new Set<() => void>();

  protected bookPath = "";
  protected active = false;
  protected cycle: SaveCycle | null = null;
  // The letters of the text the book last called clean, and whether the editor's text has the same.
  private baseline: { chapterId: number; letters: string; count: number } | null = null;
  private sameLetters: boolean | null = null;
  protected composing = false;
  // The stored text each chapter's next save is made on, with its content hash.
  protected readonly stored = new Map<number, { text: string; hash: string }>();
  private readonly patches: LocalPatches = new Map();
  private patchCounter = 0;
  protected openGeneration = 0;
  protected pendingFocus: Focus | null = null;
  // Where the text stood scrolled when a new view of the same chapter was asked for.
  private pendingScroll: { chapterId: number; top: number } | null = null;
  // A quiet update whose listeners have not run yet, and whether a step after the next frame will tell them.
  private notifyDue = false;
  private frameDue = false;
  // Typed text waits here for typing to rest: a key tells no listener.
  private readonly typing = new RestTimer(TYPING_REST_MS, Infinity, () => {
    this.notifyDue = true;
    this.update({});
  });

  constructor(protected readonly options: ChapterSessionOptions) {}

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

  protected update(change: Partial<ChapterSessionState>): void {
    if (this.unchanged(change) && !this.notifyDue) return;
    // A text that no key typed (a chapter opened, read again) is shown at once.
    if (change.liveText !== undefined && change.liveText !== this.state.liveText) this.typing.cancel();
    this.state = { ...this.state, ...change };
    this.notifyDue = false;
    for (const listener of this.listeners) listener();
  }

  /**
   * Changes the state at once but tells the listeners with the next update,
   * or once the next frame is drawn at the latest: a keystroke's history,
   * caret, text and counts reach them together in one notification, and what
   * they redraw (counts, margin) waits until the typed letter is on screen.
   */
  protected quietUpdate(change: Partial<ChapterSessionState>): void {
    if (this.unchanged(change)) return;
    this.state = { ...this.state, ...change };
    this.notifyDue = true;
    // While typing waits for its rest, the change goes with it.
    if (!this.typing.pending) this.tellAfterFrame();
  }

  private tellAfterFrame(): void {
    if (this.frameDue) return;
    this.frameDue = true;
    afterNextFrame(() => {
      this.frameDue = false;
      if (this.notifyDue && !this.typing.pending) this.update({});
    });
  }

  /**
   * A change that a key typed: the state is current at once, and the
   * listeners hear of it once typing has rested TYPING_REST_MS, with
   * whatever else joined it meanwhile.
   */
  protected typedUpdate(change: Partial<ChapterSessionState>): void {
    this.state = { ...this.state, ...change };
    this.notifyDue = true;
    this.typing.poke();
  }

  /** Ends the wait for typing to rest: what was typed goes with the next notification. */
  protected typingEnded(): void {
    if (!this.typing.pending) return;
    this.typing.cancel();
    if (this.notifyDue) this.tellAfterFrame();
  }

  /** Whether typed text waits for typing to rest; listeners that follow the text at rest hold what they show meanwhile. */
  readonly typingRests = (): boolean => this.typing.pending;

  protected get chapter(): ChapterView | null {
    return this.state.chapter;
  }

  protected get editorText(): string {
    return this.state.liveText;
  }

  readonly openChapterId = (): number | null => this.chapter?.id ?? null;

  /** The editor's text of the open chapter, or null with none open. */
  readonly openText = (): string | null => (this.chapter ? this.editorText : null);

  readonly volumes = (): CatalogueVolume[] => this.state.volumes;

  readonly chapterTitle = (chapterId: number): string | undefined => flatChapters(this.state.volumes).find((c) => c.id === chapterId)?.title;

  readonly saveQueue = () => this.cycle?.queue ?? null;

  readonly saveCycle = (): SaveCycle | null => this.cycle;

  /** Counts an operation among those the flush of the page waits for. */
  readonly track = <T>(work: Promise<T>): Promise<T> => (this.cycle ? this.cycle.track(work) : work);

  readonly setVolumes = (change: (volumes: CatalogueVolume[]) => CatalogueVolume[]): void => this.update({ volumes: change(this.state.volumes) });

  readonly reveal = (ids: number[]): void => this.update({ reveal: ids.slice() });

  readonly setCursor = (cursor: number): void => this.quietUpdate({ cursor });

  readonly dismissLost = (): void => this.update({ lost: null });

  /** Text that cannot be saved joins what is already offered for copying, never replacing it. */
  protected keepLost(lost: UnsavableText): void {
    const shown = this.state.lost;
    this.update({ lost: shown ? { ...lost, text: shown.text + "\n\n" + lost.text } : lost });
  }

  readonly retry = (): void => this.update({ attempt: this.state.attempt + 1 });

  protected patchChapter(chapterId: number, fields: PatchFields): void {
    this.patchCounter += 1;
    const revision = this.patchCounter;
    recordPatch(this.patches, chapterId, fields, revision);
    this.update({ volumes: applyPatches(this.state.volumes, this.patches, revision - 1) });
  }

  protected setOpenTitle(chapterId: number, title: string): void {
    if (this.chapter?.id === chapterId) this.update({ chapter: { ...this.chapter, title } });
  }

  /** Structure hand-over: an incoming stage state replaces the shown one unless it is stale. */
  protected handOverStage(incoming: StageState): void {
    if (acceptsView(this.state.stage, incoming, this.editorText)) this.update({ stage: incoming });
  }

  /**
   * The status of `text` against the clean baseline. With the counts of an
   * edit, the letters are compared only when their number matches and the
   * edit added or removed one, so a keystroke does not read the whole text.
   */
  protected localStatusFor(chapterId: number, text: string, counts?: EditCounts): ChangeStatus | null {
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
  protected takeChangeStatus(chapterId: number, status: ChangeStatus, text: string): void {
    if (status === "clean") {
      const letters = lettersAndDigits(text);
      this.setBaseline({ chapterId, letters, count: countLetters(letters) });
    }
    this.update({ localStatus: !sameText(this.editorText, text) ? this.localStatusFor(chapterId, this.editorText) : null });
  }

  protected rememberPosition(withCursor: boolean): void {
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
  protected install(view: ChapterView): void {
    const content = normaliseLineEnds(view.content);
    if (this.chapter?.id !== view.id) this.setBaseline(null);
    this.sameLetters = null;
    this.stored.set(view.id, { text: content, hash: view.contentHash });
    this.update({ chapter: view, liveText: content, cursor: undefined, savedRevision: this.state.savedRevision + 1 });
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
    const scroll = this.pendingScroll;
    this.pendingFocus = null;
    this.pendingScroll = null;
    if (scroll && scroll.chapterId === this.chapter?.id) this.options.editor()?.scrollTo?.(scroll.top);
    this.applyFocus(focus);
  }

  /** The open chapter shown again in a new view: it keeps the reader's place (another chapter starts at its top). */
  protected newViewOfOpenChapter(chapterId: number): void {
    const top = this.options.editor()?.scrollTop?.() ?? 0;
    this.pendingScroll = top > 0 ? { chapterId, top } : null;
    this.update({ epoch: this.state.epoch + 1 });
  }

  /**
   * Catalogue and statistics together, keeping local patches made meanwhile;
   * rejects with the failure. The first read takes the one sent at start when
   * it is still good.
   */
  readonly reload = async (guard: PageGuard, withStats = true, first = false): Promise<CatalogueVolume[] | null> => {
    const noted = this.patchCounter;
    this.update({ loading: true });
    try {
      const early = first && withStats ? takeEarlyCatalogue(guard.bookPath) : null;
      const [listed, figures] = await Promise.all(
        early ? [early.volumes, early.stats] : [api.listCatalogue(guard.bookPath), withStats ? api.wordStats(guard.bookPath) : Promise.resolve(null)],
      );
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
  /** `early`, when given, answers the chapter if it was read already, after the pending saves; else null. */
  private async openChapter(chapterId: number, focus: Focus | null, early?: () => Promise<ChapterView | null>): Promise<void> {
    this.openGeneration += 1;
    const mine = this.openGeneration;
    const guard = notePage();
    if (!guard) return;
    if (this.chapter?.id === chapterId) {
      if (!focus?.tabShown) this.applyFocus(focus);
      return;
    }
    await store().flushPending();
    if (!guard.valid() || this.openGeneration !== mine) return;
    if (this.cycle?.queue.hasUnsaved()) throw UNSAVED_TEXT;
    const view = (await early?.()) ?? (await api.getChapter(guard.bookPath, chapterId));
    if (!guard.valid() || this.openGeneration !== mine) return;
    let target = focus;
    if (focus?.resume) {
      const offset = resumeOffset(readWritingPosition(guard.bookPath, store().draftId), view.id, normaliseLineEnds(view.content));
      target = { ...focus, start: offset, end: offset };
    }
    this.install(view);
    this.pendingFocus = target;
    this.pendingScroll = null;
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
    const opens = this.openGeneration;
    try {
      listed = await this.reload(guard, true, true);
    } catch (failure) {
      fail(failure);
      return;
    }
    if (!listed || !guard.valid()) return;
    // A chapter asked for while the catalogue was read (another page's request) is opening already, with its place.
    if (this.openGeneration !== opens) return;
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
      await this.openChapter(targetFocus.chapterId, targetFocus, () => takeEarlyChapter(guard.bookPath, targetFocus.chapterId));
    } catch (failure) {
      fail(failure);
    }
  }

  /** The book holds the text the editor shows: title, stages and status are taken, the editor with its caret and scroll stays. */
  protected keepEditor(open: ChapterView, again: ChapterView): void {
    const content = normaliseLineEnds(again.content);
    this.stored.set(open.id, { text: content, hash: again.contentHash });
    this.update({ chapter: { ...open, title: again.title } });
    this.handOverStage(stageOf(again, content));
    this.takeChangeStatus(open.id, again.changeStatus, content);
  }

  /** The chapter stays open across a new first read: its text is read again unless the author typed meanwhile. */
  private async refreshOpen(guard: PageGuard, open: ChapterView, focus: Focus | null): Promise<void> {
    this.rememberPosition(false);
    const before = this.editorText;
    const again = await api.getChapter(guard.bookPath, open.id);
    if (!guard.valid() || this.chapter?.id !== open.id || this.editorText !== before || this.composing || this.cycle?.queue.hasUnsaved()) return;
    if (sameText(again.content, before)) {
      this.keepEditor(open, again);
    } else {
      this.install(again);
      this.newViewOfOpenChapter(open.id);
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
    this.newViewOfOpenChapter(chapterId);
  };
}
