// What the review page holds and the names its parts share: the state's
// shape and its start, the calls it makes, and the small rules on ticks.
import type { AiStatus, api as bookApi, ArcProposalGroup, ChangeReview, PendingCandidate } from "../../../bridge/api";
import type { ToastAction } from "../../../store/toastSlice";
import type { CardRef, TypeOverride } from "./reviewModel";

export type ReviewApi = Pick<
  typeof bookApi,
  "aiCandidates" | "aiChanges" | "arcProposals" | "aiConfirm" | "aiUndoConfirm" | "decideArcProposals" | "reopenArcProposals" | "setChapterArcs"
>;

export interface ReviewDeps {
  bookPath: string;
  api: ReviewApi;
  /** Saves the setting page's pending edits; rejects when they cannot be saved. */
  beforeConfirm: () => Promise<unknown>;
  onClose: () => void;
  /** Reloads the cards after a write. */
  onChanged: () => Promise<unknown> | void;
  /** Asks for the book's AI status again, so that the counts follow. */
  refreshStatus: () => void;
  toast: (text: string, action?: ToastAction) => void;
}

/** How many entries a group shows before "再显示" is pressed. */
export const PAGE = 100;
export const OPEN_ALL_UP_TO = 12;

export interface ReviewState {
  phase: "loading" | "failed" | "ready";
  error: string;
  candidates: PendingCandidate[];
  changes: ChangeReview[];
  arcs: ArcProposalGroup[];
  picked: ReadonlySet<number>;
  pickedChanges: ReadonlySet<number>;
  /** Positions in `arcs`. */
  pickedArcs: ReadonlySet<number>;
  merges: ReadonlyMap<number, number>;
  attachments: ReadonlyMap<number, CardRef>;
  overrides: ReadonlyMap<number, TypeOverride>;
  conflicts: ReadonlyMap<number, readonly string[]>;
  openSections: ReadonlySet<string>;
  seenSections: ReadonlySet<string>;
  arcsOpen: boolean;
  arcsSeen: boolean;
  changesOpen: boolean;
  changesSeen: boolean;
  busy: boolean;
  /** Group key → how many of its entries are shown. */
  shown: ReadonlyMap<string, number>;
  /** The candidate whose "并入…" list is open. */
  picking: number | null;
}

export const ARC_GROUP = "group:arcs";
export const CHANGE_GROUP = "group:changes";

export const INITIAL: ReviewState = {
  phase: "loading",
  error: "",
  candidates: [],
  changes: [],
  arcs: [],
  picked: new Set(),
  pickedChanges: new Set(),
  pickedArcs: new Set(),
  merges: new Map(),
  attachments: new Map(),
  overrides: new Map(),
  conflicts: new Map(),
  openSections: new Set(),
  seenSections: new Set(),
  arcsOpen: false,
  arcsSeen: false,
  changesOpen: false,
  changesSeen: false,
  busy: false,
  shown: new Map(),
  picking: null,
};

export const UNDO = "撤销";

/** The end of a refusal of `ai_confirm` that names rows gone or decided since the page read them. */
export const ROWS_GONE_MARK = "请重新打开审阅页再确认";
export const RELOADED_AFTER_REFUSAL = "要确认的内容已有变化，审阅页已重新读取，请看过后再确认。";

/** The notice of a reload that dropped the author's decisions on rows no longer there. */
export function droppedText(count: number): string {
  return `审阅内容已更新，${count} 项已不在，对它们的选择已去掉。`;
}

/** What of the book's AI status the review's rows rest on: a run that ends, or counts that move. */
export function reviewStatusKey(status: AiStatus | null): string | null {
  if (!status) return null;
  return [status.last?.runId ?? 0, status.pending, status.changes, status.arcProposals].join(",");
}

export function defaultPicks(candidates: PendingCandidate[], changes: ChangeReview[]) {
  return {
    picked: new Set(candidates.filter((c) => c.existing !== null || c.count >= 3).map((c) => c.id)),
    pickedChanges: new Set(changes.filter((c) => c.verdict === "changed").map((c) => c.id)),
  };
}

export function toggled<T>(set: ReadonlySet<T>, item: T): Set<T> {
  const out = new Set(set);
  if (out.has(item)) out.delete(item);
  else out.add(item);
  return out;
}
