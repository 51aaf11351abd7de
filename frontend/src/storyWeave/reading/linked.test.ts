import { afterEach, describe, expect, it, vi } from "vitest";
import type { WorkingFact } from "../model/types";
import { mountFrame, weave } from "../test/frameFixture";
import { mountWorld, setWorldControl } from "../world";
import { HOVER_CLEAR_MS, hoverLink } from "../world/hover";
import { mountReading } from "./index";
import { barOfTelling, linkedCards } from "./linked";

const fact = (id: string, parentId?: string): [string, WorkingFact] => [
  id,
  { parentId, title: id, track: "t", start: 0, end: 1, startClock: false, endClock: false, note: "", beats: [] },
];

describe("the cards lit for a hovered record", () => {
  const events = new Map<string, WorkingFact>([fact("e"), fact("s1", "e"), fact("s2", "e"), fact("lone")]);
  const byFact = new Map([
    ["e", ["e-whole"]],
    ["s1", ["s1-a", "s1-b"]],
    ["lone", ["lone-a"]],
  ]);
  const byEvent = new Map([
    ["e", ["e-whole", "s1-a", "s1-b"]],
    ["lone", ["lone-a"]],
  ]);
  it.each([
    { name: "an event with scenes lights its own and its scenes' tellings", hovered: "e", want: ["e-whole", "s1-a", "s1-b"] },
    { name: "a scene with its own bar lights only its own", hovered: "s1", want: ["s1-a", "s1-b"] },
    { name: "an untold scene lights nothing", hovered: "s2", want: [] },
    { name: "an event without scenes lights its tellings", hovered: "lone", want: ["lone-a"] },
    { name: "a record that went away lights nothing", hovered: "gone", want: [] },
  ])("$name", ({ hovered, want }) => {
    expect(linkedCards(events, hovered, byFact, byEvent)).toEqual(want);
  });
});

describe("the bar lit for a hovered telling", () => {
  const events = new Map<string, WorkingFact>([fact("e"), fact("s1", "e"), fact("own", "e")]);
  events.get("own")!.track = "other";
  it.each([
    { name: "a scene inside its event's bar lights the bar", factId: "s1", control: false, want: { bar: "e", scene: null } },
    { name: "with Control, that scene's marker", factId: "s1", control: true, want: { bar: "e", scene: "s1" } },
    { name: "a scene with a bar of its own lights that bar", factId: "own", control: false, want: { bar: "own", scene: null } },
    { name: "with Control, still that whole bar", factId: "own", control: true, want: { bar: "own", scene: null } },
    { name: "a top event lights its bar", factId: "e", control: true, want: { bar: "e", scene: null } },
    { name: "a record that went away lights nothing", factId: "gone", control: false, want: null },
  ])("$name", ({ factId, control, want }) => {
    expect(barOfTelling(events, factId, control)).toEqual(want);
  });
});

describe("hover linking on the page", () => {
  afterEach(() => vi.useRealTimers());

  function mounted() {
    const state = weave();
    state.parts[0].occurrences.push({ id: "occ-other", factId: "fact-x", unitId: null, from: 5, span: 2, note: "", beats: [] });
    state.facts.push({ id: "fact-x", title: "回城", track: "track-a", start: 2880, end: 4320, startClock: false, endClock: false, note: "", beats: [] });
    const m = mountFrame();
    mountWorld(m.page);
    mountReading(m.page);
    m.init({ state });
    return m;
  }
  const lit = () => [...document.querySelectorAll<HTMLElement>("#weave-reading .is-linked")].map((el) => el.dataset.occ).sort();
  const bar = (id: string) => document.querySelector<HTMLElement>(`#weave-world .sw-bar[data-fact="${id}"]`)!;
  const hoverBar = (id: string) => bar(id).dispatchEvent(new MouseEvent("pointermove", { bubbles: true, buttons: 0 }));

  it("lights the tellings of the hovered bar, keeps them through a redraw and clears them a little after leaving", () => {
    vi.useFakeTimers();
    const m = mounted();
    hoverBar("fact-e1");
    expect(lit()).toEqual(["occ-1", "occ-1-segment-2"]);
    hoverBar("fact-x");
    expect(lit()).toEqual(["occ-other"]);
    m.page.redraw("reading");
    expect(lit()).toEqual(["occ-other"]);
    document.getElementById("weave-world")!.dispatchEvent(new MouseEvent("pointerleave"));
    vi.advanceTimersByTime(HOVER_CLEAR_MS - 10);
    expect(lit()).toEqual(["occ-other"]);
    // Coming back to a bar in time keeps the lights on.
    hoverBar("fact-x");
    vi.advanceTimersByTime(HOVER_CLEAR_MS);
    expect(lit()).toEqual(["occ-other"]);
    document.getElementById("weave-world")!.dispatchEvent(new MouseEvent("pointerleave"));
    vi.advanceTimersByTime(HOVER_CLEAR_MS);
    expect(lit()).toEqual([]);
    expect(hoverLink(m.page).id).toBeNull();
  });

  it.each([
    { name: "a press", end: () => bar("fact-e1").dispatchEvent(new MouseEvent("pointerdown", { bubbles: true })) },
    { name: "a move with a button held", end: () => bar("fact-e1").dispatchEvent(new MouseEvent("pointermove", { bubbles: true, buttons: 1 })) },
    { name: "a lost focus", end: () => window.dispatchEvent(new Event("blur")) },
  ])("clears at once on $name", ({ end }) => {
    mounted();
    hoverBar("fact-e1");
    expect(lit()).toHaveLength(2);
    end();
    expect(lit()).toEqual([]);
  });

  it("lights the bar of a hovered telling, or with Control its scene, and clears on leaving", () => {
    mounted();
    const piece = document.querySelector<HTMLElement>('#weave-reading [data-occ="occ-1"]')!;
    const reading = document.getElementById("weave-reading")!;
    const litBars = () => [...document.querySelectorAll<HTMLElement>("#weave-world .is-linked")].map((el) => el.dataset.fact ?? `scene:${el.dataset.scene}`);
    piece.dispatchEvent(new MouseEvent("pointerover", { bubbles: true, buttons: 0 }));
    expect(litBars()).toEqual(["fact-e1"]);
    piece.dispatchEvent(new MouseEvent("pointerover", { bubbles: true, buttons: 0, ctrlKey: true }));
    expect(new Set(litBars())).toEqual(new Set(["scene:fact-s1"]));
    reading.dispatchEvent(new MouseEvent("pointerleave"));
    expect(litBars()).toEqual([]);
  });

  it("lights the bar or the scene of a resting telling again as Control goes up or down", () => {
    mounted();
    const piece = document.querySelector<HTMLElement>('#weave-reading [data-occ="occ-1"]')!;
    const litBars = () => [...document.querySelectorAll<HTMLElement>("#weave-world .is-linked")].map((el) => el.dataset.fact ?? `scene:${el.dataset.scene}`);
    piece.dispatchEvent(new MouseEvent("pointerover", { bubbles: true, buttons: 0, ctrlKey: true }));
    expect(new Set(litBars())).toEqual(new Set(["scene:fact-s1"]));
    setWorldControl(true);
    setWorldControl(false);
    expect(litBars()).toEqual(["fact-e1"]);
    setWorldControl(true);
    expect(new Set(litBars())).toEqual(new Set(["scene:fact-s1"]));
    setWorldControl(false);
    document.getElementById("weave-reading")!.dispatchEvent(new MouseEvent("pointerleave"));
    setWorldControl(true);
    expect(litBars()).toEqual([]);
    setWorldControl(false);
  });
});
