import { describe, expect, it } from "vitest";
import { BucketQueue } from "./heap";

describe("BucketQueue", () => {
  it.each([
    {
      name: "takes the cheapest first, the latest among equals",
      span: 10,
      pushes: [
        [5, 1],
        [3, 2],
        [5, 3],
        [4, 4],
      ],
      want: [2, 4, 3, 1],
    },
    {
      name: "orders the first entries whatever order they come in",
      span: 10,
      pushes: [
        [9, 1],
        [2, 2],
        [6, 3],
      ],
      want: [2, 3, 1],
    },
    {
      name: "keeps far keys apart on a ring wider than the span",
      span: 3000,
      pushes: [
        [0, 1],
        [2999, 2],
        [1500, 3],
      ],
      want: [1, 3, 2],
    },
  ])("$name", ({ span, pushes, want }) => {
    const queue = new BucketQueue(span, 2);
    for (const [cost, val] of pushes) queue.push(cost, val);
    const out: number[] = [];
    while (queue.size > 0) out.push(queue.pop());
    expect(out).toEqual(want);
  });

  it("mixes pushes and pops as a search does, reusing freed entries", () => {
    const queue = new BucketQueue(100, 1);
    queue.push(10, 1);
    expect(queue.pop()).toBe(1);
    queue.push(40, 2);
    queue.push(12, 3);
    expect(queue.pop()).toBe(3);
    queue.push(12, 4);
    queue.push(90, 5);
    expect([queue.pop(), queue.pop(), queue.pop()]).toEqual([4, 2, 5]);
    expect(queue.size).toBe(0);
  });
});
