// What the weave tab checks of the frame's messages and sends it, as plain
// functions on plain data.
import type { WeaveSnapshot } from "../../bridge/weaveSaveQueue";
import { findSceneClash, storedScenes } from "../../storyWeave/model/overlap";
import type { Document } from "../../storyWeave/model/types";

export const MESSAGE_PREFIX = "story-weave:";
export const FRAME_PATH = "/story-weave/index.html";
export const ROW_PREFERENCE_KEY = "quillstead:weave-row-chapters:";

export interface Identity {
  bookId: string;
  sessionId: string;
}

/** Where the tab stands with its frame when a message arrives. */
export interface MessageContext {
  origin: string;
  /** The frame's window while it is at the address given it and the tab is live; null otherwise. */
  frameWindow: unknown;
  sessionId: string;
  bookId: string;
  /** The frame's document is the one the init went to. */
  initSent: boolean;
  /** The frame's document answered that init: its changes count. */
  live: boolean;
  /** The save queue's latest client version. */
  clientVersion: number;
}

/**
 * The type (without the prefix) of a frame message the tab acts on, or null.
 * "ready" needs only the session; "initialized" the book and the version the
 * init carried; everything else the live document.
 */
export function acceptedType(event: Pick<MessageEvent, "origin" | "source" | "data">, at: MessageContext): string | null {
  if (event.origin !== at.origin || !at.frameWindow || event.source !== at.frameWindow || !isObject(event.data)) return null;
  const data = event.data;
  if (data.sessionId !== at.sessionId || typeof data.type !== "string" || !data.type.startsWith(MESSAGE_PREFIX)) return null;
  const type = data.type.slice(MESSAGE_PREFIX.length);
  if (type === "ready") return type;
  if (data.bookId !== at.bookId) return null;
  if (type === "initialized") return at.initSent && data.clientVersion === at.clientVersion ? type : null;
  return at.live ? type : null;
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
/** The snapshot of a "change" (or of a pull) when it is whole and this frame's; null otherwise. */
export function acceptSnapshot(data: unknown, identity: Identity): WeaveSnapshot<Document> | null {
  if (!isObject(data) || data.sessionId !== identity.sessionId || data.bookId !== identity.bookId) return null;
  if (!isSafeCount(data.clientVersion)) return null;
  const state = data.state;
  if (!isObject(state) || state.version !== 1) return null;
  if (!Array.isArray(state.tracks) || !Array.isArray(state.facts) || !Array.isArray(state.parts)) return null;
  if (state.facts.some((fact) => fact === null || fact === undefined)) return null;
  if (findSceneClash(storedScenes(state.facts as Record<string, unknown>[]))) return null;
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
