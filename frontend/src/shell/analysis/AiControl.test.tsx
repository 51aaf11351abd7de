import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { AiStatus } from "../../bridge/wire";
import { currentPage, initialAppState, useAppStore } from "../../store/appStore";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { deferred, installFakeIpc, settle, type Handler } from "../../test/fakeIpc";
import { book, openFixtureBook, s } from "../../test/storeFixture";
import { renderedUntil } from "../../test/until";
import { AiKeyGate } from "../AiKeyGate";
import { clearQuoteCache } from "../CostButton";
import { AiControl } from "./AiControl";
import { requestAnalysis } from "./analysisRequests";
import { resetAiStatus, showRunFinished } from "./aiStatus";
import { dialogTitle, EstimateDialogController } from "./estimateDialog";
import { estimate, last, status, twoChapters } from "./fixtures";

let root: Root | null = null;
let container: HTMLElement;

async function mount(handlers: Record<string, Handler>) {
  const ipc = installFakeIpc(handlers);
  ({ container, root } = attachRoot());
  await act(async () => {
    root!.render(
      <AiKeyGate checkAtStart={false}>
        <AiControl />
      </AiKeyGate>,
    );
    await settle();
  });
  return ipc;
}

const buttons = () => [...document.querySelectorAll("button")];
const byText = (text: string) => buttons().find((b) => b.textContent?.trim() === text)!;
const click = async (button: HTMLElement) =>
  act(async () => {
    button.click();
    await settle();
  });

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  resetAiStatus();
  clearQuoteCache();
  localStorage.clear();
  openFixtureBook();
  s().setPrefs({ aiEnabled: true } as never);
});

afterEach(() => {
  detachRoot(root, container);
  root = null;
});

describe("the top bar's AI control", () => {
  it.each([
    ["the waiting chip", () => click(container.querySelector(".ai-control-chip") as HTMLButtonElement)],
    [
      "the finished run's 去确认",
      async () => {
        showRunFinished(status({ last: last({ runId: 2, settingsChapters: 1 }), pending: 3 }));
        expect(s().toast?.action?.label).toBe("去确认");
        await act(async () => {
          s().toast!.action!.run();
          await settle();
        });
      },
    ],
  ])("%s opens the review in the setting page", async (_, open) => {
    await mount({ ai_status: () => status({ pending: 3 }) });
    expect(s().aiReview).toBeNull();
    await open();
    expect(s().aiReview).toBe(true);
    expect(currentPage(s().tabs.find((t) => t.id === s().activeTabId))?.view).toBe("lore");
  });

  it("counts 3 settings, 2 changes and 1 arc proposal as 6 waiting, and opens the review", async () => {
    await mount({ ai_status: () => status({ pending: 3, changes: 2, arcProposals: 1 }) });
    const chip = container.querySelector(".ai-control-chip") as HTMLButtonElement;
    expect(chip.textContent).toBe("待确认 6");
    expect(chip.getAttribute("aria-label")).toBe("3 个设定、2 处资料变化、1 处篇章调整待确认");
    const start = container.querySelector(".ai-control-start") as HTMLButtonElement;
    expect(start.getAttribute("aria-label")).toBe("让 AI 整理设定");
    act(() => useAppStore.setState({ aiReview: true }));
    expect(container.querySelector(".ai-control-chip")).toBeNull();
    expect((container.querySelector(".ai-control-start") as HTMLButtonElement).disabled).toBe(true);
    expect(container.querySelector(".ai-control-start")?.getAttribute("title")).toBe("先完成或退出当前确认，再开始整理");
  });

  it("shows a running run's progress and stops it; a refusal is said", async () => {
    const running = status({ running: { runId: 4, done: 2, total: 5, failed: 0, phase: "extract" } });
    const ipc = await mount({ ai_status: () => running, ai_cancel: () => Promise.reject("没有正在进行的 AI 整理") });
    const line = container.querySelector(".ai-control-progress")!;
    expect(line.textContent).toBe("AI 整理中 2/5");
    expect(line.getAttribute("aria-label")).toBe("AI 正在整理设定 2/5");
    await click(byText("停止"));
    expect(ipc.calls.find((c) => c.cmd === "ai_cancel")?.args).toEqual({ bookPath: book.path, activeDraftId: 1 });
    expect(s().toast?.text).toBe("没有正在进行的 AI 整理");
  });

  it("reads a phase without a count as an open line", async () => {
    await mount({ ai_status: () => status({ running: { runId: 4, done: 0, total: 0, failed: 0, phase: "check" } }) });
    expect(container.querySelector(".ai-control-progress")?.textContent).toBe("AI 整理中…");
  });

  it("offers only settings and arcs in the range dialog while the structure module is off", async () => {
    s().setPrefs({ aiEnabled: true, modules: { structure: false } } as never);
    const ipc = await mount({ ai_status: () => status(), ai_estimate: () => twoChapters() });
    await click(container.querySelector(".ai-control-range") as HTMLButtonElement);
    // The dialog's code comes once it is asked for.
    await renderedUntil(() => expect(document.querySelector(".ai-estimate-footer")).not.toBeNull());
    const boxes = [...document.querySelectorAll(".ai-estimate-options label")].map((l) => l.textContent);
    expect(boxes).toEqual(["设定", "篇章与子篇章"]);
    expect(ipc.calls.find((c) => c.cmd === "ai_estimate")?.args.modules).toEqual(["settings", "arcs"]);
    expect(document.querySelector(".ai-estimate-footer")?.textContent).toBe("待分析正文约 2.5 万字，预计花费 ¥0.10–0.20。");
    expect([...document.querySelectorAll(".ai-estimate-targets li")].map((li) => li.textContent)).toEqual(["第一章 雪夜新增", "第二章 渡口有修改"]);
  });
});

describe("the catalogue's entries", () => {
  it("analyse the chosen chapters again through the control, saying when there is nothing to do", async () => {
    const ipc = await mount({ ai_status: () => status(), ai_estimate: () => estimate() });
    await act(async () => {
      expect(requestAnalysis({ mode: "full", ids: [5], title: "第五章" })).toBe(true);
      await settle();
    });
    expect(ipc.calls.find((c) => c.cmd === "ai_estimate")?.args).toEqual({ bookPath: book.path, mode: "full", chapterIds: [5], activeDraftId: 1 });
    expect(s().toast?.text).toBe("本章目前没有需要分析的内容。");
    act(() => root?.unmount());
    root = null;
    expect(requestAnalysis({ mode: "new", ids: [5], title: "第五章" })).toBe(false);
  });
});

describe("the estimate dialog", () => {
  const open = (handlers: Record<string, Handler>) => {
    const ipc = installFakeIpc(handlers);
    let closed = 0;
    const dialog = new EstimateDialogController({ bookPath: book.path, onClose: () => closed++ });
    return { ipc, dialog, closed: () => closed };
  };
  const starter = (permit: unknown = { permit: 9, provider: "deepseek" }) => ({
    approve: async () => true,
    permit: async () => permit as never,
    signal: new AbortController().signal,
  });

  it("reuses the estimate a chapter choice came with until the choice changes", async () => {
    const ipc = installFakeIpc({ ai_estimate: () => estimate() });
    const given = twoChapters();
    const dialog = new EstimateDialogController({
      bookPath: book.path,
      chapter: { mode: "new", ids: [1], title: "第一章 雪夜", estimate: given },
      onClose: () => {},
    });
    expect(dialogTitle(dialog.getState().mode, dialog.chapter)).toBe("整理本章");
    await dialog.estimate();
    expect(dialog.getState().estimate).toBe(given);
    expect(ipc.commands()).toEqual([]);
    dialog.toggleModule("arcs");
    await settle();
    expect(ipc.calls.map((c) => c.args)).toEqual([
      { bookPath: book.path, mode: "new", chapterIds: [1], modules: ["settings", "primary", "moods"], activeDraftId: 1 },
    ]);
    expect(dialog.getState().estimate?.chapters).toBe(0);
  });

  it("drops the answer of a choice the author has already changed", async () => {
    const first = deferred<unknown>();
    let asked = 0;
    const { dialog } = open({ ai_estimate: () => (asked++ === 0 ? first.promise : estimate({ arcs: true })) });
    const old = dialog.estimate();
    dialog.chooseMode("arcs");
    await settle();
    first.resolve(twoChapters());
    await old;
    expect(dialog.getState().estimate?.arcs).toBe(true);
    expect(dialog.getState().estimate?.chapters).toBe(0);
  });

  it("asks for a module when none is ticked, and clears it with the next change", async () => {
    const { dialog, ipc } = open({ ai_estimate: () => twoChapters() });
    for (const m of ["settings", "arcs", "primary", "moods"] as const) dialog.toggleModule(m);
    await settle();
    expect(dialog.getState().problem).toBe("请选择至少一项整理项目。");
    expect(dialog.canStart(false)).toBe(false);
    dialog.toggleModule("moods");
    await settle();
    expect(dialog.getState().problem).toBeNull();
    expect(ipc.calls.at(-1)?.args.modules).toEqual(["moods"]);
  });

  it("closes with a notice when the permit is refused, and keeps other refusals in the dialog", async () => {
    const refusal = "请重新打开 AI 整理并验证 API Key";
    let answer = refusal;
    const { dialog, closed } = open({ ai_estimate: () => twoChapters(), ai_start: () => Promise.reject(answer), ai_status: () => status() });
    await dialog.start(starter());
    expect(closed()).toBe(1);
    expect(s().toast?.text).toBe(refusal);
    answer = "剧本稿的 AI 整理将在后续版本开放";
    await dialog.start(starter());
    expect(closed()).toBe(1);
    expect(dialog.getState()).toMatchObject({ problem: answer, starting: false });
  });

  it("waits for a run that works and sends nothing", async () => {
    const { dialog, ipc } = open({ ai_estimate: () => twoChapters() });
    useAppStore.setState({ ai: status({ running: { runId: 1, done: 0, total: 2, failed: 0, phase: "extract" } }) as AiStatus });
    await dialog.start(starter());
    expect(dialog.getState().problem).toBe("请等当前的 AI 整理结束，再开始这次整理。");
    expect(ipc.commands()).toEqual([]);
  });

  it("starts the shown choice and closes; a switched service is estimated again", async () => {
    const { dialog, ipc, closed } = open({ ai_estimate: () => twoChapters(), ai_start: () => null, ai_status: () => status() });
    dialog.toggleModule("moods");
    await settle();
    await dialog.start(starter({ permit: 9, provider: "openai" }));
    expect(dialog.getState().problem).toBe("AI 服务商已切换，请重新开始。");
    expect(ipc.commands()).not.toContain("ai_start");
    await dialog.start(starter());
    expect(ipc.calls.find((c) => c.cmd === "ai_start")?.args).toEqual({
      bookPath: book.path,
      mode: "new",
      permit: 9,
      modules: ["settings", "arcs", "primary"],
      activeDraftId: 1,
    });
    expect(closed()).toBe(1);
  });
});
