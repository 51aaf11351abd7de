import { describe, expect, it } from "vitest";
import { addSlot, moveSlot, plotFields, plotRows, readPlot, removeSlot, titleMissing, typeInto, typedText, type Plot } from "./plan";

const ids = () => {
  let n = 0;
  return () => `plot-${++n}`;
};

describe("reading a scene's plot", () => {
  it.each([
    {
      name: "an older scene's chain line becomes slots, the other lines stay the outline",
      scene: { note: "开场\n相遇→争执（误会）→和解", beats: [] },
      note: "开场",
      slots: [
        { id: "step-1", title: "相遇" },
        { id: "step-2", title: "争执", summary: "误会" },
        { id: "step-3", title: "和解" },
      ],
    },
    {
      name: "blank pieces are dropped and step ids skip those of beats, which follow as slots",
      scene: {
        note: "甲→ →乙\r\n尾声\r\n",
        beats: [
          { id: "step-1", text: "余波" },
          { id: "beat-2", text: "  " },
        ],
      },
      note: "尾声\r\n",
      slots: [
        { id: "step-2", title: "甲" },
        { id: "step-3", title: "乙" },
        { id: "step-1", title: "余波" },
      ],
    },
    {
      name: "a scene that keeps slots has them and its note as it is",
      scene: { note: "a→b", beats: [{ id: "b1", text: "拍" }], plotSlots: [{ id: "plot-9", title: "起" }] },
      note: "a→b",
      slots: [{ id: "plot-9", title: "起" }],
    },
    {
      name: "a subtitle only counts at the end of a piece",
      scene: { note: "起（一）伏→落", beats: [] },
      note: "",
      slots: [
        { id: "step-1", title: "起（一）伏" },
        { id: "step-2", title: "落" },
      ],
    },
  ])("$name", ({ scene, note, slots }) => {
    expect(readPlot(scene)).toEqual({ note, slots });
  });
});

describe("typing into the plot", () => {
  const plot: Plot = { note: "一行\r\n二行", slots: [{ id: "plot-a", title: "起", summary: "因" }] };
  it.each([
    { field: "note" as const, index: 0, value: "一行\n二行", expected: null },
    { field: "note" as const, index: 0, value: "一行\n三行", expected: { ...plot, note: "一行\r\n三行" } },
    { field: "title" as const, index: 0, value: "承", expected: { ...plot, slots: [{ id: "plot-a", title: "承", summary: "因" }] } },
    { field: "summary" as const, index: 0, value: "", expected: { ...plot, slots: [{ id: "plot-a", title: "起" }] } },
  ])("$field ← $value", ({ field, index, value, expected }) => {
    expect(typeInto(plot, field, index, value, ids())).toEqual(expected);
  });

  it("typing into the empty row makes the first slot with a new id", () => {
    const empty: Plot = { note: "", slots: [] };
    expect(plotRows(empty)).toEqual([{ slot: { id: "", title: "" }, empty: true }]);
    expect(typeInto(empty, "title", 0, "开端", ids())).toEqual({ note: "", slots: [{ id: "plot-1", title: "开端" }] });
  });

  it.each([
    ["a\r\nb", "a\nb", null],
    ["a\nb", "a\nc", "a\nc"],
    ["a\r\nb", "a\nc\nd", "a\r\nc\r\nd"],
  ])("stored %j, typed %j", (stored, typed, expected) => {
    expect(typedText(stored, typed)).toBe(expected);
  });
});

describe("slot tools", () => {
  const plot: Plot = {
    note: "",
    slots: [
      { id: "p1", title: "一" },
      { id: "p2", title: " " },
      { id: "p3", title: "三", summary: "尾" },
    ],
  };
  it.each([
    { name: "add after a titled slot", step: addSlot(plot, 0, ids()), slots: ["p1", "plot-1", "p2", "p3"], focus: 1 },
    { name: "add after a blank title is refused", step: addSlot(plot, 1, ids()), slots: null, focus: 1 },
    { name: "add to a plot without slots is refused", step: addSlot({ note: "", slots: [] }, 0, ids()), slots: null, focus: 0 },
    { name: "remove the last", step: removeSlot(plot, 2), slots: ["p1", "p2"], focus: 1 },
    { name: "remove the only slot", step: removeSlot({ note: "", slots: [{ id: "p1", title: "一" }] }, 0), slots: [], focus: 0 },
    { name: "move up", step: moveSlot(plot, 2, -1), slots: ["p1", "p3", "p2"], focus: 1 },
    { name: "move down", step: moveSlot(plot, 0, 1), slots: ["p2", "p1", "p3"], focus: 1 },
    { name: "move past the end", step: moveSlot(plot, 2, 1), slots: null, focus: 2 },
  ])("$name", ({ step, slots, focus }) => {
    expect(step.plot?.slots.map((s) => s.id) ?? null).toEqual(slots);
    expect(step.focus).toBe(focus);
  });

  it("marks blank titles only while slots exist, and writes summaries only when set", () => {
    expect([0, 1, 2].map((i) => titleMissing(plot, i))).toEqual([false, true, false]);
    expect(titleMissing({ note: "", slots: [] }, 0)).toBe(false);
    expect(plotFields({ note: "n", slots: [{ id: "a", title: "t", summary: "" }] })).toEqual({ note: "n", plotSlots: [{ id: "a", title: "t" }] });
  });
});
