import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fact, mountZones } from "../test/zoneFixture";

const DAY = 1440;

/** The real page: an event with two scenes, told once in a part. */
function mounted() {
  const frame = mountZones(["world", "reading", "gestures"], {
    facts: [
      fact("e", { start: 0, end: 4 * DAY }),
      fact("s1", { parentId: "e", start: 0, end: DAY }),
      fact("s2", { parentId: "e", start: 2 * DAY, end: 3 * DAY }),
    ],
    parts: [{ id: "p", title: "上篇", chapters: 20, units: [], occurrences: [{ id: "o", factId: "e", unitId: null, from: 0, span: 4, note: "", beats: [] }] }],
  });
  const panel = document.getElementById("weave-inspector")!;
  const marker = (id: string) => document.querySelector<HTMLElement>(`.sw-bar[data-fact="e"] [data-scene="${id}"]`)!;
  const click = (el: HTMLElement, detail = 1) => {
    el.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, button: 0, detail }));
    el.dispatchEvent(new MouseEvent("pointerup", { bubbles: true, button: 0, detail }));
    el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, detail }));
  };
  const selected = () => frame.page.model.view.selection?.ids ?? [];
  const shown = () => (panel.hidden ? null : (panel.dataset.record ?? null));
  return { frame, panel, marker, click, selected, shown };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("the 540 ms settling of clicks", () => {
  it.each([
    { name: "a scene marker", target: "marker" as const, id: "s1", atOnce: false },
    { name: "a part head", target: "part" as const, id: "p", atOnce: false },
    { name: "a telling", target: "telling" as const, id: "o", atOnce: true },
  ])("a plain click on $name selects it at once and opens the inspector after the delay: $atOnce", ({ target, id, atOnce }) => {
    const { marker, click, selected, shown } = mounted();
    const el = target === "marker" ? marker(id) : document.querySelector<HTMLElement>(target === "part" ? `[data-part="${id}"]` : `[data-occ="${id}"]`)!;
    click(el);
    expect(selected()).toEqual([id]);
    expect(shown()).toBe(atOnce ? id : null);
    vi.advanceTimersByTime(539);
    expect(shown()).toBe(atOnce ? id : null);
    vi.advanceTimersByTime(1);
    expect(shown()).toBe(id);
  });

  it("does not open the inspector when the selection changed during the delay", () => {
    const { marker, click, selected, shown } = mounted();
    click(marker("s1"));
    vi.advanceTimersByTime(300);
    click(marker("s2"));
    vi.advanceTimersByTime(300);
    expect(selected()).toEqual(["s2"]);
    expect(shown()).toBeNull();
    vi.advanceTimersByTime(240);
    expect(shown()).toBe("s2");
  });

  it.each([
    { name: "a part head, then a scene marker", first: "part" as const, then: "marker" as const },
    { name: "a scene marker, then a part head", first: "marker" as const, then: "part" as const },
  ])("keeps one pending inspector for both zones: $name", ({ first, then }) => {
    const { marker, click, shown } = mounted();
    const target = (kind: "part" | "marker") => (kind === "marker" ? marker("s1") : document.querySelector<HTMLElement>('[data-part="p"]')!);
    const id = (kind: "part" | "marker") => (kind === "marker" ? "s1" : "p");
    click(target(first));
    vi.advanceTimersByTime(300);
    click(target(then));
    vi.advanceTimersByTime(539);
    expect(shown()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(shown()).toBe(id(then));
  });

  it("leaves the inspector closed after a double click on a part head", () => {
    const { click, selected, shown } = mounted();
    const head = document.querySelector<HTMLElement>('[data-part="p"]')!;
    click(head);
    click(head, 2);
    document.querySelector<HTMLElement>('[data-part="p"]')!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, detail: 2 }));
    vi.advanceTimersByTime(2000);
    expect(selected()).toEqual(["p"]);
    expect(shown()).toBeNull();
  });

  it("waits 540 ms before a plain click clears an event selection, and a double click keeps it", () => {
    const { marker, click, selected } = mounted();
    click(marker("s1"));
    click(marker("s1"));
    vi.advanceTimersByTime(539);
    expect(selected()).toEqual(["s1"]);
    vi.advanceTimersByTime(1);
    expect(selected()).toEqual([]);

    click(marker("s1"));
    click(marker("s1"));
    click(marker("s1"), 2);
    marker("s1").dispatchEvent(new MouseEvent("dblclick", { bubbles: true, detail: 2 }));
    vi.advanceTimersByTime(2000);
    expect(selected()).toEqual(["s1"]);
  });
});
