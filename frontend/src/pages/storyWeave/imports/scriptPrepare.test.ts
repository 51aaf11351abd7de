import { describe, expect, it } from "vitest";
import type { ScriptWeaveAnalysis, ScriptWeaveQuote } from "../../../bridge/wireScriptWeave";
import { prepareScriptEvents, scriptApproval, type PrepareSteps } from "./scriptPrepare";

const STALE = "场次或服务商已变化，请重新预估。";
const quote = (basis: string, provider: "DeepSeek" | "OpenAI" = "DeepSeek", characters = 12345): ScriptWeaveQuote => ({
  basis,
  characters,
  requests: 2,
  minFen: 2,
  maxFen: 9,
  provider,
});
const ANALYSIS: ScriptWeaveAnalysis = { events: [{ title: "夜袭", fromEpisode: 1, toEpisode: 2, track: "track-1", summary: "" }], error: null };

/** Steps that record their calls; `analyses` answers (or throws) one entry per analysis. */
function steps(o: { quotes?: ScriptWeaveQuote[]; approve?: boolean; permit?: "deepseek" | "openai" | null; analyses?: (ScriptWeaveAnalysis | string)[] } = {}) {
  const log: string[] = [];
  const quotes = [...(o.quotes ?? [quote("b1")])];
  const analyses = [...(o.analyses ?? [ANALYSIS])];
  const s: PrepareSteps = {
    flush: async () => void log.push("flush"),
    quote: async () => (log.push("quote"), quotes.length > 1 ? quotes.shift()! : quotes[0]),
    approve: async (q, consent) => (log.push(`approve ${q.basis} ${consent.scope}`), o.approve !== false),
    permit: async () => (log.push("permit"), o.permit === null ? null : { permit: 3, provider: o.permit ?? "deepseek" }),
    analyze: async (basis) => {
      log.push(`analyze ${basis}`);
      const next = analyses.shift();
      if (typeof next === "string") throw next;
      return next!;
    },
    kept: new Map(),
  };
  return { s, log };
}

// One attempt up to the author's approval.
const ASKED = ["flush", "quote", "approve 剧本事件 · 1.2 万字 · DeepSeek script-events"];

describe("preparing screenplay events", () => {
  it.each<[string, Parameters<typeof steps>[0], "analysis" | null | string, string[]]>([
    ["quote, approval, permit, analysis", {}, "analysis", [...ASKED, "permit", "analyze b1"]],
    [
      "a stale quote is asked again once and approved again",
      { quotes: [quote("b1"), quote("b2")], analyses: [STALE, ANALYSIS] },
      "analysis",
      [...ASKED, "permit", "analyze b1", ...ASKED, "permit", "analyze b2"],
    ],
    [
      "a second stale quote gives up",
      { analyses: [STALE, STALE] },
      "预估已变化，请再试一次。",
      [...ASKED, "permit", "analyze b1", ...ASKED, "permit", "analyze b1"],
    ],
    ["a permit for another service never analyses", { permit: "openai" }, "预估已变化，请再试一次。", [...ASKED, "permit", ...ASKED, "permit"]],
    ["a declined approval asks no permit", { approve: false }, null, ASKED],
    ["a cancelled permit closes", { permit: null }, null, [...ASKED, "permit"]],
    ["another failure ends at once", { analyses: ["余额不足"] }, "余额不足", [...ASKED, "permit", "analyze b1"]],
  ])("%s", async (_name, options, want, log) => {
    const h = steps(options);
    const run = prepareScriptEvents(h.s, new AbortController().signal);
    if (want === "analysis") await expect(run).resolves.toEqual(ANALYSIS);
    else if (want === null) await expect(run).resolves.toBeNull();
    else await expect(run).rejects.toThrow(want);
    expect(h.log).toEqual(log);
  });

  it("keeps a paid answer through a close and shows it again for the same basis without paying", async () => {
    const h = steps();
    let pay!: (a: ScriptWeaveAnalysis) => void;
    h.s.analyze = (basis) => (h.log.push(`analyze ${basis}`), new Promise((resolve) => (pay = resolve)));
    const closed = new AbortController();
    const first = prepareScriptEvents(h.s, closed.signal);
    while (!h.log.includes("analyze b1")) await new Promise((r) => setTimeout(r, 0));
    closed.abort();
    pay(ANALYSIS);
    await first;
    const again = await prepareScriptEvents(h.s, new AbortController().signal);
    expect(again).toEqual(ANALYSIS);
    expect(h.log).toEqual([...ASKED, "permit", "analyze b1", "flush", "quote"]);
  });

  it("writes small and large sizes as the cost wording does", () => {
    expect([scriptApproval(quote("b", "OpenAI", 9999)).quote.basis, scriptApproval(quote("b", "OpenAI", 20000)).quote.basis]).toEqual([
      "剧本事件 · 9999 字 · OpenAI",
      "剧本事件 · 2 万字 · OpenAI",
    ]);
    expect(scriptApproval(quote("b", "OpenAI")).consent).toEqual({
      provider: "openai",
      scope: "script-events",
      disclosure: "场景标题、人物和梗概会发给 OpenAI 整理事件。",
    });
  });
});
