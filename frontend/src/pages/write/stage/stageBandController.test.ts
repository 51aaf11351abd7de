import { describe, expect, it } from "vitest";
import { textRows } from "./bandLayout";
import { CHANGED_SINCE, StageBandController, type BandContext } from "./stageBandController";
import { STAGE_TEXT_MOVED } from "./stageCommands";
import type { ChapterStage, StageCommand, StageEditResult } from "./stageTypes";
import type { StageView } from "./stageView";
import { st } from "./testStages";

// Four paragraphs of four units each, with their newlines.
const TEXT = "甲乙丙丁\n戊己庚辛\n壬癸子丑\n寅卯辰巳";
const STAGES: ChapterStage[] = [st("起", 0, 5), st("承", 5, 15), st("合", 15, 19)];
const VIEW: StageView = { content: TEXT, stages: STAGES, manual: true, revision: 1 };

/** A band over TEXT whose stage commands wait until the test answers them. */
function bandWith(context: Partial<BandContext> = {}) {
  const sent: { op: StageCommand; answer: (r: StageEditResult) => void; fail: (e: unknown) => void }[] = [];
  const runStageOperation = (op: StageCommand) => new Promise<StageEditResult>((answer, fail) => sent.push({ op, answer, fail }));
  const band = new StageBandController(7, { text: TEXT, runStageOperation, rows: () => textRows(TEXT), ...context });
  band.derive(VIEW, TEXT);
  const result = (stages: ChapterStage[], revision: number): StageEditResult => ({
    stages,
    stagesManual: true,
    stagesRevision: revision,
    changeStatus: "modified",
    before: null,
    after: null,
  });
  return { band, sent, result };
}

const settle = () => new Promise<void>((done) => setTimeout(done, 0));

describe("the band's controller", () => {
  it("shows a sent edit at once, holds the answer, and refuses a second edit while the first is out", async () => {
    const { band, sent, result } = bandWith();
    band.openMenu({ x: 0, y: 0, row: 0 }, "stage", 1, null);
    expect(band.getState().stageSel.picked).toEqual([1]);
    band.act("删除结构");
    expect(sent.map((s) => s.op.kind)).toEqual(["save"]);
    const optimistic = band.derive(VIEW, TEXT).stages;
    expect(optimistic.map((s) => s.title)).toEqual(["起", "", "合"]);
    expect(band.getState().busy).toBe(true);

    await band.commit([st("起", 0, 15), st("合", 15, 19)], TEXT);
    expect(band.getState().status).toBe("请等章节结构调整完成后再试");
    expect(sent).toHaveLength(1);

    sent[0].answer(result(optimistic, 2));
    await settle();
    const after = band.getState();
    expect(after).toMatchObject({ busy: false, shown: null });
    expect(after.held?.revision).toBe(2);
    expect(band.derive(VIEW, TEXT).stages.map((s) => s.title)).toEqual(["起", "", "合"]);
  });

  it("puts the old list back with the error text when the command fails", async () => {
    const { band, sent } = bandWith();
    band.openMenu({ x: 0, y: 0, row: 0 }, "stage", 0, null);
    band.act("删除结构");
    sent[0].fail("这一章已被删除");
    await settle();
    expect(band.getState()).toMatchObject({ busy: false, shown: null, status: "这一章已被删除" });
    expect(band.derive(VIEW, TEXT).stages).toBe(STAGES);
  });

  it("sends nothing from a menu or a dialog opened on another text or other stages", () => {
    const { band, sent } = bandWith();
    band.openMenu({ x: 0, y: 0, row: 0 }, "stage", 1, null);
    band.context = { ...band.context, text: TEXT + "寅" };
    band.derive(VIEW, TEXT + "寅");
    band.act("删除结构");
    expect(band.getState().status).toBe(CHANGED_SINCE);

    band.openMenu({ x: 0, y: 0, row: 0 }, "stage", 1, null);
    band.act("重命名结构");
    expect(band.getState().nameDialog?.value).toBe("承");
    band.context = { ...band.context, text: TEXT };
    band.saveName("转");
    expect(band.getState()).toMatchObject({ nameDialog: null, status: CHANGED_SINCE });

    void band.commit([st("起", 0, 19)], TEXT + "寅");
    expect(band.getState().status).toBe(STAGE_TEXT_MOVED);
    expect(sent).toHaveLength(0);
  });

  it("drops an answer that arrives after the chapter changed", async () => {
    const { band, sent, result } = bandWith();
    band.openMenu({ x: 0, y: 0, row: 0 }, "stage", 1, null);
    band.act("删除结构");
    band.chapterChanged(8);
    sent[0].answer(result([st("别", 0, 19)], 9));
    await settle();
    expect(band.getState()).toMatchObject({ held: null, shown: null, busy: false });
  });

  it("answers the same stages for the same inputs, and keeps a selection across such renders", () => {
    const { band } = bandWith();
    const first = band.derive(VIEW, TEXT);
    band.pick("stage", 0, { shiftKey: false, ctrlKey: false, metaKey: false });
    band.pick("stage", 2, { shiftKey: true, ctrlKey: false, metaKey: false });
    expect(band.getState().stageSel.picked).toEqual([0, 1, 2]);
    expect(band.derive(VIEW, TEXT).stages).toBe(first.stages);
    expect(band.derive(VIEW, TEXT + "午").stages).not.toBe(first.stages);
  });

  it("steps a boundary a row with the arrows and leaves other keys alone", () => {
    const { band, sent } = bandWith();
    expect(band.moveKey("ArrowLeft", { kind: "stage", t: 1 })).toBe(false);
    expect(band.moveKey("ArrowDown", { kind: "stage", t: 1 })).toBe(true);
    const op = sent[0].op;
    expect(op.kind === "save" && op.stages.map((s) => [s.startOffset, s.endOffset])).toEqual([
      [0, 10],
      [10, 15],
      [15, 19],
    ]);
  });
});
