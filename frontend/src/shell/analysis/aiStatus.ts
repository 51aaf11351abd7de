import { useEffect } from "react";
import { api, onAiProgress } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { AiStatus, RunProgress } from "../../bridge/wire";
import { useAppStore } from "../../store/appStore";
import { goTo } from "../../store/navigation";

export const STATUS_POLL_MS = 1500;

const store = () => useAppStore.getState();

/** The last status answer of the open book, as the store keeps it. */
export function aiStatusOf(state: { ai: AiStatus | null }): AiStatus | null {
  return state.ai ?? null;
}

// Lives as long as the window: answers are numbered so a late one cannot undo a newer one.
let requestCounter = 0;
let highestStored = 0;
let lastNotice: { bookRevision: number; runId: number } | null = null;

/** For tests: a fresh window. */
export function resetAiStatus(): void {
  requestCounter = 0;
  highestStored = 0;
  lastNotice = null;
}

const runIdOf = (status: AiStatus | null) => status?.running?.runId ?? status?.last?.runId ?? 0;

/**
 * Asks the back end for the open book's run status and keeps the store's copy
 * current. Answers that come out of turn, or for a book no longer open, are
 * dropped; a run that has just ended is announced once. `earlierRunId` is the
 * last run id a start saw before it started its own run.
 */
export async function refreshAiStatus(bookPath: string, earlierRunId?: number): Promise<AiStatus | null> {
  const before = store();
  if (!bookPath || before.book?.path !== bookPath) return null;
  const number = ++requestCounter;
  const { bookRevision, draftId } = before;
  let answer: AiStatus;
  try {
    answer = await api.aiStatus(bookPath);
  } catch (failure) {
    console.warn("读取 AI 状态失败：" + errorText(failure));
    return null;
  }
  const now = store();
  if (now.book?.path !== bookPath || now.bookRevision !== bookRevision || now.draftId !== draftId) return null;

  const held = aiStatusOf(now);
  const oldId = runIdOf(held);
  const newId = runIdOf(answer);
  const finishedNew = !answer.running && !!answer.last && answer.last.runId !== held?.last?.runId;
  const finishedAfter = earlierRunId !== undefined && !answer.running && !!answer.last && answer.last.runId > earlierRunId;
  if (newId < oldId) return null;
  if (answer.running && held?.last && answer.running.runId === held.last.runId) return null;
  if (highestStored > number && newId === oldId && !finishedNew && !finishedAfter) return null;

  highestStored = Math.max(highestStored, number);
  useAppStore.setState({ ai: answer });
  const noticed = lastNotice?.bookRevision === bookRevision && lastNotice.runId === newId;
  if ((held !== null && finishedNew) || (finishedAfter && !noticed)) {
    lastNotice = { bookRevision, runId: newId };
    showRunFinished(answer);
  }
  return answer;
}

const PHASE_TEXTS: Record<string, [counted: string, open: string]> = {
  impact: ["AI 正在判断正文改动的影响", "AI 正在判断正文改动的影响…"],
  extract: ["AI 正在整理设定", "AI 正在更新设定建议…"],
  structure: ["AI 正在分析章节结构与读者心理", "AI 正在分析章节结构与读者心理…"],
};

const PLAIN_PHASES: Record<string, string> = {
  check: "AI 正在核对资料变化…",
  summary: "AI 正在汇总设定…",
  arcs: "AI 正在整理篇章…",
};

/** What a running run is doing, in words. */
export function runProgressText(progress: RunProgress): string {
  const counted = PHASE_TEXTS[progress.phase];
  if (counted) return progress.total > 0 ? `${counted[0]} ${progress.done}/${progress.total}` : counted[1];
  return PLAIN_PHASES[progress.phase] ?? "AI 整理中…";
}

/** The waiting results of a status, each with its count: "3 个设定", "1 处篇章调整", … */
export function waitingItems(status: Pick<AiStatus, "pending" | "arcProposals" | "changes">): string[] {
  const items: string[] = [];
  if (status.pending > 0) items.push(`${status.pending} 个设定`);
  if (status.arcProposals > 0) items.push(`${status.arcProposals} 处篇章调整`);
  if (status.changes > 0) items.push(`${status.changes} 处资料变化`);
  return items;
}

/** Whether the review has anything to show: results wait, or no status is known yet. */
export function aiWaiting(status: AiStatus | null): boolean {
  return status === null || waitingItems(status).length > 0;
}

/** The notice of a finished run, and whether it has results to confirm. */
export function runFinishedNotice(status: AiStatus): { text: string; waiting: boolean } {
  const last = status.last;
  const waiting = waitingItems(status);
  if (!last) return { text: "AI 整理完成", waiting: waiting.length > 0 };

  const done: string[] = [];
  if (last.settingsChapters > 0) done.push(`核对了 ${last.settingsChapters} 章的设定`);
  if (last.arcChapters > 0) done.push(`核对了 ${last.arcChapters} 章的篇章与子篇章`);
  else if (last.arcs > 0) done.push(`给 ${last.arcs} 章分好了篇章`);
  const structures = last.primaryStructures || last.structures;
  if (structures > 0) done.push(`更新了 ${structures} 章的主结构`);
  if (last.moods > 0) done.push(`更新了 ${last.moods} 章的读者心理`);
  if (waiting.length > 0) done.push(`有 ${waiting.join("、")}等你确认`);

  const unfinished: string[] = [];
  if (last.settingsFailed > 0) unfinished.push(`${last.settingsFailed} 章的设定`);
  if (last.arcFailed > 0) unfinished.push(`${last.arcFailed} 章的篇章与子篇章`);
  if (last.structuresFailed > 0) unfinished.push(`${last.structuresFailed} 章的主结构`);
  if (last.moodsFailed > 0) unfinished.push(`${last.moodsFailed} 章的读者心理`);

  const headline = last.error || last.cancelled ? "AI 整理已停止" : last.failed > 0 || unfinished.length > 0 ? "本轮 AI 整理有未完成的项目" : "AI 整理完成";
  let rest = "";
  if (unfinished.length > 0)
    rest =
      `${unfinished.join("、")}未完成，` +
      (last.structuresFailed > 0 || last.moodsFailed > 0 ? "可在目录右键选择「重新分析该篇章」重试" : "可按原入口再次整理");
  else if (last.failed > 0) rest = `有 ${last.failed} 项没整理成功，可再次整理`;

  const text = [[headline, ...done].join("，"), last.error ?? "", rest].filter(Boolean).join("。");
  return { text, waiting: waiting.length > 0 };
}

/** Opens the review of the results that wait for the author, in the setting page. */
export function openAiReview(): void {
  void goTo("lore").then((opened) => {
    if (opened) useAppStore.setState({ aiReview: true });
  });
}

export function showRunFinished(status: AiStatus): void {
  const { text, waiting } = runFinishedNotice(status);
  store().showToast(text, waiting ? { label: "去确认", run: openAiReview } : undefined);
}

/**
 * Keeps the open book's run status current while mounted: once at once, on
 * every "ai-progress" that names the book, and every 1500 ms while a run works.
 */
export function watchAiStatus(bookPath: string): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;
  const schedule = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (stopped || !aiStatusOf(store())?.running) return;
    timer = setTimeout(() => {
      timer = null;
      void refreshAiStatus(bookPath).finally(schedule);
    }, STATUS_POLL_MS);
  };
  const refresh = () => void refreshAiStatus(bookPath).finally(schedule);
  const unlisten = onAiProgress((path) => path === bookPath && refresh());
  // A run that a start shows in the store is polled even before its first event.
  const unwatch = useAppStore.subscribe((s, previous) => {
    if (aiStatusOf(s)?.running && !aiStatusOf(previous)?.running && timer === null) schedule();
  });
  refresh();
  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
    unlisten();
    unwatch();
  };
}

/** The status hook of the main window: mounted while a book is open. */
export function useAiStatus(bookPath: string): void {
  useEffect(() => (bookPath ? watchAiStatus(bookPath) : undefined), [bookPath]);
}
