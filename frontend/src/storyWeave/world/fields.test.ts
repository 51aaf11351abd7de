import { describe, expect, it } from "vitest";
import { CALENDAR_MAX } from "../model/types";
import { fieldHint, FIELDS_NOTE } from "./fields";
import type { Timing } from "./time";
import { projectTiming, resizePlan, type Edge } from "./timing";

const DAY = 1440;
const days = (start: number, end: number): Timing => ({ start: start * DAY, end: end * DAY, startClock: false, endClock: false });
const tenDays = days(0, 10);
const threeScenes = [days(0, 2), days(2, 5), days(8, 10)];

/** The hint after the fields propose a timing for an event, through the real planner. */
function hintAfter(event: Timing, scenes: Timing[], proposed: Timing, edited: Edge, undoKey = "Ctrl+Z"): string {
  const asked = !proposed.startClock && !proposed.endClock;
  const plan = resizePlan(
    event,
    scenes.map((t, i) => ({ id: `s${i}`, ...t })),
    asked,
  );
  const out = projectTiming(plan, proposed, edited)!;
  return fieldHint(out, event, scenes, undoKey);
}

describe("the time fields' hint line", () => {
  it.each([
    ["a longer event", days(0, 20), "end", "Ctrl+Z", "已按比例拉长 3 个子事件（10 天 → 20 天）· Ctrl+Z 可撤销"],
    ["a shorter event on days", days(0, 5), "end", "Ctrl+Z", "已按比例缩减 3 个子事件（10 天 → 5 天）· Ctrl+Z 可撤销"],
    ["the same length elsewhere", days(3, 13), "start", "Ctrl+Z", "已同步调整 3 个子事件 · Ctrl+Z 可撤销"],
    [
      "an event too short for a day a scene, with an end clock",
      { start: 0, end: 36 * 60, startClock: false, endClock: true },
      "end",
      "",
      "已细化至时分，保留全部 3 个子事件 · 可撤销",
    ],
    ["a whole-day event below a day a scene", days(0, 2), "end", "Ctrl+Z", "已达最短时长（4 天），保留全部子事件。"],
    ["the timing it had", tenDays, "start", "Ctrl+Z", FIELDS_NOTE],
  ] as const)("after %s", (_name, proposed, edited, undoKey, hint) => {
    expect(hintAfter(tenDays, threeScenes, proposed, edited, undoKey)).toBe(hint);
  });

  it("names the calendar's end when the end cannot go that far", () => {
    const event = days(0, 10);
    const scenes = [days(0, 5), { start: 10 * DAY, end: 10 * DAY, startClock: true, endClock: true }];
    const proposed = { start: CALENDAR_MAX - 20 * DAY, end: CALENDAR_MAX, startClock: false, endClock: false };
    expect(hintAfter(event, scenes, proposed, "end")).toBe("已到公历可用范围，保留全部子事件。");
  });
});
