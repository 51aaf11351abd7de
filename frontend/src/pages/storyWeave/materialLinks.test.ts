import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { MaterialLink } from "../../bridge/api";
import { useAppStore } from "../../store/appStore";
import { book, openFixtureBook, s } from "../../test/storeFixture";
import { createMaterialLinks, type MaterialLinksSender } from "./materialLinks";

const link = (target: string, id: number): MaterialLink => ({
  target,
  label: "参照",
  item: {
    id,
    kind: "passage",
    text: `引文${id}`,
    citation: { title: "县志", url: null, grade: "A", passageId: id, clueId: null },
    checkedAt: null,
    createdAt: id,
    saved: true,
  },
});

/** A sender whose requests wait until the test answers them, in any order. */
function harness() {
  const posted: number[][] = [];
  const asked: { resolve: (links: MaterialLink[]) => void; reject: (e: unknown) => void }[] = [];
  const sender = createMaterialLinks({
    bookPath: book.path,
    bookRevision: s().bookRevision,
    post: (links) => posted.push(links.map((l) => l.item.id)),
    fetch: () => new Promise((resolve, reject) => asked.push({ resolve, reject })),
  });
  return { sender, posted, asked };
}

const bumpCounter = () => useAppStore.setState((st) => ({ materialsVersion: st.materialsVersion + 1 }));
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const setModule = (on: boolean | undefined) => s().setPrefs({ ...s().prefs!, modules: on === undefined ? {} : { materials: on } });

describe("the weave's material links", () => {
  let sender: MaterialLinksSender | null = null;
  beforeEach(() => {
    openFixtureBook();
    s().setPrefs({ modules: {} } as never);
  });
  afterEach(() => sender?.dispose());

  it("sends only the links to events, and nothing on a failure", async () => {
    const h = harness();
    sender = h.sender;
    h.sender.send();
    h.asked[0].resolve([link("event:e1", 3), link("entity:7", 2), link("event:e2", 1)]);
    await settle();
    expect(h.posted).toEqual([[3, 1]]);
    h.sender.send();
    h.asked[1].reject("现实素材已在设置里关闭");
    await settle();
    expect(h.posted).toEqual([[3, 1]]);
  });

  it("uses only the latest request's answer", async () => {
    const h = harness();
    sender = h.sender;
    h.sender.send();
    h.sender.send();
    h.asked[1].resolve([link("event:new", 2)]);
    h.asked[0].resolve([link("event:old", 1)]);
    await settle();
    expect(h.posted).toEqual([[2]]);
  });

  it("drops an answer that arrives after the book session changed", async () => {
    const h = harness();
    sender = h.sender;
    h.sender.send();
    s().setBook({ ...book });
    h.asked[0].resolve([link("event:e1", 1)]);
    await settle();
    expect(h.posted).toEqual([]);
  });

  it("asks again when the counter or the switch changes, and sends an empty list while switched off", async () => {
    const h = harness();
    sender = h.sender;
    bumpCounter();
    expect(h.asked).toHaveLength(1);
    setModule(false);
    expect(h.posted).toEqual([[]]);
    // The answer asked before the switch went off is overtaken.
    h.asked[0].resolve([link("event:e1", 1)]);
    await settle();
    expect(h.posted).toEqual([[]]);
    setModule(undefined);
    expect(h.asked).toHaveLength(2);
    h.asked[1].resolve([link("event:e1", 1)]);
    await settle();
    expect(h.posted).toEqual([[], [1]]);
    h.sender.dispose();
    bumpCounter();
    expect(h.asked).toHaveLength(2);
  });
});
