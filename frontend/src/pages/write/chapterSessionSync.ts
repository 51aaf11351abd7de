import { api, type ChapterTextChanged, type ChapterView, type SaveChapterAnswer } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import { useAppStore } from "../../store/appStore";
import { flatChapters } from "./catalogue";
import { ChapterSessionBase } from "./chapterSessionBase";
import { CLASHED_TEXT, REPLACED_TEXT, stageOf } from "./chapterSessionState";
import { keptText, mergeEdits, ownParagraphs } from "./editor/mergeText";
import { BOOK_CHANGED_TEXT, SaveCycle, TEXT_MOVED_TEXT, payloadText, type SavePayload, type TextChange, type UnsavableText } from "./editor/saveCycle";
import { countsOf, type EditCounts } from "./editor/textCounts";
import { normaliseLineEnds, sameText } from "./editor/textModel";
import { notePage, notify, type PageGuard } from "./writeActions";

const store = () => useAppStore.getState();

/**
 * The chapter session's saving and its following of changes made elsewhere:
 * the save cycle of the book, the reads after outside commits and runs, and
 * every text change on its way to the queue. The session adds the editor's
 * undo history, the foreshadow tracking and the titles on top.
 */
export class ChapterSessionSync extends ChapterSessionBase {
  private resyncing = false;
  // A change told before the run reads the chapter is seen by that read; one told later needs another.
  private resyncRead = false;
  private resyncAgain = false;
  private resyncAfterComposition = false;
  private seenTextVersion = store().textVersion;
  // A run may have written the open chapter's stages since they were read.
  private stagesStale = false;
  private stageReading = false;
  private statsReads = 0;
  private catalogueFollow: Promise<void> | null = null;
  private catalogueAgain = false;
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
        const before = this.editorText;
        const again = await api.getChapter(guard.bookPath, open.id);
        if (!guard.valid() || this.chapter?.id !== open.id) return;
        // A change to another chapter leaves the writer's place; a changed text is merged in with the caret kept.
        if (this.editorText !== before || this.composing || cycle.queue.hasUnsaved()) this.resync(open.id);
        else if (sameText(again.content, before)) this.keepEditor(this.chapter ?? open, again);
        else this.takeOver(again, this.stored.get(open.id)?.text ?? null);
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
    if (change?.bookPath !== this.bookPath || !Array.isArray(change.chapters)) return;
    const own = (c: { id: number; contentHash?: unknown } | null) => typeof c?.contentHash === "string" && this.stored.get(c.id)?.hash === c.contentHash;
    // Another writer's words count in the book's figures too; this page's own saves bring theirs.
    if (change.chapters.some((c) => !own(c))) this.followStats();
    const open = this.chapter;
    if (!open) return;
    const entry = change.chapters.find((c) => c?.id === open.id);
    if (!entry) return;
    const known = () => own(entry);
    if (known()) return;
    void (this.cycle?.queue.settled() ?? Promise.resolve()).then(() => {
      if (this.chapter?.id === open.id && !known()) this.resync(open.id);
    });
  };

  /**
   * A commit elsewhere (another tab's rename, a chapter made, moved or
   * deleted) changed the catalogue: it is read again, one read at a time and
   * once more for a change told meanwhile, and the open chapter's title
   * follows (its field keeps what the author is typing).
   */
  readonly catalogueChangedElsewhere = (change: { bookPath?: unknown } | null): void => {
    if (change?.bookPath !== this.bookPath) return;
    if (this.catalogueFollow) {
      this.catalogueAgain = true;
      return;
    }
    this.catalogueFollow = this.followCatalogue().finally(() => {
      this.catalogueFollow = null;
    });
  };

  private async followCatalogue(): Promise<void> {
    do {
      this.catalogueAgain = false;
      const guard = notePage();
      if (!guard || guard.bookPath !== this.bookPath) return;
      const listed = await this.reload(guard, false).catch(() => null);
      const open = this.chapter;
      const now = listed && open ? flatChapters(listed).find((c) => c.id === open.id) : undefined;
      if (open && now && now.title !== open.title) this.setOpenTitle(open.id, now.title);
    } while (this.catalogueAgain);
  }

  /** The book's figures read again; only the newest read is shown, and none where the page shows none. */
  private followStats(): void {
    if (this.state.stats === null) return;
    const bookPath = this.bookPath;
    const read = ++this.statsReads;
    api.wordStats(bookPath).then(
      (stats) => {
        if (read === this.statsReads && this.bookPath === bookPath && this.state.stats !== null) this.update({ stats });
      },
      () => undefined,
    );
  }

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
   * paragraphs and saved on the new text; the author's own paragraphs where
   * both changed the same ones are kept aside to copy, named by their place.
   * Without a known base the whole text is kept aside.
   */
  private takeOver(view: ChapterView, base: string | null): void {
    const mine = this.editorText;
    const theirs = normaliseLineEnds(view.content);
    const result = base === null ? (sameText(mine, theirs) ? { text: theirs, kept: [] } : null) : mergeEdits(base, mine, theirs);
    const merged = result?.text ?? null;
    const handle = this.options.editor();
    const caret = handle?.hasFocus() ? handle.cursorOffset() : null;
    // A stage edit cut on the older text would only be refused with the next save; the new text brings its own stages.
    this.cycle?.pendingStageEdits.delete(view.id);
    this.install(view);
    const shown = merged ?? theirs;
    if (!sameText(shown, theirs)) this.reportTextChange({ chapterId: view.id, text: shown }, { ...countsOf(shown), lettersTouched: true });
    if (caret !== null) this.pendingFocus = { chapterId: view.id, start: Math.min(caret, shown.length), end: Math.min(caret, shown.length) };
    this.newViewOfOpenChapter(view.id);
    if (result === null) this.keepLost({ chapterId: view.id, text: mine, reason: REPLACED_TEXT });
    else if (result.kept.length > 0) this.keepLost({ chapterId: view.id, text: keptText(result.kept), reason: CLASHED_TEXT });
  }

  /**
   * An analysis run may have written the open chapter's stages: they are read
   * again and handed to the band. The editor keeps its text and its undo
   * history; stages read on an older text are carried by the band onto what
   * was typed meanwhile. A tab in the background reads once it is shown.
   */
  readonly stagesWrittenElsewhere = (): void => {
    this.stagesStale = true;
    this.catchUpStages();
  };

  /** Reads the stages a run wrote while the tab was not shown; one read at a time. */
  readonly catchUpStages = (): void => {
    if (!this.stagesStale || this.stageReading || !this.active || !this.chapter) return;
    const guard = notePage();
    if (!guard) return;
    this.stageReading = true;
    this.readStages(guard)
      .catch((failure) => {
        if (guard.valid()) notify(failure);
      })
      .finally(() => {
        this.stageReading = false;
        // Marked again during the read: one more, for the newest stages.
        if (this.stagesStale && guard.valid()) this.catchUpStages();
      });
  };

  private async readStages(guard: PageGuard): Promise<void> {
    const open = this.chapter;
    if (!open) return;
    this.stagesStale = false;
    const again = await api.getChapter(guard.bookPath, open.id);
    if (!guard.valid() || this.chapter?.id !== open.id) {
      // Read for a page no longer shown: the page that is shown again reads anew.
      if (this.chapter?.id === open.id) this.stagesStale = true;
      return;
    }
    this.handOverStage(stageOf(again, normaliseLineEnds(again.content)));
  }

  /** A save was refused as made on an older text: the open chapter is read again, any other's text kept to copy. */
  private textMoved(chapterId: number, text: string): void {
    if (this.chapter?.id === chapterId) this.resync(chapterId);
    else this.keepLost({ chapterId, text, reason: TEXT_MOVED_TEXT });
  }

  private saved(chapterId: number, answer: SaveChapterAnswer, payload: SavePayload): void {
    const text = payloadText(payload);
    if (typeof answer.contentHash === "string") {
      this.stored.set(chapterId, { text: normaliseLineEnds(text), hash: answer.contentHash });
      if (this.chapter?.id === chapterId) this.update({ savedRevision: this.state.savedRevision + 1 });
    }
    if (answer.stats) {
      // Newer than any figures read before this save answered.
      this.statsReads += 1;
      this.update({ stats: answer.stats });
    }
    this.patchChapter(chapterId, { wordCount: answer.wordCount, changeStatus: answer.changeStatus });
    if (this.chapter?.id !== chapterId) return;
    this.takeChangeStatus(chapterId, answer.changeStatus, text);
    if (!this.cycle?.pendingStageEdits.has(chapterId) && sameText(this.editorText, text)) this.handOverStage(stageOf(answer, text));
  }

  /**
   * Text the book no longer takes because another book or draft is open now:
   * the book file still holds what was saved, so only the author's paragraphs
   * since then are kept, by their place. A chapter that is gone keeps it all.
   */
  private ownPart(gone: UnsavableText): UnsavableText {
    const known = this.stored.get(gone.chapterId);
    if (gone.reason !== BOOK_CHANGED_TEXT || !known) return gone;
    const own = ownParagraphs(known.text, normaliseLineEnds(gone.text));
    return own.length > 0 ? { ...gone, text: keptText(own) } : gone;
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
        if (this.cycle === made) this.keepLost(this.ownPart(gone));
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
  readonly reportTextChange = (change: TextChange, counts?: EditCounts, typed = false): void => {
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
      // The state is current at once; typed text is told once typing rests, any other change after its frame.
      const localStatus = this.localStatusFor(change.chapterId, change.text, counts);
      const fields = counts ? { liveText: change.text, localStatus, chapterWords: counts.words } : { liveText: change.text, localStatus };
      if (typed) this.typedUpdate(fields);
      else {
        this.typingEnded();
        this.quietUpdate(fields);
      }
    }
    queue.textChanged(change, this.state.stage?.revision ?? null);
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
}
