import { api } from "../../bridge/api";
import { errorText } from "../../bridge/errors";
import type { AiEstimate, AiModule, AiProvider, AiRunMode } from "../../bridge/wire";
import { useAppStore } from "../../store/appStore";
import type { ApproveOptions, Quote } from "../CostApproval";
import { providerName } from "../aiMoney";
import { aiStatusOf, refreshAiStatus } from "./aiStatus";
import { analysisConsent, asksNewEstimate, consentGiven, estimateQuote, hasWork, needsNetwork } from "./estimate";

const store = () => useAppStore.getState();

/** What a start needs of the window: the confirmation, the key gate and a way to stop it. */
export interface StartContext {
  approve: (quote: Quote, options?: ApproveOptions) => Promise<boolean>;
  permit: (bookPath: string, signal: AbortSignal, activity: string) => Promise<{ permit: number; provider: AiProvider } | null>;
  signal: AbortSignal;
  /** "改范围" in the confirmation, with the estimate it was shown. */
  onReview?: (estimate: AiEstimate) => void;
}

export const PROVIDER_CHANGED = "AI 服务商已变化，请再试一次。";

/** Ends a start without a word: the window moved on while it waited. */
class StartGone extends Error {}

/** The arguments of `ai_start` after a confirmed estimate. */
export function startArguments(
  mode: AiRunMode,
  estimate: AiEstimate,
  chapterIds: number[] | undefined,
  modules: AiModule[] | undefined,
  localOnly: boolean,
): { chapterIds?: number[]; localOnly: boolean; modules?: AiModule[]; allowMoodRefresh?: boolean } {
  if (mode === "full") return { chapterIds, localOnly, modules, allowMoodRefresh: estimate.moodRefreshChapters > 0 };
  if (modules) return { chapterIds, localOnly, modules };
  if (localOnly) return { chapterIds, localOnly: true };
  return { chapterIds, localOnly: false };
}

/** The moment a start must still hold: the same book, page and history, nothing imported, AI on, no run. */
function noteWindow(bookPath: string, signal: AbortSignal): () => boolean {
  const s = store();
  const { bookRevision, pageRevision, history } = s;
  return () => {
    const now = store();
    return (
      !signal.aborted &&
      now.book?.path === bookPath &&
      now.bookRevision === bookRevision &&
      now.pageRevision === pageRevision &&
      now.history === history &&
      now.manuscript === null &&
      now.prefs?.aiEnabled !== false &&
      !aiStatusOf(now)?.running
    );
  };
}

/**
 * The quick start of an analysis: estimate, confirm, check the key, start.
 * Nothing to do is said and nothing is sent; a failure that asks for a new
 * estimate is estimated and confirmed once more; other failures go to the caller.
 */
export async function startAnalysis(context: StartContext, bookPath: string, mode: AiRunMode, chapterIds?: number[], modules?: AiModule[]): Promise<void> {
  const valid = noteWindow(bookPath, context.signal);
  const check = () => {
    if (!valid()) throw new StartGone();
  };
  try {
    for (let attempt = 1; attempt <= 2; attempt++) {
      try {
        check();
        await store().flushPending();
        check();
        const estimate = await api.aiEstimate(bookPath, mode, chapterIds, modules);
        check();
        if (!hasWork(estimate)) {
          store().showToast(chapterIds?.length === 1 ? "本章目前没有需要分析的内容。" : "所选范围目前没有需要整理的内容。");
          return;
        }
        const network = needsNetwork(estimate);
        const approved = await context.approve(estimateQuote(estimate), {
          signal: context.signal,
          consents: network ? [analysisConsent(estimate)] : [],
          onReview: context.onReview && (() => context.onReview?.(estimate)),
        });
        if (!approved) return;
        check();
        const granted = await context.permit(bookPath, context.signal, "整理设定");
        if (!granted) return;
        check();
        if (providerName(granted.provider) !== estimate.provider) continue;
        const localOnly = !network && !consentGiven(estimate.provider);
        const earlier = aiStatusOf(store())?.last?.runId ?? 0;
        const args = startArguments(mode, estimate, chapterIds, modules, localOnly);
        await api.aiStart(bookPath, mode, granted.permit, args.chapterIds, args.localOnly, args.modules, args.allowMoodRefresh);
        await refreshAiStatus(bookPath, earlier);
        return;
      } catch (failure) {
        if (failure instanceof StartGone) throw failure;
        if (attempt === 2 || !asksNewEstimate(errorText(failure))) throw failure;
      }
    }
    throw new Error(PROVIDER_CHANGED);
  } catch (failure) {
    if (failure instanceof StartGone) return;
    throw failure;
  }
}
