import { describe, expect, it } from "vitest";
import { isModuleOn, isSwitchedOff, MODULES, type ModuleKey } from "./modules";

describe("the module table", () => {
  it.each<[string, Parameters<typeof isModuleOn>[0], ModuleKey, boolean]>([
    ["no preferences", null, "relations", true],
    ["no switches", {}, "world", true],
    ["another module switched off", { modules: { world: false } }, "memes", true],
    ["switched off", { modules: { memes: false } }, "memes", false],
    ["switched on", { modules: { memes: true } }, "memes", true],
    ["a switch that is no boolean", { modules: { memes: null as unknown as boolean } }, "memes", true],
    ["materials, never offered", null, "materials", false],
    ["materials, even when switched on", { modules: { materials: true } }, "materials", false],
  ])("%s", (_name, prefs, module, on) => {
    expect(isModuleOn(prefs, module)).toBe(on);
  });

  it("names each module once", () => {
    const keys = MODULES.map((m) => m.key);
    expect(new Set(keys).size).toBe(keys.length);
    expect(MODULES.filter((m) => !m.offered).map((m) => m.key)).toEqual(["materials"]);
  });
});

describe("a module switched off in the settings", () => {
  it.each<[string, Parameters<typeof isSwitchedOff>[0], boolean]>([
    ["no preferences", null, false],
    ["no entry", { modules: {} }, false],
    ["on", { modules: { materials: true } }, false],
    ["off", { modules: { materials: false } }, true],
  ])("materials with %s", (_name, prefs, off) => {
    // Offered or not, only a stored false counts, as the back end reads it.
    expect(isSwitchedOff(prefs, "materials")).toBe(off);
  });
});
