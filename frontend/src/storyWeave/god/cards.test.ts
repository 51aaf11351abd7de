import { describe, expect, it } from "vitest";
import { cardKinds, type CardNode, needs, placeCards, type Segment } from "./cards";
import { segHitsBox } from "./radial";

const node = (key: string, x: number, y: number, kind = "chosen", n = Number(key.split("-")[0])): CardNode => ({ key, kind, n, x, y, r: 17 });
const seg = (ax: number, ay: number, bx: number, by: number, kind = "travelled"): Segment => ({ a: { x: ax, y: ay }, b: { x: bx, y: by }, kind });

describe("detail cards", () => {
  it.each([
    ["auto", 1, []],
    ["auto", 1.15, ["chosen"]],
    ["show", 0.5, ["fixed", "chosen", "next", "other"]],
    ["hide", 2, []],
  ] as const)("in mode %s at %s show cards for %j", (mode, s, kinds) => expect([...cardKinds(mode, s)]).toEqual(kinds));

  it.each([
    ["through", seg(-10, 5, 50, 5), true],
    ["inside", seg(2, 2, 4, 4), true],
    ["beside", seg(-10, -1, 50, -1), false],
    ["diagonal miss", seg(-20, 5, 5, -20), false],
    ["diagonal hit", seg(-5, 15, 15, -5), true],
  ])("a segment %s a 40×10 box: %s", (_name, s, want) => expect(segHitsBox(s.a, s.b, { x: 0, y: 0, w: 40, h: 10 }, 0)).toBe(want));

  it("takes the largest size on the free side that crosses the cheapest lines", () => {
    const alone = placeCards([node("2-0", 500, 500)], [], []);
    expect(alone.cards.map((c) => [c.size, c.box.x > 500])).toEqual([["full", true]]);
    // A card is no larger than its text needs.
    expect(placeCards([{ ...node("2-0", 500, 500), from: needs("") }], [], []).cards[0].size).toBe("title");
    expect(placeCards([{ ...node("2-0", 500, 500), from: needs("借船之后") }], [], []).cards[0].size).toBe("brief");
    expect(needs("一".repeat(25))).toBe(0);
    // A label on the right sends the card to the left.
    const left = placeCards([node("2-0", 500, 500)], [{ x: 520, y: 480, w: 300, h: 40 }], []);
    expect(left.cards[0].box.x + left.cards[0].box.w).toBeLessThanOrEqual(500);
    // The right side crosses the chosen road, the left only an old line.
    const cheap = placeCards([node("2-0", 500, 500)], [], [seg(600, 400, 600, 600), seg(400, 400, 400, 600, "old")]);
    expect(cheap.cards[0]).toMatchObject({ cost: 14 });
    expect(cheap.cards[0].box.x).toBeLessThan(500);
    // Boxed in closely, only a small size fits.
    const boxed = placeCards(
      [node("2-0", 500, 500)],
      [
        { x: 400, y: 420, w: 200, h: 62 },
        { x: 400, y: 518, w: 200, h: 82 },
      ],
      [],
    );
    expect(boxed.cards[0].size).toBe("title");
  });

  it("keeps cards apart and folds a less important card that would cross the chosen road", () => {
    // Beat 3 is the last chosen, beat 2 less important; the road runs all round beat 2.
    const road = [seg(0, 0, 1000, 0), seg(0, 0, 0, 1000), seg(0, 1000, 1000, 1000), seg(1000, 0, 1000, 1000)].map((s) => ({ ...s }));
    const around = [seg(250, 50, 250, 450), seg(550, 50, 550, 450), seg(250, 150, 550, 150), seg(250, 350, 550, 350)];
    const { cards, folded } = placeCards([node("2-0", 400, 250), node("3-1", 800, 800)], [], [...road, ...around]);
    expect(cards.map((c) => c.key)).toEqual(["3-1"]);
    expect(folded).toBe(1);
    const two = placeCards([node("2-0", 400, 400), node("3-1", 420, 400)], [], []);
    const [a, b] = two.cards.map((c) => c.box);
    expect(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h).toBe(false);
  });
});
