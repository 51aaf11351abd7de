// The write page's switch for the foreshadow underlines and margin notes,
// kept in local storage; anything but "off" (and an unreadable storage) means on.
import { useSyncExternalStore } from "react";

export const MARKS_KEY = "quillstead:foreshadow-marks";

const listeners = new Set<() => void>();

export function readForeshadowMarks(): "on" | "off" {
  try {
    return localStorage.getItem(MARKS_KEY) === "off" ? "off" : "on";
  } catch {
    return "on";
  }
}

export function writeForeshadowMarks(value: "on" | "off"): void {
  try {
    localStorage.setItem(MARKS_KEY, value);
  } catch {
    // Without storage the switch lasts as long as the page.
  }
  for (const listener of listeners) listener();
}

export function useForeshadowMarks(): "on" | "off" {
  return useSyncExternalStore((listener) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  }, readForeshadowMarks);
}
