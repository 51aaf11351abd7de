import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RelationScanEstimate, ScanStartOutcome } from "../../bridge/wireRelationScan";
import type { RelationChapter } from "../../bridge/wireRelations";
import { AiKeyGate } from "../../shell/AiKeyGate";
import { clearQuoteCache } from "../../shell/CostButton";
import { initialAppState, useAppStore } from "../../store/appStore";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { installFakeIpc, settle, type FakeIpc, type Handler } from "../../test/fakeIpc";
import { book, openFixtureBook, s } from "../../test/storeFixture";
import { canResume, rangeScope, resumeScope, ScanDialog, type ScanDialogProps } from "./ScanDialog";

const chapter = (id: number, extra: Partial<RelationChapter> = {}): RelationChapter => ({
  id,
  title: `第${id}章`,
  volumeTitle: "第一卷",
  arcId: null,
  arcTitle: null,
  ordinal: id,
  hasContent: true,
  status: "pending",
  ruleUpdate: false,
  contextUpdate: false,
  ignored: false,
  ...extra,
});

const estimate = (extra: Partial<RelationScanEstimate> = {}): RelationScanEstimate => ({
  ticket: "",
  provider: "DeepSeek",
  chapters: 2,
  targetChapters: [
    { id: 2, title: "第2章" },
    { id: 3, title: "第3章" },
  ],
  contextChapters: [],
  newChapters: 2,
  changedChapters: 0,
  ruleUpdateChapters: 0,
  contextUpdateChapters: 0,
  characters: 12000,
  minFen: 1,
  maxFen: 3,
  requiresNetwork: true,
  ...extra,
});

let root: Root | null = null;
let container: HTMLElement;

async function mount(chapters: RelationChapter[], handlers: Record<string, Handler>, props: Partial<ScanDialogProps> = {}) {
  const ipc = installFakeIpc({ relations_scan_estimate: () => estimate(), ...handlers });
  const start = vi.fn(async (): Promise<ScanStartOutcome> => ({ kind: "started" }));
  const onClose = vi.fn();
  const reread = vi.fn(async () => chapters);
  ({ container, root } = attachRoot());
  await act(async () => {
    root!.render(
      <AiKeyGate checkAtStart={false}>
        <ScanDialog bookPath={book.path} chapters={chapters} aiOn running={false} reread={reread} start={start} onClose={onClose} {...props} />
      </AiKeyGate>,
    );
    await settle();
  });
  return { ipc, start, onClose, reread };
}

const text = () => document.body.textContent ?? "";
const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label);
const fields = () => [...document.querySelectorAll<HTMLInputElement>(".relscan-field input")];
const estimates = (ipc: FakeIpc) => ipc.calls.filter((c) => c.cmd === "relations_scan_estimate").map((c) => c.args);
const click = (el: HTMLElement) =>
  act(async () => {
    el.click();
    await settle(30);
  });
async function type(input: HTMLInputElement, value: string) {
  await act(async () => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await settle();
  });
}

beforeEach(() => {
  useAppStore.setState(initialAppState, true);
  clearQuoteCache();
  localStorage.clear();
  openFixtureBook();
  s().setPrefs({ aiEnabled: true } as never);
});

afterEach(() => {
  if (root) detachRoot(root, container);
  root = null;
});

describe("the scan range", () => {
  const five = [1, 2, 3, 4, 5].map((id) => chapter(id));
  it.each([
    ["the whole list is the whole book", five, 1, 5, { scope: {}, line: "全书5 章。仅整理新增或有改动的正文。" }],
    [
      "a part is sent as a contiguous range",
      five,
      2,
      3,
      { scope: { chapterIds: [2, 3], requireContiguous: true }, line: "已选2 章。仅整理新增或有改动的正文。" },
    ],
    [
      "updates of ignored chapters are not named",
      [chapter(1, { ruleUpdate: true, ignored: true }), chapter(2, { contextUpdate: true }), chapter(3, { ruleUpdate: true })],
      2,
      3,
      { line: "已选2 章。整理新增、有改动的正文和待用新版补识别的章节或前章依据有变化的章节。", contextIds: [2] },
    ],
    ["a gone chapter asks for a new choice", five, 2, 9, { problem: "目录已变化，请重新选择起止章节。" }],
    ["nothing chosen", five, null, 3, { problem: "请至少选择一章" }],
    ["no chapters", [], null, null, { problem: "这本书还没有可选择的章节。" }],
  ])("%s", (_, chapters, first, last, want) => {
    expect(rangeScope(chapters, first, last)).toMatchObject(want);
  });
});

describe("the scope of a resume", () => {
  const five = [1, 2, 3, 4, 5].map((id) => chapter(id, { ordinal: 6 - id }));
  const left = (...ids: number[]) => ids.map((id) => ({ id, title: `第${id}章` }));
  it.each([
    [
      "the remaining chapters in reading order, not as a range",
      five,
      left(2, 4),
      { scope: { chapterIds: [4, 2], requireContiguous: false, remaining: [2, 4] }, line: "继续本次未完成的 2 章。" },
    ],
    [
      "gone chapters are counted",
      five,
      left(3, 8, 9),
      { scope: { chapterIds: [3], requireContiguous: false, remaining: [3, 8, 9] }, line: "继续本次未完成的 1 章。原批次有 2 章已移除。" },
    ],
    ["every chapter gone", five, left(8), { problem: "本次未完成的章节已不在目录中。原批次有 1 章已移除。" }],
    [
      "context updates of the scope only",
      [chapter(1, { contextUpdate: true }), chapter(2, { contextUpdate: true }), chapter(3, { contextUpdate: true, ignored: true })],
      left(2, 3),
      { contextIds: [2], hasText: true },
    ],
  ])("%s", (_, chapters, remaining, want) => {
    expect(resumeScope(chapters, remaining)).toMatchObject(want);
  });

  it.each([
    ["a listed chapter with text", [chapter(1)], true],
    ["only an empty and an ignored chapter", [chapter(1, { status: "empty" }), chapter(2, { ignored: true })], false],
    ["no listed chapter", [chapter(5)], false],
  ])("the resume button starts with %s: %s", (_, chapters, want) => {
    expect(canResume(chapters, [{ id: 1 }, { id: 2 }])).toBe(want);
  });
});

describe("the scan dialog", () => {
  const five = [1, 2, 3, 4, 5].map((id) => chapter(id));

  it("estimates the whole book at once and the chosen range after a change, moving the other end along", async () => {
    const { ipc } = await mount(five, {});
    expect(estimates(ipc)[0]).toEqual({ bookPath: book.path, previewOnly: true, activeDraftId: 1 });
    expect(text()).toContain("全书5 章。");
    expect(text()).toContain("新增 2 章 · 改动 0 章");
    expect(text()).toContain("¥0.01–0.03");
    const [first, last] = fields();
    await type(last, "2");
    await type(first, "4");
    expect([first.value, last.value]).toEqual(["4", "4"]);
    expect(estimates(ipc).at(-1)).toMatchObject({ chapterIds: [4], requireContiguous: true, previewOnly: true });
    await type(last, "");
    expect(text()).toContain("请至少选择一章");
    await click(button("选择全书")!);
    expect(estimates(ipc).at(-1)).not.toHaveProperty("chapterIds");
  });

  it.each([
    ["a pending chapter", [chapter(1)], "所选范围没有待整理的章节。"],
    ["only empty or ignored chapters", [chapter(1, { status: "empty" }), chapter(2, { ignored: true })], "所选范围没有参与整理的正文。"],
  ])("says why an estimate of no chapters cannot start: %s", async (_, chapters, want) => {
    await mount(chapters, { relations_scan_estimate: () => estimate({ chapters: 0, targetChapters: [] }) });
    expect(text()).toContain(want);
    expect(document.querySelector<HTMLButtonElement>(".cost-button")!.disabled).toBe(true);
  });

  it.each([
    [{ aiOn: false }, "请在设置里开启 AI 后再整理人物关系"],
    [{ running: true }, "人物关系正在整理中"],
  ])("holds the start while %o", async (props, want) => {
    await mount(five, {}, props);
    expect(text()).toContain(want);
    expect(document.querySelector<HTMLButtonElement>(".cost-button")!.disabled).toBe(true);
  });

  it("starts the dialog's scope and closes", async () => {
    const { start, onClose } = await mount(five, {});
    await type(fields()[0], "2");
    await click(document.querySelector<HTMLButtonElement>(".cost-button")!);
    expect((start.mock.calls[0] as unknown[])[0]).toEqual({ chapterIds: [2, 3, 4, 5], requireContiguous: true });
    expect(onClose).toHaveBeenCalled();
  });

  it("turns a stale start into 重新估算, which re-reads the list and estimates again", async () => {
    const stale = "这次角色关系整理的估算已失效，需要重新估算并确认。";
    const { ipc, start, onClose, reread } = await mount(five, {});
    start.mockResolvedValueOnce({ kind: "failed", text: stale, stale: true });
    await click(document.querySelector<HTMLButtonElement>(".cost-button")!);
    expect(onClose).not.toHaveBeenCalled();
    expect(text()).toContain(stale);
    const before = estimates(ipc).length;
    await click(button("重新估算")!);
    expect(reread).toHaveBeenCalled();
    expect(estimates(ipc).length).toBe(before + 1);
    expect(document.querySelector(".cost-button")).not.toBeNull();
  });

  it("shows another start failure under the buttons and keeps the quote", async () => {
    const { start } = await mount(five, {});
    start.mockResolvedValueOnce({ kind: "failed", text: "请重新打开 AI 整理并验证 API Key", stale: false });
    await click(document.querySelector<HTMLButtonElement>(".cost-button")!);
    expect(text()).toContain("请重新打开 AI 整理并验证 API Key");
    expect(button("重新估算")).toBeUndefined();
  });

  it("in resume mode offers the rest of the batch, estimates and starts just those chapters", async () => {
    const remaining = [
      { id: 4, title: "第4章" },
      { id: 2, title: "第2章", error: "超时" },
      { id: 9, title: "第9章" },
    ];
    const { ipc, start } = await mount(five, {}, { resume: remaining });
    expect(fields()).toHaveLength(0);
    expect(text()).toContain("继续本次未完成的 2 章。原批次有 1 章已移除。");
    expect(estimates(ipc)).toEqual([{ bookPath: book.path, chapterIds: [2, 4], requireContiguous: false, previewOnly: true, activeDraftId: 1 }]);
    await click(document.querySelector<HTMLButtonElement>(".cost-button")!);
    expect((start.mock.calls[0] as unknown[])[0]).toEqual({ chapterIds: [2, 4], requireContiguous: false, remaining: [4, 2, 9] });
  });

  it("in resume mode says so when the batch's chapters are gone and starts nothing", async () => {
    const { ipc } = await mount(five, {}, { resume: [{ id: 9, title: "第9章" }] });
    expect(text()).toContain("本次未完成的章节已不在目录中。原批次有 1 章已移除。");
    expect(estimates(ipc)).toEqual([]);
    expect(document.querySelector(".cost-button")).toBeNull();
  });

  it("offers 重新估算 after a failed estimate", async () => {
    await mount(five, {
      relations_scan_estimate: () => {
        throw "无法估算";
      },
    });
    expect(text()).toContain("无法估算");
    expect(button("重新估算")).toBeDefined();
  });
});
