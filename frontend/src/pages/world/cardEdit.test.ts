import { describe, expect, it } from "vitest";
import type { EntityCard, RenameHit } from "../../bridge/wireLore";
import { type CardEntry, renamedAliases, replayEdit, replayNotice, replayed, submitEdit, weaveEventsNaming } from "./cardEdit";

const card = (name: string, aliases: string[] = [], notes = ""): EntityCard =>
  ({ id: 4, type: "place", name, notes, aliases, source: "manual", parentId: null }) as unknown as EntityCard;
const hit: RenameHit = { chapterId: 1, chapterTitle: "第一章", draftId: 1, draftTitle: "正文", start: 3, before: "来到", after: "城下" };
const pick = { chapterId: 1, start: 3 };

describe("renaming a card from the board", () => {
  it.each([
    ["keeps the old name as an alias", card("京城"), "玉京", true, ["京城"]],
    ["not when the box is unticked", card("京城"), "玉京", false, []],
    ["not a one-character name", card("京"), "玉京", true, []],
    ["drops the new name from the aliases and keeps the old once", card("京城", ["玉京", "京城"]), "玉京", true, ["京城"]],
    ["leaves the aliases when the name stays", card("京城", ["帝都"]), "京城", true, ["帝都"]],
  ])("%s", (_, before, name, keep, aliases) => {
    expect(renamedAliases(before, name, keep)).toEqual(aliases);
  });

  it("sends the trimmed name with the picked hits", () => {
    expect(submitEdit(card("京城"), " 玉京 ", "帝王所居", true, [hit])).toEqual({
      expected: card("京城"),
      name: "玉京",
      notes: "帝王所居",
      aliases: ["京城"],
      picks: [{ chapterId: 1, start: 3 }],
    });
  });

  it("undo sends the card back with the undo record, redo the edit with its picks", () => {
    const entry: CardEntry = { kind: "card", card: card("京城"), after: card("玉京", ["京城"]), undo: { u: 1 }, picks: [pick] };
    expect(replayEdit(entry, "undo")).toEqual({ expected: entry.after, name: "京城", notes: "", aliases: [], picks: [], undo: { u: 1 } });
    expect(replayEdit(entry, "redo")).toEqual({ expected: entry.card, name: "玉京", notes: "", aliases: ["京城"], picks: [pick] });
    const again = replayed(entry, "redo", { card: card("玉京", ["京城"], "新"), undo: { u: 2 }, skipped: [], state: null as never });
    expect(again.undo).toEqual({ u: 2 });
    expect(again.after.notes).toBe("新");
  });

  it.each([
    ["undo", [], false, "已撤销"],
    ["redo", ["第三章", "第五章"], false, "正文后来又改过，保留了 第三章、第五章"],
    ["redo", [], true, "已重做。另一窗口改过地图，已按最新版重读。"],
  ] as const)("the %s notice with skipped %j", (direction, skipped, reread, text) => {
    expect(replayNotice(direction, skipped, reread)).toBe(text);
  });

  it("finds the weave events that name the card", () => {
    const facts = [
      { id: "a", title: "京城失守" },
      { id: "b", title: "北上", note: "途经京城" },
      { id: "c", title: "渡江" },
    ];
    expect(weaveEventsNaming(facts, "京城").map((f) => f.id)).toEqual(["a", "b"]);
  });
});
