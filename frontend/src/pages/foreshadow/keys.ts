// Keys that act on a field: an input method that is still composing owns its
// Enter and Escape, which only pick or drop the candidate.
import type { KeyboardEvent as ReactKeyboardEvent } from "react";

export const composing = (e: ReactKeyboardEvent) => e.nativeEvent.isComposing || e.keyCode === 229;

/** Enter on a field, outside a composition. */
export const enterKey = (e: ReactKeyboardEvent) => e.key === "Enter" && !composing(e);

/** Escape, outside a composition. */
export const escapeKey = (e: ReactKeyboardEvent) => e.key === "Escape" && !composing(e);
