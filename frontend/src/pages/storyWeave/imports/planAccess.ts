// The fixed estimates and consents of the frame's planners, by request kind
// and provider: what the approval shows before a plan or a route request.
import type { AiProvider } from "../../../bridge/wireAi";
import { providerName } from "../../../shell/aiMoney";
import type { ConsentRequest, Quote } from "../../../shell/CostApproval";

export type PlanKind = "route" | "inspiration" | "plan";

export function planQuote(kind: PlanKind, provider: AiProvider): Quote {
  const name = providerName(provider);
  const openai = provider === "openai";
  if (kind === "route") return { minFen: 1, maxFen: openai ? 45 : 6, basis: "单次节拍推演 · " + name, approximate: true };
  return { minFen: 1, maxFen: openai ? 20 : 3, basis: (kind === "inspiration" ? "结合灵感" : "发散情节") + " · " + name, approximate: true };
}

export function planConsent(kind: PlanKind, provider: AiProvider): ConsentRequest {
  const name = providerName(provider);
  if (kind === "route") return { provider, scope: "scene-route", disclosure: "本场节拍、已选路线、事件与相关设定摘要会发给 " + name + "。" };
  if (kind === "inspiration") return { provider, scope: "plan-inspiration", disclosure: "脉络、设定和所选灵感会发给 " + name + "。" };
  return { provider, scope: "plan", disclosure: "脉络与相关设定简介会发给 " + name + "。" };
}

export const planKind = (route: boolean, withInspiration: boolean): PlanKind => (route ? "route" : withInspiration ? "inspiration" : "plan");
