import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { microtasks } from "../../test/frameFixture";
import { fact, mountZones } from "../../test/zoneFixture";

const DAY = 1440;

// jsdom lays nothing out: the internal timeline takes the top of the window,
// the reading zone the rest below it, and the two clips sit side by side.
const BOXES: Record<string, DOMRect> = { timeline: new DOMRect(0, 0, 400, 100), reading: new DOMRect(0, 300, 1400, 600) };
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    if (this.id === "weave-reading") return BOXES.reading;
    if (this.matches("[data-internal-timeline]")) return BOXES.timeline;
    if (this.dataset.scene === "s1") return new DOMRect(0, 20, 100, 20);
    if (this.dataset.scene === "s2") return new DOMRect(200, 20, 100, 20);
    return new DOMRect(0, 0, 0, 0);
  });
});
afterEach(async () => {
  vi.restoreAllMocks();
  await new Promise((resolve) => setTimeout(resolve, 250));
  document.body.innerHTML = "";
});

function mounted() {
  const frame = mountZones(["world", "reading", "gestures"], {
    axisRange: null,
    facts: [
      fact("e", { title: "夜行", start: 0, end: 4 * DAY }),
      fact("s1", { parentId: "e", title: "出城", start: 0, end: DAY }),
      fact("s2", { parentId: "e", title: "渡河", start: 2 * DAY, end: 3 * DAY }),
    ],
  });
  frame.page.select({ scope: "world", type: "fact", ids: ["e"], primary: "e" });
  const clip = (id: string) => document.querySelector<HTMLElement>(`#weave-inspector [data-scene="${id}"]`)!;
  const fire = (type: string, x: number, y: number, target: EventTarget = document) =>
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0 }));
  const ghost = () => document.getElementById("weave-drag-ghost")!.textContent;
  return { frame, clip, fire, ghost };
}

describe("a scene clip dragged out of the internal timeline", () => {
  it("tells the scene where it is dropped in the reading zone, as one undoable edit", async () => {
    const { frame, clip, fire, ghost } = mounted();
    fire("pointerdown", 250, 30, clip("s2"));
    fire("pointermove", 250, 60);
    expect(ghost()).toBe("移动子事件渡河");
    // The dragged clip's scene is picked for the child panel as the drag starts.
    expect(document.querySelector<HTMLElement>("#weave-inspector [data-child-panel]")?.dataset.childPanel).toBe("s2");
    fire("pointermove", 250, 500);
    expect(ghost()).toBe("安排子事件讲述渡河");
    fire("pointerup", 250, 500);
    await microtasks();
    const parts = frame.page.model.parts;
    expect(parts.map((p) => [p.chapters, p.occurrences.map((t) => [t.factId, t.from, t.span])])).toEqual([[50, [["s2", 0, 10]]]]);
    expect(document.getElementById("weave-feedback")!.textContent).toBe("已在《未命名篇章》安排一次讲述。");
    // The scenes kept their times: the drop told, it did not reorder.
    expect(frame.page.model.events.get("s2")).toMatchObject({ start: 2 * DAY, end: 3 * DAY });
    expect(frame.page.applyHistoryAction("undo")).toBe(true);
    expect(frame.page.model.parts).toEqual([]);
  });

  it("tells nothing when the window loses focus during the drag", async () => {
    const { frame, clip, fire } = mounted();
    fire("pointerdown", 250, 30, clip("s2"));
    fire("pointermove", 250, 500);
    window.dispatchEvent(new Event("blur"));
    fire("pointerup", 250, 500);
    await microtasks();
    expect(frame.page.model.parts).toEqual([]);
    expect(document.getElementById("weave-drag-ghost")!.hidden).toBe(true);
  });

  it("does nothing when released outside both the timeline and the reading zone", async () => {
    const { frame, clip, fire } = mounted();
    const before = frame.page.documentText();
    fire("pointerdown", 250, 30, clip("s2"));
    fire("pointermove", 900, 200);
    fire("pointerup", 900, 200);
    await microtasks();
    expect(frame.page.documentText()).toBe(before);
    expect(document.getElementById("weave-drag-ghost")!.hidden).toBe(true);
  });
});
