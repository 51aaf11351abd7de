import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AiKeyGate } from "../../shell/AiKeyGate";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { installFakeIpc, settle, type FakeIpc, type Handler } from "../../test/fakeIpc";
import { ConversionDialog } from "./ConversionDialog";
import { BOOK, openForDialogs, outlineScene, PROGRESS, quoteHandlers } from "./scriptPageFixture";

let root: Root | null = null;
let container: HTMLElement;
let ipc: FakeIpc;
const started = vi.fn();

const proposal = {
  plan: {
    logline: "少年拜师",
    skeleton: "处境→能力",
    people: [{ name: "照", fullName: "林照", identity: "弟子" }],
    episodes: [
      {
        from: { chapter: 4, para: 0 },
        to: { chapter: 4, para: 1 },
        act: "起",
        event: "拜师",
        payoff: "",
        hook: "夜访",
        hookKind: "悬念",
        scenes: [outlineScene(0, 1, "入门")],
      },
      {
        from: { chapter: 4, para: 2 },
        to: { chapter: 4, para: 2 },
        act: "承",
        event: "练剑",
        payoff: "剑成",
        hook: "失踪",
        hookKind: "危机",
        scenes: [outlineScene(0, 0, "夜练")],
      },
    ],
    complete: true,
  },
  chapters: [{ id: 4, title: "上山", hash: "a", paragraphs: 3, startPara: 0 }],
};
beforeEach(() => {
  openForDialogs();
  started.mockReset();
});
afterEach(() => detachRoot(root, container));

async function open(over: Record<string, Handler> = {}) {
  ipc = installFakeIpc({
    ...quoteHandlers(),
    script_progress: () => PROGRESS,
    script_architect: () => proposal,
    script_start: () => ({ id: 30, draftId: 2 }),
    ...over,
  });
  ({ container, root } = attachRoot());
  await act(async () => {
    root!.render(
      <AiKeyGate checkAtStart={false}>
        <ConversionDialog bookPath={BOOK} draftId={2} onStarted={started} onClose={() => {}} />
      </AiKeyGate>,
    );
    await settle(20);
  });
}

const dialog = () => document.querySelector(".script-convert-dialog")!;
const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text);
async function press(text: string) {
  await act(async () => {
    button(text)!.click();
    await settle(40);
  });
}

describe("the conversion dialog", () => {
  it("continues from the converted chapter with the stored choices and a forecast", async () => {
    await open();
    expect(dialog().querySelector("h2")?.textContent).toBe("继续转换");
    expect(dialog().textContent).toContain("已转换到第 3 章");
    expect(dialog().textContent).toContain("从第 4 章开始");
    expect(dialog().textContent).toContain("共 1 章 · 800 字");
    expect(dialog().textContent).toContain("预计 1–2 集，架构确认后定集数");
    expect(button("生成剧集架构")).toBeDefined();
  });

  it("reviews the architecture first, then writes the episodes on the proposal with a fresh estimate", async () => {
    await open();
    await press("生成剧集架构");
    expect(dialog().querySelector("h2")?.textContent).toBe("确认剧集架构");
    expect(dialog().textContent).toContain("少年拜师");
    expect(dialog().textContent).toContain("2 集 · 从第 3 集开始");
    expect(dialog().textContent).toContain("第 4 集 · 承");
    expect(ipc.commands()).not.toContain("script_start");
    await press("按架构写正文（本批最多 2 集）");
    const start = ipc.calls.find((c) => c.cmd === "script_start")!.args;
    expect(start).toMatchObject({ ticket: 2, permit: 5, target: { kind: "conversion", input: { throughChapterId: 4, proposal, syncLore: true } } });
    expect(started).toHaveBeenCalledWith({ id: 30, draftId: 2 });
  });

  it("merges a proposed episode into the one before and writes the merged architecture", async () => {
    await open();
    await press("生成剧集架构");
    expect(dialog().textContent).toContain("上山 · 1 段 → 上山 · 2 段");
    expect(dialog().textContent).toContain("外在：姓名 林照；身份 弟子");
    await press("并入上一集");
    expect(dialog().textContent).toContain("1 集 · 从第 3 集开始");
    await press("按架构写正文（本批最多 1 集）");
    const start = ipc.calls.find((c) => c.cmd === "script_start")!.args as { target: { input: { proposal: typeof proposal } } };
    expect(start.target.input.proposal.plan.episodes).toMatchObject([
      { from: { chapter: 4, para: 0 }, to: { chapter: 4, para: 2 }, event: "拜师；练剑", hook: "失踪" },
    ]);
  });

  it("shows a refusal with 重试准备, after three estimates when each asks for a new one", async () => {
    await open({ script_architect: () => Promise.reject("原文或估价已变，请重新预估") });
    await press("生成剧集架构");
    expect(dialog().querySelector("[role=alert]")?.textContent).toContain("原文或估价已变，请重新预估");
    expect(ipc.calls.filter((c) => c.cmd === "script_estimate" && !c.args.previewOnly)).toHaveLength(3);
    expect(button("重试准备")).toBeDefined();
  });

  it("a failed read says why and reads again on 重试", async () => {
    await open({ script_progress: () => Promise.reject("请选择一份剧本稿") });
    expect(dialog().textContent).toContain("请选择一份剧本稿");
    ipc.handlers.script_progress = () => PROGRESS;
    await press("重试");
    expect(dialog().querySelector("h2")?.textContent).toBe("继续转换");
  });
});
