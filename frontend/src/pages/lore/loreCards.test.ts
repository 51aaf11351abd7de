import { beforeEach, describe, expect, it } from "vitest";
import type { EntitySummary } from "../../bridge/api";
import { deferred, installFakeIpc, settle } from "../../test/fakeIpc";
import { book, openFixtureBook, s } from "../../test/storeFixture";
import { LoreCards } from "./loreCards";

const summary = (id: number, name: string): EntitySummary => ({ id, type: "person", name, aliases: [], source: "manual", parentId: null });
const CARDS = [summary(1, "林照"), summary(2, "沈砚"), summary(3, "顾长风")];
const card = (c: EntitySummary) => ({ ...c, biography: null, notes: "", excludes: [], fields: [], links: [], backlinks: [] });

function cardsOf(bookPath = book.path) {
  const lore = new LoreCards(
    { bookPath, bookRevision: s().bookRevision, draftId: 1, novelDraftId: 1 },
    { view: "cards", entity: null, textVersion: s().textVersion, loreChange: s().loreChange },
  );
  lore.mount();
  return lore;
}

beforeEach(openFixtureBook);

describe("the lore cards without a page", () => {
  it("drops a list that answers after another book was opened, and opens no card from it", async () => {
    const list = deferred<EntitySummary[]>();
    const ipc = installFakeIpc({ list_entities: () => list.promise, mention_counts: () => ({}), get_entity: () => card(CARDS[0]) });
    const lore = cardsOf();
    lore.load();
    s().setBook({ ...book, path: "/books/别的书.dirad", title: "别的书" });
    list.resolve(CARDS);
    await settle(20);
    expect(lore.getState().list).toEqual({ phase: "loading" });
    expect(ipc.commands()).not.toContain("get_entity");
  });

  it("asks before Delete takes the selection, deletes nothing on 取消 and all of it in one call on yes", async () => {
    const held = [...CARDS];
    const ipc = installFakeIpc({
      list_entities: () => held.map((c) => ({ ...c })),
      mention_counts: () => ({}),
      get_entity: ({ entityId }) => card(held.find((c) => c.id === entityId)!),
      delete_entities: ({ entityIds }) => {
        for (const id of entityIds as number[])
          held.splice(
            held.findIndex((c) => c.id === id),
            1,
          );
        return null;
      },
    });
    const lore = cardsOf();
    lore.load();
    await settle(30);
    expect(lore.getState().shown?.card.name).toBe("林照");
    lore.rowClick(2, { ctrlKey: true, metaKey: false, shiftKey: false });
    expect([...lore.getState().selected]).toEqual([1, 2]);

    const declined = lore.deleteAsked();
    expect(lore.getState().asking?.text).toBe("删除这 2 个设定？删除后可以在提示里撤销。");
    lore.getState().asking!.answer(false);
    await declined;
    expect(lore.getState().asking).toBeNull();
    expect(ipc.commands()).not.toContain("delete_entities");

    const agreed = lore.deleteAsked();
    lore.getState().asking!.answer(true);
    await agreed;
    await settle(30);
    expect(ipc.calls.filter((c) => c.cmd === "delete_entities").map((c) => c.args.entityIds)).toEqual([[1, 2]]);
    expect(lore.getState().selected.size).toBe(0);
    expect(lore.derived().cards.map((c) => c.name)).toEqual(["顾长风"]);
    expect(lore.getState().shown?.card.name).toBe("顾长风");
  });

  it("asks again with the board's counts when the world map uses the card, and deletes only on 仍然删除", async () => {
    const world = {
      features: [{ ref: { entity: 2 } }, { ref: { entity: 9 } }, { ref: null }],
      ties: [
        { from: 2, to: 9 },
        { from: 9, to: 2 },
        { from: 8, to: 9 },
      ],
    };
    const ipc = installFakeIpc({
      list_entities: () => CARDS.map((c) => ({ ...c })),
      mention_counts: () => ({}),
      get_entity: ({ entityId }) => card(CARDS.find((c) => c.id === entityId)!),
      world_read: () => ({ world }),
      delete_entity: () => null,
    });
    const lore = cardsOf();
    lore.load();
    await settle(30);
    const declined = lore.deleteCards([2]);
    await settle(10);
    expect(lore.getState().asking).toMatchObject({
      title: "删除设定",
      yes: "仍然删除",
      text: "地图上有 1 处记号和 2 条关系使用这些设定。删除后会隐藏关联，找回设定时一起恢复。",
    });
    lore.getState().asking!.answer(false);
    await declined;
    expect(ipc.commands()).not.toContain("delete_entity");

    const agreed = lore.deleteCards([2]);
    await settle(10);
    lore.getState().asking!.answer(true);
    await agreed;
    expect(ipc.calls.filter((c) => c.cmd === "delete_entity").map((c) => c.args.entityId)).toEqual([2]);

    // A card the board does not use is deleted without the question.
    const plain = lore.deleteCards([3]);
    await settle(10);
    expect(lore.getState().asking).toBeNull();
    await plain;
    expect(ipc.calls.filter((c) => c.cmd === "delete_entity").map((c) => c.args.entityId)).toEqual([2, 3]);
  });
});
