import { describe, expect, it } from "vitest";
import type { TermCompletionIndex, TermFact } from "../../../bridge/wireHome";
import { TermTable, withChapter, type TermCard } from "./termCompletion";

const cards: TermCard[] = [
  { id: 1, name: "林远", aliases: ["远哥", "林"] },
  { id: 2, name: "林远山", aliases: [] },
  { id: 3, name: "林中客", aliases: [] },
  { id: 4, name: "青云剑", aliases: [] },
  { id: 5, name: "青云宗", aliases: [] },
  { id: 6, name: "苏晚", aliases: [] },
];
const order = [10, 11, 12];
const fact = (
  source: number,
  field: string,
  label: string,
  target: number | null = null,
  from: number | null = null,
  until: number | null = null,
): TermFact => ({
  source,
  field,
  label,
  target,
  affinity: null,
  from,
  until,
});
const index = (counts: TermCompletionIndex["counts"], facts: TermFact[] = []): TermCompletionIndex => ({ counts, facts });
const terms = (t: TermTable, typed: string) => t.suggest(typed).map((s) => s.term);

describe("term completion", () => {
  it.each<[string, TermCompletionIndex, number | null, string, string[]]>([
    ["uses up to the open chapter rank first", index({ 10: { 林中客: 3 }, 11: { 林远山: 1 }, 12: { 林远: 9 } }), 11, "他看见林", ["林中客", "林远山", "林远"]],
    ["later chapters do not count; ties go shorter, then by reading", index({ 12: { 林远: 9 } }), 10, "林", ["林远", "林远山", "林中客"]],
    ["the longest typed stretch that starts a term wins", index({}), 10, "我是林远", ["林远山"]],
    ["an alias is offered by its own wording", index({ 10: { 远哥: 2 } }), 10, "叫了一声远", ["远哥"]],
    ["nothing completes a finished name", index({}), 10, "林远山", []],
    ["text that starts no name offers nothing", index({}), 10, "江上起了雾", []],
    ["a lead person comes first", index({ 10: { 林中客: 5 } }, [fact(2, "角色定位", "男主")]), 10, "林", ["林远山", "林中客", "林远"]],
    [
      "a card owned by a lead person is raised",
      index({ 10: { 青云宗: 3 } }, [fact(6, "角色定位", " 女主 "), fact(4, "所有者", "", 6)]),
      10,
      "青",
      ["青云剑", "青云宗"],
    ],
    [
      "a fact not yet holding raises nothing",
      index({ 10: { 青云宗: 3 } }, [fact(6, "角色定位", "女主"), fact(4, "所有者", "", 6, 12)]),
      11,
      "青",
      ["青云宗", "青云剑"],
    ],
    ["a fact that ended raises nothing", index({ 10: { 林中客: 1 } }, [fact(2, "角色定位", "主角", null, null, 10)]), 12, "林", ["林中客", "林远", "林远山"]],
    [
      "facts of cards the editor does not know are passed over",
      index({ 10: { 青云宗: 1 } }, [fact(99, "角色定位", "男主"), fact(4, "成员", "", 99)]),
      10,
      "青",
      ["青云宗", "青云剑"],
    ],
    ["other link fields raise nothing", index({ 10: { 青云宗: 1 } }, [fact(6, "角色定位", "女主"), fact(4, "产地", "", 6)]), 10, "青", ["青云宗", "青云剑"]],
  ])("%s", (_, idx, chapter, typed, expected) => {
    expect(terms(new TermTable(cards, idx, order, chapter), typed)).toEqual(expected);
  });

  it("tells how much of the text before the caret a choice replaces, in UTF-16 units", () => {
    const wide: TermCard[] = [{ id: 7, name: "𠀋山君", aliases: [] }];
    const t = new TermTable(wide, index({}), order, 10);
    expect(t.suggest("来了𠀋山")).toEqual([{ term: "𠀋山君", card: "𠀋山君", cardId: 7, typed: 3 }]);
    expect(new TermTable(cards, index({}), order, 10).suggest("远")).toEqual([{ term: "远哥", card: "林远", cardId: 1, typed: 1 }]);
  });

  it("replaces one chapter's counts after its save and drops a chapter that lost its mentions", () => {
    const before = index({ 10: { 林远: 2 }, 11: { 苏晚: 1 } }, [fact(1, "角色定位", "男主")]);
    const after = withChapter(before, 10, index({ 10: { 林远山: 1 } }));
    expect(after.counts).toEqual({ 10: { 林远山: 1 }, 11: { 苏晚: 1 } });
    expect(after.facts).toBe(before.facts);
    expect(withChapter(before, 11, index({})).counts).toEqual({ 10: { 林远: 2 } });
  });
});
