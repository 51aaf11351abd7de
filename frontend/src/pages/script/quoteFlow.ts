// The one quote-and-start flow behind every conversion dialog: a real
// estimate, the author's approval, a run permit, then the architect or the
// start. A refusal that asks for a fresh estimate is part of the protocol and
// is retried, up to three estimates per press.
import { errorText } from "../../bridge/errors";
import type { ConversionEstimate, ConversionTarget, ScriptProposal } from "../../bridge/wireScript";
import type { StartedEpisode } from "../../bridge/wireScriptPage";
import type { ApproveOptions, Quote } from "../../shell/CostApproval";

export const ESTIMATE_MOVED_TEXT = "预估已变化，请再试一次。";
const RE_ESTIMATE = "重新预估";
const ATTEMPTS = 3;

export interface FlowSteps {
  estimate: (target: ConversionTarget) => Promise<ConversionEstimate>;
  approve: (quote: Quote, options: ApproveOptions) => Promise<boolean>;
  permit: () => Promise<{ permit: number; provider: string } | null>;
  architect: (target: Extract<ConversionTarget, { kind: "conversion" }>, ticket: number, permit: number) => Promise<ScriptProposal>;
  start: (target: ConversionTarget, ticket: number, permit: number) => Promise<StartedEpisode>;
  /** False once the press was aborted, the book or draft changed, or AI was switched off. */
  valid: () => boolean;
}

export type FlowResult =
  { kind: "started"; episode: StartedEpisode } | { kind: "proposal"; proposal: ScriptProposal } | { kind: "failed"; error: string } | { kind: "ended" };

const PROVIDER_NAMES: Record<string, string> = { deepseek: "DeepSeek", openai: "OpenAI" };

export function basisText(estimate: ConversionEstimate): string {
  return [`${estimate.characters.toLocaleString("en-US")} 字`, `${estimate.requests} 次请求`, estimate.provider].join(" · ");
}

export const quoteOf = (estimate: ConversionEstimate): Quote => ({ minFen: estimate.minFen, maxFen: estimate.maxFen, basis: basisText(estimate) });

// The consent is kept by the provider's id; the estimate names it as shown.
const consentOf = (provider: string) => ({
  provider: provider.toLowerCase(),
  scope: "script",
  disclosure: `选定的正文与相关设定会发给 ${provider} 转换剧本。`,
});

/** Runs one press of the spend button for `given`; a conversion without a proposal asks the architect first. */
export async function runQuoteFlow(given: ConversionTarget, steps: FlowSteps): Promise<FlowResult> {
  let target = given;
  let accepted = 0;
  let architectureDone = false;
  for (let attempt = 1; attempt <= ATTEMPTS; attempt++) {
    try {
      const estimate = await steps.estimate(target);
      if (!steps.valid()) return { kind: "ended" };
      if (!(architectureDone && estimate.maxFen <= accepted)) {
        const approved = await steps.approve(quoteOf(estimate), { consents: [consentOf(estimate.provider)] });
        if (!approved || !steps.valid()) return { kind: "ended" };
      }
      const permit = await steps.permit();
      if (!permit || !steps.valid()) return { kind: "ended" };
      if ((PROVIDER_NAMES[permit.provider] ?? permit.provider) !== estimate.provider) {
        accepted = 0;
        continue;
      }
      if (target.kind === "conversion" && target.input.proposal === undefined) {
        const proposal = await steps.architect(target, estimate.ticket, permit.permit);
        if (!steps.valid()) return { kind: "ended" };
        if (target.input.reviewOutline) return { kind: "proposal", proposal };
        accepted = estimate.maxFen;
        architectureDone = true;
        const last = proposal.chapters[proposal.chapters.length - 1];
        target = { kind: "conversion", input: { ...target.input, throughChapterId: last?.id ?? target.input.throughChapterId, proposal } };
        continue;
      }
      const episode = await steps.start(target, estimate.ticket, permit.permit);
      return steps.valid() ? { kind: "started", episode } : { kind: "ended" };
    } catch (failure) {
      if (!steps.valid()) return { kind: "ended" };
      const text = errorText(failure);
      if (attempt === ATTEMPTS || !text.includes(RE_ESTIMATE)) return { kind: "failed", error: text };
    }
  }
  return { kind: "failed", error: ESTIMATE_MOVED_TEXT };
}
