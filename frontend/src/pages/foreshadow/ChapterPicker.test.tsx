import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { attachRoot, detachRoot } from "../../test/domRoot";
import { settle } from "../../test/fakeIpc";
import { ChapterPicker, heatPins, sizeClass } from "./ChapterPicker";
import type { RevealChoice } from "./revealChoices";

let root: Root | null = null;
let container: HTMLElement;
beforeEach(() => {
  ({ container, root } = attachRoot());
});
afterEach(() => {
  detachRoot(root, container);
});

const choice = (id: number, chapterId: number | null): RevealChoice => ({
  id,
  title: `r${id}`,
  chapterId,
  quote: "",
  chapter: chapterId ?? Number.MAX_SAFE_INTEGER,
  start: 0,
  label: "",
  state: null,
});
const chapters = new Map(Array.from({ length: 350 }, (_, i) => [i + 1, { number: i + 1, title: `c${i + 1}` }]));
const onFilter = vi.fn();

const render = (clueChapters = new Set([3])) =>
  act(async () => {
    root!.render(
      <ChapterPicker
        chapters={chapters}
        volumes={[]}
        choices={[choice(1, 5), choice(2, 250), choice(3, 250), choice(4, null)]}
        start={{ chapter: 3, end: 0 }}
        clueChapters={clueChapters}
        unit="章"
        searching={false}
        filter={null}
        onFilter={onFilter}
        onClose={() => undefined}
      />,
    );
    await settle();
  });
const cells = () => [...container.querySelectorAll<HTMLButtonElement>(".fs-picker-cell")];
const button = (text: string) => [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
const doAct = (run: () => void) =>
  act(async () => {
    run();
    await settle();
  });

describe("ChapterPicker", () => {
  it.each([
    [120, "short"],
    [121, "medium"],
    [300, "medium"],
    [301, "long"],
  ])("%i chapters are %s", (n, size) => expect(sizeClass(n)).toBe(size));

  it("shows a long book a block of 100 at a time and jumps to a typed chapter", async () => {
    onFilter.mockReset();
    await render();
    expect(cells()).toHaveLength(100);
    expect(cells()[1].getAttribute("aria-label")).toBe("第 2 章 · c2，在伏笔前面，不能选");
    expect(cells()[2].getAttribute("aria-label")).toBe("第 3 章 · c3，没有可选揭示，伏笔在这章");
    expect(cells()[4].getAttribute("aria-label")).toBe("第 5 章 · c5，1 条可选揭示");
    expect(cells()[4].disabled).toBe(false);
    expect(cells()[5].disabled).toBe(true);
    expect(button("待揭示 1").disabled).toBe(false);
    await doAct(() => button("后 100 章").click());
    await doAct(() => button("后 100 章").click());
    expect(container.textContent).toContain("第 201–300 章");
    expect(cells()[49].getAttribute("aria-label")).toBe("第 250 章 · c250，2 条可选揭示");
    const jump = container.querySelector<HTMLInputElement>(".fs-picker-jump input")!;
    await doAct(() => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(jump, "２５0");
      jump.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(container.querySelector(".fs-picker-feedback")!.textContent).toContain("第 250 章有 2 条可选揭示，按回车选它");
    await doAct(() => jump.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(onFilter).toHaveBeenLastCalledWith(250);
    // The heat bar: block 3 holds the fullest count, the first block the clue; End goes to the last block.
    const heat = container.querySelector<HTMLElement>('[role="slider"]')!;
    expect([...heat.children].map((c) => c.className.match(/level-(\d)/)![1])).toEqual(["2", "0", "4", "0"]);
    expect(heat.children[0].classList.contains("is-clue")).toBe(true);
    await doAct(() => heat.dispatchEvent(new KeyboardEvent("keydown", { key: "End", bubbles: true })));
    expect(container.textContent).toContain("第 301–350 章");
    expect(cells()).toHaveLength(50);
    // Only chapters with choices, whatever their block.
    await doAct(() => container.querySelector<HTMLInputElement>('.fs-picker-blocks input[type="checkbox"]')!.click());
    expect(cells().map((c) => c.textContent)).toEqual(["5", "250"]);
  });

  it.each([
    // 350 chapters: a pin needs 12.25 chapters after the one before it.
    [[3, 10, 15, 16, 30], 350, [3, 16, 30]],
    // 1000 chapters: exactly 35 apart is enough, 34 is not.
    [[100, 134, 135, 170], 1000, [100, 135, 170]],
    [[40, 7, 40], 100, [7, 40]],
    [[], 500, []],
  ])("pins clue chapters %j of %i at least 3.5 %% apart", (clues, total, pins) => expect(heatPins(clues, total)).toEqual(pins));

  it("draws the pins over the heat bar where their chapters lie", async () => {
    await render(new Set([3, 10, 175]));
    const pins = [...container.querySelectorAll<HTMLElement>(".fs-picker-heat-wrap .fs-heat-pin")];
    expect(pins.map((p) => [p.dataset.chapter, p.style.left])).toEqual([
      ["3", `${(2.5 / 350) * 100}%`],
      ["175", `${(174.5 / 350) * 100}%`],
    ]);
  });
});
