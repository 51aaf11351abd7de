// What the weave tab checks of the frame's messages and sends it, as plain
// functions on plain data.
import type { WeaveSnapshot } from "../../bridge/weaveSaveQueue";
import type { Document } from "../../storyWeave/model/types";

export const MESSAGE_PREFIX = "story-weave:";
export const FRAME_PATH = "/story-weave/index.html";
export const ROW_PREFERENCE_KEY = "quillstead:weave-row-chapters:";

export interface Identity {
  bookId: string;
  sessionId: string;
}

/** A random UUID, or 32 lowercase hex digits from 16 random bytes where there is none. */
export function newSessionId(random: Pick<Crypto, "getRandomValues"> & Partial<Pick<Crypto, "randomUUID">> = crypto): string {
  if (typeof random.randomUUID === "function") return random.randomUUID();
  const bytes = random.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export function frameSource(sessionId: string, episodes: boolean): string {
  return FRAME_PATH + "?sessionId=" + encodeURIComponent(sessionId) + (episodes ? "&unit=episode" : "");
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);
const isSafeCount = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;
const seconds = (minutes: unknown, second: unknown) => Number(minutes) * 60 + (typeof second === "number" ? second : 0);

/**
 * Whether two scenes of one event overlap: scenes sorted by start, end and id
 * (in seconds); neighbours clash when both are instants of the same second,
 * or when each starts before the other ends.
 */
export function scenesOverlap(facts: readonly unknown[]): boolean {
  const byParent = new Map<string, { id: string; start: number; end: number }[]>();
  for (const fact of facts) {
    if (!isObject(fact) || typeof fact.parentId !== "string") continue;
    const scene = { id: String(fact.id), start: seconds(fact.start, fact.startSecond), end: seconds(fact.end, fact.endSecond) };
    const list = byParent.get(fact.parentId);
    if (list) list.push(scene);
    else byParent.set(fact.parentId, [scene]);
  }
  for (const scenes of byParent.values()) {
    scenes.sort((a, b) => a.start - b.start || a.end - b.end || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    for (let i = 1; i < scenes.length; i++) {
      const [a, b] = [scenes[i - 1], scenes[i]];
      const instants = a.start === a.end && b.start === b.end;
      if (instants ? a.start === b.start : a.start < b.end && b.start < a.end) return true;
    }
  }
  return false;
}

/** The snapshot of a "change" (or of a pull) when it is whole and this frame's; null otherwise. */
export function acceptSnapshot(data: unknown, identity: Identity): WeaveSnapshot<Document> | null {
  if (!isObject(data) || data.sessionId !== identity.sessionId || data.bookId !== identity.bookId) return null;
  if (!isSafeCount(data.clientVersion)) return null;
  const state = data.state;
  if (!isObject(state) || state.version !== 1) return null;
  if (!Array.isArray(state.tracks) || !Array.isArray(state.facts) || !Array.isArray(state.parts)) return null;
  if (state.facts.some((fact) => fact === null || fact === undefined)) return null;
  if (scenesOverlap(state.facts)) return null;
  return { state: state as unknown as Document, clientVersion: data.clientVersion };
}

/** "auto", or a whole number of chapters per reading row as decimal text. */
export function isRowPreference(value: unknown): value is string {
  return value === "auto" || (typeof value === "string" && /^[1-9][0-9]*$/.test(value) && Number.isSafeInteger(Number(value)));
}

export function readRowPreference(bookPath: string, storage: Pick<Storage, "getItem"> = localStorage): string {
  try {
    const stored = storage.getItem(ROW_PREFERENCE_KEY + bookPath);
    return isRowPreference(stored) ? stored : "auto";
  } catch {
    return "auto";
  }
}

const LEFT_OUT_WHEN_NULL = new Set(["axisRange", "parentId", "color", "opening", "ending", "summary"]);

function canonical(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(canonical);
  if (!isObject(value)) return value;
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value).sort()) {
    const v = value[key];
    if (v === null && LEFT_OUT_WHEN_NULL.has(key)) continue;
    if (key === "timeFolds" && Array.isArray(v) && v.length === 0) continue;
    if (v === undefined) continue;
    out[key] = canonical(v);
  }
  return out;
}

/** The document as text in which equal documents read the same: keys sorted, empty optional values left out. */
export function canonicalText(document: unknown): string {
  return JSON.stringify(canonical(document));
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A box in the frame's coordinates as a box of the main window; a missing or broken one sits near the frame's corner. */
export function hostRect(frame: { left: number; top: number; clientLeft: number; clientTop: number }, anchor: unknown): Rect {
  const box = isObject(anchor) ? anchor : null;
  const values = box ? [box.x, box.y, box.width, box.height] : [];
  if (!box || !values.every((v) => typeof v === "number" && Number.isFinite(v))) return { x: frame.left + 20, y: frame.top + 12, width: 1, height: 28 };
  const [x, y, width, height] = values as number[];
  return { x: frame.left + frame.clientLeft + x, y: frame.top + frame.clientTop + y, width, height };
}
