import { describe, expect, it } from "vitest";
import { carryStages, changedRegion, isBoundary, lineAt, normalizeNewlines, snapBack, stagesConsistent, stepChar } from "./stageText";
import type { ChapterStage } from "./stageTypes";

// 𠀀 and 😀 take two UTF-16 units each; CR LF becomes one LF.
export const RAW = "甲𠀀乙\r\n😀丙丁\r戊";
export const TEXT = normalizeNewlines(RAW); // 甲𠀀乙\n😀丙丁\n戊, 11 units; 2 and 6 split a pair

const st = (title: string, startOffset: number, endOffset: number, extra: Partial<ChapterStage> = {}): ChapterStage => ({
  title,
  startOffset,
  endOffset,
  ...extra,
});

describe("text positions", () => {
  it("normalises CR LF and lone CR", () => {
    expect(TEXT).toBe("甲𠀀乙\n😀丙丁\n戊");
    expect(TEXT.length).toBe(11);
    expect(normalizeNewlines("a\r\n\r\nb")).toBe("a\n\nb");
  });

  it.each([
    [0, true],
    [1, true],
    [2, false],
    [3, true],
    [6, false],
    [7, true],
    [11, true],
    [12, false],
    [-1, false],
  ])("offset %i is a boundary: %s", (offset, expected) => {
    expect(isBoundary(TEXT, offset)).toBe(expected);
  });

  it("steps over surrogate pairs and finds lines", () => {
    expect(stepChar(TEXT, 1, 1)).toBe(3);
    expect(stepChar(TEXT, 7, -1)).toBe(5);
    expect(lineAt(TEXT, 7)).toEqual({ start: 5, end: 9 });
    expect(lineAt(TEXT, 0)).toEqual({ start: 0, end: 4 });
    expect(lineAt(TEXT, 11)).toEqual({ start: 10, end: 11 });
  });
});

describe("consistency", () => {
  const span = (s: number, e: number, manual?: boolean, intensity = 3) => ({
    startOffset: s,
    endOffset: e,
    mood: "tension" as const,
    intensity,
    ...(manual === undefined ? {} : { manual }),
  });
  it.each<[string, ChapterStage[], boolean]>([
    ["empty list", [], true],
    ["tiles the text", [st("起", 0, 5), st("承", 5, 5), st("合", 5, 11)], true],
    ["gap", [st("起", 0, 4), st("合", 5, 11)], false],
    ["short of the end", [st("起", 0, 10)], false],
    ["end inside 𠀀", [st("起", 0, 2), st("合", 2, 11)], false],
    ["span inside 😀", [st("起", 0, 11, { moods: [span(6, 8)] })], false],
    ["intensity 0", [st("起", 0, 11, { moods: [span(0, 3, true, 0)] })], false],
    ["intensity 6", [st("起", 0, 11, { moods: [span(0, 3, true, 6)] })], false],
    ["manual false", [st("起", 0, 11, { moods: [span(0, 3, false)] })], false],
    ["analysis span in titled stage", [st("起", 0, 11, { moods: [span(0, 3)] })], true],
    ["analysis span in lone untitled stage", [st("", 0, 11, { moods: [span(0, 3)] })], true],
    ["analysis span in untitled among several", [st("", 0, 5, { moods: [span(0, 3)] }), st("合", 5, 11)], false],
    ["author span in untitled among several", [st("", 0, 5, { moods: [span(0, 3, true)] }), st("合", 5, 11)], true],
    ["overlapping spans", [st("起", 0, 11, { moods: [span(0, 5, true), span(3, 7, true)] })], false],
  ])("%s", (_name, stages, expected) => {
    expect(stagesConsistent(TEXT, stages)).toBe(expected);
  });
});

describe("carrying stages onto edited text", () => {
  const stages = [st("起", 0, 5, { moods: [{ startOffset: 1, endOffset: 3, mood: "curiosity", intensity: 2 }] }), st("合", 5, 11)];

  it("shifts offsets after an insertion and keeps those before it", () => {
    // 😀 inserted after 乙: two units before the line feed.
    const edited = "甲𠀀乙😀\n😀丙丁\n戊";
    expect(carryStages(RAW, edited, stages)).toEqual([
      st("起", 0, 7, { moods: [{ startOffset: 1, endOffset: 3, mood: "curiosity", intensity: 2 }] }),
      st("合", 7, 13),
    ]);
  });

  it("pulls offsets inside a deletion to its start and drops spans it emptied", () => {
    // 𠀀乙 deleted: the span 1..3 covered 𠀀 only and disappears.
    expect(carryStages(TEXT, "甲\n😀丙丁\n戊", stages)).toEqual([st("起", 0, 2), st("合", 2, 8)]);
  });

  it("never lands inside a surrogate pair", () => {
    // 𠀀乙 → 𠀁X shares the high surrogate, so the changed region must start before it.
    const carried = carryStages(TEXT, "甲𠀁X\n😀丙丁\n戊", [st("起", 0, 3), st("合", 3, 11)]);
    expect(carried).toEqual([st("起", 0, 1), st("合", 1, 11)]);
  });

  it("gives text typed at a boundary to the stage after it, and typed at the end to the last", () => {
    expect(carryStages(TEXT, "甲𠀀乙\n新😀丙丁\n戊", stages)?.map((s) => [s.startOffset, s.endOffset])).toEqual([
      [0, 5],
      [5, 12],
    ]);
    expect(carryStages(TEXT, TEXT + "𠀀", stages)?.map((s) => [s.startOffset, s.endOffset])).toEqual([
      [0, 5],
      [5, 13],
    ]);
  });

  it("gives the same list on the same text, CR LF aside", () => {
    expect(carryStages(RAW, TEXT, stages)).toEqual(stages);
  });
});

describe("the changed region of two texts", () => {
  // The plain unit-by-unit walk the chunked comparison must agree with.
  function walked(a: string, b: string) {
    const limit = Math.min(a.length, b.length);
    let prefix = 0;
    while (prefix < limit && a[prefix] === b[prefix]) prefix++;
    let suffix = 0;
    while (suffix < limit - prefix && a[a.length - 1 - suffix] === b[b.length - 1 - suffix]) suffix++;
    prefix = snapBack(b, prefix);
    while (suffix > 0 && (!isBoundary(a, a.length - suffix) || !isBoundary(b, b.length - suffix))) suffix--;
    return { start: prefix, oldEnd: a.length - suffix, newEnd: b.length - suffix };
  }

  it("agrees with a walk over every unit, at and across chunk edges and surrogate pairs", () => {
    const pieces = ["雾", "灯", "😀", "\n", "a"];
    let seed = 7;
    const next = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return (seed >>> 16) % n;
    };
    for (const length of [0, 1, 255, 256, 257, 511, 512, 1500]) {
      let base = "";
      while (base.length < length) base += pieces[next(pieces.length)];
      for (let round = 0; round < 25; round++) {
        const at = next(base.length + 1);
        const cut = Math.min(base.length - at, next(4));
        const typed = Array.from({ length: next(3) }, () => pieces[next(pieces.length)]).join("");
        const after = base.slice(0, at) + typed + base.slice(at + cut);
        expect(changedRegion(base, after), `${length}/${round}`).toEqual(walked(base, after));
      }
    }
  });
});
