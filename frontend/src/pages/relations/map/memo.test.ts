import { expect, it } from "vitest";
import { InputMemo } from "./memo";

it("computes once per input text and forgets the least recently used", () => {
  const memo = new InputMemo<number>(2);
  let runs = 0;
  const get = (key: string) => memo.get(key, () => ++runs);
  expect([get("a"), get("b"), get("a")]).toStrictEqual([1, 2, 1]);
  expect(get("c")).toBe(3);
  // "b" was the least recently used of the two kept.
  expect([get("a"), get("b")]).toStrictEqual([1, 4]);
});
