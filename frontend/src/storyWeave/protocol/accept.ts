// Which host messages the frame considers, and the check of an init.
import type { Document } from "../model/types";
import { checkPageDocument } from "../page/check";

export interface FrameIdentity {
  origin: string;
  parent: Window | null;
  sessionId: string | null;
  bookId: string | null;
}

/** A message from the host the frame should look at, or null. */
export function acceptedMessage(event: MessageEvent, me: FrameIdentity): Record<string, unknown> | null {
  if (!me.parent || event.source !== me.parent || event.origin !== me.origin || !me.sessionId) return null;
  const data = event.data as unknown;
  if (!data || typeof data !== "object") return null;
  const message = data as Record<string, unknown>;
  if (typeof message.type !== "string" || !message.type.startsWith("story-weave:")) return null;
  if (message.sessionId !== me.sessionId) return null;
  if (message.type === "story-weave:init") return me.bookId === null ? message : null;
  return me.bookId !== null && message.bookId === me.bookId ? message : null;
}

export interface InitFields {
  bookId: string;
  state: Document;
  clientVersion: number;
  episodes: boolean;
}

/** The init's binding fields when it passes the frame's check, else null. */
export function checkedInit(message: Record<string, unknown>): InitFields | null {
  const { bookId, clientVersion, state } = message;
  if (typeof bookId !== "string" || bookId === "") return null;
  if (!Number.isSafeInteger(clientVersion) || (clientVersion as number) < 0) return null;
  const unit = message.unit as { name?: unknown } | undefined;
  const episodes = unit?.name === "集";
  if (!checkPageDocument(state, episodes)) return null;
  return { bookId, state: state as Document, clientVersion: clientVersion as number, episodes };
}

/** "auto" or a positive whole number without leading zero that is a safe integer. */
export function rowPreference(v: unknown): "auto" | number {
  if (typeof v === "string" && /^[1-9][0-9]*$/.test(v) && Number.isSafeInteger(Number(v))) return Number(v);
  return "auto";
}
