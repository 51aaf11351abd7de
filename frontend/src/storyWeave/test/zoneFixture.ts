// The real page shell with some of its zones mounted, on a small weave.
import { mountGestures } from "../gestures/index";
import type { Document as WeaveDocument } from "../model/types";
import { mountReading } from "../reading/index";
import { mountWorld } from "../world/index";
import { DAY, mountFrame, weave } from "./frameFixture";

export const MAIN_LINE = { id: "t1", title: "主线", color: 0, hidden: false };
export const SIDE_LINE = { id: "t2", title: "副线", color: 1, hidden: false };

/** An event on the main line, titled by its id, a day long from the start unless told otherwise. */
export const fact = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  title: id,
  track: "t1",
  start: 0,
  end: DAY,
  startClock: false,
  endClock: false,
  note: "",
  beats: [],
  ...over,
});

type Zone = "world" | "reading" | "gestures";

/** Mounts the zones in the page's own order and opens the page on a thirty-day weave of the main line. */
export function mountZones(zones: Zone[], state: Record<string, unknown>, init: Record<string, unknown> = {}) {
  const frame = mountFrame();
  if (zones.includes("world")) mountWorld(frame.page);
  if (zones.includes("reading")) mountReading(frame.page);
  if (zones.includes("gestures")) mountGestures(frame.page);
  frame.init({ ...init, state: { version: 1, axisRange: { start: 0, end: 30 * DAY }, tracks: [MAIN_LINE], parts: [], ...state } });
  return frame;
}

/** The reading zone alone on the page. */
export function mountReadingFrame(state: WeaveDocument = weave()) {
  const frame = mountFrame();
  mountReading(frame.page);
  frame.init({ state });
  return frame;
}
