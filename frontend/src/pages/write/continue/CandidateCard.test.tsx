import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Candidate } from "./candidate";
import { OK_GUARD as OK, TEST_BASIS } from "./candidateFixture";
import { CandidateCard } from "./CandidateCard";

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

const REPLAY = { chars: 12, sample: "风", against: "beforeCursor", skipTo: 0, removeFrom: 0, removeTo: 12, ranges: [[0, 12]] as [number, number][] };

function candidate(changes: Partial<Candidate>): Candidate {
  return {
    id: "c",
    phase: "ready",
    raw: "一行。\n二行。\n三行。",
    guard: OK,
    receipt: null,
    fen: null,
    truncated: false,
    basis: TEST_BASIS,
    error: null,
    overflow: null,
    recovered: false,
    unkept: null,
    ...changes,
  };
}

function show(c: Candidate, replaced: { to: number; paragraphs: number; chars: number } | null = null) {
  const handlers = { onAdopt: vi.fn(), onStop: vi.fn(), onDiscard: vi.fn(), onRegenerate: vi.fn(), onStrip: vi.fn(), onHint: vi.fn() };
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root!.render(<CandidateCard candidate={c} price={{ minFen: 1, maxFen: 6, approximate: true }} replaced={replaced} {...handlers} />));
  const buttons = [...container.querySelectorAll("button")].map((b) => b.textContent);
  return { container, buttons, handlers };
}

describe("the candidate card", () => {
  it.each<[string, Partial<Candidate>, string[], string[]]>([
    ["streaming offers a stop only", { phase: "streaming" }, ["停止"], ["采纳", "放弃"]],
    ["ready offers adoption per line", {}, ["采纳", "换一版", "放弃", "采纳到这里"], ["接着写", "停止", "去掉重复部分（免费）"]],
    ["an interrupted one can be written on", { phase: "interrupted", error: "连接中断，已保留收到的内容。" }, ["接着写"], []],
    ["a short one can be written on", { guard: { ...OK, length: { kind: "short", got: 3, min: 500, cutByLimit: false } } }, ["接着写"], []],
    ["a replay offers the free strip and a new run", { guard: { ...OK, replay: REPLAY } }, ["去掉重复部分（免费）", "跳过前文重生成"], []],
  ])("%s", (_name, changes, shown, hidden) => {
    const { buttons } = show(candidate(changes));
    for (const b of shown) expect(buttons).toContain(b);
    for (const b of hidden) expect(buttons).not.toContain(b);
  });

  it("warns of the replay and marks the part beyond the cut", () => {
    const { container } = show(candidate({ guard: { replay: REPLAY, length: { kind: "long", got: 9, max: 4 }, cutAt: 4 } }));
    expect(container.textContent).toContain("约 12 字和前文重复");
    expect(container.querySelector(".continue-card-extra")?.textContent).toBe("超出的部分，默认不采纳二行。采纳到这里三行。采纳到这里");
  });

  it("adopts up to the line chosen", () => {
    const { container, handlers } = show(candidate({}));
    act(() => container.querySelectorAll<HTMLButtonElement>(".continue-card-upto")[1].click());
    expect(handlers.onAdopt).toHaveBeenCalledWith(1);
  });

  it("says what a rewrite replaces", () => {
    const { container } = show(candidate({ basis: { ...TEST_BASIS, rewrite: true } }), { to: 40, paragraphs: 3, chars: 36 });
    expect(container.querySelector(".continue-card-replaces")?.textContent).toBe("采纳后替换下面划掉的原文：3 段，约 36 字");
  });

  it("shows what was sent as sections and lengths, the record only one step further", () => {
    const receipt = {
      used: [
        { label: "光标前", chars: 600 },
        { label: "本段名称", chars: 5 },
      ],
      omitted: [
        { label: "相关设定", reason: "为空" },
        { label: "光标前", reason: "预算" },
      ],
    };
    const { container } = show(candidate({ receipt }));
    const sent = container.querySelector(".continue-sent")!;
    expect(sent.querySelector("summary")?.textContent).toBe("查看发送的资料");
    expect(sent.querySelector(".continue-sent-total")?.textContent).toBe("共 2 项，约 605 字");
    expect([...sent.querySelectorAll("tr")].map((r) => r.textContent)).toEqual(["光标前600 字", "本段名称5 字", "相关设定没有内容", "光标前超出上限，截短了"]);
    expect(sent.querySelector(".continue-sent-raw")?.closest("details")?.open).toBe(false);
  });
});
