import type { AiEstimate, AiModule, AiProvider, AiRunMode, TargetReason } from "../../bridge/wire";
import { isModuleOn } from "../../modules";
import type { ModuleSwitches } from "../../modules";
import { consentKey, formatChars } from "../aiMoney";
import { consentFor, type ConsentRequest, type Quote } from "../CostApproval";

export const MODULE_LABELS: Record<AiModule, string> = { settings: "设定", arcs: "篇章与子篇章", primary: "主结构", moods: "读者心理" };

export const ALL_MODULES: AiModule[] = ["settings", "arcs", "primary", "moods"];

export const REASON_LABELS: Record<TargetReason, string> = {
  new: "新增",
  modified: "有修改",
  structure: "待补分析",
  arcs: "整理篇章",
  check: "待核对资料",
  reanalyze: "重新整理",
};

export const MODES: { mode: Exclude<AiRunMode, "new">; title: string; description: string }[] = [
  { mode: "arcs", title: "只重新整理篇章", description: "重新判断章节归属，保留你手动设置的篇章。" },
  { mode: "full", title: "对照现有设定重新整理当前稿", description: "逐章检查缺项和改稿，也可重评旧版读者心理。" },
];

/** The modules offered to the author: without the structure module only settings and arcs. */
export function offeredModules(prefs: ModuleSwitches | null): AiModule[] {
  return isModuleOn(prefs, "structure") ? ALL_MODULES : ["settings", "arcs"];
}

/** The modules a quick start sends: none (all of them) unless the structure module is off. */
export function quickModules(prefs: ModuleSwitches | null): AiModule[] | undefined {
  return isModuleOn(prefs, "structure") ? undefined : ["settings", "arcs"];
}

export function hasWork(estimate: AiEstimate): boolean {
  return (
    estimate.chapters > 0 ||
    estimate.structures > 0 ||
    estimate.checks > 0 ||
    estimate.impactChecks > 0 ||
    (estimate.foreshadow?.chars ?? 0) > 0 ||
    estimate.arcs
  );
}

/** Whether a run needs the service; an older answer without the flag needs it when it costs anything. */
export function needsNetwork(estimate: Pick<AiEstimate, "requiresNetwork" | "maxFen">): boolean {
  return typeof estimate.requiresNetwork === "boolean" ? estimate.requiresNetwork : estimate.maxFen > 0;
}

export const NEW_ESTIMATE_MARK = "需要重新估算并确认";

export function asksNewEstimate(text: string): boolean {
  return text.includes(NEW_ESTIMATE_MARK);
}

/** The service an estimate names, as the key commands write it. */
export function providerId(name: string): AiProvider {
  return name === "OpenAI" ? "openai" : "deepseek";
}

export function analysisConsent(estimate: AiEstimate): ConsentRequest {
  return consentFor(providerId(estimate.provider));
}

export function consentGiven(provider: string, scope?: string): boolean {
  try {
    return localStorage.getItem(consentKey(providerId(provider), scope)) === "yes";
  } catch {
    return false;
  }
}

/** The price the cost button and the confirmation show for an estimate. */
export function estimateQuote(estimate: AiEstimate): Quote {
  const basis: string[] = [];
  if (estimate.moodRefreshChapters > 0) basis.push(`重评 ${estimate.moodRefreshChapters} 章读者心理`);
  else if (estimate.targetChapters.length > 0) basis.push(`${estimate.targetChapters.length} 章`);
  if (estimate.estimatedChars !== 0) basis.push(formatChars(estimate.estimatedChars));
  basis.push(estimate.provider);
  return { minFen: estimate.minFen, maxFen: estimate.maxFen, basis: basis.join(" · ") };
}
