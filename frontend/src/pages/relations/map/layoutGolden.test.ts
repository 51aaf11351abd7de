import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { layoutMap, type LayoutKind, type LinePair, type Point } from "../mapLayout";
import type { Faction } from "./factionLayout";
import { drawLines } from "./mapLines";

// Maps from a fixed pseudo-random sequence: circles of eight with some lines
// across, a few people with stored positions, factions by number.
function generated(people: number, lines: number, seed: number) {
  let s = seed;
  const r = () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32;
  const keys = Array.from({ length: people }, (_, i) => `person:${i + 1}`);
  const seen = new Set<string>();
  const out: LinePair[] = [];
  for (let tries = 0; out.length < lines && tries < 20 * lines; tries++) {
    const a = Math.floor(r() * people);
    const b = r() < 0.75 ? (Math.floor(a / 8) * 8 + Math.floor(r() * 8)) % people : Math.floor(r() * people);
    const key = Math.min(a, b) + " " + Math.max(a, b);
    if (a === b || seen.has(key)) continue;
    seen.add(key);
    out.push([keys[a], keys[b]]);
  }
  const manual = new Map<string, Point>([[keys[people - 1], { x: 40 + seed, y: 40 }]]);
  if (people > 20) manual.set(keys[3], { x: 600, y: 300 + seed });
  const factions = new Map<string, Faction>(keys.flatMap((k, i): [string, Faction][] => (i % 7 === 6 ? [] : [[k, { id: i % 4, name: "阵营" + (i % 4) }]])));
  return { keys, lines: out, manual, factions };
}

// What a map draws from a layout: every position, the width, the stored
// positions moved aside, and every line's route in both styles.
function fingerprint(kind: LayoutKind, people: number, lines: number, compact: 0 | 1 | 2, seed: number): string {
  const map = generated(people, lines, seed);
  const layout = layoutMap({ kind, people: map.keys, lines: map.lines, compact, manual: map.manual, allCount: people, factions: map.factions });
  let [width, height] = [layout.width, 0];
  for (const p of layout.positions.values()) [width, height] = [Math.max(width, p.x + 77), Math.max(height, p.y + 74)];
  const inputs = map.lines.map(([a, b], i) => ({ key: "pair:" + i, a, b }));
  const routes = (["line", "curve"] as const).map((style) => drawLines(inputs, layout.positions, style, { width, height }).map((l) => l.d));
  const text = JSON.stringify([[...layout.positions], layout.width, layout.moved, layout.regions ?? null, routes]);
  return createHash("sha1").update(text).digest("hex");
}

// Taken from the layout before its costs were made cheaper: a faster layout must place and route everyone alike.
const cases: [LayoutKind, number, number, 0 | 1 | 2, number, string][] = [
  ["auto", 9, 10, 0, 1, "48bed2a4951ac0fdd8af3b8039402edadf391ca5"],
  ["auto", 24, 40, 1, 2, "830c8e448f6d1657c45aff59122b18939d3b5912"],
  ["auto", 40, 60, 2, 3, "e11353ef9ad4bf56d4518a44a977d27f56bc51f3"],
  ["auto", 60, 140, 0, 4, "0a1c7b4b619ef1d7306357bcd664184fc99b8fae"],
  ["auto", 80, 90, 0, 5, "2b5fcb262d082ea9b89f013d930e85c9f88a3328"],
  ["auto", 100, 260, 1, 6, "2eed3bc2f9d2f1bd8c6ee5428f7ed178b4bbd2b2"],
  ["auto", 160, 170, 0, 7, "12a431256a222ec9f1e347be85ce641e53fddf10"],
  ["auto", 160, 400, 0, 8, "05d767e9329d65e0506b8ae5e4d427eb256098be"],
  ["auto", 160, 400, 2, 9, "140eb3494f632ab5d12bcd630818182b78d52055"],
  ["degree", 9, 10, 0, 1, "37a1bcad835f8f182c6a65003e72e7a3d8a82d71"],
  ["degree", 24, 40, 1, 2, "1ed6e2484579aff41659656c017607cccab5572c"],
  ["degree", 40, 60, 2, 3, "f85987af5c20535b6971a063a791c5da219415c6"],
  ["degree", 60, 140, 0, 4, "29edf641ce0ed8cbd35068aae802f9946b3a2180"],
  ["degree", 80, 90, 0, 5, "f29212f4fa487465e45ec9e2bda54d86d2175854"],
  ["degree", 100, 260, 1, 6, "4bb8448d91302e931b680c4d7a8b1e02355dfab7"],
  ["degree", 160, 170, 0, 7, "2f3aa34939ba532cfccc1365f8964954cf77ae22"],
  ["degree", 160, 400, 0, 8, "e6746102acee970d6926a2ce2af1d2c81d96e3c3"],
  ["degree", 160, 400, 2, 9, "d8c6ab6fc436bcd4fb01bdd0548c8bdffdb785b4"],
  ["faction", 9, 10, 0, 1, "1ea0f49fc766d2e66d9b0447f1bdc23d6933bd1d"],
  ["faction", 24, 40, 1, 2, "6b3537ae09fc2d8bfef97fee14a1a905a3ee7a62"],
  ["faction", 40, 60, 2, 3, "63450ea1c5917559f9ef26fe78525bd920a4a92b"],
  ["faction", 60, 140, 0, 4, "a5958efa0e882c2a0c43b390ff56b558fc010645"],
  ["faction", 80, 90, 0, 5, "ca94e0ecb5b61685052954ce568c5ab2747d48d4"],
  ["faction", 100, 260, 1, 6, "caba1c202534e559175a40c399f034890bc8721d"],
  ["faction", 160, 170, 0, 7, "defd6c4a90d4aac1103a770d4e6856b9439bb026"],
  ["faction", 160, 400, 0, 8, "cb08ccdb14edae2d477f68dcc41329e63494f33c"],
  ["faction", 160, 400, 2, 9, "acb89520e78d5facb192b0a007d8c198a2612790"],
];

describe("the map layout's output", () => {
  it.each(cases)("%s, %i people, %i lines, compact %i, seed %i", (kind, people, lines, compact, seed, sha) => {
    expect(fingerprint(kind, people, lines, compact, seed)).toBe(sha);
  });
});
