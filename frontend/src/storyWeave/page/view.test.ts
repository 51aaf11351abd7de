import { describe, expect, it } from "vitest";
import { Shell } from "./shell";
import { parseView, restoreView, viewRecord } from "./view";

/** A shell whose one view keeper holds `kept` and writes back what a restore hands it. */
function shellWith(kept: Record<string, unknown>) {
  const shell = new Shell(document, "s", () => undefined);
  const restored: Record<string, unknown>[] = [];
  const order: string[] = [];
  shell.viewKeepers.push({ read: () => ({ ...kept }), restore: (v) => (restored.push(v), order.push("timeline")) });
  shell.viewKeepers.push({ late: true, read: () => ({}), restore: () => order.push("plot") });
  // The late keeper is listed first: it still restores last.
  shell.viewKeepers.reverse();
  return { shell, restored, order };
}

describe("the history's view text", () => {
  it.each([
    { name: "nothing kept", kept: {} },
    { name: "a picked child and a focused clip", kept: { chapterChild: "scene-1", chapterFocus: { scene: "scene-1" } } },
    { name: "a focused row and a child's title", kept: { chapterChild: "scene-2", chapterFocus: { row: 1 }, childField: "title" } },
    { name: "a focused plot slot", kept: { plotFocus: { scene: "scene-1", slot: 2 }, plotField: "summary" } },
  ])("keeps $name through text and back", ({ kept }) => {
    const { shell, restored, order } = shellWith(kept);
    shell.model.view.factZoom = 2;
    shell.model.view.worldView = { start: 10, span: 300 };
    const text = JSON.stringify(viewRecord(shell, 40));
    const parsed = parseView(text)!;
    expect(parsed).toMatchObject({ ...kept, pageTop: 40, axes: { factZoom: 2, worldView: { start: 10, span: 300 } } });
    shell.model.view.factZoom = 0;
    let top = 0;
    restoreView(shell, parsed, (t) => (top = t));
    expect([shell.model.view.factZoom, top]).toEqual([2, 40]);
    expect(restored).toHaveLength(1);
    for (const [key, value] of Object.entries(kept)) expect(restored[0][key]).toEqual(value);
    expect(order).toEqual(["timeline", "plot"]);
  });

  it.each([
    ['{"axes":{"factZoom":3,"worldView":null,"readScale":1}}', false],
    ['{"axes":{"factZoom":1,"worldView":{"start":0,"span":0},"readScale":1}}', false],
    ['{"axes":{"factZoom":1,"worldView":null,"readScale":1},"chapterChild":"x"}', true],
    ["not json", false],
  ])("parses %s: usable %s", (text, usable) => {
    expect(parseView(text) !== null).toBe(usable);
  });
});
