import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CatalogueVolume } from "../../../bridge/wireChapters";
import type { ScanReportView, ScanScene, ScanStateView } from "../../../bridge/wireForeshadow";
import { AiKeyGate } from "../../../shell/AiKeyGate";
import { clearQuoteCache } from "../../../shell/CostButton";
import { initialAppState, useAppStore } from "../../../store/appStore";
import { attachRoot, detachRoot } from "../../../test/domRoot";
import { installFakeIpc, settle, type Handler } from "../../../test/fakeIpc";
import { book, openFixtureBook, s } from "../../../test/storeFixture";
import { resetForeshadowUndo } from "../undoStack";
import { POLL_MS, ScanPanel, type ScanPanelProps } from "./ScanPanel";

const volumes: CatalogueVolume[] = [
  {
    id: 1,
    title: "第一卷",
    chapters: [1, 2, 3].map((id) => ({ id, volumeId: 1, title: `第${id}章 名${id}`, wordCount: 10, changeStatus: "none" as never, arcId: null })),
  },
];

const passage = (chapterId: number, quote: string, start: number) => ({
  chapterId,
  chapterTitle: `第${chapterId}章 名${chapterId}`,
  quote,
  start,
  end: start + quote.length,
});

const scene = (id: number, candidates: ScanScene["candidates"] = []): ScanScene => ({
  id,
  kind: "reveal",
  title: `情节${id}`,
  passage: passage(3, "真相大白", 4),
  suggestion: "",
  candidates,
  newClues: false,
});

const report = (scenes: ScanScene[], extra: Partial<ScanReportView> = {}): ScanReportView => ({
  chapterIds: [1, 2, 3],
  stale: false,
  scenes,
  reviewedCount: 0,
  ...extra,
});
const idle = (r: ScanReportView | null = null): ScanStateView => ({ running: null, error: null, report: r });
const valid = (provider = "deepseek", permit = 9) => ({ provider, status: "valid", source: "saved", message: null, permit });

let root: Root | null = null;
let container: HTMLElement;

async function mount(handlers: Record<string, Handler>, props: Partial<ScanPanelProps> = {}) {
  const ipc = installFakeIpc({ list_volumes: () => volumes, foreshadow_state: () => idle(), ...handlers });
  ({ container, root } = attachRoot());
  const onRegistered = vi.fn();
  const onShowReveal = vi.fn();
  await act(async () => {
    root!.render(
      <AiKeyGate checkAtStart={false}>
        <ScanPanel bookPath={book.path} chapterIds={null} onRegistered={onRegistered} onShowReveal={onShowReveal} {...props} />
      </AiKeyGate>,
    );
    await settle();
  });
  return { ipc, onRegistered, onShowReveal };
}

const buttons = () => [...document.querySelectorAll("button")];
const button = (text: string) => buttons().find((b) => b.textContent?.trim() === text);
const startButton = () => container.querySelector<HTMLButtonElement>(".cost-button")!;
const click = async (el: HTMLElement) =>
  act(async () => {
    el.click();
    await settle(30);
  });
const text = () => container.textContent ?? "";
const argsOf = (ipc: { calls: { cmd: string; args: Record<string, unknown> }[] }, cmd: string) => ipc.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  resetForeshadowUndo();
  clearQuoteCache();
  localStorage.clear();
  openFixtureBook();
  s().setPrefs({ aiEnabled: true } as never);
  useAppStore.setState({ view: "tools" });
});

afterEach(() => {
  detachRoot(root, container);
  root = null;
  vi.useRealTimers();
});

describe("the scan panel's range", () => {
  it("notes chapters picked with a gap and starts only once the range is confirmed", async () => {
    await mount({}, { chapterIds: [1, 3], openedForScan: true });
    expect(text()).toContain("右键选中的章节不连续。使用第 1–3 章（共 3 章）会把中间另 1 章也纳入扫描。");
    expect(startButton().disabled).toBe(true);
    await click(button("使用这个连续范围")!);
    expect(text()).not.toContain("右键选中的章节不连续");
    expect(startButton().disabled).toBe(false);
  });

  it("takes the whole catalogue and says so when a chosen chapter is gone", async () => {
    await mount({}, { chapterIds: [2, 99] });
    expect(text()).toContain("所选章节的目录位置已经变化。");
    const [first, last] = [...container.querySelectorAll("select")].map((x) => x.value);
    expect([first, last]).toEqual(["0", "2"]);
  });

  it("moves the other end along when a select passes it", async () => {
    await mount({}, { chapterIds: [1] });
    const [first, last] = [...container.querySelectorAll("select")];
    await act(async () => {
      first.value = "2";
      first.dispatchEvent(new Event("change", { bubbles: true }));
      await settle();
    });
    expect([first.value, last.value]).toEqual(["2", "2"]);
    await act(async () => {
      last.value = "0";
      last.dispatchEvent(new Event("change", { bubbles: true }));
      await settle();
    });
    expect([first.value, last.value]).toEqual(["0", "0"]);
    expect(first.options[0].textContent).toBe("第 1 章 · 第1章 名1");
  });
});

describe("starting a scan", () => {
  const estimate = (provider = "DeepSeek") => ({ provider, chars: 1200, minFen: 1, maxFen: 3, fingerprint: "f1" });

  async function start(handlers: Record<string, Handler>) {
    const mounted = await mount(
      { foreshadow_estimate: () => estimate(), ai_check_key: () => valid(), foreshadow_start: () => null, ...handlers },
      { chapterIds: [2, 3] },
    );
    await click(startButton());
    // The first start asks for the consent of sending the text.
    const agree = button("同意并开始");
    if (agree) await click(agree);
    return mounted;
  }

  it("estimates, asks, checks the key and starts with the estimate's fingerprint and the permit", async () => {
    const { ipc } = await start({});
    expect(argsOf(ipc, "foreshadow_estimate").at(-1)).toMatchObject({ bookPath: book.path, chapterIds: [2, 3] });
    expect(argsOf(ipc, "foreshadow_estimate").at(-1)).not.toHaveProperty("previewOnly");
    expect(argsOf(ipc, "foreshadow_start")).toEqual([{ bookPath: book.path, chapterIds: [2, 3], fingerprint: "f1", permit: 9, activeDraftId: 1 }]);
    expect(ipc.commands().at(-1)).toBe("foreshadow_state");
  });

  it("estimates and asks again once when the text changed, and shows a second refusal", async () => {
    const stale = "扫描范围或正文已变化，需要重新估算并确认是否发送";
    const { ipc } = await start({
      foreshadow_start: () => {
        throw stale;
      },
    });
    expect(argsOf(ipc, "foreshadow_start")).toHaveLength(2);
    expect(argsOf(ipc, "foreshadow_estimate").filter((a) => !a.previewOnly)).toHaveLength(2);
    expect(container.querySelector(".scan-problem")?.textContent).toBe(stale);
    // The catalogue is read again after such a refusal.
    expect(argsOf(ipc, "list_volumes")).toHaveLength(2);
  });

  it("gives up after the provider changed twice between estimate and check", async () => {
    const { ipc } = await start({ ai_check_key: () => valid("openai") });
    expect(argsOf(ipc, "foreshadow_start")).toHaveLength(0);
    expect(argsOf(ipc, "ai_check_key")).toHaveLength(2);
    expect(container.querySelector(".scan-problem")?.textContent).toBe("AI 服务商已变化，请再试一次。");
  });

  it.each([
    ["a run with no text", { ...estimate(), chars: 0 }, "所选范围没有正文，可换个范围或先补入正文。"],
    ["a scan running", "这本书正在扫描伏笔，请等这次扫描结束", "这本书正在扫描伏笔，请等这次扫描结束"],
  ])("shows %s without starting", async (_, answer, shown) => {
    const { ipc } = await start({
      foreshadow_estimate: () => {
        if (typeof answer === "string") throw answer;
        return answer;
      },
    });
    expect(argsOf(ipc, "foreshadow_start")).toHaveLength(0);
    expect(container.querySelector(".scan-problem")?.textContent).toBe(shown);
  });
});

describe("following a running scan", () => {
  it("polls with progress only, one read at a time, keeps the report between, and reads the report when it ends", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const elapse = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    let polls = 0;
    let open = 0;
    let most = 0;
    const old = report([scene(5)]);
    const fresh = report([scene(6), scene(7)]);
    const { ipc } = await mount({
      foreshadow_state: async (args) => {
        open += 1;
        most = Math.max(most, open);
        await new Promise((r) => setTimeout(r, 20));
        open -= 1;
        if (!args.progressOnly) return polls >= 2 ? idle(fresh) : { running: { phase: "reveals", done: 1, total: 4 }, error: null, report: old };
        polls += 1;
        return polls >= 2 ? { running: null, error: null, report: null } : { running: { phase: "clues", done: 2, total: 4 }, error: null, report: null };
      },
    });
    // Each read takes 20 ms; the next progress read comes POLL_MS after the last one ended.
    await elapse(20);
    expect(text()).toContain("正在找反转和揭示 1/4");
    expect(text()).toContain("上次扫描结果");
    await elapse(POLL_MS + 20);
    expect(text()).toContain("正在回查前文的伏笔 2/4");
    expect(text()).toContain("情节5");
    // The second progress read finds the scan ended, and the full read follows.
    await elapse(POLL_MS + 40);
    expect(text()).toContain("情节6");
    expect(text()).not.toContain("扫描进度");
    const reads = argsOf(ipc, "foreshadow_state").map((a) => a.progressOnly === true);
    expect(reads).toEqual([false, true, true, false]);
    expect(most).toBe(1);
  });

  it("stops the scan and says so", async () => {
    let cancelled = false;
    const { ipc } = await mount({
      foreshadow_state: () => (cancelled ? idle() : { running: { phase: "reveals", done: 0, total: 0 }, error: null, report: null }),
      foreshadow_cancel: () => ((cancelled = true), null),
    });
    expect(text()).toContain("正在找反转和揭示…");
    await click(button("停止扫描")!);
    expect(argsOf(ipc, "foreshadow_cancel")).toHaveLength(1);
    expect(text()).toContain("扫描已停止，可以调整范围后重试。");
    expect(startButton().textContent).toContain("重新扫描");
  });
});

describe("reviewing the report", () => {
  const candidate = (id: number, selected = false) => ({ id, kind: "direct" as const, passage: passage(1, `伏笔${id}`, 0), reason: "呼应", selected });

  it("ticks a candidate through the undo stack and reads the state again after the registry changed", async () => {
    let selected = false;
    const { ipc } = await mount({
      foreshadow_state: () => idle(report([scene(5, [candidate(11, selected)])])),
      foreshadow_select: (args) => ((selected = args.selected as boolean), { result: null, undo: { id: 1 } }),
    });
    expect(text()).toContain("已选 0 条");
    const box = container.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    expect(box.getAttribute("aria-label")).toBe("第1章 名1，伏笔11");
    await click(box);
    expect(argsOf(ipc, "foreshadow_select")).toEqual([{ bookPath: book.path, sceneId: 5, candidateId: 11, selected: true, activeDraftId: 1 }]);
    expect(s().foreshadowVersion).toBe(1);
    expect(text()).toContain("已选 1 条");
  });

  it("drops a state answer that was asked for before the registry changed", async () => {
    let release: (() => void) | null = null;
    let calls = 0;
    await mount({
      foreshadow_state: () => {
        calls += 1;
        if (calls === 1) return new Promise((r) => (release = () => r(idle(report([scene(8)])))));
        return idle(report([scene(9)]));
      },
    });
    // The first read is under way when another page changes the registry.
    await act(async () => {
      s().foreshadowChanged(book.path);
      await settle(30);
    });
    expect(text()).toContain("情节9");
    await act(async () => {
      release!();
      await settle(30);
    });
    expect(text()).toContain("情节9");
    expect(text()).not.toContain("情节8");
  });

  it("registers all listed scenes at once, offers undo and tells the page the reveals", async () => {
    const { ipc, onRegistered } = await mount({
      foreshadow_state: () => idle(report([scene(5), scene(6, [candidate(12, true)])])),
      foreshadow_register_all: () => ({ result: [41, 42], undo: { id: 3 } }),
    });
    expect(text()).toContain("仅看未找到伏笔的 1 处");
    expect(text()).toContain("本次扫描范围内未找到这处揭示的伏笔。");
    await click(button("全部登记")!);
    expect(argsOf(ipc, "foreshadow_register_all")[0]).toMatchObject({ sceneIds: [5, 6] });
    expect(onRegistered).toHaveBeenCalledWith([41, 42]);
    expect(s().toast).toMatchObject({ text: "已登记 2 处情节", action: { label: "撤销" } });
  });

  it("shows the scenes gone and the count grown before the next read", async () => {
    let registered = false;
    const { onShowReveal } = await mount({
      foreshadow_state: () => (registered ? new Promise(() => {}) : idle(report([scene(5)]))),
      foreshadow_register_scene: () => ((registered = true), { result: 41, undo: { id: 3 } }),
    });
    await click(button("登记伏笔")!);
    expect(text()).toContain("这个范围已没有新的伏笔待登记。已登记的情节在下方列表。");
    expect(s().toast?.text).toBe("已登记伏笔");
    s().toast!.action!.run();
    expect(onShowReveal).toHaveBeenCalledWith(41);
  });

  it("disables the review of a stale report and locates a passage only by a unique quote", async () => {
    await mount({
      foreshadow_state: () => idle(report([scene(5, [candidate(11)])], { stale: true })),
      get_chapter: () => ({ id: 1, draftId: 1, title: "第1章 名1", content: "伏笔11，又是伏笔11" }),
    });
    expect(text()).toContain("已扫描的正文或目录有改动。");
    expect(container.querySelector<HTMLInputElement>('input[type="checkbox"]')!.disabled).toBe(true);
    expect(button("全部登记")!.disabled).toBe(true);
    expect(button("指出已有伏笔")!.disabled).toBe(true);
    const locate = container.querySelectorAll<HTMLButtonElement>(".scan-candidate .scan-link")[0];
    await click(locate);
    expect(s().toast?.text).toBe("当前正文里无法确认这段引文的位置。可以重扫更新引文。");
  });

  it("shows a failed action and reads the state again", async () => {
    const { ipc } = await mount({
      foreshadow_state: () => idle(report([scene(5)])),
      foreshadow_register_scene: () => {
        throw "扫描报告已更新，请重新查看";
      },
    });
    const before = argsOf(ipc, "foreshadow_state").length;
    await click(button("登记伏笔")!);
    expect(container.querySelector(".scan-problem")?.textContent).toBe("扫描报告已更新，请重新查看");
    expect(argsOf(ipc, "foreshadow_state").length).toBe(before + 1);
  });
});

describe("the add dialog", () => {
  it("offers the chapters before the scene and saves the dragged passage", async () => {
    const { ipc } = await mount({
      foreshadow_state: () => idle(report([scene(5)])),
      get_chapter: (args) => ({ id: args.chapterId, draftId: 1, title: "", content: args.chapterId === 3 ? "前文\r\n真相大白" : "旧时的铜钱" }),
      foreshadow_add: () => ({ result: null, undo: { id: 4 } }),
    });
    await click(button("指出已有伏笔")!);
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain("选择「情节5」之前的正文");
    const select = dialog.querySelector("select")!;
    // The scene stands at 4 in chapter 3, so its own chapter is offered too.
    expect([...select.options].map((o) => o.textContent)).toEqual(["第 1 章 · 第1章 名1", "第 2 章 · 第2章 名2", "第 3 章 · 第3章 名3（情节之前）"]);
    const area = dialog.querySelector("textarea")!;
    expect(area.value).toBe("前文\n");
    await act(async () => {
      area.setSelectionRange(0, 2);
      area.dispatchEvent(new KeyboardEvent("keyup", { bubbles: true, key: "Shift" }));
      await settle();
    });
    await click([...dialog.querySelectorAll("button")].find((b) => b.textContent === "保存伏笔")!);
    expect(argsOf(ipc, "foreshadow_add")).toEqual([{ bookPath: book.path, sceneId: 5, chapterId: 3, quote: "前文", start: 0, activeDraftId: 1 }]);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });
});
