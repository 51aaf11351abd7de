import { afterEach, describe, expect, it, vi } from "vitest";
import type { ContinueApi, ContinueDelta, ContinueResult, FrameRequest, Guard, Recovery } from "../../../bridge/wireContinue";
import type { ChapterStage, SaveStageEdit } from "../stage/stageTypes";
import type { ContinueHost, FrameSpot, PermitAnswer } from "./continueHost";
import { TEXTS } from "./continueController";
import { ADOPT_TEXTS, ContinuePanelController } from "./panelController";
import { unkeptContinuations, unkeptNote } from "./unkept";
import { deferred } from "../../../test/fakeIpc";
import { until } from "../../../test/until";

const OK: Guard = { replay: null, length: { kind: "ok" }, cutAt: null };
const RECEIPT = { used: [], omitted: [] };
const SLOT = JSON.stringify(["occ", "slot"]);

const settle = async () => {
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
};

/** A page of one chapter "甲甲\n乙乙" with two frames; the bridge answers from the fields below. */
function fixture() {
  const page = {
    text: "甲甲\n乙乙",
    stages: [
      { frameId: "a", title: "一", startOffset: 0, endOffset: 3 },
      { frameId: "b", title: "二", startOffset: 3, endOffset: 5 },
    ] as ChapterStage[],
    notes: new Map<string, FrameSpot>(),
    edits: [] as { from: number; to: number; text: string; edit: SaveStageEdit }[],
    deltas: null as ((d: ContinueDelta) => void) | null,
    start: deferred<ContinueResult>(),
    permits: [] as string[],
    permit: { permit: 7, provider: "deepseek" } as PermitAnswer,
    recovery: null as Recovery | null,
    snapshotHook: () => {},
    /** The refusal of the save that follows an adoption. */
    saveRefusal: null as string | null,
    /** What a flush does to the page before it answers. */
    flushHook: () => {},
    toasts: [] as string[],
    events: 0,
    era: "e2" as string | null,
  };
  const frame = (frameId: string, changes: Partial<FrameSpot> = {}): FrameSpot => ({
    frameId,
    title: frameId === "a" ? "一" : "二",
    slotKey: frameId === "b" ? SLOT : null,
    position: null,
    note: "",
    scope: "partial",
    targetChars: 800,
    reserveRows: null,
    ...changes,
  });
  page.notes.set("a", frame("a"));
  page.notes.set("b", frame("b"));
  const api = {
    aiContinuePreview: vi.fn(async (..._args: unknown[]) => ({ status: "ready", receipt: RECEIPT, inputChars: 10, maxTokens: 100, fenLow: 0.5, fenHigh: 2 })),
    aiFrameDetailPreview: vi.fn(async () => ({ status: "ready", receipt: RECEIPT, inputChars: 10, maxTokens: 400, fenLow: 0.1, fenHigh: 0.4 })),
    aiContinueOpen: vi.fn(async () => "11"),
    aiContinueStart: vi.fn((..._args: unknown[]) => page.start.promise),
    aiFrameDetailStart: vi.fn((..._args: unknown[]) => page.start.promise),
    aiContinueStop: vi.fn(async () => null),
    aiContinueClose: vi.fn(async () => null),
    aiContinueSnapshot: vi.fn(async (_b: string, _c: number, expected: string) => {
      page.snapshotHook();
      return { original: { content: expected, stages: page.stages, manual: false, expectedRevision: 4 }, current: page.stages };
    }),
    aiContinueRecoveryRead: vi.fn(async () => page.recovery),
    aiContinueRecoveryRemove: vi.fn(async () => null),
    aiContinueStripReplay: vi.fn(async (_b: string, _c: number, candidate: Recovery) => ({ ...candidate, text: "去重后", guard: OK })),
  };
  const host: ContinueHost = {
    api: api as unknown as ContinueApi,
    listen: (onDelta) => {
      page.deltas = onDelta;
      return { stop: () => (page.deltas = null), listening: Promise.resolve() };
    },
    approve: async () => true,
    permit: async (activity) => {
      page.permits.push(activity);
      return page.permit;
    },
    provider: () => "deepseek",
    canRun: () => true,
    flush: async () => {
      page.flushHook();
      if (page.edits.length > 0 && page.saveRefusal) throw page.saveRefusal;
    },
    text: () => page.text,
    stages: () => page.stages,
    cursor: () => 1,
    measure: () => ({ perLine: 30, indent: 2 }),
    frame: (frameId) => page.notes.get(frameId) ?? null,
    worldEra: async () => page.era,
    direction: () => ({ occurrenceId: null, onlySelected: false, completed: [] }),
    saveTarget: () => {},
    openNote: () => {},
    setNote: (f, text) => void page.notes.set(f.frameId, { ...f, note: text }),
    activateFrame: () => {},
    cardInPlace: () => true,
    insert: (from, to, text, edit) => {
      page.edits.push({ from, to, text, edit });
      page.text = page.text.slice(0, from) + text + page.text.slice(to);
      return true;
    },
    toast: (t) => void page.toasts.push(t),
    recoveryChanged: () => void (page.events += 1),
    uuid: () => `run-${page.permits.length}-${api.aiContinuePreview.mock.calls.length}`,
  };
  const panel = new ContinuePanelController(host);
  panel.setContext("/b.qs", 5);
  return { page, api, panel, frame };
}

const done = (text: string, guard: Guard = OK): ContinueResult => ({
  status: "done",
  text,
  usage: null,
  fen: 1.5,
  truncated: false,
  boundaries: [],
  guard,
  receipt: RECEIPT,
});

afterEach(() => vi.useRealTimers());

describe("a prose run", () => {
  it("takes its own deltas only, and none after the result", async () => {
    const { page, panel, frame } = fixture();
    const run = panel.generate("prose", frame("b"));
    await settle();
    const id = panel.getState().candidate!.id;
    page.deltas!({ requestId: "someone-else", text: "错" });
    page.deltas!({ requestId: id, text: "风" });
    page.deltas!({ requestId: id, text: "雨" });
    expect(panel.getState().candidate).toMatchObject({ phase: "streaming", raw: "风雨" });
    page.start.resolve(done("风雨来了"));
    await run;
    page.deltas?.({ requestId: id, text: "迟" });
    expect(panel.getState().candidate).toMatchObject({ phase: "ready", raw: "风雨来了" });
    expect(panel.getState().running).toBeNull();
    expect(page.events).toBe(1);
  });

  it("sends the frame's request at its end, after the price was confirmed", async () => {
    const { page, api, panel, frame } = fixture();
    const run = panel.generate("prose", frame("b"));
    page.start.resolve(done("x"));
    await run;
    const request = api.aiContinueStart.mock.calls[0][3] as FrameRequest;
    // The top of the accepted quote goes with it: the run books no more.
    expect(api.aiContinueStart.mock.calls[0][4]).toBe(2);
    expect(request).toMatchObject({ chapterId: 5, insertOffset: 5, baseText: "甲甲\n乙乙", frameId: "b", targetChars: 800, appendChars: 798 });
    expect(request).toMatchObject({ occurrenceId: "occ", slotId: "slot" });
    // The world board's era goes with prose, to the preview as to the start.
    expect(request.eraId).toBe("e2");
    expect(api.aiContinuePreview.mock.calls[0][1]).toMatchObject({ eraId: "e2" });
    expect(page.permits).toEqual(["本次续写"]);
  });

  it("reuses its session and forgets it when it expired", async () => {
    const { page, api, panel, frame } = fixture();
    for (const result of [done("一"), { status: "expired" } as ContinueResult, done("三")]) {
      page.start = deferred();
      const run = panel.generate("prose", frame("a"));
      page.start.resolve(result);
      await run;
    }
    expect(api.aiContinueOpen).toHaveBeenCalledTimes(2);
    expect(panel.getState().candidate).toMatchObject({ phase: "ready", raw: "三" });
  });

  it.each<[string, ContinueResult, string | null]>([
    ["a stop after text", { status: "interrupted", text: "半", reason: "cancelled", usage: null, guard: OK, receipt: RECEIPT }, TEXTS.stopped],
    ["a silence", { status: "interrupted", text: "半", reason: "timeout", usage: null, guard: OK, receipt: RECEIPT }, TEXTS.timeout],
    ["a cut connection", { status: "interrupted", text: "半", reason: "network", usage: null, guard: OK, receipt: RECEIPT }, TEXTS.network],
    [
      "a reply the client refused",
      { status: "interrupted", text: "半", reason: "network", cause: "续写的回复太长", usage: null, guard: OK, receipt: RECEIPT },
      "续写的回复太长，已保留收到的内容。",
    ],
    ["a refused key", { status: "key", error: "密钥无效" }, "密钥无效"],
    ["an error", { status: "error", error: "等待续写超时，可重新开始。" }, "等待续写超时，可重新开始。"],
    ["an unknown status", { status: "odd" } as unknown as ContinueResult, TEXTS.expired],
    [
      "a cut stream that booked an estimate",
      { status: "interrupted", text: "半", reason: "network", usage: null, guard: OK, receipt: RECEIPT, bookedFen: 0.5 },
      TEXTS.network + "（已记费用 ¥0.005）",
    ],
    ["a failure that booked", { status: "error", error: "回复无法解读", bookedFen: 1.25 }, "回复无法解读（已记费用 ¥0.01）"],
    [
      "a stop whose call still settles",
      { status: "interrupted", text: "半", reason: "cancelled", usage: null, guard: OK, receipt: RECEIPT, bookingOpen: true, bookedFen: 0 },
      TEXTS.stopped + "（费用仍在结算，不超过确认的上限）",
    ],
  ])("%s interrupts the candidate with its text", async (_name, result, error) => {
    const { page, panel, frame } = fixture();
    const run = panel.generate("prose", frame("a"));
    page.start.resolve(result);
    await run;
    expect(panel.getState().candidate).toMatchObject({ phase: "interrupted", error });
  });

  it.each<[string, PermitAnswer, string | null]>([
    ["no AI service", "unconfigured", TEXTS.unconfigured],
    ["another provider", { permit: 1, provider: "openai" }, TEXTS.providerSwitched],
  ])("fails with %s", async (_name, permit, error) => {
    const { page, api, panel, frame } = fixture();
    page.permit = permit;
    await panel.generate("prose", frame("a"));
    expect(panel.getState().candidate).toMatchObject({ phase: "interrupted", error });
    expect(api.aiContinueOpen).not.toHaveBeenCalled();
  });

  it("a cancelled run and a stop before the session leave no card", async () => {
    const { page, api, panel, frame } = fixture();
    const run = panel.generate("prose", frame("a"));
    page.start.resolve({ status: "cancelled" });
    await run;
    expect(panel.getState().candidate).toBeNull();
    page.permit = null;
    await panel.generate("prose", frame("a"));
    expect(panel.getState().candidate).toBeNull();
    expect(api.aiContinueStop).not.toHaveBeenCalled();
  });

  it("stops the run and closes the session when the chapter changes", async () => {
    const { page, api, panel, frame } = fixture();
    const run = panel.generate("prose", frame("a"));
    await settle();
    const id = panel.getState().candidate!.id;
    panel.setContext("/b.qs", 6);
    expect(api.aiContinueStop).toHaveBeenCalledWith("/b.qs", "11", id);
    expect(api.aiContinueClose).toHaveBeenCalledWith("/b.qs", "11");
    page.start.resolve(done("迟到的结果"));
    await run;
    expect(panel.getState()).toMatchObject({ candidate: null, running: null });
  });

  it("a stop once the session is open goes to the back end, whose answer keeps the text", async () => {
    const { page, api, panel, frame } = fixture();
    const run = panel.generate("prose", frame("a"));
    await settle();
    const id = panel.getState().candidate!.id;
    page.deltas!({ requestId: id, text: "半句" });
    panel.stop();
    expect(api.aiContinueStop).toHaveBeenCalledWith("/b.qs", "11", id);
    page.start.resolve({ status: "interrupted", text: "半句", reason: "cancelled", usage: null, guard: OK, receipt: RECEIPT });
    await run;
    expect(panel.getState().candidate).toMatchObject({ phase: "interrupted", raw: "半句", error: TEXTS.stopped });
  });

  it("shows the plan instead of a run when the frame is full", async () => {
    const { page, api, panel, frame } = fixture();
    await panel.generate("prose", frame("a", { targetChars: 2 }));
    expect(page.toasts).toEqual(["已有 2 字，重写约 2 字"]);
    expect(api.aiContinuePreview).not.toHaveBeenCalled();
  });
});

async function readyCandidate(text: string, frameId = "b") {
  const f = fixture();
  const run = f.panel.generate("prose", f.frame(frameId));
  f.page.start.resolve(done(text));
  await run;
  return f;
}

describe("adoption", () => {
  it.each([
    ["the whole text marks the slot", undefined, "一\n二\n三\n四", [SLOT]],
    ["up to line 2 of 4 leaves it unmarked", 1, "一\n二", []],
  ])("%s", async (_name, line, taken, slots) => {
    const { page, panel } = await readyCandidate("一\n二\n三\n四");
    await panel.adopt(line);
    expect(page.edits).toHaveLength(1);
    const [{ from, text, edit }] = page.edits;
    expect([from, text]).toEqual([5, `\n${taken}`]);
    expect(edit.expectedRevision).toBe(4);
    expect(edit.content).toBe(page.text);
    expect(edit.stages.flatMap((s) => (s.slotKey ? [s.slotKey] : []))).toEqual(slots);
    expect(edit.stages[1]).toMatchObject({ frameId: "b", endOffset: page.text.length });
    expect(panel.getState().candidate).toBeNull();
  });

  it("refuses when the text changed during the snapshot and writes nothing", async () => {
    const { page, api, panel } = await readyCandidate("一\n二");
    page.snapshotHook = () => void (page.text += "又写了");
    await panel.adopt();
    expect(page.edits).toEqual([]);
    expect(panel.getState().candidate).toMatchObject({ phase: "interrupted", error: ADOPT_TEXTS.editorChanged, raw: "一\n二" });
    expect(api.aiContinueRecoveryRemove).not.toHaveBeenCalled();
  });

  it.each([
    ["takes the stored text on", null],
    ["takes the stored text on and fails", "有内容还没保存成功，请稍后再试"],
  ])("refuses when the flush before the snapshot %s", async (_name, refusal) => {
    const { page, api, panel } = await readyCandidate("一");
    page.flushHook = () => {
      page.text = "别处改过的正文";
      if (refusal) throw refusal;
    };
    await panel.adopt();
    expect(panel.getState().candidate).toMatchObject({ phase: "interrupted", error: ADOPT_TEXTS.editorChanged });
    expect(api.aiContinueSnapshot).not.toHaveBeenCalled();
  });

  it("keeps a ready candidate when the editor takes on another tab's text, and adopts it once looked at", async () => {
    const { page, api, panel } = await readyCandidate("一\n二");
    page.text = "别处改过的正文";
    panel.editorReplaced();
    expect(panel.getState().candidate).toMatchObject({ phase: "interrupted", error: ADOPT_TEXTS.editorChanged, raw: "一\n二" });
    expect(api.aiContinueClose).not.toHaveBeenCalled();
    await panel.adopt();
    expect(page.edits.map((e) => e.text.trim())).toEqual(["一\n二"]);
    expect(panel.getState().candidate).toBeNull();
  });

  it("lets an adoption under way refuse by itself when the editor takes on another tab's text", async () => {
    const { page, api, panel } = await readyCandidate("一");
    page.flushHook = () => {
      page.text = "别处改过的正文";
      panel.editorReplaced();
    };
    await panel.adopt();
    expect(panel.getState().candidate).toMatchObject({ phase: "interrupted", error: ADOPT_TEXTS.editorChanged, raw: "一" });
    expect(api.aiContinueSnapshot).not.toHaveBeenCalled();
  });

  it("stops a running candidate when the editor is replaced", async () => {
    const f = fixture();
    const run = f.panel.generate("prose", f.frame("b"));
    await until(() => expect(f.panel.getState().candidate?.phase).toBeDefined());
    f.panel.editorReplaced();
    expect(f.panel.getState().candidate).toBeNull();
    f.page.start.resolve(done("一"));
    await run;
    expect(f.panel.getState().candidate).toBeNull();
  });

  it("keeps the candidate and its recovery when the adopting save is refused", async () => {
    const { page, api, panel } = await readyCandidate("一\n二");
    page.saveRefusal = "这一章的结构已有新调整，请重新打开本章";
    await panel.adopt();
    expect(panel.getState().candidate).toMatchObject({ phase: "interrupted", raw: "一\n二", error: page.saveRefusal });
    expect(api.aiContinueRecoveryRemove).not.toHaveBeenCalled();
  });

  it("removes the recovery after the text went in", async () => {
    const { api, panel } = await readyCandidate("一");
    const id = panel.getState().candidate!.id;
    await panel.adopt();
    expect(api.aiContinueRecoveryRemove).toHaveBeenCalledWith("/b.qs", 5, id);
  });
});

describe("a restored candidate", () => {
  const recovery = (frameId: string): Recovery => ({
    requestId: "old",
    text: "旧的续写",
    guard: OK,
    receipt: RECEIPT,
    mode: "frame",
    frame: { frameId, targetChars: 800, deltaChars: 800, scope: "partial", hasNote: false },
  });

  it.each([
    ["sits at its frame", "a", 3],
    ["whose frame is gone sits at the cursor", "gone", 1],
  ])("%s", async (_name, frameId, at) => {
    const { page, panel } = fixture();
    page.recovery = recovery(frameId);
    await panel.readRecovery();
    panel.restore();
    expect(panel.getState()).toMatchObject({ cardAt: at, candidate: { id: "old", phase: "interrupted", recovered: true, raw: "旧的续写" } });
  });

  it("without its frame is adopted at the cursor", async () => {
    const { page, panel } = fixture();
    page.recovery = recovery("gone");
    await panel.readRecovery();
    panel.restore();
    await panel.adopt();
    expect(page.edits.map((e) => [e.from, e.text])).toEqual([[1, "\n旧的续写\n"]]);
  });

  it("keeps only the latest read", async () => {
    const { page, api, panel } = fixture();
    const first = deferred<Recovery | null>();
    api.aiContinueRecoveryRead.mockImplementationOnce(() => first.promise);
    const slow = panel.readRecovery();
    page.recovery = null;
    await panel.readRecovery();
    first.resolve(recovery("a"));
    await slow;
    expect(panel.getState().recovery).toBeNull();
  });

  it("strips its replay and takes the answer", async () => {
    const { page, api, panel } = fixture();
    const replay = { chars: 2, sample: "旧的", against: "beforeCursor", skipTo: 0, removeFrom: 0, removeTo: 2, ranges: [[0, 2]] as [number, number][] };
    page.recovery = { ...recovery("b"), guard: { ...OK, replay } };
    await panel.readRecovery();
    panel.restore();
    await panel.strip();
    const sent = api.aiContinueStripReplay.mock.calls[0][2];
    expect(sent).toMatchObject({ requestId: "old", text: "旧的续写", mode: "frame", target: { occurrenceId: "occ", slotId: "slot" } });
    expect(panel.getState().candidate).toMatchObject({ raw: "去重后", guard: OK });
  });
});

describe("a text the book could not keep", () => {
  afterEach(() => unkeptContinuations.clear());

  it("says so and waits in the page across chapters until it is dismissed", async () => {
    const { page, api, panel, frame } = fixture();
    const run = panel.generate("prose", frame("a"));
    page.start.resolve({ ...done("没存下的续写"), recoveryError: "磁盘已满" } as ContinueResult);
    await run;
    const note = unkeptNote("磁盘已满");
    expect(panel.getState().candidate).toMatchObject({ phase: "ready", raw: "没存下的续写", unkept: note });
    panel.setContext("/b.qs", 6);
    expect(panel.getState().candidate).toBeNull();
    panel.setContext("/b.qs", 5);
    await settle();
    // Offered like a stored recovery, without asking the book (read for 5, then 6), which has none.
    expect(panel.getState().recovery).toMatchObject({ text: "没存下的续写" });
    expect(api.aiContinueRecoveryRead).toHaveBeenCalledTimes(2);
    panel.restore();
    expect(panel.getState().candidate).toMatchObject({ raw: "没存下的续写", unkept: note, recovered: true });
    expect(unkeptContinuations.texts()).toEqual(["没存下的续写"]);
    await panel.discard();
    expect(unkeptContinuations.texts()).toEqual([]);
  });

  it("gives way to a later run of the chapter that was kept", async () => {
    const { page, panel, frame } = fixture();
    const first = panel.generate("prose", frame("a"));
    page.start.resolve({ ...done("没存下的续写"), recoveryError: "磁盘已满" } as ContinueResult);
    await first;
    page.start = deferred();
    const second = panel.generate("prose", frame("a"));
    page.start.resolve(done("存下了"));
    await second;
    expect(panel.getState().candidate).toMatchObject({ raw: "存下了", unkept: null });
    expect(unkeptContinuations.texts()).toEqual([]);
  });
});

describe("a frame detail", () => {
  it.each([
    ["points land in the note", "旧点", "1. 见面\n2. 争吵\n3. 和好", { kind: "ok" } as const, "旧点\n见面\n争吵\n和好", null],
    ["few points say so", "", "- 见面", { kind: "short", got: 1, min: 3, cutByLimit: false } as const, "见面", TEXTS.fewPoints],
  ])("%s", async (_name, note, text, length, merged, message) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { page, api, panel, frame } = fixture();
    page.notes.set("a", frame("a", { note }));
    const run = panel.generate("detail", frame("a", { note }));
    await vi.advanceTimersByTimeAsync(0);
    page.start.resolve(done(text, { ...OK, length }));
    await vi.advanceTimersByTimeAsync(0);
    await run;
    expect(page.notes.get("a")?.note).toBe(merged);
    expect(panel.getState().details.a).toMatchObject({ message, previous: note, fen: 1.5 });
    // A frame detail carries no world era.
    expect((api.aiFrameDetailStart.mock.calls[0][3] as { eraId?: string }).eraId).toBeUndefined();
    await vi.advanceTimersByTimeAsync(3000);
    expect(panel.getState().details.a.previous).toBeNull();
    expect(panel.getState().candidate).toBeNull();
  });

  it("can be undone within three seconds", async () => {
    const { page, panel, frame } = fixture();
    page.notes.set("a", frame("a", { note: "旧" }));
    const run = panel.generate("detail", frame("a", { note: "旧" }));
    page.start.resolve(done("新"));
    await run;
    panel.undoDetail("a");
    expect(page.notes.get("a")?.note).toBe("旧");
  });
});
