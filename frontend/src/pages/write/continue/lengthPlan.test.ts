import { describe, expect, it } from "vitest";
import { charsPerLine, lengthPlan, planHint } from "./lengthPlan";

const rows = { perLine: 30, indent: 2 };

describe("lengthPlan", () => {
  it.each([
    ["a target of 50000 is 20000; 19000 written asks for 1000", 50000, null, 19000, { total: 20000, delta: 1000, rewriteDelta: 2000 }],
    ["at most 2000 a run", 8000, null, 1000, { total: 8000, delta: 2000, rewriteDelta: 2000 }],
    ["a fractional target is rounded", 799.6, null, 0, { total: 800, delta: 800, rewriteDelta: 800 }],
    ["a new frame reserves about 500 below its text", null, null, 0, { total: 508, delta: 508, rewriteDelta: 508 }],
    ["a new frame with text keeps it and reserves as much again", null, null, 120, { total: 628, delta: 508, rewriteDelta: 628 }],
    ["rows of 0 and no target leave 1", null, 0, 0, { total: 1, delta: 1, rewriteDelta: 1 }],
    ["nothing left", 500, null, 600, { total: 500, delta: -100, rewriteDelta: 500 }],
    ["rows below the written text", 9999, 10, 100, { total: 398, delta: 298, rewriteDelta: 398 }],
  ])("%s", (_name, target, reserved, existing, plan) => {
    expect(lengthPlan(target, reserved, existing, rows)).toMatchObject(plan);
  });

  it.each([
    [lengthPlan(5000, null, 100, rows), false, "已有 100 字，将续写约 2000 字（单次最多 2000 字）"],
    [lengthPlan(1100, null, 100, rows), false, "已有 100 字，将续写约 1000 字"],
    [lengthPlan(300, null, 400, rows), false, "已有 400 字，重写约 300 字"],
    [lengthPlan(300, null, 100, rows), true, "已有 100 字，重写约 300 字"],
  ])("hint %#", (plan, rewrite, hint) => {
    expect(planHint(plan, rewrite)).toBe(hint);
  });
});

describe("charsPerLine", () => {
  it.each([
    [640, 128, 40],
    [650, 128, 40],
    [0, 128, 30],
    [640, 0, 30],
  ])("a line %d wide, the sample %d wide: %d", (line, sample, per) => {
    expect(charsPerLine(line, sample)).toBe(per);
  });
});
