// Preparing the screenplay event suggestions: a quote, the author's approval
// and a run permit, then the paid analysis. A quote the back end no longer
// honours is asked again once. What was paid for is kept for the editor's
// lifetime under the basis it was bought for, so reopening the dialog on the
// same scenes and service shows it again without asking or paying twice.
import { errorText } from "../../../bridge";
import type { AiProvider } from "../../../bridge/wireAi";
import type { ScriptWeaveAnalysis, ScriptWeaveQuote } from "../../../bridge/wireScriptWeave";
import { formatChars, providerName } from "../../../shell/aiMoney";
import type { ConsentRequest, Quote } from "../../../shell/CostApproval";

export const QUOTE_MOVED = "预估已变化，请再试一次。";

export interface PrepareSteps {
  flush: () => Promise<void>;
  quote: () => Promise<ScriptWeaveQuote>;
  approve: (quote: Quote, consent: ConsentRequest, signal: AbortSignal) => Promise<boolean>;
  permit: (signal: AbortSignal) => Promise<{ permit: number; provider: AiProvider } | null>;
  analyze: (basis: string, permit: number) => Promise<ScriptWeaveAnalysis>;
  /** Paid answers of this editor, by basis; an answer still on its way is kept as its promise. */
  kept: Map<string, Promise<ScriptWeaveAnalysis>>;
}

export const providerId = (name: string): AiProvider => (name === "OpenAI" ? "openai" : "deepseek");

/** The estimate and the consent shown before the analysis. */
export function scriptApproval(quote: ScriptWeaveQuote): { quote: Quote; consent: ConsentRequest } {
  return {
    quote: { minFen: quote.minFen, maxFen: quote.maxFen, basis: "剧本事件 · " + formatChars(quote.characters) + " · " + quote.provider },
    consent: {
      provider: providerId(quote.provider),
      scope: "script-events",
      disclosure: "场景标题、人物和梗概会发给 " + providerName(providerId(quote.provider)) + " 整理事件。",
    },
  };
}

/**
 * The analysis, or null when the author declined, cancelled the permit or
 * the signal aborted. Throws the text to show when it failed.
 */
export async function prepareScriptEvents(steps: PrepareSteps, signal: AbortSignal): Promise<ScriptWeaveAnalysis | null> {
  for (let attempt = 0; attempt < 2; attempt += 1) {
    await steps.flush();
    if (signal.aborted) return null;
    const quote = await steps.quote();
    if (signal.aborted) return null;
    const kept = steps.kept.get(quote.basis);
    if (kept) return kept;
    const { quote: shown, consent } = scriptApproval(quote);
    if (!(await steps.approve(shown, consent, signal)) || signal.aborted) return null;
    const permit = await steps.permit(signal);
    if (!permit || signal.aborted) return null;
    if (providerName(permit.provider) !== quote.provider) continue;
    // The answer is kept even when the dialog closes meanwhile: it has been paid for.
    const pending = steps.analyze(quote.basis, permit.permit);
    steps.kept.set(quote.basis, pending);
    try {
      return await pending;
    } catch (failure) {
      if (steps.kept.get(quote.basis) === pending) steps.kept.delete(quote.basis);
      // A stale quote is asked again; a second stale one ends with the text below.
      if (errorText(failure).includes("重新预估")) continue;
      throw failure;
    }
  }
  throw new Error(QUOTE_MOVED);
}
