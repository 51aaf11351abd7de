import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeIpc, settle, type FakeIpc } from "../../../test/fakeIpc";
import { BandSwitches, useBandSwitches } from "./bandSwitches";
import { StageBand, MOOD_MENU, STRUCTURE_MENU, type StageBandProps } from "./StageBand";
import { SaveCycle } from "../editor/saveCycle";
import { sameText } from "../editor/textModel";
import { sendStageCommand } from "./stageCommands";
import { createStageHistory } from "./stageHistory";
import type { ChapterStage, StageCommand, StageEditResult, StageSnapshot } from "./stageTypes";
import { snapshotOf } from "./testSnapshot";

const bookPath = "/书/长河.dirad";
// 甲𠀀乙 | 😀丙丁 | 戊 after CR LF normalisation: 11 units.
const TEXT = "甲𠀀乙\r\n😀丙丁\r\n戊";
const STAGES: ChapterStage[] = [
  { frameId: "f1", title: "起", startOffset: 0, endOffset: 5, moods: [{ startOffset: 0, endOffset: 4, mood: "tension", intensity: 3 }] },
  { frameId: "f2", title: "承", startOffset: 5, endOffset: 10 },
  { title: "合", startOffset: 10, endOffset: 11 },
];

let root: Root | null = null;
const cycles: SaveCycle[] = [];
afterEach(() => {
  act(() => root?.unmount());
  localStorage.clear();
  root = null;
  cycles.splice(0).forEach((c) => c.dispose());
});

const snapOf = (stages: ChapterStage[], manual: boolean): StageSnapshot => snapshotOf(TEXT, stages, manual);

/** A back end that keeps one structure row and answers like the stage commands. */
function fakeBackEnd(manual = false, revision = 1): FakeIpc & { row: () => { stages: ChapterStage[]; manual: boolean; revision: number } } {
  let row = { stages: STAGES, manual, revision };
  const answer = (before: StageSnapshot | null): StageEditResult => ({
    stages: row.stages,
    stagesManual: row.manual,
    stagesRevision: row.revision,
    changeStatus: "modified",
    before,
    after: snapOf(row.stages, row.manual),
  });
  const ipc = installFakeIpc({
    save_chapter_stages: (args) => {
      const before = snapOf(row.stages, row.manual);
      row = { stages: args.stages as ChapterStage[], manual: true, revision: row.revision + 1 };
      return answer(before);
    },
    resume_chapter_stages: () => {
      const before = snapOf(row.stages, row.manual);
      row = { ...row, manual: false, revision: row.revision + 1 };
      return answer(before);
    },
    restore_chapter_stages: (args) => {
      const before = snapOf(row.stages, row.manual);
      if (JSON.stringify(args.expected) !== JSON.stringify(before)) return Promise.reject("这一章的结构已有新调整，请以当前版本为准");
      const s = args.snapshot as StageSnapshot;
      row = { stages: JSON.parse(s.stagesJson), manual: s.manual, revision: row.revision + 1 };
      return answer(before);
    },
  });
  return Object.assign(ipc, { row: () => row });
}

type BandProps = Omit<StageBandProps, "showStructure" | "moodLabelMode">;

/** The band under the page's display switches, as the write page shows them. */
function WithSwitches(props: BandProps) {
  const s = useBandSwitches();
  return (
    <>
      <BandSwitches showStructure={s.showStructure} moodMode={s.moodMode} onStructure={s.setShowStructure} onMood={s.setMoodMode} />
      <StageBand {...props} showStructure={s.showStructure} moodLabelMode={s.moodMode} />
    </>
  );
}

async function mount(extra: Partial<BandProps> = {}) {
  const notices: string[] = [];
  // The page's own runner: the save cycle with nothing left to save.
  const cycle = new SaveCycle({
    bookPath,
    onSaved: () => undefined,
    onStateChange: () => undefined,
    onUnsavable: () => undefined,
    storedHash: () => undefined,
    onTextMoved: () => undefined,
  });
  cycles.push(cycle);
  const runner = (chapterId: number, op: StageCommand) =>
    cycle.runStageOperation(
      chapterId,
      sameText(op.content, TEXT),
      () => true,
      () => sendStageCommand(bookPath, chapterId, op),
    );
  let stamp = 0;
  const history = createStageHistory({
    editorText: () => TEXT,
    nextStamp: () => ++stamp,
    restore: (content, expected, snapshot) => runner(7, { kind: "restore", content, expected, snapshot }),
    notice: (t) => notices.push(t),
  });
  const props: BandProps = {
    chapterId: 7,
    text: TEXT,
    view: { content: TEXT, stages: STAGES, stagesManual: false, stagesRevision: 1 },
    runStageOperation: (op) => runner(7, op),
    history,
    ...extra,
  };
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  await act(async () => {
    root!.render(<WithSwitches {...props} />);
    await settle();
  });
  const rerender = (next: Partial<BandProps>) =>
    act(async () => {
      root!.render(<WithSwitches {...props} {...next} />);
      await settle();
    });
  return { notices, rerender, history };
}

const run = (fn: () => void) =>
  act(async () => {
    fn();
    await settle(20);
  });
const titles = () => [...document.querySelectorAll(".stage-title")].map((e) => e.textContent);
const status = () => document.querySelector('[role="status"]')!.textContent;
const menuItems = () => [...document.querySelectorAll('[role="menu"] [role="menuitem"]')].map((b) => b.textContent);
const contextMenu = (el: Element) => run(() => el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
const pick = (label: string) => run(() => [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((b) => b.textContent === label)!.click());
const row = (i: number) => document.querySelector(`[data-stage-index="${i}"]`)!;
async function answerPrompt(label: string, value: string) {
  const input = document.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
  await run(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await run(() => input.form!.requestSubmit());
}

describe("the stage band", () => {
  it("shows the stages and the structure menu; resume only for the author's structure", async () => {
    fakeBackEnd();
    await mount();
    expect(titles()).toEqual(["起", "承", "合"]);
    expect(document.querySelector("section")!.getAttribute("aria-label")).toBe("章节结构与读者心理");
    expect(document.querySelector(".stage-band-heading")!.textContent).toBe("结构与心理");
    const cell = () => document.querySelector('[aria-label="读者心理：紧张 · 3级"]')!;
    // The span shares its row with the rest of its stage: a 12 px cell is too small for an icon, not for text.
    expect(cell().textContent).toBe("");
    await run(() => document.querySelector<HTMLInputElement>('input[value="text"]')!.click());
    expect(cell().textContent).toBe("紧张3级");
    expect(localStorage.getItem("quillstead:reader-mood-labels")).toBe("text");
    // The rest of the first stage and the two stages without spans are unmarked cells.
    expect(document.querySelectorAll('[aria-label="未标注的读者心理区域"]')).toHaveLength(3);
    await contextMenu(row(1));
    expect(document.querySelector('[role="menu"]')!.getAttribute("aria-label")).toBe(STRUCTURE_MENU);
    expect(menuItems()).toEqual(["在此处增加结构", "重命名结构", "删除结构", "撤销", "重做"]);
  });

  it("renames a stage through the command, records it, and undoes and redoes it", async () => {
    const ipc = fakeBackEnd();
    const { rerender } = await mount();
    await contextMenu(row(1));
    await pick("重命名结构");
    await answerPrompt("结构名称", " 转 ");
    const sent = ipc.calls.filter((c) => c.cmd === "save_chapter_stages");
    expect(sent.map((c) => c.args)).toEqual([
      { bookPath, chapterId: 7, content: TEXT, stages: [STAGES[0], { ...STAGES[1], title: "转" }, STAGES[2]], activeDraftId: 1 },
    ]);
    expect(titles()).toEqual(["起", "转", "合"]);
    await contextMenu(row(0));
    expect(menuItems()).toContain("恢复 AI 整理");
    await pick("撤销");
    const restore = ipc.calls.filter((c) => c.cmd === "restore_chapter_stages").map((c) => c.args);
    expect(restore).toHaveLength(1);
    expect(JSON.parse((restore[0].snapshot as StageSnapshot).stagesJson)).toEqual(STAGES);
    expect(ipc.row()).toMatchObject({ stages: STAGES, manual: false, revision: 3 });
    // The page hands the restore's answer over as the new view.
    await rerender({ view: { content: TEXT, stages: STAGES, stagesManual: false, stagesRevision: 3 } });
    expect(titles()).toEqual(["起", "承", "合"]);
    await contextMenu(row(0));
    await pick("重做");
    expect(ipc.row()).toMatchObject({ manual: true, revision: 4 });
    expect(ipc.row().stages[1].title).toBe("转");
  });

  it("shows the old list and the failure text when the command fails", async () => {
    const ipc = fakeBackEnd();
    ipc.handlers.save_chapter_stages = () => Promise.reject("阶段名称须有 1 至 80 字");
    await mount();
    await contextMenu(row(2));
    await pick("删除结构");
    expect(titles()).toEqual(["起", "承", "合"]);
    expect(status()).toBe("阶段名称须有 1 至 80 字");
  });

  it("sends nothing for an edit that changes nothing", async () => {
    const ipc = fakeBackEnd();
    await mount();
    await contextMenu(row(0));
    await pick("重命名结构");
    await answerPrompt("结构名称", "起");
    expect(ipc.commands()).not.toContain("save_chapter_stages");
  });

  it("merges the selected stages with a frame merge of the later frames", async () => {
    const ipc = fakeBackEnd();
    await mount();
    await run(() => document.querySelector<HTMLElement>('[aria-label="编辑结构：起"]')!.click());
    await run(() =>
      document.querySelector<HTMLElement>('[aria-label="编辑结构：承"]')!.dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true })),
    );
    await contextMenu(row(0));
    expect(menuItems()[0]).toBe("合并所选结构");
    await pick("合并所选结构");
    expect(document.querySelector('[role="dialog"]')!.getAttribute("aria-label")).toBe("合并所选结构");
    await answerPrompt("结构名称", "开端");
    const args = ipc.calls.find((c) => c.cmd === "save_chapter_stages")!.args;
    expect(args.frameMerge).toEqual({ into: "f1", from: ["f2"] });
    expect(args.stages).toEqual([{ frameId: "f1", title: "开端", startOffset: 0, endOffset: 10, moods: STAGES[0].moods }, STAGES[2]]);
    expect(titles()).toEqual(["开端", "合"]);
  });

  it("opens the reader-mood menu on a mood cell and clears the only block to unmarked", async () => {
    const ipc = fakeBackEnd();
    await mount();
    await contextMenu(document.querySelector('[aria-label="读者心理：紧张 · 3级"]')!);
    expect(document.querySelector('[role="menu"]')!.getAttribute("aria-label")).toBe(MOOD_MENU);
    expect(document.querySelector(".stage-menu-title")!.textContent).toBe("\u{1F630} 紧张 · 3级");
    expect(menuItems()).toEqual(["从此行划分读者心理", "编辑读者心理", "清除读者心理", "撤销", "重做"]);
    await pick("清除读者心理");
    const args = ipc.calls.find((c) => c.cmd === "save_chapter_stages")!.args;
    expect(args.stages).toEqual([{ frameId: "f1", title: "起", startOffset: 0, endOffset: 5 }, STAGES[1], STAGES[2]]);
  });

  it("moves a boundary by rows with the keys; every stage keeps a row", async () => {
    const ipc = fakeBackEnd();
    await mount();
    const sep = (label: string) => document.querySelector<HTMLElement>(`[aria-label="${label}"]`)!;
    const key = (label: string, k: string) => run(() => sep(label).dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
    // Each of the three stages holds one row: no boundary can move.
    await key("移动结构分界：起 / 承", "ArrowDown");
    await key("移动结构分界：承 / 合", "ArrowUp");
    await key("移动结构分界：起 / 承", "Home");
    expect(ipc.commands()).not.toContain("save_chapter_stages");
    expect(sep("移动结构分界：起 / 承").getAttribute("title")).toBe("拖动分界，或用方向键上下移动");
  });

  it("keeps the newer view: a lower revision does not replace it", async () => {
    fakeBackEnd();
    const { rerender } = await mount({ view: { content: TEXT, stages: STAGES, stagesManual: false, stagesRevision: 5 } });
    await rerender({ view: { content: TEXT, stages: [{ title: "旧", startOffset: 0, endOffset: 11 }], stagesManual: false, stagesRevision: 4 } });
    expect(titles()).toEqual(["起", "承", "合"]);
    await rerender({ view: { content: TEXT, stages: [{ title: "新", startOffset: 0, endOffset: 11 }], stagesManual: true, stagesRevision: 6 } });
    expect(titles()).toEqual(["新"]);
  });

  it("hands the resume to the page and offers it only while the structure is the author's", async () => {
    const ipc = fakeBackEnd(true, 2);
    await mount({ view: { content: TEXT, stages: STAGES, stagesManual: true, stagesRevision: 2 } });
    await contextMenu(row(0));
    await pick("恢复 AI 整理");
    expect(ipc.calls.find((c) => c.cmd === "resume_chapter_stages")!.args).toEqual({ bookPath, chapterId: 7, content: TEXT, activeDraftId: 1 });
    await contextMenu(row(0));
    expect(menuItems()).not.toContain("恢复 AI 整理");
  });
  it("sends nothing when the text moved on after the menu opened", async () => {
    const ipc = fakeBackEnd();
    const { rerender } = await mount();
    await contextMenu(row(2));
    await rerender({ text: TEXT + "己" });
    await pick("删除结构");
    expect(ipc.commands()).not.toContain("save_chapter_stages");
    expect(status()).toBe("正文或结构已变化，请重新选择");
  });

  it("refuses a change whose text is no longer the editor's, as the page does", async () => {
    const ipc = fakeBackEnd();
    // The page's runner refuses a text that is not the one it holds.
    const { rerender } = await mount();
    await rerender({
      text: TEXT + "己",
      view: { content: TEXT + "己", stages: [{ ...STAGES[0] }, STAGES[1], { ...STAGES[2], endOffset: 12 }], stagesManual: false, stagesRevision: 1 },
    });
    await contextMenu(row(2));
    await pick("删除结构");
    expect(ipc.commands()).not.toContain("save_chapter_stages");
    expect(status()).toBe("本章正文或打开的章节已变动，请重新调整结构。");
  });

  it("refuses a name of 81 characters or of spaces only, and warns what a merge takes in", async () => {
    const ipc = fakeBackEnd();
    const stages = [STAGES[0], { title: "", startOffset: 5, endOffset: 10 }, STAGES[2]];
    await mount({ view: { content: TEXT, stages, stagesManual: true, stagesRevision: 1 } });
    await contextMenu(row(0));
    await pick("重命名结构");
    for (const bad of ["长".repeat(81), "   "]) {
      await answerPrompt("结构名称", bad);
      expect(document.querySelector('[role="dialog"] [role="alert"]')!.textContent).toBe("结构名称须有 1 至 80 字");
    }
    expect(ipc.commands()).not.toContain("save_chapter_stages");
    await run(() => [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].find((b) => b.textContent === "取消")!.click());
    await run(() => document.querySelector<HTMLElement>('[aria-label="编辑结构：起"]')!.click());
    await run(() =>
      document.querySelector<HTMLElement>('[aria-label="编辑结构：合"]')!.dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true })),
    );
    await contextMenu(row(2));
    await pick("合并所选结构");
    expect(document.querySelector(".stage-dialog-warning")!.textContent).toBe("合并也会纳入中间的 1 处未命名区间。");
    await answerPrompt("结构名称", "全章");
    const sent = ipc.calls.find((c) => c.cmd === "save_chapter_stages")!.args.stages as ChapterStage[];
    expect(sent.map((x) => [x.title, x.startOffset, x.endOffset])).toEqual([["全章", 0, 11]]);
  });

  it("unnames the only titled stage of a chapter without frames or spans to an empty list", async () => {
    const ipc = fakeBackEnd();
    await mount({
      view: {
        content: TEXT,
        stages: [
          { title: "", startOffset: 0, endOffset: 5 },
          { title: "承", startOffset: 5, endOffset: 11 },
        ],
        stagesManual: true,
        stagesRevision: 1,
      },
    });
    expect(document.querySelector('[aria-label="未命名的章节结构区域"]')!.getAttribute("title")).toBe("右键在此行添加结构");
    await contextMenu(row(1));
    await pick("删除结构");
    expect(ipc.calls.find((c) => c.cmd === "save_chapter_stages")!.args.stages).toEqual([]);
  });

  it("rates an unmarked row starting at intensity 3, and previews before saving", async () => {
    const ipc = fakeBackEnd();
    await mount();
    const unmarked = document.querySelectorAll('[aria-label="未标注的读者心理区域"]')[1];
    // The second row (5 to 10), 24 px down in rows without a rendered editor.
    await run(() => unmarked.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 5, clientY: 30 })));
    expect(menuItems()).toEqual(["在此行添加读者心理", "撤销", "重做"]);
    await pick("在此行添加读者心理");
    const type = document.querySelector<HTMLSelectElement>('select[aria-label="类型"]')!;
    expect(type.options[0].textContent).toBe("未标注");
    expect(document.querySelector<HTMLButtonElement>('[aria-label="3级"]')!.disabled).toBe(true);
    await run(() => {
      type.value = "amusement";
      type.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(document.querySelector('[aria-label="3级"]')!.getAttribute("aria-pressed")).toBe("true");
    expect(document.querySelector('[aria-label="读者心理：搞笑 · 3级"]')).not.toBeNull();
    expect(ipc.commands()).not.toContain("save_chapter_stages");
    await run(() => document.querySelector<HTMLFormElement>('form[aria-label="编辑读者心理"]')!.requestSubmit());
    const sent = ipc.calls.find((c) => c.cmd === "save_chapter_stages")!.args.stages as ChapterStage[];
    expect(sent[1].moods).toEqual([{ startOffset: 5, endOffset: 10, mood: "amusement", intensity: 3, manual: true }]);
  });

  it("sends nothing from a dialog whose stages changed while it was open", async () => {
    const ipc = fakeBackEnd();
    const { rerender } = await mount();
    await contextMenu(row(1));
    await pick("重命名结构");
    await rerender({ view: { content: TEXT, stages: [{ title: "新", startOffset: 0, endOffset: 11 }], stagesManual: true, stagesRevision: 2 } });
    await answerPrompt("结构名称", "转");
    expect(ipc.commands()).not.toContain("save_chapter_stages");
    expect(status()).toBe("正文或结构已变化，请重新选择");
  });

  it("hides and shows the tracks by the switches, kept in local storage", async () => {
    fakeBackEnd();
    localStorage.setItem("quillstead:reader-mood-labels", "bogus");
    await mount();
    const label = () => document.querySelector("section")!.getAttribute("aria-label");
    expect(document.querySelector<HTMLInputElement>('input[value="icon"]')!.checked).toBe(true);
    const toggle = document.querySelector<HTMLButtonElement>('[title="显示或隐藏左侧章节主结构"]')!;
    expect(toggle.textContent).toBe("正文结构 ");
    await run(() => toggle.click());
    expect(localStorage.getItem("quillstead:chapter-structure")).toBe("off");
    expect([label(), titles().length, document.querySelectorAll(".mood-cell").length]).toEqual(["读者心理", 0, 4]);
    await run(() => document.querySelector<HTMLInputElement>('input[value="off"]')!.click());
    expect([label(), document.querySelector(".stage-band-heading")!.textContent, document.querySelectorAll(".mood-cell").length]).toEqual([
      "本章计划",
      "本章计划",
      0,
    ]);
    await run(() => toggle.click());
    expect([label(), titles()]).toEqual(["章节结构", ["起", "承", "合"]]);
  });

  it("says what an empty band's shown tracks are for, and nothing once there are stages", async () => {
    fakeBackEnd();
    const { rerender } = await mount({ view: { content: TEXT, stages: [], stagesManual: false, stagesRevision: 1 } });
    const hint = () => document.querySelector('[role="note"]')?.textContent ?? null;
    const toggle = document.querySelector<HTMLButtonElement>('[title="显示或隐藏左侧章节主结构"]')!;
    const shown: (string | null)[] = [hint()];
    await run(() => toggle.click());
    shown.push(hint());
    await run(() => document.querySelector<HTMLInputElement>('input[value="off"]')!.click());
    shown.push(hint());
    await run(() => toggle.click());
    shown.push(hint());
    expect(shown).toEqual([
      "左栏是本章的主结构：这一章分几段、每段在讲什么。右边的色带是读者读到每一行时的心理：好奇、紧张、气愤……右键左栏选“在此处增加结构”，右键色带选“在此行添加读者心理”；也可以用顶栏的“AI 整理”自动整理。",
      "色带是读者读到每一行时的心理：好奇、紧张、气愤……右键色带选“在此行添加读者心理”；也可以用顶栏的“AI 整理”自动整理。",
      null,
      "左栏是本章的主结构：这一章分几段、每段在讲什么。右键左栏选“在此处增加结构”；也可以用顶栏的“AI 整理”自动整理。",
    ]);
    await rerender({ view: { content: TEXT, stages: STAGES, stagesManual: false, stagesRevision: 2 } });
    expect([titles(), hint()]).toEqual([["起", "承", "合"], null]);
  });

  it("moves a mood junction a row down with the keys", async () => {
    const ipc = fakeBackEnd();
    const stages = [{ title: "起", startOffset: 0, endOffset: 11, moods: [{ startOffset: 0, endOffset: 5, mood: "tension" as const, intensity: 3 }] }];
    await mount({ view: { content: TEXT, stages, stagesManual: false, stagesRevision: 1 } });
    const edge = document.querySelector<HTMLElement>('[aria-label="移动读者心理分界：第 1 处"]')!;
    expect(edge.getAttribute("title")).toBe("拖动渐变分界，或用方向键上下移动");
    await run(() => edge.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true })));
    const sent = ipc.calls.find((c) => c.cmd === "save_chapter_stages")!.args.stages as ChapterStage[];
    expect(sent[0].moods).toEqual([{ startOffset: 0, endOffset: 10, mood: "tension", intensity: 3, manual: true }]);
  });

  it("drops the selection when the text changes under it", async () => {
    fakeBackEnd();
    const { rerender } = await mount();
    const title = () => document.querySelector<HTMLElement>('[aria-label="编辑结构：承"]')!;
    await run(() => title().click());
    expect(title().getAttribute("aria-pressed")).toBe("true");
    await rerender({ text: TEXT + "己" });
    expect(title().getAttribute("aria-pressed")).toBe("false");
  });

  it("carries an anchor's stages onto the editor text itself", async () => {
    fakeBackEnd();
    // The anchor was cut before 😀 was typed at the end of the first line.
    const anchor = { content: TEXT, stages: STAGES, manual: true };
    const edited = "甲𠀀乙😀\n😀丙丁\n戊";
    await mount({ text: edited, view: { content: edited, stages: [], stagesManual: true, stagesRevision: 3, stageAnchor: anchor } });
    expect(titles()).toEqual(["起", "承", "合"]);
    expect(row(0).getAttribute("data-range")).toBe("0–7");
  });
});
