// Working facts for the tests of the internal timeline: a day-long event "e"
// on story line "t1" and its scenes.
import type { WorkingFact } from "../../model/types";

export const H = 60;

export const fact = (over: Partial<WorkingFact>): WorkingFact => ({
  title: "",
  track: "t1",
  start: 0,
  end: 24 * H,
  startClock: false,
  endClock: false,
  note: "",
  beats: [],
  ...over,
});

/** A clocked scene of "e". */
export const scene = (start: number, end: number, over: Partial<WorkingFact> = {}): WorkingFact =>
  fact({ parentId: "e", start, end, startClock: true, endClock: true, ...over });
