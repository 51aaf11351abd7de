// The story weave document as stored and exchanged with the host, and the
// page's working form of it. Keys are in the order the writer emits them.

export const MINUTES_PER_DAY = 1440;
/** 0001-01-01 00:00, the first allowed minute. */
export const CALENDAR_MIN = -1035593280;
/** 10000-01-01 00:00, the exclusive end of the calendar. */
export const CALENDAR_MAX = 4223371680;
/** The most chapters (or episodes) of all parts together. */
export const AXIS_CAPACITY = 17543;
export const TRACK_TONES = 4;
export const DEFAULT_TELLING_SPAN = 10;
export const DEFAULT_PART_SIZE = 50;
export const LARGEST_READING_SCALE = 5;
export const LARGEST_READING_WIDTH = 17_000_000;

export interface AxisRange {
  start: number;
  end: number;
}

export interface TimeFold {
  start: number;
  end: number;
  collapsed: boolean;
}

export interface Track {
  id: string;
  title: string;
  color: number;
  hidden: boolean;
}

export interface Beat {
  id: string;
  text: string;
}

export interface PlotSlot {
  id: string;
  title: string;
  summary?: string | null;
}

export interface BeatEndpoint {
  event: string;
  /** null: a pending target in the event. */
  scene: string | null;
  beat: string;
}

export interface BeatLink {
  id: string;
  from: BeatEndpoint;
  to: BeatEndpoint;
}

/** An event, or a scene of the event named by `parentId`. */
export interface Fact {
  id: string;
  parentId?: string | null;
  title: string;
  track: string;
  color?: string | null;
  start: number;
  end: number;
  startSecond?: number;
  endSecond?: number;
  sceneOpening?: string | null;
  sceneEnding?: string | null;
  startClock: boolean;
  endClock: boolean;
  note: string;
  beats: Beat[];
  plotSlots?: PlotSlot[] | null;
  opening?: string | null;
  ending?: string | null;
}

export interface Unit {
  id: string;
  title: string;
}

/** A telling of an event or scene in the reading order. */
export interface Occurrence {
  id: string;
  factId: string;
  unitId: string | null;
  from: number;
  span: number;
  note: string;
  beats: Beat[];
}

export interface Part {
  id: string;
  title: string;
  summary?: string | null;
  chapters: number | null;
  units: Unit[];
  occurrences: Occurrence[];
}

export interface Document {
  version: number;
  axisRange?: AxisRange | null;
  timeFolds?: TimeFold[];
  tracks: Track[];
  facts: Fact[];
  beatLinks?: BeatLink[];
  parts: Part[];
}

/**
 * A fact as the page holds it: without its id (the map key), with `start`
 * and `end` as possibly fractional minutes (stored seconds folded in as
 * sixtieths), and no `startSecond`/`endSecond`.
 */
export type WorkingFact = Omit<Fact, "id" | "startSecond" | "endSecond">;

/** Kinds of the ids the page hands out: kind + "-" + a random token. */
export type IdKind = "fact" | "occ" | "part" | "unit" | "track" | "plot" | "scene" | "beat" | "link";
