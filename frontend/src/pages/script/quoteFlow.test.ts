import { describe, expect, it, vi } from "vitest";
import type { ConversionEstimate, ConversionTarget, ScriptProposal } from "../../bridge/wireScript";
import { ESTIMATE_MOVED_TEXT, basisText, runQuoteFlow, type FlowSteps } from "./quoteFlow";

const input = { draftId: 2, throughChapterId: 11, grouping: "story" as const, syncLore: true, fidelity: "balanced" as const, reviewOutline: false };
const conversion: ConversionTarget = { kind: "conversion", input };
const outline: ConversionTarget = { kind: "outline", episodeId: 40, outline: [] };
const proposal: ScriptProposal = {
  plan: { logline: "拜师", skeleton: "", people: [], episodes: [{}, {}], complete: true },
  chapters: [
    { id: 11, title: "一", hash: "a", paragraphs: 3, startPara: 0 },
    { id: 12, title: "二", hash: "b", paragraphs: 2, startPara: 0 },
  ],
};
const estimate = (maxFen: number, ticket = 1): ConversionEstimate => ({ ticket, provider: "DeepSeek", characters: 12000, requests: 3, minFen: 1, maxFen });

/** Steps that answer from the given lists in turn; every call is counted. */
function steps({ estimates: given, ...over }: Partial<FlowSteps> & { estimates?: ConversionEstimate[] } = {}) {
  const estimates = [...(given ?? [estimate(10, 1), estimate(10, 2), estimate(10, 3)])];
  const defaults = {
    estimate: vi.fn(async (_t: ConversionTarget) => estimates.shift()!),
    approve: vi.fn(async () => true),
    permit: vi.fn(async () => ({ permit: 9, provider: "deepseek" })),
    architect: vi.fn(async () => proposal),
    start: vi.fn(async (_t: ConversionTarget, ticket: number) => ({ id: 40 + ticket, draftId: 2 })),
    valid: () => true,
  };
  // The tests hand in mocks only, so the merged steps keep their mock types.
  return Object.assign(defaults, over) as typeof defaults;
}

describe("one press of the spend button", () => {
  it("starts an outline with one estimate, one approval and one permit", async () => {
    const s = steps();
    expect(await runQuoteFlow(outline, s)).toEqual({ kind: "started", episode: { id: 41, draftId: 2 } });
    expect([s.estimate.mock.calls.length, s.approve.mock.calls.length, s.start.mock.calls[0].slice(1)]).toEqual([1, 1, [1, 9]]);
    expect(s.approve.mock.calls[0]).toEqual([
      { minFen: 1, maxFen: 10, basis: "12,000 字 · 3 次请求 · DeepSeek" },
      { consents: [{ provider: "deepseek", scope: "script", disclosure: "选定的正文与相关设定会发给 DeepSeek 转换剧本。" }] },
    ]);
  });

  it("with the architecture reviewed first, ends with the proposal and starts nothing", async () => {
    const s = steps();
    expect(await runQuoteFlow({ kind: "conversion", input: { ...input, reviewOutline: true } }, s)).toEqual({ kind: "proposal", proposal });
    expect(s.start).not.toHaveBeenCalled();
  });

  it.each([
    { name: "asks again only when the second estimate is dearer", second: 15, approvals: 2 },
    { name: "goes on without asking when it is not", second: 10, approvals: 1 },
  ])("without review: architect, then a second estimate with the proposal; $name", async ({ second, approvals }) => {
    const s = steps({ estimates: [estimate(10, 1), estimate(second, 2)] });
    expect(await runQuoteFlow(conversion, s)).toMatchObject({ kind: "started", episode: { id: 42 } });
    expect(s.approve).toHaveBeenCalledTimes(approvals);
    const sent = s.start.mock.calls[0][0] as Extract<ConversionTarget, { kind: "conversion" }>;
    expect(sent.input).toEqual({ ...input, throughChapterId: 12, proposal });
  });

  it("a permit of another provider forces a fresh estimate, approved again", async () => {
    const s = steps({ permit: vi.fn().mockResolvedValueOnce({ permit: 8, provider: "openai" }).mockResolvedValue({ permit: 9, provider: "deepseek" }) });
    expect(await runQuoteFlow(outline, s)).toMatchObject({ kind: "started", episode: { id: 42 } });
    expect(s.approve).toHaveBeenCalledTimes(2);
  });

  it("a refusal that asks for a fresh estimate is retried, the third one fails with its text", async () => {
    const refused = vi.fn(async () => {
      throw "原文、设置或费用预估已变化，请重新预估后再生成";
    });
    const once = steps({ start: vi.fn().mockRejectedValueOnce("原文或估价已变，请重新预估").mockResolvedValue({ id: 7, draftId: 2 }) });
    expect(await runQuoteFlow(outline, once)).toEqual({ kind: "started", episode: { id: 7, draftId: 2 } });
    const always = steps({ start: refused });
    expect(await runQuoteFlow(outline, always)).toEqual({ kind: "failed", error: "原文、设置或费用预估已变化，请重新预估后再生成" });
    expect(always.estimate).toHaveBeenCalledTimes(3);
  });

  it("another failure ends at once with its text; three estimates without a start end in the notice", async () => {
    const s = steps({ start: vi.fn(async () => Promise.reject("网络不通")) });
    expect(await runQuoteFlow(outline, s)).toEqual({ kind: "failed", error: "网络不通" });
    expect(s.estimate).toHaveBeenCalledTimes(1);
    const wrong = steps({ permit: vi.fn(async () => ({ permit: 8, provider: "openai" })) });
    expect(await runQuoteFlow(outline, wrong)).toEqual({ kind: "failed", error: ESTIMATE_MOVED_TEXT });
    expect(wrong.estimate).toHaveBeenCalledTimes(3);
  });

  it.each([
    { name: "a declined approval", over: { approve: vi.fn(async () => false) } },
    { name: "no permit", over: { permit: vi.fn(async () => null) } },
    { name: "a change of book or draft meanwhile", over: { valid: () => false } },
  ])("$name ends it without a word or a start", async ({ over }) => {
    const s = steps(over);
    expect(await runQuoteFlow(outline, s)).toEqual({ kind: "ended" });
    expect(s.start).not.toHaveBeenCalled();
  });
});

it("groups the characters of the basis by thousands", () => {
  expect(basisText({ ...estimate(1), characters: 1234567, provider: "OpenAI" })).toBe("1,234,567 字 · 3 次请求 · OpenAI");
});
