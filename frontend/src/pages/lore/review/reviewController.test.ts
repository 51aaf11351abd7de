import { describe, expect, it } from "vitest";
import type { AiStatus, PendingCandidate } from "../../../bridge/api";
import { ARC_GROUP, CHANGE_GROUP, droppedText, RELOADED_AFTER_REFUSAL, ReviewController } from "./reviewController";
import { arc, cand, change, fakeApi, field, harness, inputs, settle, type Fake } from "./testCandidates";

async function opened(fake: Fake) {
  const h = harness(fake);
  const review = new ReviewController(h.deps);
  await review.load();
  await settle();
  return { review, ...h };
}

const ids = (list: PendingCandidate[]) => list.map((c) => c.id);

describe("loading", () => {
  it("ticks existing matches and candidates found three times or more, and changes judged as changed", async () => {
    const existing = { id: 9, type: "person", name: "甲", newAliases: ["阿甲"], newFields: [], newLinks: [], conflicts: [] };
    const fake = fakeApi({
      candidates: [cand(1, "二次", { count: 2 }), cand(2, "三次", { count: 3 }), cand(3, "甲", { count: 1, existing })],
      changes: [change(10), change(11, { verdict: "false" }), change(12, { verdict: null })],
    });
    const { review } = await opened(fake);
    const s = review.getState();
    expect(s.phase).toBe("ready");
    expect([...s.picked].sort()).toEqual([2, 3]);
    expect([...s.pickedChanges]).toEqual([10]);
  });

  it("opens every section for up to twelve candidates, else only the first", async () => {
    const few = Array.from({ length: 12 }, (_, i) => cand(i + 1, `c${i}`, { type: i % 2 ? "place" : "person" }));
    expect([...(await opened(fakeApi({ candidates: few }))).review.getState().openSections]).toEqual(["person", "place"]);
    const many = Array.from({ length: 13 }, (_, i) => cand(i + 1, `c${i}`, { type: i % 2 ? "place" : "person" }));
    const s = (await opened(fakeApi({ candidates: many }))).review.getState();
    expect([...s.openSections]).toEqual(["person"]);
    expect([...s.seenSections]).toEqual(["person"]);
  });

  it("a failed candidate list is the error state; failed changes and arcs only leave their entries out", async () => {
    const failed = await opened(fakeApi({ candidates: new Error("数据库忙") }));
    expect(failed.review.getState()).toMatchObject({ phase: "failed", error: "数据库忙" });
    const partial = await opened(fakeApi({ candidates: [cand(1, "甲")], changes: new Error("x"), arcs: new Error("y") }));
    expect(partial.review.getState()).toMatchObject({ phase: "ready", changes: [], arcs: [] });
  });
});

describe("confirming", () => {
  it("with thirteen candidates, rejects only the unticked ones of the opened section and leaves closed sections pending", async () => {
    const list = [
      ...Array.from({ length: 7 }, (_, i) => cand(i + 1, `人${i}`, { count: i < 3 ? 5 : 1 })),
      ...Array.from({ length: 6 }, (_, i) => cand(i + 20, `地${i}`, { type: "place", count: 1 })),
    ];
    const fake = fakeApi({ candidates: list, changes: [change(50)] });
    const { review, log, toasts } = await opened(fake);
    await review.confirm();
    const [input] = inputs(fake);
    expect(input.accept.map((a) => a.candidateId)).toEqual([1, 2, 3]);
    expect(input.reject).toEqual([4, 5, 6, 7]);
    // The change group was never opened: nothing of it is rejected.
    expect(input).toMatchObject({ acceptChanges: [50], rejectChanges: [] });
    expect(fake.sent("ai_confirm")[0][0]).toBe("/books/a.dirad");
    expect(log).toEqual(["flush", "changed", "status", "close"]);
    expect(toasts.at(-1)?.text).toBe("这次没有加入设定");
  });

  it("sends a merge chain as absorbed of the final target, which takes their names and its tick", async () => {
    const fake = fakeApi({ candidates: [cand(1, "a", { count: 1 }), cand(2, "b", { count: 1 }), cand(3, "c", { count: 3 })] });
    const { review, toasts } = await opened(fake);
    review.merge(3, 1);
    expect(toasts.at(-1)?.text).toBe("已把「c」并到「a」");
    review.merge(1, 2);
    expect([...review.getState().merges]).toEqual([
      [3, 2],
      [1, 2],
    ]);
    expect(ids(review.book().pending)).toEqual([2]);
    await review.confirm();
    expect(inputs(fake)[0].accept).toEqual([expect.objectContaining({ candidateId: 2, absorbed: [1, 3], aliases: ["a", "c"] })]);
  });

  it("undo of a merge puts the merges back as they were", async () => {
    const { review, toasts } = await opened(fakeApi({ candidates: [cand(1, "a"), cand(2, "b")] }));
    review.merge(1, 2);
    toasts.at(-1)?.run?.();
    expect(review.getState().merges.size).toBe(0);
    expect(ids(review.book().pending)).toEqual([1, 2]);
  });

  it("a candidate of an existing card can be neither merged nor attached", async () => {
    const existing = { id: 9, type: "person", name: "甲", newAliases: ["阿甲"], newFields: [], newLinks: [], conflicts: [] };
    const { review, toasts } = await opened(fakeApi({ candidates: [cand(1, "甲", { existing }), cand(2, "乙")] }));
    review.merge(1, 2);
    review.attach(1, { id: 4, name: "丙", type: "person" });
    expect(review.getState()).toMatchObject({ merges: new Map(), attachments: new Map() });
    expect(toasts).toEqual([]);
  });

  it("attaching ticks the candidate and moves it to the existing section; its undo detaches it", async () => {
    const { review, toasts } = await opened(fakeApi({ candidates: [cand(1, "青儿", { count: 1 })] }));
    review.attach(1, { id: 40, name: "林青", type: "person" });
    expect(toasts.at(-1)?.text).toBe("「青儿」会补充到设定库里的「林青」");
    expect(review.getState().picked.has(1)).toBe(true);
    expect(review.book().sectionOf(review.book().byId.get(1)!)).toBe("existing");
    toasts.at(-1)?.run?.();
    expect(review.getState().attachments.size).toBe(0);
  });

  it("a type change tells whether the old data went into the notes", async () => {
    const c = cand(1, "林青", { fields: [field("身份", "弟子")], links: [{ field: "势力", name: "青云门", label: "" }] });
    const { review, toasts } = await opened(fakeApi({ candidates: [c, cand(2, "苏白")] }));
    review.changeType(1, "place");
    expect(toasts.at(-1)?.text).toBe("「林青」改成了地点，原来的资料写进了备注");
    review.changeType(2, "custom:门派");
    expect(toasts.at(-1)?.text).toBe("「苏白」改成了门派");
    toasts.at(-1)?.run?.();
    expect([...review.getState().overrides.keys()]).toEqual([1]);
  });

  it("decides the arc proposals: ticked ones accepted, unticked rejected once the group was opened, and the toast's undo takes everything back in order", async () => {
    const fake = fakeApi({
      candidates: [cand(1, "甲")],
      arcs: [arc([1, 2]), arc([3])],
      confirm: { created: 1, updated: 0, changes: 0, undo: { entityIds: [77], candidateIds: [1] } },
      decide: [
        { chapterId: 10, arcId: null },
        { chapterId: 20, arcId: 3 },
      ],
    });
    const { review, toasts, log } = await opened(fake);
    review.toggleSection(ARC_GROUP);
    review.toggleArc(0);
    await review.confirm();
    expect(fake.sent("decide_arc_proposals")).toEqual([["/books/a.dirad", [1, 2], [3]]]);
    const toast = toasts.at(-1)!;
    expect(toast.text).toBe("已加入了 1 个设定，调整了 2 章的篇章");
    log.length = 0;
    toast.run?.();
    await settle();
    expect(fake.sent("ai_undo_confirm")).toEqual([["/books/a.dirad", { entityIds: [77], candidateIds: [1] }]]);
    expect(fake.sent("set_chapter_arcs")).toEqual([
      [
        "/books/a.dirad",
        [
          { chapterId: 10, arcId: null },
          { chapterId: 20, arcId: 3 },
        ],
      ],
    ]);
    expect(fake.sent("reopen_arc_proposals")).toEqual([["/books/a.dirad", [1, 2, 3]]]);
    expect(fake.calls.map((c) => c.cmd).slice(-3)).toEqual(["ai_undo_confirm", "set_chapter_arcs", "reopen_arc_proposals"]);
    expect(log).toEqual(["flush", "changed", "status"]);
  });

  it("without opening the arc group, sends only the ticked proposals, and none at all when nothing is ticked", async () => {
    const fake = fakeApi({ candidates: [cand(1, "甲")], arcs: [arc([1]), arc([2])] });
    const { review } = await opened(fake);
    await review.confirm();
    expect(fake.sent("decide_arc_proposals")).toEqual([]);
  });

  it("a failed arc decision does not stop the confirmation and is told in the toast", async () => {
    const fake = fakeApi({ candidates: [cand(1, "甲")], arcs: [arc([1])], decide: new Error("篇章已被删除") });
    const { review, toasts, log } = await opened(fake);
    review.tickAll(ARC_GROUP);
    await review.confirm();
    expect(log).toContain("close");
    expect(toasts.at(-1)?.text).toBe("这次没有加入设定；篇章调整没改成：篇章已被删除");
  });

  it("a refused confirmation (rows changed meanwhile, a run started) keeps the page and every decision", async () => {
    const fake = fakeApi({ candidates: [cand(1, "甲"), cand(2, "乙")], confirm: new Error("整理完成后再确认设定") });
    const { review, toasts, log } = await opened(fake);
    review.merge(2, 1);
    const before = review.getState();
    await review.confirm();
    expect(toasts.at(-1)?.text).toBe("整理完成后再确认设定");
    expect(log).toEqual(["flush"]);
    expect(review.getState()).toMatchObject({ busy: false, merges: before.merges, picked: before.picked, phase: "ready" });
  });

  it("unsaved card edits stop the confirmation before anything is sent", async () => {
    const fake = fakeApi({ candidates: [cand(1, "甲")] });
    const h = harness(fake);
    const review = new ReviewController({ ...h.deps, beforeConfirm: () => Promise.reject("设定卡还没保存") });
    await review.load();
    await review.confirm();
    expect(inputs(fake)).toEqual([]);
    expect(h.toasts.at(-1)?.text).toBe("设定卡还没保存");
    expect(review.getState().busy).toBe(false);
  });

  it("a second confirm while the first is out sends nothing", async () => {
    let answer: (v: unknown) => void = () => undefined;
    const fake = fakeApi({ candidates: [cand(1, "甲")], confirm: () => new Promise((r) => (answer = r as never)) });
    const { review } = await opened(fake);
    const first = review.confirm();
    await settle();
    await review.confirm();
    expect(inputs(fake)).toHaveLength(1);
    answer({ created: 1, updated: 0, changes: 0, undo: {} });
    await first;
  });

  it("a failed undo shows its text", async () => {
    const fake = fakeApi({ candidates: [cand(1, "甲")], undo: new Error("设定已被改动，不能撤销") });
    const { review, toasts } = await opened(fake);
    await review.confirm();
    toasts.at(-1)?.run?.();
    await settle();
    expect(toasts.at(-1)?.text).toBe("设定已被改动，不能撤销");
  });

  it("rejects the unticked changes once the change group was opened", async () => {
    const fake = fakeApi({ candidates: [cand(1, "甲")], changes: [change(10), change(11, { verdict: "unsure" })] });
    const { review } = await opened(fake);
    review.toggleSection(CHANGE_GROUP);
    await review.confirm();
    expect(inputs(fake)[0]).toMatchObject({ acceptChanges: [10], rejectChanges: [11] });
  });
});

describe("deleting", () => {
  it("rejects the candidate with those merged into it; undo sends the record back and restores them in place", async () => {
    const undo = { candidateIds: [2, 3], entityIds: [] };
    const fake = fakeApi({ candidates: [cand(1, "甲"), cand(2, "乙"), cand(3, "丙"), cand(4, "丁")], confirm: { created: 0, updated: 0, changes: 0, undo } });
    const { review, toasts, log } = await opened(fake);
    review.merge(3, 2);
    await review.remove(2);
    expect(inputs(fake)[0]).toEqual({ accept: [], reject: [2, 3], acceptChanges: [], rejectChanges: [] });
    expect(ids(review.getState().candidates)).toEqual([1, 4]);
    expect(toasts.at(-1)?.text).toBe("已删除「乙」，以后不再提示");
    expect(log).toEqual(["status"]);
    toasts.at(-1)?.run?.();
    await settle();
    expect(fake.sent("ai_undo_confirm")).toEqual([["/books/a.dirad", undo]]);
    expect(ids(review.getState().candidates)).toEqual([1, 2, 3, 4]);
    expect(ids(review.book().pending)).toEqual([1, 2, 4]);
  });

  it("a refused delete keeps the candidate and shows the text", async () => {
    const fake = fakeApi({ candidates: [cand(1, "甲")], confirm: new Error("候选已不在待确认列表里") });
    const { review, toasts } = await opened(fake);
    await review.remove(1);
    expect(ids(review.getState().candidates)).toEqual([1]);
    expect(toasts.at(-1)?.text).toBe("候选已不在待确认列表里");
  });
});

describe("ticking groups", () => {
  it("全选 ticks every entry of a section and marks it seen; pressed again it unticks them", async () => {
    const list = [...Array.from({ length: 12 }, (_, i) => cand(i + 1, `人${i}`, { count: 3 })), cand(30, "地", { type: "place", count: 1 })];
    const { review } = await opened(fakeApi({ candidates: list }));
    expect(review.getState().seenSections.has("place")).toBe(false);
    review.tickAll("place");
    expect(review.getState().picked.has(30)).toBe(true);
    expect(review.getState().seenSections.has("place")).toBe(true);
    review.tickAll("person");
    expect([...review.getState().picked]).toEqual([30]);
  });

  it("全选 of the change group opens it", async () => {
    const { review } = await opened(fakeApi({ candidates: [cand(1, "甲")], changes: [change(10, { verdict: "false" })] }));
    review.tickAll(CHANGE_GROUP);
    expect(review.getState()).toMatchObject({ changesOpen: true, changesSeen: true, pickedChanges: new Set([10]) });
  });
});

describe("following other writers", () => {
  /** A status after run `runId` with `pending` candidates waiting. */
  const status = (runId: number, pending: number, over: Partial<AiStatus> = {}): AiStatus => ({
    available: true,
    provider: "DeepSeek",
    reason: null,
    running: null,
    last: runId > 0 ? ({ runId } as AiStatus["last"]) : null,
    pending,
    arcProposals: 0,
    changes: 0,
    spentFen: 0,
    ...over,
  });
  const reads = (fake: Fake) => fake.sent("ai_candidates").length;

  it("reads the rows again only when a run ended or the counts moved, not for the first status or while a run works", async () => {
    const fake = fakeApi({ candidates: [cand(1, "甲")] });
    const { review } = await opened(fake);
    review.followStatus(null);
    review.followStatus(status(1, 1));
    const working = { runId: 2, done: 0, total: 3, failed: 0, phase: "extract" };
    review.followStatus(status(1, 1, { running: working }));
    review.followStatus(status(1, 4, { running: working }));
    await settle();
    expect(reads(fake)).toBe(1);
    for (const next of [status(2, 1), status(2, 2), status(2, 2, { changes: 1 }), status(2, 2, { changes: 1, arcProposals: 1 })]) {
      review.followStatus(next);
      await settle();
    }
    expect(reads(fake)).toBe(5);
  });

  it("keeps the author's decisions on rows still there, drops those of rows gone and says how many, and ticks new rows as a load would", async () => {
    const existing = {
      id: 9,
      type: "person",
      name: "甲卡",
      newAliases: [],
      newFields: [],
      newLinks: [],
      conflicts: [{ key: "身份", old: "弟子", new: "掌门" }],
    };
    const fake = fakeApi({
      candidates: [
        cand(1, "甲", { count: 1 }),
        cand(2, "乙", { count: 1 }),
        cand(3, "丙", { count: 1 }),
        cand(4, "丁", { count: 5 }),
        cand(5, "戊", { existing }),
      ],
      changes: [change(10), change(11, { verdict: null })],
      arcs: [arc([1]), arc([2]), arc([3])],
    });
    const { review, toasts } = await opened(fake);
    review.followStatus(status(1, 5));
    review.toggleCandidate(1); // ticked
    review.merge(3, 2); // 丙 into 乙
    review.toggleCandidate(4); // unticked
    review.changeType(2, "place");
    review.attach(1, { id: 7, name: "甲的卡", type: "person" });
    review.toggleConflict(5, "身份");
    review.toggleChange(11);
    review.toggleArc(1);
    review.toggleArc(2);
    const before = review.getState();
    const shownToasts = toasts.length;

    // Elsewhere 乙 and the change 10 were decided, an arc proposal went, and a run found 己 and 庚.
    fake.answers.candidates = [
      cand(1, "甲", { count: 1 }),
      cand(3, "丙", { count: 1 }),
      cand(4, "丁", { count: 5 }),
      cand(5, "戊", { existing }),
      cand(6, "己", { count: 4 }),
      cand(7, "庚", { count: 1 }),
    ];
    fake.answers.changes = [change(11, { verdict: null }), change(12)];
    fake.answers.arcs = [arc([2]), arc([3]), arc([4])];
    review.followStatus(status(2, 6));
    await settle();
    await settle();

    const s = review.getState();
    expect(ids(s.candidates)).toEqual([1, 3, 4, 5, 6, 7]);
    expect([...s.picked].sort()).toEqual([1, 5, 6]);
    // The merge into the gone 乙 and its type change are dropped; 丙 stands alone again.
    expect([...s.merges]).toEqual([]);
    expect([...s.overrides.keys()]).toEqual([]);
    expect([...s.attachments]).toEqual([[1, { id: 7, name: "甲的卡", type: "person" }]]);
    expect([...s.conflicts]).toEqual([[5, ["身份"]]]);
    expect([...s.pickedChanges].sort()).toEqual([11, 12]);
    // Proposals are followed by their rows, not their places.
    expect([...s.pickedArcs].sort()).toEqual([0, 1]);
    expect(s.openSections).toEqual(before.openSections);
    expect(s.seenSections).toEqual(before.seenSections);
    expect(s.phase).toBe("ready");
    // 乙 (merged into, retyped), the change 10 — the arc proposals picked are still there.
    expect(toasts.slice(shownToasts).map((t) => t.text)).toEqual([droppedText(2)]);

    // The confirmation then sends what the page shows now.
    await review.confirm();
    const [input] = inputs(fake);
    expect(input.accept.map((a) => a.candidateId).sort()).toEqual([1, 5, 6]);
    expect(input).toMatchObject({ acceptChanges: [11, 12] });
  });

  it("says nothing when no decision was dropped", async () => {
    const fake = fakeApi({ candidates: [cand(1, "甲", { count: 1 }), cand(2, "乙", { count: 1 })] });
    const { review, toasts } = await opened(fake);
    review.followStatus(status(1, 2));
    review.toggleCandidate(1);
    fake.answers.candidates = [cand(1, "甲", { count: 1 })];
    const shownToasts = toasts.length;
    review.followStatus(status(1, 1));
    await settle();
    await settle();
    expect(ids(review.getState().candidates)).toEqual([1]);
    expect([...review.getState().picked]).toEqual([1]);
    expect(toasts.length).toBe(shownToasts);
  });

  it("a failed reread leaves the rows as they were", async () => {
    const fake = fakeApi({ candidates: [cand(1, "甲")] });
    const { review } = await opened(fake);
    review.followStatus(status(1, 1));
    fake.answers.candidates = new Error("数据库忙");
    review.followStatus(status(2, 1));
    await settle();
    await settle();
    expect(review.getState()).toMatchObject({ phase: "ready", candidates: [expect.objectContaining({ id: 1 })] });
  });

  it("a status that moves while a write is out rereads once the write is over", async () => {
    let refuse: (why: string) => void = () => {};
    const fake = fakeApi({ candidates: [cand(1, "甲"), cand(2, "乙")] });
    fake.answers.confirm = () => new Promise((_, reject) => (refuse = reject));
    const { review, toasts } = await opened(fake);
    review.followStatus(status(1, 2));
    const confirming = review.confirm();
    await settle();
    fake.answers.candidates = [cand(1, "甲")];
    review.followStatus(status(2, 1));
    await settle();
    expect(reads(fake)).toBe(1);
    refuse("整理完成后再确认设定");
    await confirming;
    await settle();
    await settle();
    expect(reads(fake)).toBe(2);
    expect(ids(review.getState().candidates)).toEqual([1]);
    expect(toasts.map((t) => t.text)).toEqual(["整理完成后再确认设定", droppedText(1)]);
  });

  it("a confirmation refused because rows changed meanwhile reads them again, keeps the page and says so", async () => {
    const gone = "要确认的候选设定已经处理过或不在了，这次确认没有入库。请重新打开审阅页再确认。";
    const fake = fakeApi({ candidates: [cand(1, "甲", { count: 1 }), cand(2, "乙", { count: 1 }), cand(3, "丙", { count: 1 })], confirm: new Error(gone) });
    const { review, toasts, log } = await opened(fake);
    review.toggleCandidate(1);
    review.toggleCandidate(2);
    fake.answers.candidates = [cand(1, "甲", { count: 1 }), cand(3, "丙", { count: 1 })];
    await review.confirm();
    const s = review.getState();
    expect(s).toMatchObject({ phase: "ready", busy: false });
    expect(ids(s.candidates)).toEqual([1, 3]);
    expect([...s.picked]).toEqual([1]);
    expect(log).toEqual(["flush"]);
    expect(toasts.at(-1)?.text).toBe(RELOADED_AFTER_REFUSAL + droppedText(1));

    // Sent again, it goes through with what is there now.
    fake.answers.confirm = { created: 1, updated: 0, changes: 0, undo: { entityIds: [], candidateIds: [] } };
    await review.confirm();
    expect(
      inputs(fake)
        .at(-1)
        ?.accept.map((a) => a.candidateId),
    ).toEqual([1]);
    expect(log.at(-1)).toBe("close");
  });
});
