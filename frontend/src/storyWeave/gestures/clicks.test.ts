import { describe, expect, it } from "vitest";
import { planClick, type Click } from "./clicks";

const click = (over: Partial<Click>): Click => ({
  target: "occurrence",
  id: "a",
  shift: false,
  control: false,
  detail: 1,
  onlySelected: false,
  scene: null,
  eventSelection: false,
  ...over,
});

describe("planClick", () => {
  it.each([
    { name: "plain telling picks and inspects at once", c: {}, want: { op: "pick", type: "occurrence", inspector: "now", waitMs: 0 } },
    { name: "shift telling toggles", c: { shift: true }, want: { op: "toggle", type: "occurrence", inspector: "none" } },
    { name: "control telling toggles", c: { control: true }, want: { op: "toggle", type: "occurrence" } },
    { name: "second click of a double click does nothing", c: { detail: 2 }, want: { op: "none" } },
    { name: "modified double click still toggles", c: { detail: 2, shift: true }, want: { op: "toggle" } },
    { name: "plain scene inspects after settling", c: { target: "scene" }, want: { op: "pick", type: "fact", inspector: "delayed" } },
    { name: "control on a scene is not a modifier", c: { target: "scene", control: true }, want: { op: "pick", type: "fact" } },
    {
      name: "clearing an event selection waits",
      c: { target: "scene", onlySelected: true, eventSelection: true },
      want: { op: "pick", waitMs: 540 },
    },
    { name: "clearing a telling selection does not wait", c: { onlySelected: true }, want: { op: "pick", waitMs: 0 } },
    { name: "part picks alone", c: { target: "part" }, want: { op: "pick", type: "part", inspector: "delayed" } },
    { name: "shift on a unit toggles (alone)", c: { target: "unit", shift: true }, want: { op: "toggle", type: "unit" } },
    {
      name: "plain bar selects it alone and opens the event page later",
      c: { target: "bar", onlySelected: true },
      want: { op: "replace", type: "fact", id: "a", eventPageMs: 300 },
    },
    {
      name: "control on a bar picks the scene under the pointer",
      c: { target: "bar", control: true, scene: { id: "s", selected: false } },
      want: { op: "pick", id: "s" },
    },
    {
      name: "shift on a bar toggles its selected scene",
      c: { target: "bar", shift: true, scene: { id: "s", selected: true } },
      want: { op: "toggle", id: "s" },
    },
    {
      name: "shift on a bar over an unselected scene toggles the event",
      c: { target: "bar", shift: true, scene: { id: "s", selected: false } },
      want: { op: "toggle", id: "a" },
    },
  ])("$name", ({ c, want }) => {
    expect(planClick(click(c as Partial<Click>))).toMatchObject(want);
  });
});
