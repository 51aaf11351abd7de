import { describe, expect, it } from "vitest";
import type { CatalogueVolume } from "../../../bridge/api";
import { applyPatches, recordPatch, type LocalPatches } from "./patches";

const volumes = (): CatalogueVolume[] => [
  { id: 1, title: "第一卷", chapters: [{ id: 7, volumeId: 1, title: "起雾", wordCount: 5, changeStatus: "clean", arcId: null }] },
  { id: 2, title: "第二卷", chapters: [{ id: 8, volumeId: 2, title: "渡口", wordCount: 9, changeStatus: "clean", arcId: null }] },
];

describe("local patches on a catalogue", () => {
  it.each([
    ["the same status", { changeStatus: "clean" as const }, false],
    ["the same title and count", { title: "起雾", wordCount: 5 }, false],
    ["another status", { changeStatus: "modified" as const }, true],
    ["another count", { wordCount: 6 }, true],
  ])("%s: a new list only when a field differs", (_label, fields, changes) => {
    const listed = volumes();
    const patches: LocalPatches = new Map();
    recordPatch(patches, 7, fields, 1);
    const patched = applyPatches(listed, patches, 0);
    expect(patched === listed).toBe(!changes);
    expect(patched[0].chapters[0]).toEqual({ ...listed[0].chapters[0], ...fields });
    // The other volume is the one listed either way.
    expect(patched[1]).toBe(listed[1]);
  });

  it("applies only patches newer than the mark", () => {
    const listed = volumes();
    const patches: LocalPatches = new Map();
    recordPatch(patches, 8, { title: "旧名" }, 1);
    recordPatch(patches, 7, { wordCount: 11 }, 2);
    const patched = applyPatches(listed, patches, 1);
    expect(patched.map((v) => v.chapters[0].title)).toEqual(["起雾", "渡口"]);
    expect(patched[0].chapters[0].wordCount).toBe(11);
  });
});
