import { useEffect, useState } from "react";
import { flushSync } from "react-dom";
import type { ChapterSession } from "../chapterSession";

// How long typing rests before the margin follows the text.
export const MARGIN_FOLLOW_MS = 250;
const REACH_EVENTS = ["pointerdown", "contextmenu"] as const;

/**
 * The editor's live text for the margin: what was typed in `editorDom` is
 * taken once typing has rested MARGIN_FOLLOW_MS (a margin drawn again with
 * every key costs each key's frame); any other change of the text (an undo,
 * a paste, a reload) at once, and `key` (the registry snapshot) changing
 * takes the current text at once too, as does a pointer on the margin.
 */
export function useRestingText(session: ChapterSession, editorDom: () => HTMLElement | null, key: unknown): string {
  const [held, setHeld] = useState(() => ({ text: session.getState().liveText, key }));
  useEffect(() => {
    let typed = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    // The text at the last notification: a change since then that no key typed shows at once.
    let seen = session.getState().liveText;
    const catchUp = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      const text = session.getState().liveText;
      setHeld((h) => (h.text === text && h.key === key ? h : { text, key }));
    };
    const follow = () => {
      const text = session.getState().liveText;
      const changed = text !== seen;
      seen = text;
      if (typed) {
        typed = false;
        if (timer !== null) clearTimeout(timer);
        timer = setTimeout(catchUp, MARGIN_FOLLOW_MS);
      } else if (timer === null || changed) catchUp();
    };
    const input = (e: Event) => {
      const dom = editorDom();
      if (dom && e.target instanceof Node && dom.contains(e.target)) typed = true;
    };
    // A note reached for while typing waits acts on the text as it is now.
    const reach = (e: Event) => {
      if (timer !== null && e.target instanceof Element && e.target.closest(".fs-layer")) flushSync(catchUp);
    };
    catchUp();
    const stop = session.subscribe(follow);
    document.addEventListener("input", input, true);
    for (const type of REACH_EVENTS) document.addEventListener(type, reach, true);
    return () => {
      stop();
      document.removeEventListener("input", input, true);
      for (const type of REACH_EVENTS) document.removeEventListener(type, reach, true);
      if (timer !== null) clearTimeout(timer);
    };
  }, [session, editorDom, key]);
  return held.key === key ? held.text : session.getState().liveText;
}
