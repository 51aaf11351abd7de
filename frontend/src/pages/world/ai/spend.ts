// One paid world task: the quote shown and confirmed, the permit from the key
// check, and the run under a fresh request id that a stop names.
import { errorText } from "../../../bridge/errors";
import { worldAiApi, type WorldAiRequest } from "../../../bridge/wireWorldAi";
import type { AiKeyGateValue } from "../../../shell/AiKeyGate";
import { requestPermit } from "../../../shell/AiKeyGate";
import type { ConsentRequest } from "../../../shell/CostApproval";
import type { SpendContext } from "../../../shell/CostButton";
import { useAppStore } from "../../../store/appStore";

export const AI_UNAVAILABLE = "请先在设置中启用 AI 并配置服务。";
export const PROVIDER_CHANGED = "服务商已变化，请重新确认费用。";
export const KEPT_AS_IS = " 构思和原设定都还在，可以再试。";
const DISCLOSURE = "只发送本次构思、相关卡名与关系。不会发送底图和正文。";

/** A refusal of the page's own: its text is shown as it is. */
export class AnswerRefused extends Error {}

export const worldConsent = (provider: string): ConsentRequest => ({ provider, scope: "world", disclosure: DISCLOSURE });

/** A run in flight: its id, so that a stop names it and its answer is dropped. */
export interface WorldRun {
  requestId: string;
  stopped: boolean;
}

/**
 * Quotes, confirms, takes a permit and runs the task. Answers the model's
 * value, or null when the author declined; a failure throws its text.
 */
export async function spendOnWorldTask(
  { approve, signal }: SpendContext,
  gate: AiKeyGateValue | null,
  bookPath: string,
  request: WorldAiRequest,
  activity: string,
  started: (run: WorldRun) => void,
): Promise<{ answer: unknown } | null> {
  if (!gate || useAppStore.getState().prefs?.aiEnabled === false) throw new AnswerRefused(AI_UNAVAILABLE);
  const quote = await worldAiApi.quote(bookPath, request);
  if (signal.aborted) return null;
  const approved = await approve({ minFen: quote.minFen, maxFen: quote.maxFen, basis: quote.basis }, { signal, consents: [worldConsent(quote.provider)] });
  if (!approved || signal.aborted) return null;
  const granted = await requestPermit(gate.request, bookPath, signal, activity);
  if (!granted || signal.aborted) return null;
  if (granted.provider !== quote.provider) throw new Error(PROVIDER_CHANGED);
  const run: WorldRun = { requestId: crypto.randomUUID(), stopped: false };
  started(run);
  try {
    const answer = await worldAiApi.generate(bookPath, request, run.requestId, granted.permit, granted.provider);
    return run.stopped ? null : { answer };
  } catch (failure) {
    if (run.stopped) return null;
    throw failure;
  }
}

/** Stops the run; whatever it answers later is ignored. */
export function stopWorldRun(bookPath: string, run: WorldRun | null): void {
  if (!run || run.stopped) return;
  run.stopped = true;
  worldAiApi.stop(bookPath, run.requestId).catch(() => {});
}

/** The text of a failure: the page's own refusal as it is, a failed run telling the author nothing was lost. */
export const runFailure = (failure: unknown) => (failure instanceof AnswerRefused ? failure.message : errorText(failure) + KEPT_AS_IS);
