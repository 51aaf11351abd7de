// The relation scan's commands and event: estimate with its ticket, start
// with a permit, status, stop and the undo of a batch's automatic writes.
import { invokeWithDraft } from "./draft";
import { subscribe, type Subscription } from "./events";

export type ScanRunState = "idle" | "running" | "completed" | "cancelled" | "error";

export interface RemainingScanChapter {
  id: number;
  title: string;
  error?: string;
}

export interface RelationScanStatus {
  state: ScanRunState;
  done: number;
  total: number;
  costFen: number;
  error: string | null;
  batchId?: string;
  autoWritten: number;
  conflicts: number;
  undoAvailable: boolean;
  remainingChapters?: RemainingScanChapter[];
}

export interface ScanChapterRef {
  id: number;
  title: string;
}

export interface RelationScanEstimate {
  /** "" for a preview. */
  ticket: string;
  provider: "OpenAI" | "DeepSeek";
  chapters: number;
  targetChapters: ScanChapterRef[];
  contextChapters: ScanChapterRef[];
  newChapters: number;
  changedChapters: number;
  ruleUpdateChapters: number;
  contextUpdateChapters: number;
  characters: number;
  minFen: number;
  maxFen: number;
  requiresNetwork: boolean;
}

export interface RelationScanUndoAnswer {
  restored: number;
  skipped: number;
}

export const RELATIONS_SCAN_PROGRESS = "relations-scan-progress";

export const relationScanApi = {
  estimate: (bookPath: string, chapterIds: number[] | undefined, requireContiguous: boolean | undefined, contextChapterIds: number[], previewOnly = false) =>
    invokeWithDraft<RelationScanEstimate>("relations_scan_estimate", {
      bookPath,
      ...(chapterIds === undefined ? {} : { chapterIds }),
      ...(requireContiguous === undefined ? {} : { requireContiguous }),
      ...(contextChapterIds.length > 0 ? { contextChapterIds } : {}),
      previewOnly: previewOnly === true,
    }),
  start: (bookPath: string, ticket: string, permit: number | undefined) => invokeWithDraft<null>("relations_scan_start", { bookPath, ticket, permit }),
  status: (bookPath: string) => invokeWithDraft<RelationScanStatus>("relations_scan_status", { bookPath }),
  cancel: (bookPath: string) => invokeWithDraft<null>("relations_scan_cancel", { bookPath }),
  undo: (bookPath: string, batchId: string) => invokeWithDraft<RelationScanUndoAnswer>("relations_scan_undo", { bookPath, batchId }),
  onProgress: (callback: (bookPath: string) => void): Subscription =>
    subscribe<{ bookPath?: unknown }>(RELATIONS_SCAN_PROGRESS, (payload) => {
      if (payload && typeof payload.bookPath === "string") callback(payload.bookPath);
    }),
};

// Estimates of one book run one after another: each one's ticket replaces
// the last, so two in flight would leave it to chance which one a start finds.
const estimateTails = new Map<string, Promise<unknown>>();

/** Runs `task` after the book's earlier estimates settled; a cancelled place runs nothing. */
export function queueEstimate<T>(bookPath: string, task: () => Promise<T>, signal?: AbortSignal): Promise<T> {
  const before = estimateTails.get(bookPath) ?? Promise.resolve();
  const mine = before.then(
    () => (signal?.aborted ? Promise.reject(new DOMException("cancelled", "AbortError")) : task()),
    () => (signal?.aborted ? Promise.reject(new DOMException("cancelled", "AbortError")) : task()),
  );
  const tail = mine.catch(() => undefined);
  estimateTails.set(bookPath, tail);
  void tail.then(() => {
    if (estimateTails.get(bookPath) === tail) estimateTails.delete(bookPath);
  });
  return mine;
}

/** What a batch's undo says: the restored writes, and the later edits it kept. */
export function undoNotice(answer: RelationScanUndoAnswer): string {
  return `已撤销 ${answer.restored} 处自动写入。` + (answer.skipped > 0 ? `保留了之后修改的 ${answer.skipped} 处关系。` : "");
}

/** "¥" and the yuan with two decimals. */
export function fenText(fen: number): string {
  return "¥" + (Math.max(0, fen) / 100).toFixed(2);
}

export function fenRange(minFen: number, maxFen: number): string {
  if (minFen < 0.005) return "不超过 " + fenText(maxFen);
  const low = fenText(minFen);
  const high = fenText(maxFen);
  return low === high ? low : low + "–" + high.slice(1);
}

function charactersText(n: number): string {
  if (n < 10000) return `${n} 字`;
  return (n / 10000).toFixed(1).replace(/\.0$/, "") + " 万字";
}

/** The quote the cost button shows for an estimate. */
export function scanQuote(e: RelationScanEstimate): { minFen: number; maxFen: number; basis: string } {
  return { minFen: e.minFen, maxFen: e.maxFen, basis: [`${e.chapters} 章`, charactersText(e.characters), e.provider].join(" · ") };
}

export interface ScanStartSteps {
  flush: () => Promise<void>;
  /** A non-preview estimate of the flow's scope, or null when the scope is gone (with its text). */
  estimate: (round: number) => Promise<RelationScanEstimate | string>;
  approve: (estimate: RelationScanEstimate) => Promise<boolean>;
  permit: () => Promise<{ permit: number; provider: string } | null>;
  start: (ticket: string, permit: number | undefined) => Promise<unknown>;
  /** False once the page, book or draft changed or the AI switch went off. */
  current: () => boolean;
  staleRetries: boolean;
}

export type ScanStartOutcome = { kind: "started" } | { kind: "quiet" } | { kind: "failed"; text: string; stale: boolean };

const PROVIDER_NAMES: Record<string, string> = { deepseek: "DeepSeek", openai: "OpenAI" };
const providerName = (p: string) => PROVIDER_NAMES[p.toLowerCase()] ?? p;

/** At most two rounds of estimate, approval, key check and start. */
export async function runScanStart(steps: ScanStartSteps, errorText: (e: unknown) => string): Promise<ScanStartOutcome> {
  for (let round = 1; round <= 2; round++) {
    if (!steps.current()) return { kind: "quiet" };
    try {
      await steps.flush();
      const estimate = await steps.estimate(round);
      if (!steps.current()) return { kind: "quiet" };
      if (typeof estimate === "string") return { kind: "failed", text: estimate, stale: false };
      if (estimate.chapters === 0) return { kind: "failed", text: "所选范围没有待整理的章节。", stale: false };
      if (!(await steps.approve(estimate)) || !steps.current()) return { kind: "quiet" };
      let permit: number | undefined;
      if (estimate.requiresNetwork) {
        const granted = await steps.permit();
        if (!granted || !steps.current()) return { kind: "quiet" };
        if (providerName(granted.provider) !== estimate.provider) continue;
        permit = granted.permit;
      }
      try {
        await steps.start(estimate.ticket, permit);
        return steps.current() ? { kind: "started" } : { kind: "quiet" };
      } catch (failure) {
        const text = errorText(failure);
        const stale = text.includes("需要重新估算并确认");
        if (stale && round === 1 && steps.staleRetries) continue;
        return { kind: "failed", text, stale };
      }
    } catch (failure) {
      return { kind: "failed", text: errorText(failure), stale: false };
    }
  }
  return { kind: "failed", text: "AI 服务商已变化，请再试一次。", stale: false };
}

export interface StatusWatcherHooks {
  onStatus: (status: RelationScanStatus) => void;
  onError: (text: string) => void;
  cardsChanged: () => void;
  reload: () => void;
}

/**
 * Follows one book's scan: asks on start, on every progress event of the
 * book, every 700 ms while it runs; only the newest ask's answer counts.
 */
export function watchScanStatus(bookPath: string, hooks: StatusWatcherHooks, errorText: (e: unknown) => string): { ask: () => void; stop: () => void } {
  let asked = 0;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let last: RelationScanStatus | null = null;
  const later = (ms: number) => {
    clearTimeout(timer);
    timer = setTimeout(ask, ms);
  };
  function ask() {
    if (stopped) return;
    clearTimeout(timer);
    const mine = ++asked;
    relationScanApi.status(bookPath).then(
      (status) => {
        if (stopped || mine !== asked) return;
        const before = last;
        last = status;
        if (status.autoWritten > 0 && (!before || before.batchId !== status.batchId || status.autoWritten > before.autoWritten)) hooks.cardsChanged();
        if (before && (before.done !== status.done || (before.state === "running" && status.state !== "running"))) hooks.reload();
        hooks.onStatus(status);
        if (status.state === "running") later(700);
      },
      (failure) => {
        if (stopped || mine !== asked) return;
        hooks.onError(errorText(failure));
        if (last?.state === "running") later(1000);
      },
    );
  }
  const unlisten = relationScanApi.onProgress((path) => {
    if (path === bookPath) ask();
  });
  ask();
  return {
    ask,
    stop: () => {
      stopped = true;
      clearTimeout(timer);
      unlisten();
    },
  };
}
