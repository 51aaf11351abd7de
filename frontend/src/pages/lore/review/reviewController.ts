// The review page's state and commands, apart from React: what was loaded,
// what the author ticked, merged, attached and retyped, and the writes that
// send it. The view hands it nothing but clicks and renders what it holds.
import type { AiStatus, ArcBefore, ArcProposalGroup, ChangeReview, ConfirmInput, ConfirmUndo, PendingCandidate } from "../../../bridge/api";
import { errorText } from "../../../bridge/errors";
import { typeLabel } from "../loreList";
import { CandidateBook, confirmInput, confirmToast, EXISTING, sectionKeys, typeChange, type CardRef } from "./reviewModel";
import { carriedDecisions } from "./reviewReload";
import {
  ARC_GROUP,
  CHANGE_GROUP,
  INITIAL,
  OPEN_ALL_UP_TO,
  PAGE,
  RELOADED_AFTER_REFUSAL,
  ROWS_GONE_MARK,
  UNDO,
  defaultPicks,
  droppedText,
  reviewStatusKey,
  toggled,
  type ReviewDeps,
  type ReviewState,
} from "./reviewState";

export {
  ARC_GROUP,
  CHANGE_GROUP,
  PAGE,
  RELOADED_AFTER_REFUSAL,
  ROWS_GONE_MARK,
  droppedText,
  reviewStatusKey,
  type ReviewApi,
  type ReviewDeps,
  type ReviewState,
} from "./reviewState";

export class ReviewController {
  private state: ReviewState = INITIAL;
  private readonly listeners = new Set<() => void>();
  private bookFor: { state: ReviewState; book: CandidateBook } | null = null;
  /** Load order of every candidate, so that an undone delete puts them back in place. */
  private order = new Map<number, number>();
  private disposed = false;
  /** The status the rows were last read against; null before the first one is seen. */
  private statusKey: string | null = null;
  /** A reload asked for while a write was out. */
  private reloadWanted = false;
  private reloading: Promise<number> | null = null;
  private loads = 0;

  constructor(private deps: ReviewDeps) {}

  readonly getState = (): ReviewState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** The view hands in its latest callbacks; the book path stays that of the load. */
  follow(deps: Omit<ReviewDeps, "bookPath">): void {
    this.deps = { ...this.deps, ...deps, bookPath: this.deps.bookPath };
  }

  dispose(): void {
    this.disposed = true;
  }

  private set(change: Partial<ReviewState>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...change };
    this.listeners.forEach((l) => l());
  }

  /** The candidates with the current decisions, built once per state. */
  book(): CandidateBook {
    const s = this.state;
    if (
      this.bookFor?.state.candidates === s.candidates &&
      this.bookFor.state.merges === s.merges &&
      this.bookFor.state.attachments === s.attachments &&
      this.bookFor.state.overrides === s.overrides &&
      this.bookFor.state.conflicts === s.conflicts
    )
      return this.bookFor.book;
    const book = new CandidateBook(s.candidates, s);
    this.bookFor = { state: s, book };
    return book;
  }

  // ---- loading ---------------------------------------------------------------------

  async load(): Promise<void> {
    const { api, bookPath } = this.deps;
    const load = ++this.loads;
    this.set({ ...INITIAL });
    api.arcProposals(bookPath).then(
      (arcs) => load === this.loads && this.set({ arcs }),
      () => undefined,
    );
    try {
      const [candidates, changes] = await Promise.all([api.aiCandidates(bookPath), api.aiChanges(bookPath).catch(() => [] as ChangeReview[])]);
      if (load !== this.loads) return;
      this.order = new Map(candidates.map((c, i) => [c.id, i]));
      this.set({ phase: "ready", candidates, changes, ...defaultPicks(candidates, changes) });
      const keys = sectionKeys(this.book());
      const open = new Set(candidates.length <= OPEN_ALL_UP_TO ? keys : keys.slice(0, 1));
      this.set({ openSections: open, seenSections: new Set(open) });
      // The status moved while the rows were read.
      this.idle();
    } catch (failure) {
      if (load === this.loads) this.set({ phase: "failed", error: errorText(failure) });
    }
  }

  /**
   * The view hands in every AI status of the book it sees. When what the rows
   * rest on has moved since the last one (a run ended, another window
   * confirmed), the rows are read again. A working run's rows are in flux:
   * they are read once it has ended.
   */
  followStatus(status: AiStatus | null): void {
    if (status?.running) return;
    const key = reviewStatusKey(status);
    if (key === null) return;
    const before = this.statusKey;
    this.statusKey = key;
    if (before !== null && before !== key) void this.reload();
  }

  /**
   * Reads the rows again and keeps the author's ticks, merges, attachments,
   * type changes and conflict choices for rows that are still there; those of
   * rows that are gone are dropped, and the author is told how many. Answers
   * that number. While a write is out the reload waits for it to end.
   */
  reload(notice?: string): Promise<number> {
    if (this.state.phase === "failed") return Promise.resolve(0);
    if (this.state.phase === "loading" || this.state.busy) {
      this.reloadWanted = true;
      return Promise.resolve(0);
    }
    const run = (this.reloading ?? Promise.resolve(0)).then(() => this.readAgain(notice));
    this.reloading = run;
    void run.finally(() => {
      if (this.reloading === run) this.reloading = null;
    });
    return run;
  }

  private async readAgain(notice?: string): Promise<number> {
    const { api, bookPath } = this.deps;
    const load = this.loads;
    let candidates: PendingCandidate[];
    let changes: ChangeReview[];
    let arcs: ArcProposalGroup[] | null;
    try {
      [candidates, changes, arcs] = await Promise.all([
        api.aiCandidates(bookPath),
        api.aiChanges(bookPath).catch(() => this.state.changes),
        api.arcProposals(bookPath).catch(() => null),
      ]);
    } catch (failure) {
      // The rows on the page stay as they were.
      if (notice) this.deps.toast(notice);
      else console.warn("重新读取 AI 结果失败：" + errorText(failure));
      return 0;
    }
    if (load !== this.loads || this.disposed) return 0;
    const { change, dropped } = carriedDecisions(this.state, candidates, changes, arcs);
    this.order = new Map(candidates.map((c, i) => [c.id, i]));
    this.set(change);
    if (notice) this.deps.toast(dropped > 0 ? `${notice}${droppedText(dropped)}` : notice);
    else if (dropped > 0) this.deps.toast(droppedText(dropped));
    return dropped;
  }

  /** A write is over: a reload asked for meanwhile runs now. */
  private idle(change: Partial<ReviewState> = {}): void {
    this.set({ ...change, busy: false });
    if (this.reloadWanted) {
      this.reloadWanted = false;
      void this.reload();
    }
  }

  // ---- ticking and opening ---------------------------------------------------------

  readonly toggleCandidate = (id: number) => this.set({ picked: toggled(this.state.picked, id) });
  readonly toggleChange = (id: number) => this.set({ pickedChanges: toggled(this.state.pickedChanges, id) });
  readonly toggleArc = (position: number) => this.set({ pickedArcs: toggled(this.state.pickedArcs, position) });

  readonly toggleConflict = (id: number, key: string) => {
    const now = this.state.conflicts.get(id) ?? [];
    const next = now.includes(key) ? now.filter((k) => k !== key) : [...now, key];
    this.set({ conflicts: new Map(this.state.conflicts).set(id, next) });
  };

  readonly toggleSection = (key: string) => {
    if (key === ARC_GROUP) return this.set({ arcsOpen: !this.state.arcsOpen, arcsSeen: true });
    if (key === CHANGE_GROUP) return this.set({ changesOpen: !this.state.changesOpen, changesSeen: true });
    const open = new Set(this.state.openSections);
    if (open.has(key)) open.delete(key);
    else open.add(key);
    this.set({ openSections: open, seenSections: new Set(this.state.seenSections).add(key) });
  };

  /** "全选" or "全不选": every entry of the group, and the group counts as seen. */
  readonly tickAll = (key: string) => {
    const s = this.state;
    if (key === ARC_GROUP) {
      const all = s.arcs.map((_, i) => i);
      const every = all.every((i) => s.pickedArcs.has(i));
      return this.set({ pickedArcs: new Set(every ? [] : all), arcsOpen: true, arcsSeen: true });
    }
    if (key === CHANGE_GROUP) {
      const all = s.changes.map((c) => c.id);
      const every = all.every((id) => s.pickedChanges.has(id));
      return this.set({ pickedChanges: new Set(every ? [] : all), changesOpen: true, changesSeen: true });
    }
    const book = this.book();
    const ids = book.pending.filter((c) => book.sectionOf(c) === key).map((c) => c.id);
    const every = ids.every((id) => s.picked.has(id));
    const picked = new Set(s.picked);
    for (const id of ids) {
      if (every) picked.delete(id);
      else picked.add(id);
    }
    this.set({ picked, seenSections: new Set(s.seenSections).add(key) });
  };

  readonly showMore = (key: string) => this.set({ shown: new Map(this.state.shown).set(key, this.shownIn(key) + PAGE) });

  shownIn(key: string): number {
    return this.state.shown.get(key) ?? PAGE;
  }

  readonly openPicker = (id: number | null) => this.set({ picking: id });

  // ---- decisions kept on the page ---------------------------------------------------

  /** Merges `id` into the pending candidate `target`, with everything merged into it. */
  readonly merge = (id: number, target: number) => {
    const s = this.state;
    const c = s.candidates.find((x) => x.id === id);
    const t = s.candidates.find((x) => x.id === target);
    if (!c || !t || id === target || c.existing || s.merges.has(target)) return;
    const before = s.merges;
    const merges = new Map(before);
    for (const [m, into] of before) if (into === id) merges.set(m, target);
    merges.set(id, target);
    const picked = s.picked.has(id) ? new Set(s.picked).add(target) : s.picked;
    this.set({ merges, picked, picking: null });
    this.deps.toast(`已把「${c.name}」并到「${t.name}」`, { label: UNDO, run: () => this.set({ merges: before }) });
  };

  /** The candidate will add to the existing card `card` on confirmation. */
  readonly attach = (id: number, card: CardRef) => {
    const s = this.state;
    const c = s.candidates.find((x) => x.id === id);
    if (!c || c.existing) return;
    const before = s.attachments;
    // The entry moves to the existing section, which is opened so that it stays in sight.
    this.set({
      attachments: new Map(before).set(id, card),
      picked: new Set(s.picked).add(id),
      picking: null,
      openSections: new Set(s.openSections).add(EXISTING),
      seenSections: new Set(s.seenSections).add(EXISTING),
    });
    this.deps.toast(`「${c.name}」会补充到设定库里的「${card.name}」`, { label: UNDO, run: () => this.set({ attachments: before }) });
  };

  readonly changeType = (id: number, type: string) => {
    const book = this.book();
    const c = book.byId.get(id);
    if (!c || c.existing || this.state.attachments.has(id)) return;
    const e = book.effective(c);
    if (e.type === type) return;
    const override = typeChange(e, type);
    const before = this.state.overrides;
    this.set({ overrides: new Map(before).set(id, override) });
    const text = override.notes !== e.notes ? `「${c.name}」改成了${typeLabel(type)}，原来的资料写进了备注` : `「${c.name}」改成了${typeLabel(type)}`;
    this.deps.toast(text, { label: UNDO, run: () => this.set({ overrides: before }) });
  };

  // ---- writes ------------------------------------------------------------------------

  /** Rejects the candidate and those merged into it for good; the toast can take it back. */
  readonly remove = async (id: number): Promise<void> => {
    const s = this.state;
    const book = this.book();
    const c = book.byId.get(id);
    if (!c || s.busy) return;
    const gone = [c, ...book.absorbed(c)];
    const ids = new Set(gone.map((g) => g.id));
    const { api, bookPath } = this.deps;
    this.set({ busy: true });
    let undo: ConfirmUndo;
    try {
      const input: ConfirmInput = { accept: [], reject: [...ids], acceptChanges: [], rejectChanges: [] };
      undo = (await api.aiConfirm(bookPath, input)).undo;
    } catch (failure) {
      this.idle();
      this.deps.toast(errorText(failure));
      return;
    }
    const merges = new Map([...this.state.merges].filter(([m]) => !ids.has(m)));
    this.idle({ candidates: this.state.candidates.filter((x) => !ids.has(x.id)), merges, picking: null });
    this.deps.refreshStatus();
    this.deps.toast(`已删除「${c.name}」，以后不再提示`, {
      label: UNDO,
      run: () => {
        api.aiUndoConfirm(bookPath, undo).then(
          () => {
            const back = [...this.state.candidates, ...gone].sort((a, b) => (this.order.get(a.id) ?? 0) - (this.order.get(b.id) ?? 0));
            const merges = new Map(this.state.merges);
            for (const g of gone) if (g.id !== c.id) merges.set(g.id, c.id);
            this.set({ candidates: back, merges });
            this.deps.refreshStatus();
          },
          (failure) => this.deps.toast(errorText(failure)),
        );
      },
    });
  };

  /** Sends every decision: candidates and changes, then the arc proposals; closes the page on success. */
  readonly confirm = async (): Promise<void> => {
    if (this.state.busy || this.state.phase !== "ready") return;
    this.set({ busy: true });
    const deps = this.deps;
    const { api, bookPath } = deps;
    let answer;
    try {
      await deps.beforeConfirm();
      const s = this.state;
      answer = await api.aiConfirm(
        bookPath,
        confirmInput(this.book(), { candidates: s.picked, changes: s.pickedChanges, seenSections: s.seenSections, changesSeen: s.changesSeen }, s.changes),
      );
    } catch (failure) {
      const text = errorText(failure);
      // Rows gone or decided elsewhere: the page reads them again rather than only saying so.
      if (text.includes(ROWS_GONE_MARK)) {
        this.reloadWanted = false;
        this.set({ busy: false });
        await this.reload(RELOADED_AFTER_REFUSAL);
        return;
      }
      this.idle();
      deps.toast(text);
      return;
    }
    const s = this.state;
    const accept = s.arcs.flatMap((p, i) => (s.pickedArcs.has(i) ? p.ids : []));
    const reject = s.arcsSeen ? s.arcs.flatMap((p, i) => (s.pickedArcs.has(i) ? [] : p.ids)) : [];
    let arcBefore: ArcBefore[] = [];
    let arcError: string | null = null;
    if (accept.length || reject.length) {
      try {
        arcBefore = await api.decideArcProposals(bookPath, accept, reject);
      } catch (failure) {
        arcError = errorText(failure);
      }
    }
    const decided = arcError === null ? [...accept, ...reject] : [];
    try {
      await deps.onChanged();
    } catch (failure) {
      this.idle();
      deps.toast(errorText(failure));
      return;
    }
    deps.refreshStatus();
    this.set({ busy: false });
    deps.onClose();
    const { undo } = answer;
    const text = confirmToast({ created: answer.created, updated: answer.updated, changes: answer.changes, arcs: arcBefore.length }, arcError);
    deps.toast(text, {
      label: UNDO,
      run: () =>
        void (async () => {
          try {
            await deps.beforeConfirm();
            await api.aiUndoConfirm(bookPath, undo);
            if (arcBefore.length)
              await api.setChapterArcs(
                bookPath,
                arcBefore.map((a) => ({ chapterId: a.chapterId, arcId: a.arcId })),
              );
            if (decided.length) await api.reopenArcProposals(bookPath, decided);
            await deps.onChanged();
            deps.refreshStatus();
          } catch (failure) {
            deps.toast(errorText(failure));
          }
        })(),
    });
  };

  readonly later = () => this.deps.onClose();
}
