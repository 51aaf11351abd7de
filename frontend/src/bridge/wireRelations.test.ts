import { expect, it } from "vitest";
import { sendsCommands } from "../test/commandCases";
import { asksForRereading, relationsApi, splitAdoption, type RelationEditUndo } from "./wireRelations";

const book = "/books/a.dirad";
const actors: [{ name: string; entityId: number }, { name: string; entityId: null }] = [
  { name: "林远", entityId: 4 },
  { name: "路人", entityId: null },
];
const undo: RelationEditUndo = { actors, before: [], after: [] };

sendsCommands([
  {
    name: "the read sends no cutoff by default",
    run: () => relationsApi.read(book),
    cmd: "relations_read",
    sent: { bookPath: book, activeDraftId: 3 },
  },
  {
    name: "the read of the whole book up to a chapter",
    run: () => relationsApi.read(book, { cutoffChapterId: 9, wholeBook: true }),
    cmd: "relations_read",
    sent: { bookPath: book, cutoffChapterId: 9, wholeBook: true, activeDraftId: 3 },
  },
  {
    name: "a move leaves out the label and affinity it keeps",
    run: () => relationsApi.planMove(book, "pair:2", 5, { targetOrdinal: 40 }),
    cmd: "relations_plan_move",
    sent: { bookPath: book, pairKey: "pair:2", id: 5, targetOrdinal: 40, activeDraftId: 3 },
  },
  {
    name: "a keyframe saved without affinity keeps the stored one",
    run: () => relationsApi.editSave(book, actors, 7, "邻居", undefined),
    cmd: "relations_edit_save",
    sent: { bookPath: book, actors, chapterId: 7, label: "邻居", activeDraftId: 3 },
  },
  {
    name: "a keyframe saved with a null affinity clears it",
    run: () => relationsApi.editSave(book, actors, null, "邻居", null, { createOnly: true }),
    cmd: "relations_edit_save",
    sent: {
      bookPath: book,
      actors,
      chapterId: null,
      label: "邻居",
      options: { createOnly: true },
      affinity: null,
      activeDraftId: 3,
    },
  },
  {
    name: "a move without a new label",
    run: () => relationsApi.editMove(book, actors, null, 8, undefined, "close"),
    cmd: "relations_edit_move",
    sent: { bookPath: book, actors, fromChapterId: null, toChapterId: 8, affinity: "close", activeDraftId: 3 },
  },
  {
    name: "the undo record goes back whole",
    run: () => relationsApi.linksRestore(book, undo),
    cmd: "relations_links_restore",
    sent: { bookPath: book, undo, activeDraftId: 3 },
  },
  {
    name: "a review decision",
    run: () => relationsApi.review(book, 11, { action: "ignore" }),
    cmd: "relations_review",
    sent: { bookPath: book, evidenceId: 11, decision: { action: "ignore" }, activeDraftId: 3 },
  },
]);

it("splits a batch's outcomes in their order", () => {
  expect(
    splitAdoption([
      { status: "adopted", evidenceId: 3 },
      { status: "skipped", evidenceId: 3, reason: "本次重复提交了这条关系" },
      { status: "adopted", evidenceId: 9 },
    ]),
  ).toStrictEqual({ adopted: [3, 9], skipped: [{ evidenceId: 3, reason: "本次重复提交了这条关系" }] });
});

it.each([
  ["这条关系刚在人物卡里改过，请刷新后再试。", true],
  ["这条冲突已变化，请重新核对。", true],
  ["关系说法最多 48 字", false],
])("%s asks for a new read: %s", (text, expected) => {
  expect(asksForRereading(text)).toBe(expected);
});
