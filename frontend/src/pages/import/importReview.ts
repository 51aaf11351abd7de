import { api, errorText, pickNewBookPath } from "../../bridge";
import { prepareOffThread } from "../../manuscript/offThread";
import type { PrepareStep } from "../../manuscript/prepare";
import type { EncodingId, Manuscript } from "../../manuscript/read";
import { buildImportPayloadInSlices, buildVolumes, importsAnything, proposeSplit, type Piece, type SplitState, type Volume } from "../../manuscript/split";
import { useAppStore } from "../../store/appStore";

/** Lines of a chapter's text shown at first, and added by each "显示后面的". */
export const PAGE = 300;

/**
 * Counts from 10000 on read as "1.2 万"; smaller ones get Chinese digit
 * grouping. A unit follows 万 directly ("1.2 万字") and a plain number after a
 * space ("9,999 字").
 */
export function formatCount(n: number, unit = ""): string {
  if (n >= 10000) return `${(n / 10000).toFixed(1)} 万${unit}`;
  const grouped = n.toLocaleString("zh-CN");
  return unit === "" ? grouped : `${grouped} ${unit}`;
}

export type Selection = { piece: number } | { volume: number } | null;

/** A manuscript with the split proposed where it was read. */
export type ReviewedManuscript = Manuscript & { proposal?: SplitState };

export interface Progress {
  text: string;
  done?: number;
  total?: number;
}

export function stepText(step: PrepareStep | null): Progress {
  if (step === null) return { text: "正在读取…" };
  if (step.stage === "splitting") return { text: `正在分章：${formatCount(step.lines, "段")}` };
  const percent = step.total === 0 ? 100 : Math.floor((100 * step.done) / step.total);
  return { text: `正在读取：${percent}%`, done: step.done, total: step.total };
}

interface UndoEntry {
  split: SplitState;
  manuscript: Manuscript;
}

export interface ImportReviewState {
  manuscript: Manuscript;
  title: string;
  split: SplitState;
  volumes: Volume[];
  pieces: Piece[];
  undo: readonly UndoEntry[];
  selection: Selection;
  /** How many lines of the selected chapter are shown. */
  shown: number;
  busy: boolean;
  progress: Progress | null;
  error: string | null;
}

function firstWithIssue(volumes: Volume[]): number | null {
  const pieces = volumes.flatMap((v) => v.chapters);
  return (pieces.find((p) => !p.skipped && p.issues.length > 0) ?? pieces[0])?.start ?? null;
}

function withSplit(split: SplitState) {
  const volumes = buildVolumes(split);
  return { split, volumes, pieces: volumes.flatMap((v) => v.chapters) };
}

/**
 * The review of one manuscript before it becomes a book: the split and its
 * undo steps, the selection, another encoding and the import itself. The page
 * renders `getState()`; `reveal` scrolls the list to a line after a selection.
 */
export class ImportReview {
  private state: ImportReviewState;
  private readonly listeners = new Set<() => void>();

  constructor(
    initial: ReviewedManuscript,
    private readonly reveal: (line: number | undefined) => void = () => undefined,
  ) {
    const parts = withSplit(initial.proposal ?? proposeSplit(initial.lines, initial.headingHints));
    const first = firstWithIssue(parts.volumes);
    this.state = {
      manuscript: initial,
      title: initial.title,
      ...parts,
      undo: [],
      selection: first === null ? null : { piece: first },
      shown: PAGE,
      busy: false,
      progress: null,
      error: null,
    };
  }

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getState = (): ImportReviewState => this.state;

  private update(change: Partial<ImportReviewState>): void {
    this.state = { ...this.state, ...(change.split && change.split !== this.state.split ? withSplit(change.split) : {}), ...change };
    for (const listener of this.listeners) listener();
  }

  /** The chapters that will be imported, their words and those that may be split wrong. */
  figures() {
    const imported = this.state.pieces.filter((p) => !p.skipped);
    return { imported, words: imported.reduce((sum, p) => sum + p.words, 0), flagged: imported.filter((p) => p.issues.length > 0) };
  }

  readonly setTitle = (title: string): void => this.update({ title });

  readonly select = (next: Selection): void => {
    this.update({ selection: next, shown: PAGE });
    this.reveal(next && "piece" in next ? next.piece : next?.volume);
  };

  readonly showMore = (): void => this.update({ shown: this.state.shown + PAGE });

  readonly change = (next: SplitState, selectAfter?: Selection): void => {
    const { split, manuscript, undo } = this.state;
    if (next === split) return;
    this.update({ undo: [...undo, { split, manuscript }], split: next });
    if (selectAfter !== undefined) this.select(selectAfter);
  };

  readonly stepUndo = (): void => {
    const { undo } = this.state;
    const last = undo.at(-1);
    if (!last) return;
    this.update({ undo: undo.slice(0, -1), split: last.split, manuscript: last.manuscript });
  };

  /** Selects the next chapter that may be split wrong, from the start again after the last. */
  readonly nextIssue = (): void => {
    const { flagged } = this.figures();
    if (flagged.length === 0) return;
    const { selection } = this.state;
    const current = selection && "piece" in selection ? selection.piece : -1;
    const next = flagged.find((p) => p.start > current) ?? flagged[0];
    this.select({ piece: next.start });
  };

  readonly chooseEncoding = async (encoding: EncodingId): Promise<void> => {
    const { manuscript } = this.state;
    this.update({ busy: true, progress: stepText(null) });
    try {
      const next = await prepareOffThread(manuscript.fileName, manuscript.bytes, encoding, (step) => this.update({ progress: stepText(step) }));
      const { split, undo } = this.state;
      this.update({
        undo: [...undo, { split, manuscript: this.state.manuscript }],
        manuscript: next.manuscript,
        split: next.split,
        selection: null,
        error: null,
      });
    } catch (failure) {
      this.update({ error: errorText(failure) });
    } finally {
      this.update({ busy: false, progress: null });
    }
  };

  readonly confirm = async (): Promise<void> => {
    const { split, volumes } = this.state;
    const bookTitle = this.state.title.trim();
    if (!bookTitle) return this.update({ error: "先给书起个名字" });
    if (!importsAnything(volumes)) return this.update({ error: "所有章节都设成了“不导入”，至少留一章" });
    this.update({ busy: true, error: null });
    try {
      await useAppStore.getState().flushPending();
      const path = await pickNewBookPath(bookTitle);
      if (!path) return;
      const chapters = volumes.reduce((sum, v) => sum + v.chapters.filter((p) => !p.skipped).length, 0);
      this.update({ progress: { text: `正在保存 ${formatCount(chapters, "章")}…` } });
      const payload = await buildImportPayloadInSlices(split, volumes);
      const book = await api.importBook(path, bookTitle, payload);
      const store = useAppStore.getState();
      store.setManuscript(null);
      store.setBook(book);
      const counts = `已导入 ${formatCount(Number(book.chapterCount ?? 0), "章")}，共 ${formatCount(Number(book.wordCount ?? 0), "字")}`;
      store.showToast(book.note ? `${counts}。${book.note}` : counts);
    } catch (failure) {
      this.update({ error: errorText(failure) });
    } finally {
      this.update({ busy: false, progress: null });
    }
  };
}
