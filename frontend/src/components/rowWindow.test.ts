import { describe, expect, it } from "vitest";
import { rowWindow } from "./rowWindow";

describe("the scroll window", () => {
  it.each([
    ["the top", 5000, 0, 300, { first: 0, end: 18 }],
    ["the middle", 5000, 3000, 300, { first: 92, end: 118 }],
    ["the bottom", 5000, 149700, 300, { first: 4982, end: 5000 }],
    ["a short list", 3, 0, 300, { first: 0, end: 3 }],
    ["an empty list", 0, 0, 300, { first: 0, end: 0 }],
    ["scrolled past the end", 10, 9000, 300, { first: 292, end: 292 }],
  ])("at %s", (_case, count, top, height, expected) => {
    expect(rowWindow(count, 30, top, height)).toEqual(expected);
  });
});
